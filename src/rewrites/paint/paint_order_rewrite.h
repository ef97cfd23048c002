// Direct2D paints a shape's fill and then its stroke, whatever paint-order
// says. A shape whose stroke comes first (the halo around a label, say) is
// drawn as a copy that strokes without filling, then the shape itself filling
// without stroking. Glyph paths of text are shapes by now. Copies stop at
// MAX_PAINT_ORDER_COPY_BYTES; the shapes past it keep Direct2D's order.
#pragma once

#include "common/com_error.h"
#include "common/platform_interfaces.h"
#include "rewrites/compatibility_rewrites.h"

namespace tarnvik {

// The number of shapes drawn stroke first; logged when any were.
[[nodiscard]] Result<long> rewrite_paint_order(DomSession& session, const RewriteContext& context);

}  // namespace tarnvik
