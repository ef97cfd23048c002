// Direct2D reads an ellipse's rx and ry as SVG 1.1 does: missing is 0 and the
// ellipse is not drawn. SVG 2 makes a missing, "auto" or invalid radius
// (negative ones included, as librsvg reads them) take the other's used
// value. Such a radius is written out in user units; when neither radius
// holds, a negative one becomes 0, so that nothing reads it as an error.
// Radii in em or ex are left to the unit rewrite.
#pragma once

#include "common/com_error.h"
#include "common/platform_interfaces.h"
#include "rewrites/compatibility_rewrites.h"

namespace tarnvik {

// The number of ellipses given a radius; logged when any were.
[[nodiscard]] Result<long> rewrite_ellipse_radii(DomSession& session, const RewriteContext& context);

}  // namespace tarnvik
