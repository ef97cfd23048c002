// An element seen with its ancestors, as the style properties reach it: the
// values each one specifies (style attribute over presentation attribute),
// the inherited properties they add up to, and the transforms between the
// element and the root. Read from the MSXML document after the stylesheet
// rules are written into style attributes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <wrl/client.h>

#include "common/platform_interfaces.h"
#include "svg/svg_paint.h"
#include "svg/svg_values.h"

namespace tarnvik {

class ElementChain {
public:
    // The element and its element ancestors; nesting deeper than MSXML
    // loads (256 levels) is not expected, and the walk stops at 1024.
    [[nodiscard]] static ElementChain of(IXMLDOMElement* element);

    [[nodiscard]] IXMLDOMElement* element() const noexcept { return links_.front().element.Get(); }
    [[nodiscard]] std::size_t size() const noexcept { return links_.size(); }
    [[nodiscard]] IXMLDOMElement* at(std::size_t level) const noexcept { return links_[level].element.Get(); }

    // The value that the element `level` steps up specifies itself: its style
    // attribute's declaration, else its presentation attribute.
    [[nodiscard]] std::optional<std::string> specified(std::size_t level, std::string_view property) const;

    // The inherited properties at the element (its own values included).
    [[nodiscard]] InheritedProperties inherited() const;
    // One of them: the nearest value specified on the element or an
    // ancestor that is not "inherit", else the initial value.
    [[nodiscard]] std::string inherited(Inherited property) const;

    // The element's own user space (its transform included) to the root's.
    [[nodiscard]] Affine to_root() const;

    // The ids of the element and its ancestors.
    [[nodiscard]] std::vector<std::string> ids() const;

private:
    struct Link {
        Microsoft::WRL::ComPtr<IXMLDOMElement> element;
        std::string style;
    };
    std::vector<Link> links_;
};

// The value an element specifies for a property itself (style attribute,
// else presentation attribute), with its style attribute as already read.
[[nodiscard]] std::optional<std::string> specified_value(IXMLDOMElement* element, std::string_view style,
                                                         std::string_view property);

// The element's style attribute, empty when it has none.
[[nodiscard]] std::string style_attribute(IXMLDOMElement* element);

}  // namespace tarnvik
