#include "svg/path_vertices.h"

#include <cmath>
#include <numbers>

#include "svg/path_data.h"

namespace tarnvik {
namespace {

struct Vector {
    double x = 0, y = 0;
    [[nodiscard]] bool zero() const noexcept { return x == 0 && y == 0; }
};

Vector between(Point from, Point to) noexcept { return {to.x - from.x, to.y - from.y}; }

// One segment with the tangents at its two ends (zero when it has none).
struct Segment {
    Point to;
    Vector start;
    Vector end;
};

struct Subpath {
    bool has_move_vertex = true;  // a subpath after a closepath begins without one
    bool closed = false;
    Point start;
    std::vector<Segment> segments;
};

// The first of the candidates that is not zero, as the tangent of a curve
// whose first control points coincide.
Vector first_nonzero(std::initializer_list<Vector> candidates) noexcept {
    for (const Vector& v : candidates)
        if (!v.zero()) return v;
    return {};
}

Segment cubic(Point p0, Point p1, Point p2, Point p3) noexcept {
    return {p3, first_nonzero({between(p0, p1), between(p0, p2), between(p0, p3)}),
            first_nonzero({between(p2, p3), between(p1, p3), between(p0, p3)})};
}

Segment line(Point from, Point to) noexcept { return {to, between(from, to), between(from, to)}; }

// The tangents of an elliptical arc, from its centre as SVG's implementation
// notes give it (the radii grown when too small). Radii of zero make it a line.
Segment arc(Point from, double rx, double ry, double rotation_degrees, bool large_arc, bool sweep, Point to) noexcept {
    rx = std::abs(rx);
    ry = std::abs(ry);
    if (from.x == to.x && from.y == to.y) return {to, {}, {}};
    if (rx == 0 || ry == 0) return line(from, to);
    const double phi = rotation_degrees * std::numbers::pi / 180;
    const double cos_phi = std::cos(phi), sin_phi = std::sin(phi);
    const double hx = (from.x - to.x) / 2, hy = (from.y - to.y) / 2;
    const double x1 = cos_phi * hx + sin_phi * hy;
    const double y1 = -sin_phi * hx + cos_phi * hy;
    const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    if (lambda > 1) {
        const double grow = std::sqrt(lambda);
        rx *= grow;
        ry *= grow;
    }
    const double numerator = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double denominator = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    double coefficient = denominator > 0 ? std::sqrt(std::max(0.0, numerator / denominator)) : 0;
    if (large_arc == sweep) coefficient = -coefficient;
    const double cx1 = coefficient * rx * y1 / ry;
    const double cy1 = -coefficient * ry * x1 / rx;
    const double start_angle = std::atan2((y1 - cy1) / ry, (x1 - cx1) / rx);
    const double end_angle = std::atan2((-y1 - cy1) / ry, (-x1 - cx1) / rx);
    // The derivative along the sweep, rotated into place.
    const auto tangent = [&](double angle) {
        const double sign = sweep ? 1 : -1;
        const double dx = -rx * std::sin(angle) * sign, dy = ry * std::cos(angle) * sign;
        return Vector{cos_phi * dx - sin_phi * dy, sin_phi * dx + cos_phi * dy};
    };
    const Segment s{to, tangent(start_angle), tangent(end_angle)};
    if (!std::isfinite(s.start.x) || !std::isfinite(s.start.y) || !std::isfinite(s.end.x) || !std::isfinite(s.end.y))
        return line(from, to);
    return s;
}

double degrees(Vector v) noexcept { return std::atan2(v.y, v.x) * 180 / std::numbers::pi; }

// The direction arriving at the end of segment `i`: its own end tangent, else
// (a segment of no length) the nearest one before it in the subpath.
std::optional<double> arriving(const Subpath& sub, std::size_t i) {
    for (std::size_t k = i + 1; k-- > 0;)
        if (!sub.segments[k].end.zero()) return degrees(sub.segments[k].end);
    return std::nullopt;
}

// The direction leaving along segment `i`, else the nearest one after it.
std::optional<double> leaving(const Subpath& sub, std::size_t i) {
    for (std::size_t k = i; k < sub.segments.size(); ++k)
        if (!sub.segments[k].start.zero()) return degrees(sub.segments[k].start);
    return std::nullopt;
}

std::vector<PathVertex> vertices_of(const std::vector<Subpath>& subpaths) {
    std::vector<PathVertex> out;
    for (const Subpath& sub : subpaths) {
        const std::size_t n = sub.segments.size();
        if (sub.has_move_vertex) {
            PathVertex v{sub.start, std::nullopt, n > 0 ? leaving(sub, 0) : std::nullopt};
            // A closed subpath arrives back at its start along its closing segment.
            if (sub.closed && n > 0) v.in = arriving(sub, n - 1);
            out.push_back(v);
        }
        for (std::size_t i = 0; i < n; ++i) {
            PathVertex v{sub.segments[i].to, arriving(sub, i), std::nullopt};
            if (i + 1 < n) v.out = leaving(sub, i + 1);
            else if (sub.closed) v.out = leaving(sub, 0);
            out.push_back(v);
        }
    }
    return out;
}

// Counts vertices as they are made, so a long path stops at the limit.
class Builder {
public:
    explicit Builder(std::size_t max_vertices) : left_(max_vertices) {}

    bool move_to(Point p) {
        if (!take()) return false;
        subpaths_.push_back({true, false, p, {}});
        last_ = p;
        return true;
    }
    bool add(const Segment& s) {
        if (subpaths_.empty()) return false;
        if (subpaths_.back().closed) {
            // Drawing on after a closepath starts a new subpath at the same point.
            subpaths_.push_back({false, false, subpaths_.back().start, {}});
        }
        if (!take()) return false;
        subpaths_.back().segments.push_back(s);
        last_ = s.to;
        return true;
    }
    bool close() {
        if (subpaths_.empty() || subpaths_.back().closed) return add(line(last_, last_)) && mark_closed();
        const Point start = subpaths_.back().start;
        return add(line(last_, start)) && mark_closed();
    }
    [[nodiscard]] Point last() const noexcept { return last_; }
    [[nodiscard]] std::vector<PathVertex> finish() const { return vertices_of(subpaths_); }

private:
    bool take() {
        if (left_ == 0) return false;
        --left_;
        return true;
    }
    bool mark_closed() {
        subpaths_.back().closed = true;
        last_ = subpaths_.back().start;
        return true;
    }
    std::vector<Subpath> subpaths_;
    Point last_;
    std::size_t left_;
};

}  // namespace

std::vector<PathVertex> path_data_vertices(std::string_view data, std::size_t max_vertices) {
    Builder out(max_vertices);
    PathSegments segments(data);
    for (bool more = true; more;) {
        const auto s = segments.next();
        if (!s) break;
        using Kind = PathSegment::Kind;
        switch (s->kind) {
            case Kind::move: more = out.move_to(s->to); break;
            case Kind::line: more = out.add(line(s->from, s->to)); break;
            case Kind::quadratic: more = out.add(cubic(s->from, s->c1, s->c1, s->to)); break;
            case Kind::cubic: more = out.add(cubic(s->from, s->c1, s->c2, s->to)); break;
            case Kind::arc:
                more = out.add(arc(s->from, s->rx, s->ry, s->rotation, s->large_arc, s->sweep, s->to));
                break;
            case Kind::close: more = out.close(); break;
        }
    }
    return out.finish();
}

std::vector<PathVertex> points_vertices(std::string_view points, bool closed, std::size_t max_vertices) {
    SvgScanner scanner(points);
    Builder out(max_vertices);
    bool first = true;
    scanner.skip_space();
    while (!scanner.at_end()) {
        const auto x = scanner.number();
        if (!x) break;
        scanner.skip_separator();
        const auto y = scanner.number();
        if (!y) break;
        scanner.skip_separator();
        const bool more = first ? out.move_to({*x, *y}) : out.add(line(out.last(), {*x, *y}));
        if (!more) break;
        first = false;
    }
    if (closed && !first) (void)out.close();
    return out.finish();
}

std::vector<PathVertex> line_vertices(Point from, Point to) {
    Builder out(2);
    (void)out.move_to(from);
    (void)out.add(line(from, to));
    return out.finish();
}

double vertex_angle(const PathVertex& vertex) noexcept {
    if (vertex.in && vertex.out) {
        double in = *vertex.in, out = *vertex.out;
        // Halfway along the shorter turn from one to the other.
        if (out - in > 180) in += 360;
        else if (in - out > 180) out += 360;
        return (in + out) / 2;
    }
    if (vertex.in) return *vertex.in;
    if (vertex.out) return *vertex.out;
    return 0;
}

}  // namespace tarnvik
