// Direct2D draws nothing inside an <a>: each link becomes a <g> that keeps
// every attribute but the link's own (href, xlink:href, target).
#pragma once

#include "common/com_error.h"
#include "common/platform_interfaces.h"
#include "rewrites/compatibility_rewrites.h"

namespace tarnvik {

// The number of links rewritten; logged when any were.
[[nodiscard]] Result<long> rewrite_links(DomSession& session, const RewriteContext& context);

}  // namespace tarnvik
