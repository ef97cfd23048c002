/*
 * Finds shapes whose computed style puts the stroke under the fill and splits each in two. A copy
 * inserted just before the shape keeps only the stroke, and the shape keeps only the fill, so the
 * stroke is drawn first. Shapes inside a clipPath, hidden shapes and shapes without both a fill
 * and a stroke are left alone. All copies share one byte budget, checked shape by shape in
 * document order.
 */
#include "rewrites/paint/paint_order_rewrite.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/budgets.h"
#include "diagnostics/debug_log.h"
#include "dom/dom_edit.h"
#include "dom/dom_session.h"
#include "dom/msxml_document.h"
#include "svg/path_data.h"
#include "svg/svg_paint.h"

using Microsoft::WRL::ComPtr;

namespace tarnvik {

Result<long> rewrite_paint_order(DomSession& session, const RewriteContext&) {
    auto built = session.index();
    if (!built) return std::unexpected(std::move(built.error()));
    const DocumentIndex& index = **built;
    auto computed = session.styles();
    if (!computed) return std::unexpected(std::move(computed.error()));
    ComputedStyles& styles = **computed;
    // A clip uses only the outline: its shapes are never painted.
    std::vector<char> in_clip(index.size(), 0);
    long reordered = 0, over_budget = 0;
    std::size_t spent = 0;
    for (std::size_t position = 0; position < index.size(); ++position) {
        const DocumentIndex::Element& entry = index[position];
        if (entry.parent != DocumentIndex::kNone) {
            // Read at the parent's position, so this relies on each parent coming before its
            // children in the index.
            in_clip[position] = in_clip[entry.parent] || index[entry.parent].name == "clipPath";
        }
        if (in_clip[position] || !shape_kind(entry.name)) continue;
        const ComputedStyle& style = styles.at(position);
        if (style.display_none || !style.stroke_under_fill) continue;
        if (style.paint[Inherited::fill] == "none" || style.paint[Inherited::stroke] == "none") continue;
        IXMLDOMElement* shape = entry.element.Get();
        const auto xml = serialize_xml(shape);
        const std::size_t bytes = xml ? session.filled_size(*xml) : 0;
        // A shape too large for what is left is skipped, but later, smaller shapes may still fit.
        if (spent + bytes > MAX_PAINT_ORDER_COPY_BYTES) {
            ++over_budget;
            continue;
        }
        spent += bytes;
        auto copy = session.clone(shape);
        if (!copy) return std::unexpected(std::move(copy.error()));
        auto stroked = as_element(copy->Get());
        if (!stroked) return std::unexpected(std::move(stroked.error()));
        // The copy draws under the shape and is nothing a reference can name.
        if (auto removed = remove_attribute(stroked->Get(), "id"); !removed) return std::unexpected(std::move(removed.error()));
        // Both new styles are built from the shape's style text as it was before either change,
        // each with one declaration added.
        const std::string own = style_attribute(shape);
        if (auto set = set_attribute(stroked->Get(), "style", append_declarations(own, "fill:none")); !set) {
            return std::unexpected(std::move(set.error()));
        }
        if (auto set = set_attribute(shape, "style", append_declarations(own, "stroke:none")); !set) {
            return std::unexpected(std::move(set.error()));
        }
        // Placed before the shape, the copy is painted first, under the shape's fill.
        if (auto inserted = insert_before(stroked->Get(), shape); !inserted) {
            return std::unexpected(std::move(inserted.error()));
        }
        ++reordered;
    }
    if (reordered > 0) log_debug("rewrite_paint_order: Drew " + std::to_string(reordered) + " shapes stroke first");
    if (over_budget > 0) {
        log_debug("rewrite_paint_order: Copy budget spent, " + std::to_string(over_budget) +
                  " shapes keep the fill under the stroke (max: " + std::to_string(MAX_PAINT_ORDER_COPY_BYTES) +
                  " bytes of copies)");
    }
    return reordered;
}

}  // namespace tarnvik
