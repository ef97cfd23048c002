// DOM edits that the compatibility rewrites share: replacing an element by one
// of another name, moving children, reading attributes by local name. Every
// node is held by an owner; failures come back as ComError values.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <wrl/client.h>

#include "common/com_error.h"
#include "common/platform_interfaces.h"
#include "dom/placeholder_values.h"
#include "svg/root_viewport.h"

namespace tarnvik {

// The namespace of SVG, in which the rewrites make their elements.
inline constexpr std::string_view SVG_NAMESPACE = "http://www.w3.org/2000/svg";
inline constexpr std::string_view XLINK_NAMESPACE = "http://www.w3.org/1999/xlink";

// An attribute as a rewrite sees it: its local name and namespace URI.
struct AttributeName {
    std::string local_name;
    std::string namespace_uri;
};

using AttributeFilter = std::function<bool(const AttributeName&)>;

// The prefix and namespace URI a node's name is written with.
struct NameSpace {
    std::string prefix;
    std::string uri;
};
[[nodiscard]] NameSpace name_space_of(IXMLDOMNode* node);

// A new element named `local_name` in that namespace, under that prefix.
[[nodiscard]] Result<Microsoft::WRL::ComPtr<IXMLDOMElement>> create_element(IXMLDOMDocument2* document,
                                                                           const NameSpace& name_space,
                                                                           std::string_view local_name);

// A string property of a node (name, prefix, namespace URI, ...), read with
// `getter`; empty when it cannot be read.
[[nodiscard]] std::string node_string(IXMLDOMNode* node,
                                      HRESULT (STDMETHODCALLTYPE IXMLDOMNode::*getter)(BSTR*));

// A text node's or attribute's value as written (get_text would normalise
// white space); empty when it cannot be read.
[[nodiscard]] std::string node_value(IXMLDOMNode* node);

using ElementList = std::vector<Microsoft::WRL::ComPtr<IXMLDOMElement>>;

// The elements of this local name in the SVG namespace or in none, in
// document order, collected before any is changed (a live list would shift
// under the edits).
[[nodiscard]] Result<ElementList> svg_elements_named(IXMLDOMDocument2* document,
                                                     std::string_view local_name);

// The element children of `node`, in order.
[[nodiscard]] Result<ElementList> child_elements(IXMLDOMNode* node);

// `node` is an element of this local name in the SVG namespace or in none.
[[nodiscard]] bool is_svg_element(IXMLDOMNode* node, std::string_view local_name);

// The parent of `node`, or null when it has none.
[[nodiscard]] Microsoft::WRL::ComPtr<IXMLDOMNode> parent_of(IXMLDOMNode* node);

// `node` still hangs in the document's tree: an edit may have taken out one
// of its ancestors.
[[nodiscard]] bool is_in_document(IXMLDOMNode* node);

// A new element named `local_name`, with the prefix and namespace of `like`.
[[nodiscard]] Result<Microsoft::WRL::ComPtr<IXMLDOMElement>> create_element_like(
    IXMLDOMDocument2* document, IXMLDOMNode* like, std::string_view local_name);

// Copies every attribute of `from` that `keep` accepts onto `to`; one that
// cannot be copied is skipped.
void copy_attributes(IXMLDOMElement* from, IXMLDOMElement* to, const AttributeFilter& keep);

// Moves every child of `from`, in order, to the end of `to`.
[[nodiscard]] Result<void> move_children(IXMLDOMNode* from, IXMLDOMNode* to);

// Puts `replacement` where `old` stands in its parent.
[[nodiscard]] Result<void> replace_node(IXMLDOMNode* old, IXMLDOMNode* replacement);

// `old` replaced by an element named `local_name` (same prefix and namespace)
// that has its children and the attributes `keep` accepts.
[[nodiscard]] Result<Microsoft::WRL::ComPtr<IXMLDOMElement>> rename_element(
    IXMLDOMDocument2* document, IXMLDOMElement* old, std::string_view local_name,
    const AttributeFilter& keep);

// Puts a new element named `local_name` (with the prefix and namespace of
// `node`) where `node` stands, and `node` inside it.
[[nodiscard]] Result<Microsoft::WRL::ComPtr<IXMLDOMElement>> wrap_in_element(
    IXMLDOMDocument2* document, IXMLDOMNode* node, std::string_view local_name);

// Removes `node` from its parent.
[[nodiscard]] Result<void> remove_node(IXMLDOMNode* node);

// The id that the element's href names with "#id": plain href when both it
// and the XLink one are given, as SVG 2 reads them; empty for a missing href
// or any other reference. The one reader of hrefs for every rewrite.
[[nodiscard]] std::string local_href(IXMLDOMElement* element);

// The value of the attribute with this (qualified) name, or nothing.
[[nodiscard]] std::optional<std::string> attribute_value(IXMLDOMElement* element,
                                                         std::string_view local_name);

// The element's style attribute, empty when it has none.
[[nodiscard]] std::string style_attribute(IXMLDOMElement* element);

// The value an element specifies for a property itself (style attribute,
// else presentation attribute), with its style attribute as already read.
[[nodiscard]] std::optional<std::string> specified_value(IXMLDOMElement* element, std::string_view style,
                                                         std::string_view property);

// Sets an attribute in no namespace, creating it when absent.
[[nodiscard]] Result<void> set_attribute(IXMLDOMElement* element, std::string_view name,
                                         std::string_view value);

// Sets an attribute in the namespace `uri` under its qualified name.
[[nodiscard]] Result<void> set_namespaced_attribute(IXMLDOMDocument2* document, IXMLDOMElement* element,
                                                    std::string_view qualified_name, std::string_view uri,
                                                    std::string_view value);

// Removes an attribute by its qualified name; an absent one is no failure.
[[nodiscard]] Result<void> remove_attribute(IXMLDOMElement* element, std::string_view name);

// Appends `child` as the last child of `parent`.
[[nodiscard]] Result<void> append_child(IXMLDOMNode* parent, IXMLDOMNode* child);

// Puts `node` just before `reference` in reference's parent.
[[nodiscard]] Result<void> insert_before(IXMLDOMNode* node, IXMLDOMNode* reference);

// A deep copy of `node`, not yet in the document.
[[nodiscard]] Result<Microsoft::WRL::ComPtr<IXMLDOMNode>> clone_node(IXMLDOMNode* node);

// The parent of `node` when it is an element, else null.
[[nodiscard]] Microsoft::WRL::ComPtr<IXMLDOMElement> parent_element(IXMLDOMNode* node);

// The local name of an element in the SVG namespace (or in none), empty for
// any other element.
[[nodiscard]] std::string svg_local_name(IXMLDOMNode* node);

// Attribute values kept out of MSXML until the document is serialised
// (placeholder_values.h); meanwhile each element holds a placeholder.
class DeferredAttributes {
public:
    [[nodiscard]] Result<void> set(IXMLDOMElement* element, std::string_view name, std::string value);

    // The value that an attribute's text stands for, when it is one of the
    // placeholders; null for any other text.
    [[nodiscard]] const std::string* value_of(std::string_view text) const;

    // Gives every placeholder in `copy` (a copied element and its subtree,
    // or an element that copied attributes) a placeholder of its own for the
    // same value, so that each occurs once in the serialised text.
    [[nodiscard]] Result<void> register_copies(IXMLDOMElement* copy);

    // The whole document as MSXML writes it, with the values in place. When
    // the text cannot be filled without doubt (the document's own text holds
    // something like a placeholder), the values are written into the DOM and
    // it is serialised again.
    [[nodiscard]] Result<std::string> serialize(IXMLDOMDocument2* document);

    // The size of serialised text once the values of its placeholders are in.
    [[nodiscard]] std::size_t filled_size(std::string_view text) const { return values_.filled_size(text); }

    // Serialised text of a part of the document with the values in place;
    // nothing when a placeholder occurs twice or is unknown.
    [[nodiscard]] std::optional<std::string> fill_part(std::string_view text) const {
        return values_.fill_part(text);
    }

private:
    struct Target {
        Microsoft::WRL::ComPtr<IXMLDOMElement> element;
        std::string name;
    };
    std::vector<Target> targets_;
    // The names of the attributes that hold placeholders.
    std::vector<std::string> names_;
    PlaceholderValues values_;
};

// The root element's viewBox, absolute width and height, and
// preserveAspectRatio, as read from its attributes.
[[nodiscard]] RootSize read_root_size(IXMLDOMElement* root);

}  // namespace tarnvik
