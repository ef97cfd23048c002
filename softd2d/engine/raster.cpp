/*
 * Turns closed device-space contours into anti-aliased coverage over their bounding box cut to the
 * canvas. rasterize measures that box, charges the work budget and hands each edge, shifted to the
 * box origin, to an Accumulator. The Accumulator clips the edge in x and adds the signed area it
 * covers to a float grid; finish then sums each row into 0..1 coverage in place. The grid is a
 * thread-local scratch vector, so the returned Coverage stays valid only until the next rasterize
 * on the same thread.
 */
#include "raster.h"

#include <algorithm>
#include <cmath>

namespace softd2d::engine {
namespace {

// Reused from call to call: a fresh buffer per shape costs more in page faults
// than the drawing itself.
thread_local std::vector<float> scratch;

// Each row has width + 2 cells. An edge pressed onto the right border x == width deposits into
// cells width and width + 1, which finish never reads, so those writes stay inside their own row.
class Accumulator {
public:
    Accumulator(int width, int height)
        : width_(width), height_(height), stride_(width + 2), cells_(scratch) {
        const std::size_t size = std::size_t(stride_) * height;
        // The scratch vector only grows; only the first `size` cells, all this shape uses, are
        // cleared.
        if (cells_.size() < size) cells_.resize(size);
        std::fill_n(cells_.begin(), size, 0.0f);
    }

    // An edge already translated to the buffer's origin.
    void edge(Point a, Point b) {
        if (a.y == b.y) return;
        // Parts left of the area act on it like a vertical edge on its border;
        // parts right of it do not touch it at all.
        clip_x(a, b, 0.0, [&](Point p, Point q) {
            // Clipping at 0 first keeps the pieces left of the area as vertical edges on x = 0, so
            // they still add winding to every cell of their rows. Pieces right of width are
            // pressed onto x = width and land in the spare cells that are never read.
            clip_x(p, q, double(width_), [&](Point r, Point s) { line(r, s); }, true);
        }, false);
    }

    // Turns the accumulated areas into coverage in place.
    const float* finish(bool even_odd) {
        // The running sum along a row is the winding-weighted coverage. With the even-odd rule a
        // sum of 1.5 becomes 0.5 and a sum of 2 becomes 0; the non-zero rule caps it at 1.
        for (int y = 0; y < height_; ++y) {
            float sum = 0;
            float* dst = &cells_[std::size_t(y) * stride_];
            for (int x = 0; x < width_; ++x) {
                sum += dst[x];
                float a = std::abs(sum);
                if (even_odd) {
                    a = std::fmod(a, 2.0f);
                    if (a > 1) a = 2 - a;
                } else if (a > 1) {
                    a = 1;
                }
                dst[x] = a;
            }
        }
        return cells_.data();
    }
    std::ptrdiff_t stride() const { return stride_; }

private:
    // Splits a-b at x = edge; the part beyond the edge (right when `right`,
    // left otherwise) is pressed onto the edge.
    template <typename Sink>
    static void clip_x(Point a, Point b, double edge, Sink&& sink, bool right) {
        auto outside = [&](double x) { return right ? x > edge : x < edge; };
        const bool ao = outside(a.x), bo = outside(b.x);
        if (!ao && !bo) return sink(a, b);
        if (ao && bo) return sink(Point{edge, a.y}, Point{edge, b.y});
        // Only one end is outside here, so b.x differs from a.x. E.g. a = (-2, 0), b = (2, 4) with
        // a left edge at 0 gives t = 0.5 and m = (0, 2): first the pressed part (0, 0)-(0, 2),
        // then (0, 2)-(2, 4).
        const double t = (edge - a.x) / (b.x - a.x);
        const Point m{edge, a.y + (b.y - a.y) * t};
        if (ao) {
            sink(Point{edge, a.y}, m);
            sink(m, b);
        } else {
            sink(a, m);
            sink(m, Point{edge, b.y});
        }
    }

    void line(Point p0, Point p1) {
        if (p0.y == p1.y) return;
        float dir = 1;
        // Edges running down add positive area and edges running up add negative area, which is
        // what lets the row sums count winding.
        if (p0.y > p1.y) {
            std::swap(p0, p1);
            dir = -1;
        }
        const double dxdy = (p1.x - p0.x) / (p1.y - p0.y);
        double x = p0.x;
        double ystart = p0.y;
        if (ystart < 0) {
            x -= ystart * dxdy;
            ystart = 0;
        }
        const double yend = std::min(p1.y, double(height_));
        if (ystart >= yend) return;
        const int y_first = static_cast<int>(ystart);
        const int y_last = static_cast<int>(std::ceil(yend));
        for (int y = y_first; y < y_last; ++y) {
            float* row = &cells_[std::size_t(y) * stride_];
            const double dy = std::min(double(y + 1), yend) - std::max(double(y), ystart);
            const double xnext = x + dxdy * dy;
            const double d = dy * dir;
            double xa = x, xb = xnext;
            if (xa > xb) std::swap(xa, xb);
            xa = std::clamp(xa, 0.0, double(width_));
            xb = std::clamp(xb, 0.0, double(width_));
            const double xa_floor = std::floor(xa);
            const int xai = static_cast<int>(xa_floor);
            const double xb_ceil = std::ceil(xb);
            const int xbi = static_cast<int>(xb_ceil);
            // Both ends fall in one cell, whose share is the part right of the edge's mean x. E.g.
            // xa = 2.25, xb = 2.75, d = 1 gives 0.5 to cell 2 and 0.5 to cell 3, so the row sum
            // reads 0.5 in cell 2 and 1 past it.
            if (xbi <= xai + 1) {
                const double xmf = 0.5 * (xa + xb) - xa_floor;
                row[xai] += float(d - d * xmf);
                row[xai + 1] += float(d * xmf);
            } else {
                // Across several cells the covered area grows by s per unit of x, with triangles
                // a0 and am at the two ends, and the deposits add up to d. E.g. xa = 0.5, xb =
                // 2.5, d = 1: s = 0.5, a0 = am = 0.0625, and cells 0..3 get 0.0625, 0.4375,
                // 0.4375, 0.0625.
                const double s = 1.0 / (xb - xa);
                const double xaf = xa - xa_floor;
                const double a0 = 0.5 * s * (1 - xaf) * (1 - xaf);
                const double xbf = xb - xb_ceil + 1;
                const double am = 0.5 * s * xbf * xbf;
                row[xai] += float(d * a0);
                if (xbi == xai + 2) {
                    row[xai + 1] += float(d * (1 - a0 - am));
                } else {
                    const double a1 = s * (1.5 - xaf);
                    row[xai + 1] += float(d * (a1 - a0));
                    for (int xi = xai + 2; xi < xbi - 1; ++xi) row[xi] += float(d * s);
                    const double a2 = a1 + (xbi - xai - 3) * s;
                    row[xbi - 1] += float(d * (1 - a2 - am));
                }
                row[xbi] += float(d * am);
            }
            x = xnext;
        }
    }

    int width_, height_, stride_;
    std::vector<float>& cells_;
};

}  // namespace

Coverage rasterize(const std::vector<Polyline>& contours, bool even_odd, int canvas_width,
                   int canvas_height, WorkBudget* budget) {
    Coverage out;
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const Polyline& c : contours) {
        for (const Point& p : c.points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) return out;
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
        }
    }
    if (x0 > x1) return out;
    // Left of the area still counts (winding); only the box's right, top and
    // bottom bound the work.
    const int bx0 = static_cast<int>(std::clamp(std::floor(x0), 0.0, double(canvas_width)));
    const int by0 = static_cast<int>(std::clamp(std::floor(y0), 0.0, double(canvas_height)));
    const int bx1 = static_cast<int>(std::clamp(std::ceil(x1) + 1, 0.0, double(canvas_width)));
    const int by1 = static_cast<int>(std::clamp(std::ceil(y1), 0.0, double(canvas_height)));
    if (bx1 <= bx0 || by1 <= by0) return out;
    const double width = bx1 - bx0, height = by1 - by0;
    // Clearing, summing and blending the box.
    spend(budget, uint64_t(width * height) * 3);
    Accumulator acc(bx1 - bx0, by1 - by0);
    for (const Polyline& c : contours) {
        const std::size_t n = c.points.size();
        if (n < 2) continue;
        for (std::size_t i = 0; i < n; ++i) {
            // (i + 1) % n joins the last point back to the first, closing each contour.
            const Point a = c.points[i], b = c.points[(i + 1) % n];
            const Point p{a.x - bx0, a.y - by0}, q{b.x - bx0, b.y - by0};
            // An edge walks the rows of the box it spans and the cells it crosses in them.
            const double rows = std::clamp(std::max(p.y, q.y), 0.0, height) - std::clamp(std::min(p.y, q.y), 0.0, height);
            const double cells = std::clamp(std::max(p.x, q.x), 0.0, width) - std::clamp(std::min(p.x, q.x), 0.0, width);
            // On failure the rest of this contour is left out; edges already added stay.
            if (!spend(budget, uint64_t(rows + cells) + 1)) break;
            acc.edge(p, q);
        }
    }
    out.x0 = bx0;
    out.y0 = by0;
    out.width = bx1 - bx0;
    out.height = by1 - by0;
    out.stride = acc.stride();
    out.values = acc.finish(even_odd);
    return out;
}

}  // namespace softd2d::engine
