// Direct2D reads the transform attribute only. A transform given as a CSS
// property (in a style attribute, where the stylesheet rules are written
// too), and transform-origin as a property or attribute, are folded into the
// attribute: translate(origin) transform translate(-origin). The property
// wins over the attribute, as a style declaration does; an unreadable one is
// ignored as browsers ignore it. Origins in percentages and keywords are of
// the root's viewBox, SVG's reference box by default. Gradients and patterns
// are left alone: their transform is another attribute.
#pragma once

#include "common/com_error.h"
#include "common/platform_interfaces.h"
#include "rewrites/compatibility_rewrites.h"

namespace tarnvik {

// The number of elements whose transform was folded; logged when any were.
[[nodiscard]] Result<long> rewrite_css_transforms(DomSession& session, const RewriteContext& context);

}  // namespace tarnvik
