// Filtered elements as pictures: each element with a `filter` that
// references a <filter> of primitives the painter plays is drawn alone into a
// layer of device pixels, the filter's effects run on it, and the element is
// replaced where it stands by an <image> of the result placed back through
// the inverse of its transform to the bitmap, so that it lands pixel for
// pixel. Inner filtered elements are done before the ones around them.
#pragma once

#include "rewrites/compatibility_rewrites.h"

namespace tarnvik {

// The number of elements replaced or hidden; logged with the ones drawn
// without their filter.
[[nodiscard]] Result<long> rewrite_filters(DomSession& session, const RewriteContext& context);

}  // namespace tarnvik
