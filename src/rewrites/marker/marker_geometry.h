// Where a marker's content lands at one vertex of a shape: the marker's box
// (markerWidth x markerHeight, in the stroke's width by default), its viewBox
// fitted into that box, its reference point put on the vertex, and the box
// turned by orient. Pure: built and tested natively.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "svg/svg_values.h"

namespace tarnvik {

enum class MarkerOrient { angle, automatic, automatic_start_reverse };

struct MarkerBox {
    double width = 3;
    double height = 3;
    double ref_x = 0;  // in the content's coordinates (the viewBox's when it has one)
    double ref_y = 0;
    std::optional<ViewBox> view_box;
    AspectRatio ratio;
    bool stroke_width_units = true;
    MarkerOrient orient = MarkerOrient::angle;
    double angle = 0;  // degrees, for MarkerOrient::angle
    // overflow: hidden (the initial value for markers) and scroll clip to the box.
    bool clips = true;
};

// A marker's attributes as written, absent ones empty.
struct MarkerAttributes {
    std::optional<std::string> width, height, ref_x, ref_y, view_box, ratio, units, orient, overflow;
};

// The marker's box; nothing when it draws nothing (a width or height of zero
// or less, a viewBox of no size). Invalid values take their initial ones.
[[nodiscard]] std::optional<MarkerBox> read_marker_box(const MarkerAttributes& attributes,
                                                       const ViewportSize& viewport) noexcept;

// The placement at one vertex: `outer` maps the marker's box (0, 0,
// width, height, where it clips) into the shape's user space, `inner` maps
// the content into the box.
struct MarkerPlacement {
    Affine outer;
    Affine inner;
};

// `direction` is the vertex's orient="auto" angle in degrees; `start` says
// whether this is the path's first vertex (auto-start-reverse turns it round).
[[nodiscard]] MarkerPlacement place_marker(const MarkerBox& box, Point vertex, double direction, bool start,
                                           double stroke_width) noexcept;

// An angle as orient writes it: a number of degrees, or with deg, grad, rad or
// turn.
[[nodiscard]] std::optional<double> parse_angle(std::string_view text) noexcept;

}  // namespace tarnvik
