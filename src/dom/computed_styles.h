// The computed style of each element of a DocumentIndex, for every rewrite:
// what svg/computed_style.h works out, from the element's own declarations
// (read from MSXML after the style pass wrote the stylesheet rules into
// style attributes) and its parent's computed style, and the map from its
// user space to the root's. Worked out top down, each element once and only
// when asked for (with the ancestors it needs), and kept: read again for
// every descendant, an ancestor with thousands of attributes would cost that
// many for each (Wine walks the attribute list for each read). Elements that
// declare nothing share their parent's style.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/platform_interfaces.h"
#include "dom/document_index.h"
#include "svg/computed_style.h"
#include "svg/svg_values.h"

namespace tarnvik {

// What an element declares itself, read in one walk over its attributes.
struct OwnStyle {
    // Presentation attributes of ComputedStyle's properties, in the order written.
    std::vector<std::pair<std::string, std::string>> presentation;
    std::string style;
    std::optional<std::string> xml_space;
    std::optional<std::string> transform;

    // The presentation attributes, then the style attribute's declarations:
    // the order of the cascade. They point into this OwnStyle.
    [[nodiscard]] std::vector<Declaration> declarations() const;
};

[[nodiscard]] OwnStyle read_own_style(IXMLDOMElement* element);

// The computed style of `element` drawn under `inherited` rather than under
// its parent (a <use>'s target, a gradient's stop).
[[nodiscard]] ComputedStyle style_under(const ComputedStyle& inherited, IXMLDOMElement* element);

class ComputedStyles {
public:
    // The index outlives this.
    explicit ComputedStyles(const DocumentIndex& index);

    [[nodiscard]] const ComputedStyle& at(std::size_t position);
    // The shared style itself, for callers that keep it.
    [[nodiscard]] const std::shared_ptr<const ComputedStyle>& shared(std::size_t position);
    // The element's own user space (its transform included) to the root's;
    // the root's own transform is left out, as SVG 1.1 has none on <svg>.
    [[nodiscard]] const Affine& to_root(std::size_t position);
    // What the element declares itself.
    [[nodiscard]] const OwnStyle& own(std::size_t position);

private:
    struct Place {
        std::shared_ptr<const ComputedStyle> style;
        Affine to_root;
        OwnStyle own;
    };
    const Place& place(std::size_t position);

    const DocumentIndex& index_;
    std::vector<std::unique_ptr<Place>> places_;
};

}  // namespace tarnvik
