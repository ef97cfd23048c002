/*
 * Reads a marker's attributes into a box and turns that box into the two transforms that place its
 * content at a path vertex. read_marker_box parses size, viewBox, aspect ratio, reference point,
 * units, orient and overflow, and lets unreadable values fall back to their initial ones;
 * place_marker then fits the viewBox into the box as `inner` and builds `outer` to put the
 * reference point on the vertex, turned and scaled. parse_angle serves orient here and is also
 * public.
 */
#include "rewrites/marker/marker_geometry.h"

#include <cmath>
#include <numbers>

namespace tarnvik {
namespace {

Affine rotation(double degrees) noexcept {
    // Degrees to radians, then a pure rotation with no translation.
    const double r = degrees * std::numbers::pi / 180;
    const double c = std::cos(r), s = std::sin(r);
    return {c, s, -s, c, 0, 0};
}

// refX and refY: a length in the content's coordinates, or SVG 2's keywords
// for the viewBox's left, centre and right (top, centre, bottom).
std::optional<double> reference(const std::optional<std::string>& text, double start, double size,
                                std::string_view low, std::string_view high) noexcept {
    if (!text) return std::nullopt;
    const std::string_view value = trim_xml_space(*text);
    if (value == low) return start;
    if (value == "center") return start + size / 2;
    if (value == high) return start + size;
    const auto length = parse_length(value);
    // Percentages are refused, so resolve never needs a real base.
    if (!length || length->unit == LengthUnit::percent) return std::nullopt;
    return length->resolve(0);
}

}  // namespace

std::optional<double> parse_angle(std::string_view text) noexcept {
    text = trim_xml_space(text);
    // The numeric prefix splits off the unit: "1.5turn" gives n=3 and unit "turn", so 540 degrees;
    // "100grad" gives 90.
    const std::size_t n = number_length(text);
    if (n == 0) return std::nullopt;
    const auto number = parse_number(text.substr(0, n));
    if (!number) return std::nullopt;
    const std::string_view unit = text.substr(n);
    if (unit.empty() || unit == "deg") return *number;
    if (unit == "grad") return *number * 0.9;
    if (unit == "rad") return *number * 180 / std::numbers::pi;
    if (unit == "turn") return *number * 360;
    return std::nullopt;
}

std::optional<MarkerBox> read_marker_box(const MarkerAttributes& a, const ViewportSize& viewport) noexcept {
    MarkerBox box;
    const auto length = [](const std::optional<std::string>& text, double base) -> std::optional<double> {
        if (!text) return std::nullopt;
        const auto l = parse_length(*text);
        if (!l) return std::nullopt;
        return l->resolve(base);
    };
    box.width = length(a.width, viewport.width).value_or(3);
    box.height = length(a.height, viewport.height).value_or(3);
    // Negated comparisons also reject NaN.
    if (!(box.width > 0) || !(box.height > 0)) return std::nullopt;
    if (a.view_box) {
        box.view_box = parse_view_box(*a.view_box);
        // A viewBox that fails to parse stays empty and the box size is used instead; one of zero
        // or negative size means the marker draws nothing.
        if (box.view_box && (box.view_box->width <= 0 || box.view_box->height <= 0)) return std::nullopt;
    }
    if (a.ratio) box.ratio = parse_aspect_ratio(*a.ratio);
    // Without a viewBox, keywords resolve against the box itself: refX="center" with the default
    // width 3 gives 1.5.
    const ViewBox content = box.view_box.value_or(ViewBox{0, 0, box.width, box.height});
    box.ref_x = reference(a.ref_x, content.x, content.width, "left", "right").value_or(0);
    box.ref_y = reference(a.ref_y, content.y, content.height, "top", "bottom").value_or(0);
    // Any other markerUnits value keeps scaling by the stroke width.
    if (a.units && trim_xml_space(*a.units) == "userSpaceOnUse") box.stroke_width_units = false;
    if (a.orient) {
        const std::string_view orient = trim_xml_space(*a.orient);
        if (orient == "auto") box.orient = MarkerOrient::automatic;
        else if (orient == "auto-start-reverse") box.orient = MarkerOrient::automatic_start_reverse;
        else if (const auto angle = parse_angle(orient)) box.angle = *angle;
    }
    if (a.overflow) {
        const std::string_view overflow = trim_xml_space(*a.overflow);
        // Every other value, including hidden and scroll, clips.
        box.clips = !(overflow == "visible" || overflow == "auto");
    }
    return box;
}

MarkerPlacement place_marker(const MarkerBox& box, Point vertex, double direction, bool start,
                             double stroke_width) noexcept {
    double angle = box.angle;
    // Both auto modes follow the path direction at the vertex.
    if (box.orient != MarkerOrient::angle) angle = direction;
    if (box.orient == MarkerOrient::automatic_start_reverse && start) angle += 180;
    const double scale = box.stroke_width_units ? stroke_width : 1;
    MarkerPlacement placement;
    if (box.view_box) placement.inner = view_box_transform(*box.view_box, box.ratio, box.width, box.height);
    // The reference point, in the box's coordinates, lands on the vertex.
    const Point ref = placement.inner.apply({box.ref_x, box.ref_y});
    // Applied right to left: ref (1.5, 1.5), stroke width 2, angle 0, vertex (10, 0) sends the box
    // corner (0, 0) to (-1.5, -1.5), then (-3, -3), then (7, -3), while ref itself lands on (10,
    // 0).
    placement.outer = Affine::translate(vertex.x, vertex.y) * rotation(angle) * Affine::scale(scale, scale) *
                      Affine::translate(-ref.x, -ref.y);
    return placement;
}

}  // namespace tarnvik
