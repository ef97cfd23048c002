// A <use> inside a <clipPath> becomes a copy of the shape or text it names,
// standing in the clip itself: placed by the use's transform and x, y, and
// taking the inherited properties the use declares where the copy declares
// none (clip-rule, visibility, the font). Text copies are then laid out as
// glyph paths like any text in a clip. A use of anything else, a use with a
// clip-path of its own, or one whose x or y is not an absolute length is left
// as it is. Copies stop at MAX_CLIP_USE_COPY_BYTES.
#pragma once

#include "common/com_error.h"
#include "common/platform_interfaces.h"
#include "rewrites/compatibility_rewrites.h"

namespace tarnvik {

// The number of uses replaced by copies; logged when any were.
[[nodiscard]] Result<long> rewrite_clip_uses(DomSession& session, const RewriteContext& context);

}  // namespace tarnvik
