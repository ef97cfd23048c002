#include "document/compatibility_rewrites.h"

#include <array>

#include "document/link_rewrite.h"
#include "document/pattern_rewrite.h"
#include "document/switch_rewrite.h"
#include "document/symbol_rewrite.h"
#include "document/text_rewrite.h"

namespace tarnvik {
namespace {

struct Rewrite {
    Found trigger;
    // The number of elements rewritten.
    Result<long> (*run)(IXMLDOMDocument2* document, const RewriteContext& context);
};

// Switches first, so that no rewrite after them spends work (or a budget) on
// a branch that is never drawn. Then links, so that what they hold is seen by
// the rewrites after them; text late, so that it is laid out only where it is
// still drawn and counts against the glyph budget only there; patterns last,
// as their content and the shapes they fill may be any of the others' results.
constexpr std::array kRewrites = {
    Rewrite{Found::switch_element, rewrite_switches},
    Rewrite{Found::link, rewrite_links},
    Rewrite{Found::symbol, rewrite_symbols},
    Rewrite{Found::text, rewrite_texts},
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
