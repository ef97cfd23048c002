// A clip's shapes take clip-rule from the clip and its ancestors, never from
// the element the clip is applied to; a renderer that looks it up from the
// wrong side draws a ring as a disc. Every shape, text and <use> directly in a
// <clipPath> that declares no clip-rule itself is given the one it inherits
// where the clip stands (nonzero when nothing declares one).
#pragma once

#include "common/com_error.h"
#include "common/platform_interfaces.h"
#include "rewrites/compatibility_rewrites.h"

namespace tarnvik {

// The number of elements given their clip-rule; logged when any were.
[[nodiscard]] Result<long> rewrite_clip_rules(DomSession& session, const RewriteContext& context);

}  // namespace tarnvik
