#include "rewrites/compatibility_rewrites.h"

#include <array>

#include "dom/dom_session.h"
#include "rewrites/paint/color_rewrite.h"
#include "rewrites/pattern/pattern_rewrite.h"
#include "rewrites/structure/link_rewrite.h"
#include "rewrites/structure/switch_rewrite.h"
#include "rewrites/structure/symbol_rewrite.h"
#include "rewrites/text/text_rewrite.h"

namespace tarnvik {
namespace {

struct Rewrite {
    std::string_view element;  // the element that calls for it
    // The number of elements rewritten.
    Result<long> (*run)(DomSession& session, const RewriteContext& context);
};

// Switches first, so that no rewrite after them spends work (or a budget) on
// a branch that is never drawn. Then links, so that what they hold is seen by
// the rewrites after them; colours before text, so that glyphs take paints
// the renderer reads; text late, so that it is laid out only where it is
// still drawn and counts against the glyph budget only there; patterns last,
// as their content and the shapes they fill may be any of the others' results.
constexpr std::array kRewrites = {
    Rewrite{"switch", rewrite_switches},
    Rewrite{"a", rewrite_links},
    Rewrite{"symbol", rewrite_symbols},
    Rewrite{"color", rewrite_colors},
    Rewrite{"text", rewrite_texts},
    Rewrite{"pattern", rewrite_patterns},
};

}  // namespace

Result<bool> apply_compatibility_rewrites(DomSession& session, const ElementPresence& present,
                                          const RewriteContext& context) {
    bool changed = false;
    for (const Rewrite& rewrite : kRewrites) {
        if (!present(rewrite.element)) continue;
        auto count = rewrite.run(session, context);
        if (!count) return std::unexpected(std::move(count.error()));
        // Elements rewritten: the tree is no longer what the index describes.
        if (*count > 0) session.tree_changed();
        changed = changed || *count > 0;
    }
    return changed;
}

}  // namespace tarnvik
