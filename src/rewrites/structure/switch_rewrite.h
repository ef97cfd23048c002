// Direct2D draws nothing of a <switch>: each becomes a <g> that holds only the
// first child element whose conditions pass (requiredExtensions,
// requiredFeatures, systemLanguage against the user's languages); the other
// child elements are removed. Illustrator wraps whole drawings in one, behind
// a <foreignObject> that requires its own extension.
#pragma once

#include "common/com_error.h"
#include "common/platform_interfaces.h"
#include "rewrites/compatibility_rewrites.h"

namespace tarnvik {

// The number of switches rewritten; logged when any were.
[[nodiscard]] Result<long> rewrite_switches(DomSession& session, const RewriteContext& context);

}  // namespace tarnvik
