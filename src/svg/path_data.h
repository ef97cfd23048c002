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

// Path commands as every reader of path data takes them: the number of
// arguments of a command by its upper-case letter (-1 for a letter that is no
// command), a letter in upper case, and one command's arguments read from
// `scanner` (an arc's flags as 0 or 1); false at an error.
[[nodiscard]] int path_argument_count(char command) noexcept;
[[nodiscard]] char path_command_upper(char c) noexcept;
[[nodiscard]] bool read_path_arguments(SvgScanner& scanner, char command, std::array<double, 7>& args) noexcept;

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
