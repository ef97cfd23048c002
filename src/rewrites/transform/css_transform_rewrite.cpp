/*
 * Folds each element's CSS transform and transform-origin into its transform attribute, using the
 * session's document index, with the root's size as the base for percentages. For each element
 * after the root, except gradients and patterns, it reads the last style declaration of each
 * property, taking the origin attribute when the style gives no origin. It parses the map and
 * wraps it in translations by the origin. It then strips the transform declarations from style,
 * drops the origin attribute, and writes or removes the transform attribute. The first failed DOM
 * edit ends the pass with its error, and edits already made stay.
 */
#include "rewrites/transform/css_transform_rewrite.h"

#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/debug_log.h"
#include "dom/dom_edit.h"
#include "dom/dom_session.h"
#include "svg/computed_style.h"
#include "svg/css_transform.h"
#include "svg/svg_paint.h"
#include "svg/svg_values.h"

using Microsoft::WRL::ComPtr;

namespace tarnvik {
namespace {

// Only A–Z are folded; every other byte, including non-ASCII, must match exactly.
bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool is_transform_property(std::string_view name) {
    return same_ignoring_case(name, "transform") || same_ignoring_case(name, "transform-origin");
}

// The last declaration of `property` in a style attribute.
std::optional<std::string> declared(const std::string& style, std::string_view property) {
    std::optional<std::string> found;
    for (const Declaration& d : style_declarations(style)) {
        // Each later match overwrites the earlier one, so "transform:a;transform:b" yields "b", as
        // the cascade does.
        if (same_ignoring_case(d.name, property)) found = std::string(d.value);
    }
    return found;
}

bool has_other_transform(std::string_view name) {
    return name == "linearGradient" || name == "radialGradient" || name == "pattern";
}

}  // namespace

Result<long> rewrite_css_transforms(DomSession& session, const RewriteContext&) {
    auto built = session.index();
    if (!built) return std::unexpected(std::move(built.error()));
    const DocumentIndex& index = **built;
    if (index.size() == 0) return 0;
    // Percentages of transform-origin are of the root's viewBox, else its width and height.
    const ViewportSize box =
        root_percentage_base(read_root_size(index[0].element.Get())).value_or(ViewportSize{100, 100});
    long folded = 0;
    // Position 0 is the root, whose size gave the percentage base; the root's own transform is
    // never folded.
    for (std::size_t position = 1; position < index.size(); ++position) {
        const DocumentIndex::Element& entry = index[position];
        // Entries with no name, and elements whose transform lives in another attribute, are
        // passed over.
        if (entry.name.empty() || has_other_transform(entry.name)) continue;
        IXMLDOMElement* element = entry.element.Get();
        const std::string style = style_attribute(element);
        const auto css = declared(style, "transform");
        std::optional<std::string> origin_text = declared(style, "transform-origin");
        const auto origin_attribute = attribute_value(element, "transform-origin");
        // A transform-origin in the style wins over the attribute of that name.
        if (!origin_text) origin_text = origin_attribute;
        if (!css && !origin_text) continue;

        // An unreadable CSS transform falls back to the transform attribute, as if the property
        // were absent.
        std::optional<Affine> map = css ? parse_css_transform(*css) : std::nullopt;
        if (!map) {
            const auto attribute = attribute_value(element, "transform");
            // Only an origin, and no transform for it to move: nothing to fold.
            if (!attribute && !css) continue;
            map = parse_transform(attribute.value_or(""));
            if (!map) continue;
        }
        // An absent or unreadable origin leaves the origin at Point's default value.
        Point origin;
        if (origin_text) {
            const auto read = parse_transform_origin(*origin_text, box);
            if (read) origin = *read;
        }
        // With origin (10,20), the product is translate(10,20), map, translate(-10,-20), in that
        // order.
        const Affine total = Affine::translate(origin.x, origin.y) * *map * Affine::translate(-origin.x, -origin.y);

        if (!style.empty()) {
            // Style is rewritten only when split_style moved a transform or transform-origin
            // declaration out; the other declarations are kept.
            const StyleParts parts = split_style(style, is_transform_property);
            if (!parts.moved.empty()) {
                if (auto set = set_attribute(element, "style", parts.kept); !set) return std::unexpected(std::move(set.error()));
            }
        }
        if (origin_attribute) {
            if (auto removed = remove_attribute(element, "transform-origin"); !removed) {
                return std::unexpected(std::move(removed.error()));
            }
        }
        // An identity result removes the attribute rather than writing an identity matrix.
        if (total.is_identity()) {
            if (auto removed = remove_attribute(element, "transform"); !removed) {
                return std::unexpected(std::move(removed.error()));
            }
        } else if (auto set = set_attribute(element, "transform", transform_text(total)); !set) {
            return std::unexpected(std::move(set.error()));
        }
        // Elements whose only change was a folded origin count too.
        ++folded;
    }
    if (folded > 0) {
        log_debug("rewrite_css_transforms: Folded the CSS transform or origin of " + std::to_string(folded) +
                  " elements into their transform attribute");
    }
    return folded;
}

}  // namespace tarnvik
