// The vertices of a shape's outline and the directions in and out of each,
// where markers are placed: every command's end point (a moveto's too, and a
// closepath's, which is back at its subpath's start), with the tangent
// arriving along the segment before and leaving along the segment after.
// Curves and arcs give their tangents at the ends; a segment of no length
// takes the direction of its neighbours. No Windows in it: built, tested and
// fuzzed natively.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "svg/svg_values.h"

namespace tarnvik {

struct PathVertex {
    Point point;
    // Directions in degrees, clockwise from +x in SVG's y-down space; absent
    // where no segment arrives (a path's start, an open subpath's start) or
    // leaves (its end).
    std::optional<double> in;
    std::optional<double> out;
};

// Path data up to its first error, as SVG draws it; at most `max_vertices`
// are read. Empty when not even a moveto could be read.
[[nodiscard]] std::vector<PathVertex> path_data_vertices(std::string_view data, std::size_t max_vertices);

// A polyline's or polygon's points (an odd last number left out); a polygon
// closes back to its first point, which is then a vertex again.
[[nodiscard]] std::vector<PathVertex> points_vertices(std::string_view points, bool closed,
                                                      std::size_t max_vertices);

// A line from `from` to `to`.
[[nodiscard]] std::vector<PathVertex> line_vertices(Point from, Point to);

// The angle of orient="auto" at the vertex: the bisector of the directions in
// and out, the one direction there is, or 0 with none.
[[nodiscard]] double vertex_angle(const PathVertex& vertex) noexcept;

}  // namespace tarnvik
