// The extent of a shape's outline, read from its geometry: path data, point
// lists and the basic shapes. What the pattern rewrite needs of a shape: the
// box that its tiles must cover, and rough measures of its outline and area
// for a colour that stands in for a pattern. No Windows in it: built, tested
// and fuzzed natively.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "svg/svg_values.h"

namespace tarnvik {

struct ShapeExtent {
    // The box of the control points; an arc counts with its whole ellipse.
    Box box;
    // The outline's length, measured along the control polygon.
    double length = 0;
    // The area inside the outline, by the control polygon of each subpath,
    // each counted positive.
    double area = 0;
};

// One segment of path data in absolute coordinates, as every reader of path
// data sees it: H and V are lines, S and T carry their reflected control
// points, and a closepath goes back to its subpath's start.
struct PathSegment {
    enum class Kind { move, line, quadratic, cubic, arc, close };
    Kind kind = Kind::move;
    Point from;  // the current point before the segment
    Point to;
    Point c1, c2;  // a curve's control points (a quadratic has c1 only)
    double rx = 0, ry = 0, rotation = 0;  // an arc's radii and x-axis rotation in degrees
    bool large_arc = false, sweep = false;
};

// The segments of path data one at a time, up to the data's first error (what
// came before it is kept, as SVG draws it).
class PathSegments {
public:
    explicit PathSegments(std::string_view data) noexcept;
    // The next segment; nothing at the end of the data or at an error.
    [[nodiscard]] std::optional<PathSegment> next() noexcept;

private:
    SvgScanner scanner_;
    char command_ = '\0';
    bool relative_ = false;
    char previous_ = '\0';  // the command that ran last, a moveto counted as itself
    Point current_;
    Point start_;    // the subpath's start, where a closepath returns
    Point control_;  // the last control point, reflected by S and T
};

// Path data up to its first error (what came before is kept, as SVG draws
// it); nothing when not one segment could be read.
[[nodiscard]] std::optional<ShapeExtent> path_data_extent(std::string_view data) noexcept;

// A polyline's or polygon's points; an odd last number is left out.
[[nodiscard]] std::optional<ShapeExtent> points_extent(std::string_view points, bool closed) noexcept;

enum class ShapeKind { path, rect, circle, ellipse, line, polyline, polygon };

// The kind of a shape element by its local name.
[[nodiscard]] std::optional<ShapeKind> shape_kind(std::string_view local_name) noexcept;

// The attributes that give a shape of this kind its geometry.
[[nodiscard]] std::span<const std::string_view> geometry_attributes(ShapeKind kind) noexcept;

// A shape's extent from its attributes, looked up by name through
// `attribute` (a callable taking the name and giving an optional string);
// percentages are of `viewport`. Nothing for a shape that draws nothing (a
// rect without width, a circle without radius, path data without a segment).
template <typename Lookup>
[[nodiscard]] std::optional<ShapeExtent> shape_extent(ShapeKind kind, Lookup&& attribute,
                                                      const ViewportSize& viewport);

// The same with the attribute values already read, in the order of
// geometry_attributes(kind), absent ones empty.
[[nodiscard]] std::optional<ShapeExtent> shape_extent_of(ShapeKind kind,
                                                         std::span<const std::optional<std::string>> values,
                                                         const ViewportSize& viewport) noexcept;

template <typename Lookup>
std::optional<ShapeExtent> shape_extent(ShapeKind kind, Lookup&& attribute, const ViewportSize& viewport) {
    const auto names = geometry_attributes(kind);
    std::optional<std::string> values[6];
    for (std::size_t i = 0; i < names.size() && i < std::size(values); ++i) values[i] = attribute(names[i]);
    return shape_extent_of(kind, std::span(values, names.size()), viewport);
}

}  // namespace tarnvik
