// Direct2D cannot draw a <use> of a <symbol>: each symbol becomes an <svg>
// with its viewBox, preserveAspectRatio, styles and children, in a <defs>
// unless its parent is one, so it is still drawn only through a <use>. A
// <use> of an <svg> gives the svg its own width and height when it has them,
// else 100 %, as SVG has it for a symbol; the symbol's own x, y, width and
// height are dropped for that reason.
#pragma once

#include "common/com_error.h"
#include "common/platform_interfaces.h"
#include "document/compatibility_rewrites.h"

namespace tarnvik {

// The number of symbols rewritten; logged when any were.
[[nodiscard]] Result<long> rewrite_symbols(IXMLDOMDocument2* document, const RewriteContext& context);

}  // namespace tarnvik
