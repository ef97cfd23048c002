/*
 * Works out the extent of an SVG shape: its box, outline length and enclosed area.
 * PathSegments::next turns path data into absolute segments one call at a time. Between calls it
 * keeps the current point, subpath start, last control point and previous command.
 * path_data_extent and points_extent feed those points into ExtentBuilder, which grows a box and
 * sums, per subpath, polygon length and shoelace area; finish() drops a result with no segment or
 * a non-finite box. shape_extent_of picks a method by ShapeKind over values ordered as
 * geometry_attributes lists them, and computes rect, circle and ellipse measures directly.
 */
#include "svg/path_data.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tarnvik {
namespace {

// std::hypot keeps large coordinate differences from overflowing in the squares.
double distance(Point a, Point b) noexcept { return std::hypot(b.x - a.x, b.y - a.y); }

// Measures that overflow are dropped; a box that does is no extent at all.
std::optional<ShapeExtent> finite(ShapeExtent extent) noexcept {
    const Box& b = extent.box;
    // An empty box also gives nothing, so a shape whose box never took a point has no extent.
    if (b.empty || !std::isfinite(b.x0) || !std::isfinite(b.x1) || !std::isfinite(b.y0) || !std::isfinite(b.y1)) {
        return std::nullopt;
    }
    // A length or area that overflowed becomes 0 while the finite box is kept.
    if (!std::isfinite(extent.length)) extent.length = 0;
    if (!std::isfinite(extent.area)) extent.area = 0;
    return extent;
}

// Collects the extent one subpath at a time: the box of every point, the
// length of the polygon through them, and the area of each closed polygon.
class ExtentBuilder {
public:
    // Ends the previous subpath's area first; a move widens the box but adds no length, no area
    // and no segment.
    void move_to(Point p) noexcept {
        finish_subpath();
        start_ = last_ = p;
        extent_.box.include(p);
        open_ = true;
    }
    // A point of the control polygon: on the outline or a control point.
    void polygon_to(Point p) noexcept {
        extent_.box.include(p);
        extent_.length += distance(last_, p);
        // Shoelace term: summed round a closed polygon it is twice the signed area. For (0,0) to
        // (2,0) to (2,2) and back, the terms are 0, 4 and 0, giving area 2.
        twice_area_ += last_.x * p.y - p.x * last_.y;
        last_ = p;
        ++segments_;
    }
    // A point that widens the box only (an arc's ellipse).
    void widen(Point p) noexcept { extent_.box.include(p); }
    // The closing edge adds its length. open_ is set again afterwards so segments after a
    // closepath start a new subpath from the same start point.
    void close() noexcept {
        polygon_to(start_);
        finish_subpath();
        last_ = start_;
        open_ = true;
    }
    [[nodiscard]] Point last() const noexcept { return last_; }
    [[nodiscard]] Point start() const noexcept { return start_; }

    [[nodiscard]] std::optional<ShapeExtent> finish() noexcept {
        finish_subpath();
        // Path data that is only a move, such as "M 5 5", gives nothing even though the box holds
        // that point.
        if (segments_ == 0) return std::nullopt;
        return finite(extent_);
    }

private:
    void finish_subpath() noexcept {
        if (!open_) return;
        // The polygon closes back to its start for the area, as a fill does.
        twice_area_ += last_.x * start_.y - start_.x * last_.y;
        // Each subpath's area is made positive before it is summed, so a subpath wound the other
        // way adds to the total rather than cancelling.
        extent_.area += std::abs(twice_area_) / 2;
        twice_area_ = 0;
        open_ = false;
    }

    ShapeExtent extent_;
    Point start_;
    Point last_;
    // Running shoelace sum of the open subpath, reset when the subpath ends.
    double twice_area_ = 0;
    // Counts every polygon_to over the whole path, so finish() can tell whether anything besides
    // moves was read.
    std::size_t segments_ = 0;
    // True from a move or close until the subpath's area has been added, so finish_subpath adds
    // each subpath once.
    bool open_ = false;
};

// An elliptical arc from `from` to `to`, as SVG's implementation notes
// describe it: the radii grown when too small, then the centre. The box takes
// the whole ellipse; the polygon goes through four points of the arc.
void arc_to(ExtentBuilder& out, Point from, double rx, double ry, double rotation_degrees, bool large_arc,
            bool sweep, Point to) noexcept {
    rx = std::abs(rx);
    ry = std::abs(ry);
    // With a zero radius or coinciding ends the arc is measured as a straight line to its
    // endpoint.
    if (rx == 0 || ry == 0 || (from.x == to.x && from.y == to.y)) {
        out.polygon_to(to);
        return;
    }
    const double phi = rotation_degrees * std::numbers::pi / 180;
    const double cos_phi = std::cos(phi), sin_phi = std::sin(phi);
    // Half the chord, rotated into the ellipse's own axes.
    const double hx = (from.x - to.x) / 2, hy = (from.y - to.y) / 2;
    const double x1 = cos_phi * hx + sin_phi * hy;
    const double y1 = -sin_phi * hx + cos_phi * hy;
    const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    // lambda above 1 means the radii cannot span the endpoints, so both grow by sqrt(lambda) until
    // they just fit. For rx = ry = 1 from (0,0) to (4,0): x1 = -2, lambda = 4, and both radii
    // become 2.
    if (lambda > 1) {
        const double grow = std::sqrt(lambda);
        rx *= grow;
        ry *= grow;
    }
    const double numerator = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double denominator = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // The max with 0 keeps a numerator that rounding left slightly negative from becoming NaN
    // under sqrt.
    double coefficient = denominator > 0 ? std::sqrt(std::max(0.0, numerator / denominator)) : 0;
    // Equal flags pick the centre on the other side of the chord.
    if (large_arc == sweep) coefficient = -coefficient;
    const double cx1 = coefficient * rx * y1 / ry;
    const double cy1 = -coefficient * ry * x1 / rx;
    const Point centre{cos_phi * cx1 - sin_phi * cy1 + (from.x + to.x) / 2,
                       sin_phi * cx1 + cos_phi * cy1 + (from.y + to.y) / 2};
    // Half extents of the rotated ellipse. For rx = 2, ry = 1 at 90 degrees, half_width is 1 and
    // half_height is 2.
    const double half_width = std::hypot(rx * cos_phi, ry * sin_phi);
    const double half_height = std::hypot(rx * sin_phi, ry * cos_phi);
    out.widen({centre.x - half_width, centre.y - half_height});
    out.widen({centre.x + half_width, centre.y + half_height});

    const double start_angle = std::atan2((y1 - cy1) / ry, (x1 - cx1) / rx);
    // The span is then moved by a full turn so it is positive when sweep is set and negative
    // otherwise.
    double span = std::atan2((-y1 - cy1) / ry, (-x1 - cx1) / rx) - start_angle;
    if (sweep && span < 0) span += 2 * std::numbers::pi;
    if (!sweep && span > 0) span -= 2 * std::numbers::pi;
    // Three points at quarter spans, then the endpoint, make four edges for the length and area.
    for (int i = 1; i < 4; ++i) {
        const double angle = start_angle + span * i / 4;
        const double ex = rx * std::cos(angle), ey = ry * std::sin(angle);
        out.polygon_to({centre.x + cos_phi * ex - sin_phi * ey, centre.y + sin_phi * ex + cos_phi * ey});
    }
    out.polygon_to(to);
}


// Nothing when the text is absent or not a length; a percentage resolves against percent_base.
std::optional<double> length_of(const std::optional<std::string>& text, double percent_base) noexcept {
    if (!text) return std::nullopt;
    const auto length = parse_length(*text);
    if (!length) return std::nullopt;
    return length->resolve(percent_base);
}

// Each list's order is the index order shape_extent_of reads values by, so reordering one shifts
// those indices.
constexpr std::string_view kPathAttributes[] = {"d"};
constexpr std::string_view kRectAttributes[] = {"x", "y", "width", "height", "rx", "ry"};
constexpr std::string_view kCircleAttributes[] = {"cx", "cy", "r"};
constexpr std::string_view kEllipseAttributes[] = {"cx", "cy", "rx", "ry"};
constexpr std::string_view kLineAttributes[] = {"x1", "y1", "x2", "y2"};
constexpr std::string_view kPointsAttributes[] = {"points"};

ShapeExtent ellipse_extent(double cx, double cy, double rx, double ry) noexcept {
    ShapeExtent out;
    out.box = Box::of(cx - rx, cy - ry, 2 * rx, 2 * ry);
    out.area = std::numbers::pi * rx * ry;
    // Ramanujan's approximation of the perimeter.
    out.length = std::numbers::pi * (3 * (rx + ry) - std::sqrt((3 * rx + ry) * (rx + 3 * ry)));
    return out;
}

}  // namespace

namespace {

// -1 marks a character that is no command, which next() uses to tell a command letter from a
// number.
int path_argument_count(char command) noexcept {
    switch (command) {
        case 'M': case 'L': case 'T': return 2;
        case 'H': case 'V': return 1;
        case 'C': return 6;
        case 'S': case 'Q': return 4;
        case 'A': return 7;
        case 'Z': return 0;
        default: return -1;
    }
}

char path_command_upper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

// One command's arguments (an arc's flags as 0 or 1); false at an error.
bool read_path_arguments(SvgScanner& scanner, char command, std::array<double, 7>& args) noexcept {
    const int count = path_argument_count(command);
    for (int i = 0; i < count; ++i) {
        // Separators come between arguments, never before the first.
        if (i > 0) scanner.skip_separator();
        // An arc's fourth and fifth arguments are its flags, read by flag() rather than as
        // numbers.
        if (command == 'A' && (i == 3 || i == 4)) {
            const auto flag = scanner.flag();
            if (!flag) return false;
            args[static_cast<std::size_t>(i)] = *flag ? 1 : 0;
            continue;
        }
        const auto number = scanner.number();
        if (!number) return false;
        args[static_cast<std::size_t>(i)] = *number;
    }
    return true;
}

}  // namespace

PathSegments::PathSegments(std::string_view data) noexcept : scanner_(data) { scanner_.skip_space(); }

std::optional<PathSegment> PathSegments::next() noexcept {
    if (scanner_.at_end()) return std::nullopt;
    const char c = scanner_.peek();
    // A command letter sets the command. Otherwise the previous command repeats with the new
    // numbers.
    if (path_argument_count(path_command_upper(c)) >= 0) {
        command_ = path_command_upper(c);
        relative_ = c != command_;
        scanner_.advance();
        scanner_.skip_space();
    } else if (command_ == '\0' || command_ == 'Z') {
        return std::nullopt;  // numbers with no command before them
    }
    // previous_ is still empty only before the first segment has been read.
    if (previous_ == '\0' && command_ != 'M') return std::nullopt;  // path data starts with a moveto
    std::array<double, 7> args{};
    if (!read_path_arguments(scanner_, command_, args)) return std::nullopt;
    const Point p = current_;
    const Point base = relative_ ? p : Point{};
    const auto at = [&](std::size_t i) { return Point{base.x + args[i], base.y + args[i + 1]}; };
    // S reflects the last control only after C or S, and T only after Q or T; otherwise the
    // control is the current point. At current point (10,10) with last control (8,6), the
    // reflection is (12,14).
    const auto reflected = [&](char a, char b) {
        return previous_ == a || previous_ == b ? Point{2 * p.x - control_.x, 2 * p.y - control_.y} : p;
    };
    PathSegment segment;
    segment.from = p;
    using Kind = PathSegment::Kind;
    switch (command_) {
        case 'M':
            segment.kind = Kind::move;
            segment.to = start_ = at(0);
            command_ = 'L';  // pairs after a moveto are linetos
            break;
        case 'L': segment.kind = Kind::line; segment.to = at(0); break;
        case 'H': segment.kind = Kind::line; segment.to = {base.x + args[0], p.y}; break;
        case 'V': segment.kind = Kind::line; segment.to = {p.x, base.y + args[0]}; break;
        case 'C':
            segment.kind = Kind::cubic;
            segment.c1 = at(0);
            segment.c2 = control_ = at(2);
            segment.to = at(4);
            break;
        case 'S':
            segment.kind = Kind::cubic;
            segment.c1 = reflected('C', 'S');
            segment.c2 = control_ = at(0);
            segment.to = at(2);
            break;
        case 'Q':
            segment.kind = Kind::quadratic;
            // Kept so a following T can reflect it.
            segment.c1 = control_ = at(0);
            segment.to = at(2);
            break;
        case 'T':
            segment.kind = Kind::quadratic;
            segment.c1 = control_ = reflected('Q', 'T');
            segment.to = at(0);
            break;
        case 'A':
            segment.kind = Kind::arc;
            segment.rx = args[0];
            segment.ry = args[1];
            segment.rotation = args[2];
            segment.large_arc = args[3] != 0;
            segment.sweep = args[4] != 0;
            segment.to = at(5);
            break;
        default:  // 'Z'
            segment.kind = Kind::close;
            segment.to = start_;
            break;
    }
    current_ = segment.to;
    // On the first segment, a moveto, whose command_ has already become 'L', is recorded as 'M'.
    // Later segments record command_ as it now stands.
    previous_ = command_ == 'L' && previous_ == '\0' ? 'M' : command_;
    // Trailing separators are consumed so the next call starts at a command letter or a number.
    scanner_.skip_separator();
    return segment;
}

std::optional<ShapeExtent> path_data_extent(std::string_view data) noexcept {
    ExtentBuilder out;
    PathSegments segments(data);
    // Curve controls become polygon vertices, so the box and length are those of the control
    // polygon, which holds the curve and is at least as long.
    while (const auto s = segments.next()) {
        using Kind = PathSegment::Kind;
        switch (s->kind) {
            case Kind::move: out.move_to(s->to); break;
            case Kind::line: out.polygon_to(s->to); break;
            case Kind::quadratic:
                out.polygon_to(s->c1);
                out.polygon_to(s->to);
                break;
            case Kind::cubic:
                out.polygon_to(s->c1);
                out.polygon_to(s->c2);
                out.polygon_to(s->to);
                break;
            case Kind::arc: arc_to(out, s->from, s->rx, s->ry, s->rotation, s->large_arc, s->sweep, s->to); break;
            case Kind::close: out.close(); break;
        }
    }
    return out.finish();
}

std::optional<ShapeExtent> points_extent(std::string_view points, bool closed) noexcept {
    SvgScanner scanner(points);
    ExtentBuilder out;
    bool first = true;
    scanner.skip_space();
    // Reading stops at the first unreadable number.
    while (!scanner.at_end()) {
        const auto x = scanner.number();
        if (!x) break;
        scanner.skip_separator();
        const auto y = scanner.number();
        if (!y) break;
        scanner.skip_separator();
        if (first) out.move_to({*x, *y});
        else out.polygon_to({*x, *y});
        first = false;
    }
    // A single-point polyline gives nothing, while a single-point polygon gets a zero-length
    // closing edge and so an extent.
    if (closed && !first) out.close();
    return out.finish();
}

std::optional<ShapeKind> shape_kind(std::string_view local_name) noexcept {
    if (local_name == "path") return ShapeKind::path;
    if (local_name == "rect") return ShapeKind::rect;
    if (local_name == "circle") return ShapeKind::circle;
    if (local_name == "ellipse") return ShapeKind::ellipse;
    if (local_name == "line") return ShapeKind::line;
    if (local_name == "polyline") return ShapeKind::polyline;
    if (local_name == "polygon") return ShapeKind::polygon;
    return std::nullopt;
}

std::span<const std::string_view> geometry_attributes(ShapeKind kind) noexcept {
    switch (kind) {
        case ShapeKind::path: return kPathAttributes;
        case ShapeKind::rect: return kRectAttributes;
        case ShapeKind::circle: return kCircleAttributes;
        case ShapeKind::ellipse: return kEllipseAttributes;
        case ShapeKind::line: return kLineAttributes;
        case ShapeKind::polyline:
        case ShapeKind::polygon: return kPointsAttributes;
    }
    // Reached only for a value outside the enumeration.
    return {};
}

std::optional<ShapeExtent> shape_extent_of(ShapeKind kind, std::span<const std::optional<std::string>> values,
                                           const ViewportSize& viewport) noexcept {
    // Values must match the attribute list one for one, because the cases below read them by
    // position.
    if (values.size() != geometry_attributes(kind).size()) return std::nullopt;
    // A missing or unreadable value falls back, here always to 0.
    const auto value = [&](std::size_t i, double percent_base, double fallback) {
        return length_of(values[i], percent_base).value_or(fallback);
    };
    // x coordinates and widths resolve percentages against the width, y coordinates and heights
    // against the height, and a circle's radius against viewport.diagonal().
    const double w = viewport.width, h = viewport.height, diagonal = viewport.diagonal();
    switch (kind) {
        case ShapeKind::path:
            if (!values[0]) return std::nullopt;
            return path_data_extent(*values[0]);
        case ShapeKind::polyline:
        case ShapeKind::polygon:
            if (!values[0]) return std::nullopt;
            return points_extent(*values[0], kind == ShapeKind::polygon);
        case ShapeKind::rect: {
            const double width = value(2, w, 0), height = value(3, h, 0);
            // The negated comparison also rejects NaN, so a negative or unreadable size draws
            // nothing.
            if (!(width > 0) || !(height > 0)) return std::nullopt;
            ShapeExtent out;
            out.box = Box::of(value(0, w, 0), value(1, h, 0), width, height);
            out.area = width * height;
            out.length = 2 * (width + height);
            return finite(out);
        }
        case ShapeKind::circle: {
            const double r = value(2, diagonal, 0);
            if (!(r > 0)) return std::nullopt;
            return finite(ellipse_extent(value(0, w, 0), value(1, h, 0), r, r));
        }
        case ShapeKind::ellipse: {
            const double rx = value(2, w, 0), ry = value(3, h, 0);
            if (!(rx > 0) || !(ry > 0)) return std::nullopt;
            return finite(ellipse_extent(value(0, w, 0), value(1, h, 0), rx, ry));
        }
        case ShapeKind::line: {
            // A line is a move and one segment, so it has length but zero area.
            ExtentBuilder out;
            out.move_to({value(0, w, 0), value(1, h, 0)});
            out.polygon_to({value(2, w, 0), value(3, h, 0)});
            return out.finish();
        }
    }
    return std::nullopt;
}

}  // namespace tarnvik
