// Elements seen with their ancestors, as the style properties reach them: the
// inherited properties at each element (style attribute over presentation
// attribute, from the root down) and the map from its user space to the
// root's. Worked out once per element, from its parent's, and kept: read
// again for every shape, an ancestor with thousands of attributes costs that
// many for each (Wine walks the attribute list for each read). Read from the
// MSXML document after the stylesheet rules are written into style attributes.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform_interfaces.h"
#include "dom/document_index.h"
#include "svg/svg_paint.h"
#include "svg/svg_values.h"

namespace tarnvik {

struct ElementPlace {
    // The inherited properties at the element, its own values included.
    InheritedProperties properties;
    // The element's own user space (its transform included) to the root's;
    // the root's own transform is left out, as SVG 1.1 has none on <svg>.
    Affine to_root;
};

class ElementPlaces {
public:
    explicit ElementPlaces(const DocumentIndex& index);

    // The place of the element at this position of the index.
    [[nodiscard]] const ElementPlace& at(std::size_t position);

private:
    const DocumentIndex& index_;
    std::vector<std::unique_ptr<ElementPlace>> places_;
};

// The value an element specifies for a property itself (style attribute,
// else presentation attribute), with its style attribute as already read.
[[nodiscard]] std::optional<std::string> specified_value(IXMLDOMElement* element, std::string_view style,
                                                         std::string_view property);

// The element's style attribute, empty when it has none.
[[nodiscard]] std::string style_attribute(IXMLDOMElement* element);

}  // namespace tarnvik
