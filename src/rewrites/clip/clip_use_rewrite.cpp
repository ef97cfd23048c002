/*
 * Replaces each use that is a direct child of a clipPath with a clone of the shape or text its
 * href names in the document index. The clone loses its id, takes one transform combining the
 * use's transform, its x and y and the target's own transform, and takes each listed inherited
 * property the use specifies that the clone does not. Uses with a clip-path other than none,
 * unreadable x or y, or a target of another kind are skipped. The serialized size of the copies
 * counts against MAX_CLIP_USE_COPY_BYTES across the whole document, and uses skipped for the
 * budget are counted and logged.
 */
#include "rewrites/clip/clip_use_rewrite.h"

#include <optional>
#include <string>
#include <string_view>

#include "common/budgets.h"
#include "diagnostics/debug_log.h"
#include "dom/dom_edit.h"
#include "dom/dom_session.h"
#include "dom/msxml_document.h"
#include "svg/path_data.h"
#include "svg/svg_paint.h"
#include "svg/svg_values.h"

namespace tarnvik {
namespace {

// What a used element inherits from its <use> and a clip reads: the rule
// and visibility of every shape, and the font of text.
constexpr std::string_view kPassedOn[] = {
    "clip-rule",      "visibility",   "font",        "font-family",    "font-size",
    "font-size-adjust", "font-stretch", "font-style", "font-variant",  "font-weight",
    "letter-spacing", "word-spacing", "text-anchor", "direction",      "writing-mode",
    "dominant-baseline",
};

// A use is not accepted here, so a use naming another use is left as it is.
bool clips_by_outline(std::string_view name) { return name == "text" || shape_kind(name).has_value(); }

// The use's transform, then its x and y, then the target's own transform;
// nothing when x or y cannot be read as user units.
std::optional<std::string> placed_transform(IXMLDOMElement* use, IXMLDOMElement* target) {
    // A missing x or y counts as 0; one present but not an absolute length drops the whole use.
    double offset[2] = {0, 0};
    const char* names[2] = {"x", "y"};
    for (int i = 0; i < 2; ++i) {
        const auto text = attribute_value(use, names[i]);
        if (!text) continue;
        const auto value = absolute_length(*text);
        if (!value) return std::nullopt;
        offset[i] = *value;
    }
    // Example: use transform "scale(2)", x 10, no y, target transform "rotate(45)" gives scale(2),
    // then a translate by 10 and 0, then rotate(45). The target's own transform is rightmost, so
    // it applies first.
    std::string out = attribute_value(use, "transform").value_or("");
    if (offset[0] != 0 || offset[1] != 0) {
        out += " translate(" + number_text(offset[0]) + " " + number_text(offset[1]) + ")";
    }
    if (auto own = attribute_value(target, "transform")) out += " " + *own;
    return std::string(trim_xml_space(out));
}

}  // namespace

Result<long> rewrite_clip_uses(DomSession& session, const RewriteContext&) {
    auto built = session.index();
    if (!built) return std::unexpected(std::move(built.error()));
    const DocumentIndex& index = **built;
    long replaced = 0, over_budget = 0;
    std::size_t spent = 0;
    for (std::size_t position = 0; position < index.size(); ++position) {
        const DocumentIndex::Element& entry = index[position];
        if (entry.name != "use" || entry.parent == DocumentIndex::kNone || index[entry.parent].name != "clipPath") {
            continue;
        }
        const auto target = index.find(entry.href);
        if (!target || !clips_by_outline(index[*target].name)) continue;
        IXMLDOMElement* use = entry.element.Get();
        IXMLDOMElement* shape = index[*target].element.Get();
        const std::string use_style = style_attribute(use);
        if (const auto clip = specified_value(use, use_style, "clip-path"); clip && trim_xml_space(*clip) != "none") {
            continue;
        }
        const auto transform = placed_transform(use, shape);
        if (!transform) continue;
        const auto xml = serialize_xml(shape);
        // A shape that fails to serialize counts as 0 bytes.
        const std::size_t bytes = xml ? session.filled_size(*xml) : 0;
        // An over-budget use is skipped but the loop goes on, so a later, smaller copy may still
        // fit.
        if (spent + bytes > MAX_CLIP_USE_COPY_BYTES) {
            ++over_budget;
            continue;
        }
        spent += bytes;
        auto node = session.clone(shape);
        if (!node) return std::unexpected(std::move(node.error()));
        auto copy = as_element(node->Get());
        if (!copy) return std::unexpected(std::move(copy.error()));
        IXMLDOMElement* made = copy->Get();
        // Without this the copy would carry the target's id, and the document would hold it twice.
        if (auto removed = remove_attribute(made, "id"); !removed) return std::unexpected(std::move(removed.error()));
        // The copy's own transform is already part of the combined one, so it is either replaced
        // by it or removed when the combination is empty.
        if (transform->empty()) {
            if (auto removed = remove_attribute(made, "transform"); !removed) {
                return std::unexpected(std::move(removed.error()));
            }
        } else if (auto set = set_attribute(made, "transform", *transform); !set) {
            return std::unexpected(std::move(set.error()));
        }
        const std::string own_style = style_attribute(made);
        for (const std::string_view property : kPassedOn) {
            const auto given = specified_value(use, use_style, property);
            // The copy's own value wins; the use's value is written only where the copy specifies
            // none.
            if (!given || specified_value(made, own_style, property)) continue;
            if (auto set = set_attribute(made, property, *given); !set) return std::unexpected(std::move(set.error()));
        }
        // The copy takes the use's place in the clip.
        if (auto swapped = replace_node(use, made); !swapped) return std::unexpected(std::move(swapped.error()));
        ++replaced;
    }
    if (replaced > 0) {
        log_debug("rewrite_clip_uses: Put " + std::to_string(replaced) + " copies in clips in place of <use>");
    }
    if (over_budget > 0) {
        log_debug("rewrite_clip_uses: Copy budget spent, " + std::to_string(over_budget) +
                  " uses in clips left as they are (max: " + std::to_string(MAX_CLIP_USE_COPY_BYTES) + " bytes of copies)");
    }
    return replaced;
}

}  // namespace tarnvik
