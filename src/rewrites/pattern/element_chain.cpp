/*
 * Reads styling along an element's ancestors. ElementChain::of records the element and its
 * parents, up to MAX_ELEMENT_CHAIN links, each with its style attribute text, with the element
 * itself at level 0. The other members read that record: specified values per level, inherited
 * paint, the transform to the root and the ids along the way. style_attribute gives a missing
 * style as empty text, and specified_value lets a style declaration win over an attribute of the
 * same name.
 */
#include "rewrites/pattern/element_chain.h"

#include "common/budgets.h"
#include "dom/dom_edit.h"

using Microsoft::WRL::ComPtr;

namespace tarnvik {
namespace {


}  // namespace

std::string style_attribute(IXMLDOMElement* element) {
    return attribute_value(element, "style").value_or(std::string());
}

std::optional<std::string> specified_value(IXMLDOMElement* element, std::string_view style,
                                           std::string_view property) {
    if (const auto declared = style_declaration(style, property)) return std::string(*declared);
    return attribute_value(element, property);
}

ElementChain ElementChain::of(IXMLDOMElement* element) {
    ElementChain chain;
    ComPtr<IXMLDOMElement> current(element);
    while (current && chain.links_.size() < MAX_ELEMENT_CHAIN) {
        std::string style = style_attribute(current.Get());
        ComPtr<IXMLDOMElement> parent = parent_element(current.Get());
        chain.links_.push_back({std::move(current), std::move(style)});
        current = std::move(parent);
    }
    return chain;
}

std::optional<std::string> ElementChain::specified(std::size_t level, std::string_view property) const {
    const Link& link = links_[level];
    return specified_value(link.element.Get(), link.style, property);
}

InheritedProperties ElementChain::inherited() const {
    InheritedProperties properties;
    // Applied from the farthest ancestor down to the element, so nearer declarations override
    // farther ones.
    for (auto link = links_.rbegin(); link != links_.rend(); ++link) {
        properties.apply(link->style,
                         [&](std::string_view name) { return attribute_value(link->element.Get(), name); });
    }
    return properties;
}

std::string ElementChain::inherited(Inherited property) const {
    const std::string_view name = property_name(property);
    // Scans from the element outward and takes the first value that is_declarable accepts,
    // trimmed; with none it gives the value of a default InheritedProperties.
    for (std::size_t level = 0; level < links_.size(); ++level) {
        const auto value = specified(level, name);
        if (value && is_declarable(*value)) return std::string(trim_xml_space(*value));
    }
    return InheritedProperties()[property];
}

Affine ElementChain::to_root() const {
    Affine map;
    // The root's own transform is left out, as SVG 1.1 has none on <svg>.
    for (std::size_t level = links_.size() - 1; level-- > 0;) {
        const auto text = attribute_value(links_[level].element.Get(), "transform");
        if (!text) continue;
        if (const auto transform = parse_transform(*text)) map = map * *transform;
    }
    return map;
}

std::vector<std::string> ElementChain::ids() const {
    std::vector<std::string> ids;
    // Nearest first; elements without an id add nothing.
    for (const Link& link : links_) {
        if (auto id = attribute_value(link.element.Get(), "id")) ids.push_back(std::move(*id));
    }
    return ids;
}

}  // namespace tarnvik
