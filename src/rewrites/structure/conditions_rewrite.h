// systemLanguage and requiredExtensions hold on any element, not only on the
// children of a <switch>: an element whose conditions fail is not drawn, and
// neither is what it holds. Such elements are taken out, with the languages
// and extensions judged as for a switch (switch_conditions.h). Runs after
// the switches, whose chosen children pass by then.
#pragma once

#include "common/com_error.h"
#include "common/platform_interfaces.h"
#include "rewrites/compatibility_rewrites.h"

namespace tarnvik {

// The number of elements taken out; logged when any were.
[[nodiscard]] Result<long> rewrite_conditions(DomSession& session, const RewriteContext& context);

}  // namespace tarnvik
