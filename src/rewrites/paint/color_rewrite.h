// Colours written for the renderer: Direct2D reads the colours of SVG 1.1
// (#rgb, #rrggbb, rgb() of three, lower-case keywords), so every other form of
// CSS Color 3 in fill, stroke, stop-color and color (rgba(), hsl(), hsla(),
// #rgba, #rrggbbaa, transparent, keywords in other cases) becomes #rrggbb, its
// alpha folded into the element's fill-opacity, stroke-opacity or
// stop-opacity. A stop's stop-color of "inherit" takes its gradient's.
#pragma once

#include "common/com_error.h"
#include "rewrites/compatibility_rewrites.h"

namespace tarnvik {

class DomSession;

// The number of elements rewritten.
[[nodiscard]] Result<long> rewrite_colors(DomSession& session, const RewriteContext& context);

}  // namespace tarnvik
