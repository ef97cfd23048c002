// A clip-path on the root <svg> is applied by browsers in the root's viewport,
// the space of its width and height before the viewBox maps into it. The
// root's children move into two groups: the outer one takes the clip-path
// and the map from the viewport back to the root's user space, the inner one
// the map forward again, so the content stays where it was. Without an
// absolute width and height, or without a viewBox, the two spaces are one.
#pragma once

#include "common/com_error.h"
#include "common/platform_interfaces.h"
#include "rewrites/compatibility_rewrites.h"

namespace tarnvik {

// 1 when the root's clip-path moved onto a group, else 0; logged.
[[nodiscard]] Result<long> rewrite_root_clip(DomSession& session, const RewriteContext& context);

}  // namespace tarnvik
