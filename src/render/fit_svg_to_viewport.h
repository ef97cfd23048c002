// Makes a parsed document's root fill the viewport: the root gets a viewBox
// (kept, or made from its width and height, absolute units turned into user
// units) and loses width and height, so the renderer's own viewBox mapping
// scales and centres the drawing.
#pragma once

#include "common/platform_interfaces.h"

namespace tarnvik {

// Reports no failure and writes no log line: every failed call is ignored.
void fit_svg_to_viewport(ID2D1SvgElement* root);

}  // namespace tarnvik
