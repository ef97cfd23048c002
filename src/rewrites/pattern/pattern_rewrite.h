// Direct2D draws no <pattern>: a shape filled with one comes out empty. Each
// shape whose fill resolves (after the stylesheet rules, through inheritance)
// to a pattern is drawn as tiles: <use> references to the pattern's tile
// group, laid on the pattern's grid over the shape's box and clipped to the
// shape by a copy of its geometry; the shape itself stays above them with
// its fill taken away, so its stroke is drawn as before. Where tiles cannot
// be drawn (over the tile budget, or tiles under a device pixel), and for
// strokes, the pattern's stand-in colour is painted instead.
#pragma once

#include "common/budgets.h"
#include "common/com_error.h"
#include "common/platform_interfaces.h"
#include "rewrites/compatibility_rewrites.h"

namespace tarnvik {

// The number of shapes rewritten; logged with its parts when any were.
[[nodiscard]] Result<long> rewrite_patterns(DomSession& session, const RewriteContext& context);

}  // namespace tarnvik
