#include "rewrites/compatibility_rewrites.h"

#include <array>

#include "diagnostics/stage_clock.h"
#include "dom/dom_session.h"
#include "rewrites/clip/clip_rule_rewrite.h"
#include "rewrites/clip/clip_use_rewrite.h"
#include "rewrites/clip/root_clip_rewrite.h"
#include "rewrites/effect/filter_rewrite.h"
#include "rewrites/marker/marker_rewrite.h"
#include "rewrites/paint/color_rewrite.h"
#include "rewrites/paint/paint_order_rewrite.h"
#include "rewrites/pattern/pattern_rewrite.h"
#include "rewrites/shape/ellipse_radius_rewrite.h"
#include "rewrites/structure/conditions_rewrite.h"
#include "rewrites/structure/link_rewrite.h"
#include "rewrites/structure/overflow_rewrite.h"
#include "rewrites/structure/switch_rewrite.h"
#include "rewrites/structure/symbol_rewrite.h"
#include "rewrites/text/text_rewrite.h"
#include "rewrites/transform/css_transform_rewrite.h"

namespace tarnvik {
namespace {

struct Rewrite {
    std::string_view element;  // the element that calls for it
    Stage stage;
    // The number of elements rewritten.
    Result<long> (*run)(DomSession& session, const RewriteContext& context);
};

// Switches first, then the conditions of any other element, so that no rewrite after them spends work (or a budget) on
// a branch that is never drawn. Then links, so that what they hold is seen by
// the rewrites after them; CSS transforms folded before any rewrite reads
// where an element lies, and ellipse radii before any reads a shape's extent;
// overflow after symbols, which are viewports by
// then; colours before markers and text, so that the copies and the glyphs
// take paints the renderer reads; markers before text and patterns, which
// then see the copies of marker content; the uses in clips before text, so
// that text they copy is laid out where it clips, and before the clip rules,
// which then see the copies; text late, so that it is laid out
// only where it is still drawn and counts against the glyph budget only
// there; paint order after text, whose glyph paths it reorders; patterns last,
// as their content and the shapes they fill may be any of the others' results,
// but for filters, which draw what every other rewrite made of their elements.
constexpr std::array kRewrites = {
    Rewrite{"switch", Stage::rewrite_switch, rewrite_switches},
    Rewrite{"systemLanguage", Stage::rewrite_switch, rewrite_conditions},
    Rewrite{"a", Stage::rewrite_link, rewrite_links},
    Rewrite{"symbol", Stage::rewrite_symbol, rewrite_symbols},
    Rewrite{"transform", Stage::rewrite_transform, rewrite_css_transforms},
    Rewrite{"ellipse", Stage::rewrite_shape, rewrite_ellipse_radii},
    Rewrite{"overflow", Stage::rewrite_overflow, rewrite_overflow},
    Rewrite{"color", Stage::rewrite_color, rewrite_colors},
    Rewrite{"marker", Stage::rewrite_marker, rewrite_markers},
    Rewrite{"clipPath", Stage::rewrite_clip, rewrite_clip_uses},
    Rewrite{"clip-rule", Stage::rewrite_clip, rewrite_clip_rules},
    Rewrite{"clipPath", Stage::rewrite_clip, rewrite_root_clip},
    Rewrite{"text", Stage::rewrite_text, rewrite_texts},
    Rewrite{"paint-order", Stage::rewrite_paint_order, rewrite_paint_order},
    Rewrite{"pattern", Stage::rewrite_pattern, rewrite_patterns},
    Rewrite{"filter", Stage::rewrite_filter, rewrite_filters},
};

}  // namespace

Result<bool> apply_compatibility_rewrites(DomSession& session, const ElementPresence& present,
                                          const RewriteContext& context) {
    bool changed = false;
    for (const Rewrite& rewrite : kRewrites) {
        if (!present(rewrite.element)) continue;
        const StageScope clock(rewrite.stage);
        auto count = rewrite.run(session, context);
        if (!count) return std::unexpected(std::move(count.error()));
        // Elements rewritten: the tree is no longer what the index describes.
        if (*count > 0) session.tree_changed();
        changed = changed || *count > 0;
    }
    return changed;
}

}  // namespace tarnvik
