// Paths: SVG path data and basic shapes into move/line/cubic/close commands,
// flattening into polylines, and stroke outlines with joins, caps and dashes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "values.h"

namespace softd2d::engine {

// Work that one draw may do, shared by all of its steps and counted in rough
// units (a point made, a dash cut, a raster row walked, a pixel blended), so
// that no document, however hostile, keeps the renderer busy for long. Once it
// has run out, every step takes its cheapest way and nothing more is drawn.
class WorkBudget {
public:
    explicit WorkBudget(uint64_t limit = UINT64_MAX) : limit_(limit) {}
    // Counts the work; false once the total has passed the limit.
    bool spend(uint64_t units) {
        spent_ = units > UINT64_MAX - spent_ ? UINT64_MAX : spent_ + units;
        return spent_ <= limit_;
    }
    bool exhausted() const { return spent_ > limit_; }
    uint64_t spent() const { return spent_; }
    uint64_t limit() const { return limit_; }

private:
    uint64_t limit_;
    uint64_t spent_ = 0;
};

// For steps run without a draw's budget (benchmarks, bounds of gradients).
inline bool spend(WorkBudget* budget, uint64_t units) { return !budget || budget->spend(units); }
inline bool exhausted(const WorkBudget* budget) { return budget && budget->exhausted(); }

enum class Verb : uint8_t { move, line, cubic, close };

struct Path {
    std::vector<Verb> verbs;
    std::vector<Point> points;  // move/line: 1, cubic: 3, close: 0

    void move_to(Point p) { verbs.push_back(Verb::move), points.push_back(p); }
    void line_to(Point p) { verbs.push_back(Verb::line), points.push_back(p); }
    void cubic_to(Point a, Point b, Point c) {
        verbs.push_back(Verb::cubic);
        points.insert(points.end(), {a, b, c});
    }
    void close() { verbs.push_back(Verb::close); }
    bool empty() const { return verbs.empty(); }
};

// Path data; stops at the first error and keeps what came before, as SVG says.
void parse_path_data(std::string_view text, Path& out);
// Polyline or polygon points; an odd last coordinate is dropped.
void parse_points(std::string_view text, Path& out, bool close);

void add_rect(Path& path, double x, double y, double w, double h, double rx, double ry);
void add_ellipse(Path& path, double cx, double cy, double rx, double ry);

struct Polyline {
    std::vector<Point> points;
    bool closed = false;
};

// Curves in line segments deviating at most `tolerance` from the true curve,
// after `transform`. `cull` (device pixels) lets curves whose hull lies wholly
// outside the area 0..cull_w x 0..cull_h be replaced by their chord.
struct FlattenOptions {
    double tolerance = 0.25;
    double cull_width = 0, cull_height = 0, cull_margin = 0;
    bool cull = false;
    // Beyond this many points every further curve becomes its chord, which keeps
    // memory bounded for hostile path data.
    std::size_t max_points = 1'000'000;
    WorkBudget* budget = nullptr;
};
std::vector<Polyline> flatten(const Path& path, const Matrix& transform, const FlattenOptions& options);

// Bounding box of the path's flattened points in user space (x0, y0, x1, y1);
// false for an empty path.
bool path_bounds(const Path& path, double (&box)[4], WorkBudget* budget = nullptr);

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };

struct StrokeStyle {
    double width = 1;
    LineCap cap = LineCap::butt;
    LineJoin join = LineJoin::miter;
    double miter_limit = 4;
    std::vector<double> dashes;  // empty: solid
    double dash_offset = 0;
    // Dashes wholly outside this box (x0, y0, x1, y1, in the polylines' space)
    // are skipped, not cut: a long path mostly off the canvas costs its length
    // in arithmetic only.
    bool cull = false;
    double cull_box[4] = {0, 0, 0, 0};
};

// The stroke's area as closed contours for the non-zero rule, in the polylines'
// own space; round parts are flattened to `tolerance` in that space. Past
// `max_points` output points, round joins and caps fall back to straight ones.
std::vector<Polyline> stroke_outline(const std::vector<Polyline>& lines, const StrokeStyle& style,
                                     double tolerance, std::size_t max_points = 2'000'000,
                                     WorkBudget* budget = nullptr);

}  // namespace softd2d::engine
