/*
 * Reads the style each element declares itself from its MSXML attributes and turns it into a
 * computed style, inheriting from the parent's. read_own_style sorts the attributes into an
 * OwnStyle, and OwnStyle::declarations lists them in cascade order. ComputedStyles::place fills
 * places_ lazily, one heap Place per index position. It always builds an element's ancestors
 * before the element, so each parent's style and user-space map are ready to inherit. Once built,
 * a Place is never rebuilt, and the references handed out stay valid for the cache's lifetime.
 */
#include "dom/computed_styles.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "dom/dom_edit.h"
#include "dom/msxml_document.h"
#include "svg/style_declarations.h"

using Microsoft::WRL::ComPtr;

namespace tarnvik {
namespace {

// An element with more attributes than this is asked for the ones that
// matter by name: reading the n-th attribute may walk the list (msxml3).
constexpr long kAttributesReadInOrder = 32;

// The presentation attributes read, the font shorthand before the
// properties it sets (the order in which they are read by name).
constexpr std::string_view kPresentationNames[] = {
    "font", "font-family", "font-size", "font-size-adjust", "font-weight", "font-style", "letter-spacing",
    "word-spacing",
    "text-anchor", "writing-mode", "dominant-baseline", "alignment-baseline", "baseline-shift",
    "text-decoration", "direction", "unicode-bidi", "fill", "fill-opacity", "fill-rule", "stroke", "stroke-width",
    "stroke-opacity", "stroke-dasharray", "stroke-dashoffset", "stroke-linecap", "stroke-linejoin",
    "stroke-miterlimit", "color", "visibility", "display", "marker", "marker-start", "marker-mid", "marker-end", "paint-order"};

// Sorts one attribute into `own`. The style, xml:space and transform attributes go to their own
// fields, a listed presentation name is appended in the order seen, and any other name is dropped.
// Names are compared exactly as read, so a prefixed name other than xml:space is not matched.
void keep(OwnStyle& own, std::string name, std::string value) {
    if (name == "style") {
        own.style = std::move(value);
    } else if (name == "xml:space") {
        own.xml_space = std::move(value);
    } else if (name == "transform") {
        own.transform = std::move(value);
    } else if (std::ranges::find(kPresentationNames, name) != std::end(kPresentationNames)) {
        own.presentation.emplace_back(std::move(name), std::move(value));
    }
}

}  // namespace

// The returned declarations point into this OwnStyle, so it must outlive them. Presentation
// attributes come first so that the style attribute's declarations follow them in the cascade.
std::vector<Declaration> OwnStyle::declarations() const {
    std::vector<Declaration> all;
    for (const auto& [name, value] : presentation) all.push_back({name, value});
    std::string_view rest = style;
    // next_style_declaration consumes `rest` one declaration at a time until it yields none.
    while (const auto declaration = next_style_declaration(rest)) {
        all.push_back({declaration->name, declaration->value});
    }
    return all;
}

OwnStyle read_own_style(IXMLDOMElement* element) {
    OwnStyle own;
    ComPtr<IXMLDOMNamedNodeMap> attributes;
    // A failed or missing attribute map yields an empty OwnStyle, which declares nothing.
    if (FAILED(element->get_attributes(&attributes)) || !attributes) return own;
    long count = 0;
    if (FAILED(attributes->get_length(&count))) return own;
    // In this path the presentation attributes are read in kPresentationNames order, not in
    // document order.
    if (count > kAttributesReadInOrder) {
        for (const std::string_view name : kPresentationNames) {
            if (auto value = attribute_value(element, name)) keep(own, std::string(name), std::move(*value));
        }
        for (const std::string_view name : {"style", "xml:space", "transform"}) {
            if (auto value = attribute_value(element, name)) keep(own, std::string(name), std::move(*value));
        }
        return own;
    }
    // Only here is document order kept. An attribute that cannot be read is skipped rather than
    // ending the walk.
    for (long i = 0; i < count; ++i) {
        ComPtr<IXMLDOMNode> attribute;
        if (FAILED(attributes->get_item(i, &attribute)) || !attribute) continue;
        keep(own, node_string(attribute.Get(), &IXMLDOMNode::get_nodeName), node_value(attribute.Get()));
    }
    return own;
}

// The OwnStyle stays alive to the end of the full expression, so the declarations pointing into it
// remain valid during computed_style.
ComputedStyle style_under(const ComputedStyle& inherited, IXMLDOMElement* element) {
    const OwnStyle own = read_own_style(element);
    return computed_style(inherited, own.declarations(), own.xml_space);
}

// Every Place starts null and is filled at most once, by place.
ComputedStyles::ComputedStyles(const DocumentIndex& index) : index_(index), places_(index.size()) {}

const ComputedStyle& ComputedStyles::at(std::size_t position) { return *place(position).style; }

const std::shared_ptr<const ComputedStyle>& ComputedStyles::shared(std::size_t position) {
    return place(position).style;
}

const Affine& ComputedStyles::to_root(std::size_t position) { return place(position).to_root; }

const OwnStyle& ComputedStyles::own(std::size_t position) { return place(position).own; }

// Collects the unplaced chain from `position` up to the nearest placed ancestor or the root, then
// builds it top down. For example, with 0 placed and 5 under 3 under 0, missing is [5, 3], so 3 is
// built, then 5.
const ComputedStyles::Place& ComputedStyles::place(std::size_t position) {
    // The starting style for the root, which has no parent to inherit from.
    static const ComputedStyle initial;
    // The ancestors not yet placed, nearest first; then placed from the top down.
    std::vector<std::size_t> missing;
    for (std::size_t at = position; at != DocumentIndex::kNone && !places_[at]; at = index_[at].parent) {
        missing.push_back(at);
    }
    for (auto next = missing.rbegin(); next != missing.rend(); ++next) {
        const DocumentIndex::Element& entry = index_[*next];
        // A non-root parent is always placed by now: either it was already placed, or it was built
        // earlier in this loop.
        const Place* parent = entry.parent == DocumentIndex::kNone ? nullptr : places_[entry.parent].get();
        auto made = std::make_unique<Place>();
        made->own = read_own_style(entry.element.Get());
        // Taken after `made->own` is filled. The Place lives on the heap, so moving the unique_ptr
        // into places_ does not move the OwnStyle these declarations point into.
        const auto declarations = made->own.declarations();
        // The parent's shared style is reused only when the element declares nothing, has no
        // xml:space, the parent is not display_none, and the parent's text passes on unchanged. In
        // any other case a new style is computed.
        if (parent && declarations.empty() && !made->own.xml_space && !parent->style->display_none &&
            parent->style->text.passes_on_unchanged()) {
            made->style = parent->style;
        } else {
            made->style = std::make_shared<const ComputedStyle>(
                computed_style(parent ? *parent->style : initial, declarations, made->own.xml_space));
        }
        // For the root, to_root stays default-constructed and its own transform is never applied.
        if (parent) {
            made->to_root = parent->to_root;
            if (made->own.transform) {
                // A transform that fails to parse is ignored, keeping the parent's map. The
                // element's transform is multiplied on the right of the parent's.
                if (const auto transform = parse_transform(*made->own.transform)) {
                    made->to_root = made->to_root * *transform;
                }
            }
        }
        places_[*next] = std::move(made);
    }
    return *places_[position];
}

}  // namespace tarnvik
