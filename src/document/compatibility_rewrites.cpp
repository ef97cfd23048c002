#include "document/compatibility_rewrites.h"

#include <array>

#include "document/link_rewrite.h"
#include "document/pattern_rewrite.h"

namespace tarnvik {
namespace {

struct Rewrite {
    Found trigger;
    // The number of elements rewritten.
    Result<long> (*run)(IXMLDOMDocument2* document, const RewriteContext& context);
};

// Links first, so that what they hold is seen by the rewrites after them;
// patterns last, as their content and the shapes they fill may be any of the
// others' results.
constexpr std::array kRewrites = {
    Rewrite{Found::link, rewrite_links},
    Rewrite{Found::pattern, rewrite_patterns},
};

}  // namespace

Result<bool> apply_compatibility_rewrites(IXMLDOMDocument2* document, const ByteScan& scan,
                                          const RewriteContext& context) {
    bool changed = false;
    for (const Rewrite& rewrite : kRewrites) {
        if (!scan.has(rewrite.trigger)) continue;
        auto count = rewrite.run(document, context);
        if (!count) return std::unexpected(std::move(count.error()));
        changed = changed || *count > 0;
    }
    return changed;
}

}  // namespace tarnvik
