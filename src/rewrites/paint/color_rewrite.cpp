/*
 * Rewrites the colours of every indexed element in fill, stroke, stop-color and color into the
 * form renderer_color gives, leaving any value it gives nothing for as it is. rewrite_colors
 * visits each index entry, and rewrite_element handles the four properties in turn. A colour
 * declared in the style attribute is replaced inside the style text, one given as an attribute is
 * set directly, and an alpha below 1 is multiplied into the matching opacity property. The style
 * attribute is written once, at the end, and only if its text changed.
 */
#include "rewrites/paint/color_rewrite.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "common/text.h"
#include "diagnostics/debug_log.h"
#include "dom/document_index.h"
#include "dom/dom_edit.h"
#include "dom/dom_session.h"
#include "svg/style_declarations.h"
#include "svg/svg_paint.h"

namespace tarnvik {
namespace {

// Each colour property with the opacity that takes its alpha; color has none, so its alpha is not
// kept anywhere.
struct ColorProperty {
    std::string_view name;
    std::string_view opacity;  // empty: the property has none to take the alpha
};
constexpr std::array<ColorProperty, 4> kProperties = {{
    {"fill", "fill-opacity"}, {"stroke", "stroke-opacity"}, {"stop-color", "stop-opacity"}, {"color", ""}}};

// The style with `property` set to `value`: its last declaration replaced (the
// one that counts), or one added.
std::string with_declaration(std::string_view style, std::string_view property, std::string_view value) {
    std::string out;
    bool replaced = false;
    std::string_view rest = style;
    // The last declaration of the property is the one that counts: find it first.
    std::size_t count = 0, seen = 0;
    for (std::string_view scan = style; const auto declaration = next_style_declaration(scan);) {
        if (equals_ignoring_ascii_case(declaration->name, property)) ++count;
    }
    // The second pass rewrites the count-th declaration of the property and copies the others,
    // each followed by one ';'. For "fill:red;fill:hsl(0,0%,0%)" and "#000000" the result is
    // "fill:red;fill:#000000;". A style with no such declaration gets one added at its end.
    while (const auto declaration = next_style_declaration(rest)) {
        if (equals_ignoring_ascii_case(declaration->name, property) && ++seen == count) {
            out += std::string(property) + ":" + std::string(value) + ";";
            replaced = true;
            continue;
        }
        out.append(declaration->text);
        out.push_back(';');
    }
    if (!replaced) out += std::string(property) + ":" + std::string(value) + ";";
    return out;
}

// The value an element gives a property itself: its style, else its attribute.
std::optional<std::string> own_value(IXMLDOMElement* element, std::string_view style, std::string_view property) {
    return specified_value(element, style, property);
}

// The value a stop's stop-color of "inherit" takes: its gradient's own, or
// the initial black.
std::string inherited_stop_color(const DocumentIndex& index, std::size_t position) {
    // Only the gradient's own stop-color is looked at. A gradient with none, or with inherit,
    // gives black, as does a stop with no parent.
    const std::size_t parent = index[position].parent;
    if (parent == DocumentIndex::kNone) return "black";
    IXMLDOMElement* gradient = index[parent].element.Get();
    const auto value = own_value(gradient, style_attribute(gradient), "stop-color");
    if (!value || trim_css_space(*value) == "inherit") return "black";
    return std::string(trim_css_space(*value));
}

// Rewrites one element's colours; whether anything changed.
Result<bool> rewrite_element(const DocumentIndex& index, std::size_t position) {
    IXMLDOMElement* element = index[position].element.Get();
    const std::string original_style = style_attribute(element);
    std::string style = original_style;
    bool changed = false;
    for (const ColorProperty& property : kProperties) {
        // A style declaration wins over the attribute, and the new value goes back to wherever the
        // old one was.
        const auto declared = style_declaration(style, property.name);
        const bool in_style = declared.has_value();
        std::optional<std::string> value =
            in_style ? std::optional<std::string>(std::string(*declared)) : attribute_value(element, property.name);
        if (!value) continue;
        std::string replacement;
        double alpha = 1;
        // A stop's inherit takes its gradient's value and is written even when renderer_color
        // gives nothing for that value.
        if (property.name == "stop-color" && trim_css_space(*value) == "inherit" && index[position].name == "stop") {
            replacement = inherited_stop_color(index, position);
            if (const auto color = renderer_color(replacement)) {
                replacement = color->text;
                alpha = color->alpha;
            }
        } else if (const auto color = renderer_color(*value)) {
            replacement = color->text;
            alpha = color->alpha;
        } else {
            continue;
        }
        changed = true;
        if (in_style) {
            style = with_declaration(style, property.name, replacement);
        } else if (auto set = set_attribute(element, property.name, replacement); !set) {
            return std::unexpected(std::move(set.error()));
        }
        // Opaque colours, and color, which has no opacity property, need nothing more.
        if (alpha >= 1 || property.opacity.empty()) continue;
        // The alpha times the element's own opacity, where that opacity is given.
        const auto own = own_value(element, style, property.opacity);
        // A colour with alpha 0.5 on an element with fill-opacity 0.8 gets fill-opacity 0.4; an
        // opacity that does not parse counts as 1.
        const double opacity = alpha * (own ? parse_opacity(*own).value_or(1) : 1);
        // The opacity goes into the style when the style already declares it or the colour came
        // from there, so no style declaration can override the new value.
        if (style_declaration(style, property.opacity) || in_style) {
            style = with_declaration(style, property.opacity, number_text(opacity));
        } else if (auto set = set_attribute(element, property.opacity, number_text(opacity)); !set) {
            return std::unexpected(std::move(set.error()));
        }
    }
    if (style != original_style) {
        if (auto set = set_attribute(element, "style", style); !set) return std::unexpected(std::move(set.error()));
    }
    return changed;
}

}  // namespace

// Counts each element that had at least one colour rewritten; the first error stops the pass.
Result<long> rewrite_colors(DomSession& session, const RewriteContext&) {
    auto index = session.index();
    if (!index) return std::unexpected(std::move(index.error()));
    long rewritten = 0;
    for (std::size_t position = 0; position < (*index)->size(); ++position) {
        auto changed = rewrite_element(**index, position);
        if (!changed) return std::unexpected(std::move(changed.error()));
        if (*changed) ++rewritten;
    }
    if (rewritten > 0) {
        log_debug("rewrite_colors: Wrote the colours of " + std::to_string(rewritten) +
                  " elements in the forms Direct2D reads");
    }
    return rewritten;
}

}  // namespace tarnvik
