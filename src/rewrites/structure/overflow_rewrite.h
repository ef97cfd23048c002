// Direct2D reads overflow as visible or hidden only: on every <svg> but the
// root (symbols are <svg> by now), auto becomes visible and scroll hidden, as
// SVG draws them, whether given as an attribute or in the style attribute.
#pragma once

#include "common/com_error.h"
#include "common/platform_interfaces.h"
#include "rewrites/compatibility_rewrites.h"

namespace tarnvik {

// The number of viewports whose overflow was rewritten; logged when any were.
[[nodiscard]] Result<long> rewrite_overflow(DomSession& session, const RewriteContext& context);

}  // namespace tarnvik
