// Makes a parsed document's root fill the viewport: the root gets a viewBox
// (kept, or made from its width and height, absolute units turned into user
// units) and loses width and height, so the renderer's own viewBox mapping
// scales and centres the drawing. When the root's absolute width x height
// viewport and its viewBox differ in shape, the viewBox becomes the part of
// user space that the bitmap shows with that viewport centred in it, so the
// drawing keeps the viewport's shape as every viewer shows it.
#pragma once

#include <cstdint>

#include "common/platform_interfaces.h"

namespace tarnvik {

// `width` x `height` is the bitmap's (the viewport's) size in pixels. Reports
// no failure and writes no log line: every failed call is ignored.
void fit_svg_to_viewport(ID2D1SvgElement* root, std::uint32_t width, std::uint32_t height);

}  // namespace tarnvik
