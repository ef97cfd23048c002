// Direct2D cannot draw a <use> of a <symbol>: each symbol becomes an <svg>
// with its viewBox, preserveAspectRatio, styles and children, in a <defs>
// unless its parent is one, so it is still drawn only through a <use>. A
// <use> sizes an <svg> with its own width and height, else with the svg's,
// else 100 %; a symbol takes the use's or 100 %, so its own x, y, width and
// height are dropped.
#pragma once

#include "common/com_error.h"
#include "common/platform_interfaces.h"
#include "rewrites/compatibility_rewrites.h"

namespace tarnvik {

// The number of symbols rewritten; logged when any were.
[[nodiscard]] Result<long> rewrite_symbols(DomSession& session, const RewriteContext& context);

}  // namespace tarnvik
