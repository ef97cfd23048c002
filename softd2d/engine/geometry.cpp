/*
 * Turns path text and point lists into Paths made only of move, line, cubic and close verbs, with
 * quadratics and arcs converted to cubics. It then flattens a Path into device-space polylines
 * under a transform and tolerance, and can turn those polylines into stroke outlines, dashing them
 * first when the style asks. The usual order is parse (or add_ellipse / add_rect), then flatten,
 * then stroke_outline. flatten reads Path.points in step with Path.verbs: one point per move or
 * line, three per cubic, none per close. One WorkBudget can be threaded through flattening,
 * dashing and stroking. When spend reports false or a point cap is passed, curves and round arcs
 * fall back to straight chords instead of failing.
 */
#include "geometry.h"

#include <algorithm>
#include <cmath>

namespace softd2d::engine {
namespace {

// Plain vector arithmetic on Point; cross is the z part of the 2D cross product, so its sign tells
// which way b turns from a.
Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(Point a, double s) { return {a.x * s, a.y * s}; }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
double cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
double length(Point a) { return std::hypot(a.x, a.y); }

// The twenty letters of the path grammar; any other character where a command could stand either
// repeats the last command or ends parsing.
bool is_command(char c) {
    switch (c) {
        case 'M': case 'm': case 'L': case 'l': case 'H': case 'h': case 'V': case 'v':
        case 'C': case 'c': case 'S': case 's': case 'Q': case 'q': case 'T': case 't':
        case 'A': case 'a': case 'Z': case 'z':
            return true;
        default:
            return false;
    }
}

// Appends an elliptical arc from p0 to p1 as cubics, going from the endpoint form to centre and
// angles. Equal endpoints add nothing; a zero or non-finite radius becomes a straight line.
void arc_to(Path& path, Point p0, double rx, double ry, double angle, bool large, bool sweep, Point p1) {
    if (p0.x == p1.x && p0.y == p1.y) return;
    rx = std::abs(rx);
    ry = std::abs(ry);
    if (rx == 0 || ry == 0 || !std::isfinite(rx) || !std::isfinite(ry)) {
        path.line_to(p1);
        return;
    }
    // The half-difference of the endpoints is rotated by -angle into the ellipse's own axes,
    // giving (x1, y1).
    const double phi = angle * std::numbers::pi / 180.0, cs = std::cos(phi), sn = std::sin(phi);
    const double dx2 = (p0.x - p1.x) / 2, dy2 = (p0.y - p1.y) / 2;
    const double x1 = cs * dx2 + sn * dy2, y1 = -sn * dx2 + cs * dy2;
    const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    // lambda > 1 means the radii cannot reach from p0 to p1, so both grow by sqrt(lambda) until
    // the ellipse just fits. Example: (0,0) to (10,0) with rx = ry = 1 gives x1 = -5, lambda = 25,
    // so the radii become 5, num becomes 0 and the centre is the midpoint (5,0).
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // max(0, ...) absorbs the small negative num that rounding leaves after the scaling above; den
    // is 0 only when the endpoints coincide, which returned earlier.
    double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
    // Of the two centres that fit, the flags pick one: equal flags take the negative root.
    if (large == sweep) coef = -coef;
    const double cxp = coef * rx * y1 / ry, cyp = -coef * ry * x1 / rx;
    const double cx = cs * cxp - sn * cyp + (p0.x + p1.x) / 2;
    const double cy = sn * cxp + cs * cyp + (p0.y + p1.y) / 2;
    // Start angle and signed sweep are measured on the unit circle; the wraps below force the
    // sweep's sign to match the sweep flag. Continuing the example, theta1 = pi and the raw dtheta
    // = -pi, which becomes +pi when sweep is set.
    const double theta1 = std::atan2((y1 - cyp) / ry, (x1 - cxp) / rx);
    double dtheta = std::atan2((-y1 - cyp) / ry, (-x1 - cxp) / rx) - theta1;
    if (sweep && dtheta < 0) dtheta += 2 * std::numbers::pi;
    if (!sweep && dtheta > 0) dtheta -= 2 * std::numbers::pi;
    // At most a quarter turn per cubic; the 1e-9 keeps an exact quarter turn from rounding up to
    // two pieces. A half turn gives two segments.
    const int segments = std::max(1, static_cast<int>(std::ceil(std::abs(dtheta) / (std::numbers::pi / 2) - 1e-9)));
    // k is the handle length of a unit-circle cubic spanning `step`; for a quarter turn it equals
    // the 0.5523 constant used by add_ellipse.
    const double step = dtheta / segments, k = 4.0 / 3.0 * std::tan(step / 4);
    // Maps a unit-circle point to the ellipse: scaled by the radii, rotated by phi and moved to
    // the centre.
    auto map = [&](double ux, double uy) {
        return Point{cx + rx * cs * ux - ry * sn * uy, cy + rx * sn * ux + ry * cs * uy};
    };
    double a = theta1;
    for (int i = 0; i < segments; ++i) {
        const double b = a + step;
        const Point c1 = map(std::cos(a) - k * std::sin(a), std::sin(a) + k * std::cos(a));
        const Point c2 = map(std::cos(b) + k * std::sin(b), std::sin(b) - k * std::cos(b));
        // The last segment ends exactly on p1, so rounding in the angles cannot leave a gap before
        // the next command.
        path.cubic_to(c1, c2, i + 1 == segments ? p1 : map(std::cos(b), std::sin(b)));
        a = b;
    }
}

}  // namespace

// Reads the path-data grammar into `out`. At the first thing it cannot read it stops silently and
// keeps what it already emitted. `current` is the pen and `start` the open subpath's first point.
void parse_path_data(std::string_view text, Path& out) {
    Scanner s(text);
    Point current, start, control;  // control: last cubic or quadratic control point
    char command = 0, previous = 0;
    // Reads `count` numbers into v, each optionally preceded by spaces or a comma; a missing or
    // non-finite number fails the whole command.
    auto numbers = [&](double* v, int count) {
        for (int i = 0; i < count; ++i) {
            s.skip_space_and_comma();
            if (!s.number(v[i]) || !std::isfinite(v[i])) return false;
        }
        return true;
    };
    for (;;) {
        s.skip_space_and_comma();
        if (s.at_end()) return;
        if (is_command(s.peek())) {
            command = s.peek();
            s.advance();
        } else if (command == 0 || command == 'Z' || command == 'z') {
            return;  // numbers with no command to repeat
        } else if (command == 'M') {
            command = 'L';  // pairs after a moveto are linetos
        } else if (command == 'm') {
            command = 'l';
        }
        // A path must begin with a moveto; anything else before one ends parsing.
        if (out.empty() && command != 'M' && command != 'm') return;
        const bool relative = command >= 'a' && command <= 'z';
        // Relative commands add their coordinates to the pen; H and V handle their single axis
        // themselves below.
        const Point base = relative ? current : Point{};
        double v[7];
        switch (command) {
            case 'Z': case 'z':
                out.close();
                // After a close the pen returns to the subpath's start, so a following relative
                // command is measured from there.
                current = start;
                break;
            case 'M': case 'm':
                if (!numbers(v, 2)) return;
                current = base + Point{v[0], v[1]};
                start = current;
                out.move_to(current);
                break;
            case 'L': case 'l':
                if (!numbers(v, 2)) return;
                current = base + Point{v[0], v[1]};
                out.line_to(current);
                break;
            case 'H': case 'h':
                if (!numbers(v, 1)) return;
                current.x = (relative ? current.x : 0) + v[0];
                out.line_to(current);
                break;
            case 'V': case 'v':
                if (!numbers(v, 1)) return;
                current.y = (relative ? current.y : 0) + v[0];
                out.line_to(current);
                break;
            case 'C': case 'c': {
                if (!numbers(v, 6)) return;
                const Point c1 = base + Point{v[0], v[1]}, c2 = base + Point{v[2], v[3]};
                current = base + Point{v[4], v[5]};
                out.cubic_to(c1, c2, current);
                control = c2;
                break;
            }
            case 'S': case 's': {
                if (!numbers(v, 4)) return;
                // The first control point is the previous cubic's second control point mirrored
                // through the pen, but only right after C or S; otherwise it is the pen itself.
                // Example: control (2,0) with pen (3,1) gives c1 = (4,2).
                const bool smooth = previous == 'C' || previous == 'c' || previous == 'S' || previous == 's';
                const Point c1 = smooth ? current * 2 - control : current;
                const Point c2 = base + Point{v[0], v[1]};
                current = base + Point{v[2], v[3]};
                out.cubic_to(c1, c2, current);
                control = c2;
                break;
            }
            case 'Q': case 'q': case 'T': case 't': {
                Point q;
                Point end;
                if (command == 'Q' || command == 'q') {
                    if (!numbers(v, 4)) return;
                    q = base + Point{v[0], v[1]};
                    end = base + Point{v[2], v[3]};
                } else {
                    if (!numbers(v, 2)) return;
                    // Same mirroring for T, using the previous quadratic control point; `control`
                    // is also set by C and S, which is why the letter of the previous command is
                    // checked.
                    const bool smooth = previous == 'Q' || previous == 'q' || previous == 'T' || previous == 't';
                    q = smooth ? current * 2 - control : current;
                    end = base + Point{v[0], v[1]};
                }
                // Degree elevation: each cubic control lies two thirds of the way from its end
                // toward q. Example: pen (0,0), q (3,3), end (6,0) gives controls (2,2) and (4,2).
                out.cubic_to(current + (q - current) * (2.0 / 3.0), end + (q - end) * (2.0 / 3.0), end);
                current = end;
                control = q;
                break;
            }
            case 'A': case 'a': {
                bool large = false, sweep = false;
                // Arc operands: rx, ry and rotation in degrees, then the large-arc and sweep
                // flags, then the end point; negative radii are made positive inside arc_to.
                if (!numbers(v, 3)) return;
                s.skip_space_and_comma();
                if (!s.flag(large)) return;
                s.skip_space_and_comma();
                if (!s.flag(sweep)) return;
                if (!numbers(v + 3, 2)) return;
                const Point end = base + Point{v[3], v[4]};
                arc_to(out, current, v[0], v[1], v[2], large, sweep, end);
                current = end;
                break;
            }
            default:
                return;
        }
        previous = command;
    }
}

// Reads x,y pairs into one subpath. It stops at the first pair it cannot read in full, so a
// trailing odd number is dropped, and it closes only when at least one point was read.
void parse_points(std::string_view text, Path& out, bool close) {
    Scanner s(text);
    bool first = true;
    for (;;) {
        double x = 0, y = 0;
        s.skip_space_and_comma();
        if (!s.number(x) || !std::isfinite(x)) break;
        s.skip_space_and_comma();
        if (!s.number(y) || !std::isfinite(y)) break;
        if (first) out.move_to({x, y});
        else out.line_to({x, y});
        first = false;
    }
    if (close && !first) out.close();
}

// Four cubic quarters, starting at the rightmost point and passing through (cx, cy + ry) first; k
// is the quarter-circle handle length scaled by each radius.
void add_ellipse(Path& path, double cx, double cy, double rx, double ry) {
    constexpr double k = 0.5522847498307936;  // 4/3 (sqrt 2 - 1): quarter circle
    path.move_to({cx + rx, cy});
    path.cubic_to({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
    path.cubic_to({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
    path.cubic_to({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
    path.cubic_to({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
    path.close();
}

// A non-positive rx or ry gives sharp corners. Otherwise the radii are capped at half the side, so
// opposite corners can meet but not overlap, and the outline starts just after the top-left
// corner.
void add_rect(Path& path, double x, double y, double w, double h, double rx, double ry) {
    if (rx <= 0 || ry <= 0) {
        path.move_to({x, y});
        path.line_to({x + w, y});
        path.line_to({x + w, y + h});
        path.line_to({x, y + h});
        path.close();
        return;
    }
    rx = std::min(rx, w / 2);
    ry = std::min(ry, h / 2);
    constexpr double k = 0.5522847498307936;
    path.move_to({x + rx, y});
    path.line_to({x + w - rx, y});
    path.cubic_to({x + w - rx + k * rx, y}, {x + w, y + ry - k * ry}, {x + w, y + ry});
    path.line_to({x + w, y + h - ry});
    path.cubic_to({x + w, y + h - ry + k * ry}, {x + w - rx + k * rx, y + h}, {x + w - rx, y + h});
    path.line_to({x + rx, y + h});
    path.cubic_to({x + rx - k * rx, y + h}, {x, y + h - ry + k * ry}, {x, y + h - ry});
    path.line_to({x, y + ry});
    path.cubic_to({x, y + ry - k * ry}, {x + rx - k * rx, y}, {x + rx, y});
    path.close();
}

// Points are transformed before subdivision, so the tolerance is in device units. A line or cubic
// after a close with no new move starts a fresh polyline at the subpath's start. `total` counts
// cubic steps across the whole path.
std::vector<Polyline> flatten(const Path& path, const Matrix& transform, const FlattenOptions& options) {
    std::vector<Polyline> out;
    Point start_user, current_user;
    bool open = false;
    std::size_t total = 0;
    std::size_t pi = 0;
    auto begin = [&](Point user) {
        out.push_back({});
        out.back().points.push_back(transform.apply(user));
        open = true;
    };
    for (const Verb verb : path.verbs) {
        switch (verb) {
            case Verb::move:
                // Each move opens a new polyline, leaving the previous one open unless a close
                // marked it.
                current_user = start_user = path.points[pi++];
                begin(current_user);
                break;
            case Verb::line:
                if (!open) begin(current_user);
                current_user = path.points[pi++];
                out.back().points.push_back(transform.apply(current_user));
                spend(options.budget, 1);
                break;
            case Verb::cubic: {
                if (!open) begin(current_user);
                const Point p0 = out.back().points.back();
                const Point p1 = transform.apply(path.points[pi]);
                const Point p2 = transform.apply(path.points[pi + 1]);
                const Point p3 = transform.apply(path.points[pi + 2]);
                current_user = path.points[pi + 2];
                pi += 3;
                // Once the step count passes max_points, or spend reports false, a cubic becomes
                // its chord; spend is only called while under the cap.
                if (total > options.max_points || !spend(options.budget, 1)) {
                    out.back().points.push_back(p3);
                    break;
                }
                // A cubic lies inside the hull of its four control points, so when their box is
                // wholly outside the canvas plus margin, the chord is enough.
                if (options.cull) {
                    const double m = options.cull_margin;
                    const double x0 = std::min({p0.x, p1.x, p2.x, p3.x}), x1 = std::max({p0.x, p1.x, p2.x, p3.x});
                    const double y0 = std::min({p0.y, p1.y, p2.y, p3.y}), y1 = std::max({p0.y, p1.y, p2.y, p3.y});
                    if (x1 < -m || y1 < -m || x0 > options.cull_width + m || y0 > options.cull_height + m) {
                        out.back().points.push_back(p3);
                        break;
                    }
                }
                // Uniform steps: the deviation is at most |B''|max / (8 n^2).
                const double dd = std::max(length(p0 - p1 * 2 + p2), length(p1 - p2 * 2 + p3));
                // max|B''| is 6 * dd, so the bound gives 0.75 * dd / n^2 <= tolerance. Example: dd
                // = 100 and tolerance 0.25 give sqrt(300) = 17.3, so 18 steps.
                const double wanted = std::ceil(std::sqrt(0.75 * dd / options.tolerance));
                // Clamped before the conversion: a far control point asks for more steps than an int holds.
                const int n = std::isfinite(wanted) ? static_cast<int>(std::clamp(wanted, 1.0, 500.0)) : 1;
                total += std::size_t(n);
                spend(options.budget, std::size_t(n));
                // Only interior points are evaluated with the Bernstein weights; the end is pushed
                // as p3 itself, so consecutive segments share exact points.
                for (int i = 1; i < n; ++i) {
                    const double t = double(i) / n, u = 1 - t;
                    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
                    out.back().points.push_back({a * p0.x + b * p1.x + c * p2.x + d * p3.x,
                                                 a * p0.y + b * p1.y + c * p2.y + d * p3.y});
                }
                out.back().points.push_back(p3);
                break;
            }
            case Verb::close:
                // Closing only marks the polyline; the closing edge back to the first point is
                // implied, not stored as a point.
                if (open) out.back().closed = true;
                open = false;
                current_user = start_user;
                break;
        }
    }
    return out;
}

bool path_bounds(const Path& path, double (&box)[4], WorkBudget* budget) {
    if (path.points.empty()) return false;
    FlattenOptions options;
    options.tolerance = 0.01;
    options.budget = budget;
    const auto lines = flatten(path, Matrix{}, options);
    box[0] = box[1] = 1e300;
    box[2] = box[3] = -1e300;
    for (const Polyline& line : lines) {
        for (const Point& p : line.points) {
            box[0] = std::min(box[0], p.x);
            box[1] = std::min(box[1], p.y);
            box[2] = std::max(box[2], p.x);
            box[3] = std::max(box[3], p.y);
        }
    }
    return box[0] <= box[2];
}

namespace {

// Builds closed outline polygons for one stroke style. `produced_` counts points over every
// polyline this instance strokes, so max_points_ bounds the whole outline, not each line.
class Stroker {
public:
    Stroker(const StrokeStyle& style, double tolerance, std::size_t max_points, WorkBudget* budget)
        : half_(style.width / 2), style_(style), tolerance_(tolerance), max_points_(max_points),
          budget_(budget) {}

    void stroke(const Polyline& line, std::vector<Polyline>& out) {
        // Duplicate points closer than 1e-9 are dropped first, because a zero-length segment has
        // no normal; a closed line whose last point repeats the first loses that copy.
        produced_ += line.points.size() * 2;
        spend(budget_, line.points.size() * 2 + 1);
        std::vector<Point> p;
        p.reserve(line.points.size());
        for (const Point& q : line.points)
            if (p.empty() || length(q - p.back()) > 1e-9) p.push_back(q);
        bool closed = line.closed;
        if (closed && p.size() > 1 && length(p.front() - p.back()) <= 1e-9) p.pop_back();
        if (p.size() == 1) {
            dot_cap(p[0], out);
            return;
        }
        // Two distinct points closed would be a back-and-forth, so they are stroked as an open
        // line. The empty check comes after the one-point case, and the paths below always have n
        // >= 2.
        if (p.size() == 2) closed = false;
        if (p.empty()) return;
        const std::size_t n = p.size();
        const std::size_t segments = closed ? n : n - 1;
        std::vector<Point> normals(segments);
        for (std::size_t i = 0; i < segments; ++i) {
            const Point d = p[(i + 1) % n] - p[i];
            const double len = length(d);
            // Each normal is perpendicular to its segment and half the width long; p + normal is
            // one side of the stroke and p - normal the other.
            normals[i] = Point{-d.y / len, d.x / len} * half_;
        }
        // A closed line gives two rings: one walks forward along the +normal side, the other walks
        // backward along the -normal side, and each vertex gets a join on both rings.
        if (closed) {
            Polyline outer{{}, true}, inner{{}, true};
            for (std::size_t i = 0; i < n; ++i) {
                const Point a = normals[(i + n - 1) % n], b = normals[i];
                join(p[i], a, b, outer.points);
            }
            for (std::size_t k = 0; k < n; ++k) {
                const std::size_t i = n - 1 - k;
                const Point a = normals[i] * -1.0, b = normals[(i + n - 1) % n] * -1.0;
                join(p[i], a, b, inner.points);
            }
            out.push_back(std::move(outer));
            out.push_back(std::move(inner));
            return;
        }
        // An open line gives one contour: the +normal side forward, the end cap, the -normal side
        // backward, then the start cap back to the first point.
        Polyline contour{{}, true};
        auto& c = contour.points;
        c.push_back(p[0] + normals[0]);
        for (std::size_t i = 1; i + 1 < n; ++i) join(p[i], normals[i - 1], normals[i], c);
        c.push_back(p[n - 1] + normals[n - 2]);
        cap(p[n - 1], normals[n - 2], c);
        // With n == 2 the loop starts at i = 0 and runs no times, so the unsigned counter cannot
        // wrap.
        for (std::size_t i = n - 2; i >= 1; --i) join(p[i], normals[i] * -1.0, normals[i - 1] * -1.0, c);
        c.push_back(p[0] - normals[0]);
        cap(p[0], normals[0] * -1.0, c);
        out.push_back(std::move(contour));
    }

private:
    // Points of the arc around `center` from center+a to center+b turning by
    // `sweep` radians, both ends excluded.
    void arc(Point center, Point a, double sweep, std::vector<Point>& c) {
        // The straight chord stands in.
        if (produced_ > max_points_ || exhausted(budget_)) return;
        // The angle step whose chord strays at most tolerance_ from a circle of radius half_, from
        // sagitta = r(1 - cos(step / 2)). Example: half 5 and tolerance 0.25 give step 0.635, so a
        // half turn takes 5 pieces and 4 interior points.
        const double step = 2 * std::acos(std::clamp(1 - tolerance_ / std::max(half_, 1e-12), -1.0, 1.0));
        // The 1e-3 floor and the cap of 1000 bound the count when the tolerance is tiny against
        // the width.
        const int n = std::clamp(static_cast<int>(std::ceil(std::abs(sweep) / std::max(step, 1e-3))), 1, 1000);
        const double start = std::atan2(a.y, a.x);
        produced_ += std::size_t(n);
        spend(budget_, std::size_t(n));
        for (int i = 1; i < n; ++i) {
            const double t = start + sweep * i / n;
            c.push_back(center + Point{std::cos(t), std::sin(t)} * half_);
        }
    }

    // From center+a (end of the incoming side) to center+b (start of the outgoing side).
    void join(Point center, Point a, Point b, std::vector<Point>& c) {
        c.push_back(center + a);
        // Rotating the incoming normal back by a quarter turn recovers the direction of travel.
        const Point d_in{a.y, -a.x};  // incoming direction, scaled by half
        const double turn = cross(a, b);
        // Nearly collinear and pointing the same way: no join is needed, just the next side's
        // start.
        if (std::abs(turn) < 1e-12 * half_ * half_ && dot(a, b) > 0) {
            c.push_back(center + b);
            return;
        }
        // When b lies behind the incoming direction, this is the inside of the turn.
        if (dot(b - a, d_in) < 0) {
            // Inner side: through the centre, which keeps the overlap inside.
            c.push_back(center);
            c.push_back(center + b);
            return;
        }
        const double cos_phi = std::clamp(dot(a, b) / (half_ * half_), -1.0, 1.0);
        switch (style_.join) {
            case LineJoin::round: {
                double sweep = std::acos(cos_phi);
                if (turn < 0) sweep = -sweep;
                arc(center, a, sweep, c);
                break;
            }
            case LineJoin::miter: {
                // cos_half is the cosine of half the angle between the normals, and 1 / cos_half
                // is the miter length in half-widths. A right-angle turn gives 1.414; over the
                // limit the miter point is left out and the join becomes a bevel.
                const double cos_half = std::sqrt((1 + cos_phi) / 2);
                if (cos_half > 1e-9 && 1 / cos_half <= style_.miter_limit) {
                    const Point mid = a + b;
                    const double len = length(mid);
                    // The miter tip lies on the bisector a + b, at half_ / cos_half from the
                    // centre.
                    if (len > 1e-12) c.push_back(center + mid * (half_ / cos_half / len));
                }
                break;
            }
            case LineJoin::bevel:
                break;
        }
        c.push_back(center + b);
    }

    // At the end whose side normal is n (current point center+n), over to center-n.
    void cap(Point center, Point n, std::vector<Point>& c) {
        // `forward` points out of the line at this end, both at the far end and at the start,
        // where the negated first normal is passed in.
        const Point forward{n.y, -n.x};
        switch (style_.cap) {
            case LineCap::butt:
                break;
            case LineCap::square:
                // A square cap pushes both corners out by half the width.
                c.push_back(center + n + forward);
                c.push_back(center - n + forward);
                break;
            case LineCap::round: {
                // Half a turn, signed so that the arc bulges forward rather than back over the
                // line.
                const double sweep = cross(n, forward) > 0 ? std::numbers::pi : -std::numbers::pi;
                arc(center, n, sweep, c);
                break;
            }
        }
        c.push_back(center - n);
    }

    // A lone point: butt draws nothing, square draws an axis-aligned square one width across,
    // round draws a full circle started at its rightmost point.
    void dot_cap(Point p, std::vector<Polyline>& out) {
        if (style_.cap == LineCap::butt) return;
        Polyline shape{{}, true};
        if (style_.cap == LineCap::square) {
            shape.points = {p + Point{-half_, -half_}, p + Point{half_, -half_}, p + Point{half_, half_},
                            p + Point{-half_, half_}};
        } else {
            shape.points.push_back(p + Point{half_, 0});
            arc(p, {half_, 0}, 2 * std::numbers::pi, shape.points);
        }
        out.push_back(std::move(shape));
    }

    double half_;
    const StrokeStyle& style_;
    double tolerance_;
    std::size_t max_points_;
    WorkBudget* budget_;
    // Once it exceeds max_points_, arcs stop adding points and the chords stand.
    std::size_t produced_ = 0;
};

// Where along the dash pattern a walk along the path stands.
class DashCursor {
public:
    // The pattern must have an even length, with dashes at even indices. The offset is wrapped
    // into 0..total, then the walk advances to the entry holding it. Example: {4, 2} with offset 5
    // lands in the gap with 1 left. The loop ends because total > 0.
    DashCursor(const std::vector<double>& pattern, double total, double offset)
        : pattern_(pattern), total_(total) {
        double phase = std::fmod(offset, total);
        if (phase < 0) phase += total;
        // A dash of length 0 where the walk starts is kept: with round or
        // square caps it is a dot.
        while (phase > pattern_[index_] || (phase == pattern_[index_] && phase > 0)) {
            phase -= pattern_[index_];
            index_ = (index_ + 1) % pattern_.size();
        }
        left_ = pattern_[index_] - phase;
    }

    // Even entries are dashes and odd ones are gaps.
    bool on() const { return index_ % 2 == 0; }
    // The next entry of the pattern has length 0.
    bool next_is_empty() const { return pattern_[(index_ + 1) % pattern_.size()] == 0; }
    double left() const { return left_; }  // of the current dash or gap
    // Within the current dash or gap (distance at most left()).
    void shorten(double distance) { left_ -= distance; }
    void next() {
        index_ = (index_ + 1) % pattern_.size();
        left_ = pattern_[index_];
    }
    // Moves `distance` along without cutting; whole periods are skipped at once.
    void skip(double distance) {
        if (distance < left_) {
            left_ -= distance;
            return;
        }
        distance -= left_;
        next();
        distance = std::fmod(distance, total_);
        for (std::size_t steps = 0; distance >= left_ && steps <= pattern_.size(); ++steps) {
            distance -= left_;
            next();
        }
        left_ = std::max(left_ - distance, 0.0);
    }

private:
    const std::vector<double>& pattern_;
    double total_;
    std::size_t index_ = 0;
    double left_ = 0;
};

// The part t0..t1 of the segment a-b inside the box (x0, y0, x1, y1); false
// when no part is.
bool clip_to_box(Point a, Point b, const double (&box)[4], double& t0, double& t1) {
    t0 = 0;
    t1 = 1;
    const Point d = b - a;
    // Keeps the part where p * t <= q.
    auto keep = [&](double p, double q) {
        if (p == 0) return q >= 0;
        const double r = q / p;
        if (p < 0) {
            if (r > t1) return false;
            t0 = std::max(t0, r);
        } else {
            if (r < t0) return false;
            t1 = std::min(t1, r);
        }
        return true;
    };
    return keep(-d.x, a.x - box[0]) && keep(d.x, box[2] - a.x) && keep(-d.y, a.y - box[1]) &&
           keep(d.y, box[3] - a.y) && t0 <= t1;
}

// Cuts polylines into dashes; every dash is an open polyline.
std::vector<Polyline> dash(const std::vector<Polyline>& lines, const StrokeStyle& style, WorkBudget* budget) {
    // An odd pattern is repeated so that dashes and gaps alternate: {3} becomes {3, 3} and {1, 2,
    // 3} becomes {1, 2, 3, 1, 2, 3}.
    std::vector<double> pattern = style.dashes;
    if (pattern.size() % 2) pattern.insert(pattern.end(), style.dashes.begin(), style.dashes.end());
    double total = 0;
    for (double d : pattern) total += d;
    std::vector<Polyline> out;
    // Patterns finer than a pixel are drawn solid by the renderer; on long
    // paths the cap and the budget bound the rest.
    constexpr std::size_t max_dashes = 200000;
    for (const Polyline& line : lines) {
        std::vector<Point> pts = line.points;
        // A closed line is cut as an open one that returns to its first point. Each polyline
        // starts the pattern afresh at the offset.
        if (line.closed && !pts.empty()) pts.push_back(pts.front());
        DashCursor cursor(pattern, total, style.dash_offset);
        Polyline current;
        // Emits the current dash when it has at least two points. It returns false past max_dashes
        // or when spend reports false, and that stops all dashing, returning the dashes cut so
        // far.
        auto finish = [&] {
            if (current.points.size() > 1) out.push_back(std::move(current));
            current = {};
            return out.size() <= max_dashes && spend(budget, 4);
        };
        if (cursor.on() && !pts.empty()) current.points.push_back(pts[0]);
        // A part that does not show: the dash ends before it, the pattern walks on.
        auto hide = [&](double distance, Point resume) {
            if (cursor.on() && !finish()) return false;
            cursor.skip(distance);
            if (cursor.on()) current.points.push_back(resume);
            return true;
        };
        // A part that may show, from the last point of the current dash (if on).
        auto cut = [&](Point a, Point b) {
            double seg = length(b - a);
            // Each time the segment outlasts the current entry, a boundary point is placed; the
            // loop then continues with the rest of the segment in the next entry.
            while (seg > cursor.left()) {
                const Point at = a + (b - a) * (cursor.left() / seg);
                current.points.push_back(at);  // the end of a dash, or the start of the next
                if (cursor.on() && !finish()) return false;
                seg -= cursor.left();
                a = at;
                cursor.next();
            }
            cursor.shorten(seg);
            if (cursor.on()) current.points.push_back(b);
            return true;
        };
        for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
            const Point a = pts[i], b = pts[i + 1];
            // Without culling every segment is cut; with it, the parts outside cull_box only
            // advance the pattern through hide, so off-screen length still shifts the dashes.
            if (!style.cull) {
                if (!cut(a, b)) return out;
                continue;
            }
            const double seg = length(b - a);
            double t0 = 0, t1 = 1;
            if (!clip_to_box(a, b, style.cull_box, t0, t1)) {
                if (!hide(seg, b)) return out;
                continue;
            }
            const Point p = a + (b - a) * t0, q = a + (b - a) * t1;
            if (t0 > 0 && !hide(seg * t0, p)) return out;
            if (!cut(p, q)) return out;
            if (t1 < 1 && !hide(seg * (1 - t1), b)) return out;
        }
        // The dash still open where the path ends is kept.
        if (cursor.on() && current.points.size() > 1) out.push_back(std::move(current));
        // A gap that ends where the path ends, before a dash of length 0: that
        // dash is a dot at the end.
        if (!cursor.on() && cursor.left() <= 1e-6 && cursor.next_is_empty() && pts.size() > 1) {
            out.push_back(Polyline{{pts.back(), pts.back()}, false});
        }
    }
    return out;
}

}  // namespace

// A non-positive or NaN width strokes nothing. A negative or non-finite dash entry, or a pattern
// with no positive total, strokes the line solid. One Stroker serves every piece, so its point cap
// spans the whole call, and each dash, being open, gets its own caps.
std::vector<Polyline> stroke_outline(const std::vector<Polyline>& lines, const StrokeStyle& style,
                                     double tolerance, std::size_t max_points, WorkBudget* budget) {
    std::vector<Polyline> out;
    if (!(style.width > 0)) return out;
    bool dashed = !style.dashes.empty();
    double total = 0;
    for (double d : style.dashes) {
        if (d < 0 || !std::isfinite(d)) dashed = false;
        total += d;
    }
    if (!(total > 0)) dashed = false;
    Stroker stroker(style, tolerance, max_points, budget);
    if (dashed) {
        for (const Polyline& piece : dash(lines, style, budget)) stroker.stroke(piece, out);
    } else {
        for (const Polyline& line : lines) stroker.stroke(line, out);
    }
    return out;
}

}  // namespace softd2d::engine
