/*
 * Works out, on demand and once per element, the inherited properties and the map to the root's
 * user space for each element of a DocumentIndex. Each place is built by copying the parent's
 * place, then applying the element's own style and presentation attributes and its transform. at()
 * first walks up to the nearest ancestor already placed, then places the missing ones from the top
 * down, so every parent's place exists before its child copies it.
 */
#include "rewrites/pattern/element_places.h"

#include "dom/dom_edit.h"

namespace tarnvik {

std::string style_attribute(IXMLDOMElement* element) {
    return attribute_value(element, "style").value_or(std::string());
}

std::optional<std::string> specified_value(IXMLDOMElement* element, std::string_view style,
                                           std::string_view property) {
    if (const auto declared = style_declaration(style, property)) return std::string(*declared);
    return attribute_value(element, property);
}

ElementPlaces::ElementPlaces(const DocumentIndex& index) : index_(index), places_(index.size()) {}

const ElementPlace& ElementPlaces::at(std::size_t position) {
    // The ancestors not yet placed, nearest first; then placed from the top down.
    std::vector<std::size_t> missing;
    // Stops at the first element already placed, or above the root (kNone). For an element placed
    // before, the list stays empty and the kept place is returned.
    for (std::size_t at = position; at != DocumentIndex::kNone && !places_[at]; at = index_[at].parent) {
        missing.push_back(at);
    }
    for (auto next = missing.rbegin(); next != missing.rend(); ++next) {
        const DocumentIndex::Element& entry = index_[*next];
        auto place = entry.parent == DocumentIndex::kNone ? std::make_unique<ElementPlace>()
                                                          : std::make_unique<ElementPlace>(*places_[entry.parent]);
        IXMLDOMElement* element = entry.element.Get();
        place->properties.apply(style_attribute(element),
                                [&](std::string_view name) { return attribute_value(element, name); });
        // The root starts from a default ElementPlace and its transform attribute is not applied;
        // every other element composes its own transform after its parent's map.
        if (entry.parent != DocumentIndex::kNone) {
            if (const auto text = attribute_value(element, "transform")) {
                if (const auto transform = parse_transform(*text)) place->to_root = place->to_root * *transform;
            }
        }
        places_[*next] = std::move(place);
    }
    return *places_[position];
}

}  // namespace tarnvik
