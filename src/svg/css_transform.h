// The CSS forms of transforms that SVG 2 lets a style give: the transform
// property (functions with units and commas: translate(10px, 5px),
// rotate(0.25turn), skew(), translateX() ...) and transform-origin (keywords,
// lengths, percentages). No Windows in it: built and tested natively.
#pragma once

#include <optional>
#include <string_view>

#include "svg/svg_values.h"

namespace tarnvik {

// The transform property's value as one map: "none" is the identity.
// Lengths are px or absolute units (a bare number is read as px), angles deg,
// rad, grad or turn (a bare number as deg). Nothing for percentages, 3D
// functions and anything unreadable: browsers ignore such a declaration.
[[nodiscard]] std::optional<Affine> parse_css_transform(std::string_view text) noexcept;

// transform-origin's point: one or two of left, center, right, top, bottom,
// lengths and percentages of `box` (x first unless a keyword says which axis
// it is), a third value (z) allowed when 0. Nothing for anything else.
[[nodiscard]] std::optional<Point> parse_transform_origin(std::string_view text, const ViewportSize& box) noexcept;

}  // namespace tarnvik
