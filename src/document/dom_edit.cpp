/*
 * Wraps MSXML DOM calls so that a failing HRESULT becomes a Result error, and builds structural
 * edits from them: creating elements with a chosen prefix and namespace, copying attributes
 * through a filter, moving children, replacing, removing or inserting nodes, and reading or
 * writing attribute values. rename_element chains these steps: it creates an element in the old
 * one's namespace, copies the kept attributes, moves the children across, then puts the new
 * element in the old one's place. The edits that act on a node's position look up the parent
 * themselves and fail with E_POINTER when there is none. The readers (read_bstr, child_elements,
 * parent_element) return empty values on failure rather than errors.
 */
#include "document/dom_edit.h"

#include <utility>

#include "common/com_ptr.h"
#include "common/unique_resource.h"
#include "common/unique_variant.h"
#include "styles/msxml_document.h"

using Microsoft::WRL::ComPtr;

namespace tarnvik {
namespace {

// Only FAILED codes become errors, so success codes such as S_FALSE count as success.
Result<void> check(HRESULT hr) {
    if (FAILED(hr)) return std::unexpected(ComError::from_code(hr));
    return {};
}

// A call that succeeds but leaves the out pointer null is reported as E_POINTER, so callers may
// dereference the returned pointer without checking it.
template <typename T>
Result<ComPtr<T>> object_or_error(HRESULT hr, ComPtr<T> object) {
    if (FAILED(hr)) return std::unexpected(ComError::from_code(hr));
    if (!object) return std::unexpected(ComError::from_code(E_POINTER));
    return object;
}

// A new node of `type` named `qualified_name` in the namespace `uri`.
Result<ComPtr<IXMLDOMNode>> create_node(IXMLDOMDocument2* document, DOMNodeType type,
                                        std::string_view qualified_name, std::string_view uri) {
    // A failed string conversion returns before createNode is called, so no node is made.
    auto name = make_bstr(qualified_name);
    if (!name) return std::unexpected(std::move(name.error()));
    auto ns = make_bstr(uri);
    if (!ns) return std::unexpected(std::move(ns.error()));
    // createNode takes the node type as a VARIANT, so the DOMNodeType value is carried as a VT_I4
    // integer.
    VARIANT kind;
    ::VariantInit(&kind);
    kind.vt = VT_I4;
    kind.lVal = type;
    ComPtr<IXMLDOMNode> node;
    const HRESULT hr = document->createNode(kind, name->get(), ns->get(), &node);
    return object_or_error(hr, std::move(node));
}

// Calls the given IXMLDOMNode getter through a member pointer. A failed call gives an empty
// string, so callers cannot tell a failure from an empty value.
std::string read_bstr(IXMLDOMNode* node, HRESULT (STDMETHODCALLTYPE IXMLDOMNode::*getter)(BSTR*)) {
    UniqueBstr text;
    if (FAILED((node->*getter)(text.put()))) return {};
    return bstr_to_utf8(text.get());
}

}  // namespace

// Both fields are empty when the node has no prefix or namespace, and also when the getters fail.
NameSpace name_space_of(IXMLDOMNode* node) {
    return {read_bstr(node, &IXMLDOMNode::get_prefix), read_bstr(node, &IXMLDOMNode::get_namespaceURI)};
}

Result<ComPtr<IXMLDOMElement>> create_element_like(IXMLDOMDocument2* document, IXMLDOMNode* like,
                                                   std::string_view local_name) {
    return create_element(document, name_space_of(like), local_name);
}

// Prefix "svg" with local name "rect" gives "svg:rect" in name_space.uri. An empty prefix gives
// plain "rect", still placed in that URI.
Result<ComPtr<IXMLDOMElement>> create_element(IXMLDOMDocument2* document, const NameSpace& name_space,
                                              std::string_view local_name) {
    const std::string qualified = name_space.prefix.empty()
                                      ? std::string(local_name)
                                      : name_space.prefix + ":" + std::string(local_name);
    auto created = create_node(document, NODE_ELEMENT, qualified, name_space.uri);
    if (!created) return std::unexpected(std::move(created.error()));
    return as_element(created->Get());
}

// Best effort: any attribute that cannot be read, cloned, queried or set is skipped without an
// error. keep sees the base name without its prefix, plus the namespace URI. Setting a copied node
// replaces an attribute of the same name already on `to`.
void copy_attributes(IXMLDOMElement* from, IXMLDOMElement* to, const AttributeFilter& keep) {
    ComPtr<IXMLDOMNamedNodeMap> attributes;
    if (FAILED(from->get_attributes(&attributes)) || !attributes) return;
    long count = 0;
    if (FAILED(attributes->get_length(&count))) return;
    for (long i = 0; i < count; ++i) {
        ComPtr<IXMLDOMNode> attribute;
        if (FAILED(attributes->get_item(i, &attribute)) || !attribute) continue;
        const AttributeName name{read_bstr(attribute.Get(), &IXMLDOMNode::get_baseName),
                                 read_bstr(attribute.Get(), &IXMLDOMNode::get_namespaceURI)};
        if (!keep(name)) continue;
        ComPtr<IXMLDOMNode> copy;
        if (FAILED(attribute->cloneNode(VARIANT_TRUE, &copy)) || !copy) continue;
        ComPtr<IXMLDOMAttribute> copied;
        if (FAILED(copy.As(&copied)) || !copied) continue;
        ComPtr<IXMLDOMAttribute> replaced;
        (void)to->setAttributeNode(copied.Get(), &replaced);  // a failed copy is skipped
    }
}

// appendChild takes the child out of `from`, so the loop keeps taking the first child until there
// is none. A failure partway leaves the children split between the two nodes.
Result<void> move_children(IXMLDOMNode* from, IXMLDOMNode* to) {
    for (;;) {
        ComPtr<IXMLDOMNode> child;
        if (auto read = check(from->get_firstChild(&child)); !read) return read;
        if (!child) return {};
        ComPtr<IXMLDOMNode> appended;
        if (auto moved = check(to->appendChild(child.Get(), &appended)); !moved) return moved;
    }
}

// A parentless `old`, such as a detached node, fails with E_POINTER before any change is made.
Result<void> replace_node(IXMLDOMNode* old, IXMLDOMNode* replacement) {
    ComPtr<IXMLDOMNode> parent;
    const HRESULT hr = old->get_parentNode(&parent);
    auto found = object_or_error(hr, std::move(parent));
    if (!found) return std::unexpected(std::move(found.error()));
    ComPtr<IXMLDOMNode> removed;
    return check((*found)->replaceChild(replacement, old, &removed));
}

// Attributes and children move before the swap, while `old` is still in the tree to be replaced.
// If a later step fails, the new element stays detached and may already hold some of old's
// children.
Result<ComPtr<IXMLDOMElement>> rename_element(IXMLDOMDocument2* document, IXMLDOMElement* old,
                                              std::string_view local_name,
                                              const AttributeFilter& keep) {
    auto renamed = create_element_like(document, old, local_name);
    if (!renamed) return renamed;
    copy_attributes(old, renamed->Get(), keep);
    if (auto moved = move_children(old, renamed->Get()); !moved) {
        return std::unexpected(std::move(moved.error()));
    }
    if (auto replaced = replace_node(old, renamed->Get()); !replaced) {
        return std::unexpected(std::move(replaced.error()));
    }
    return renamed;
}

// Like replace_node, a node with no parent is an E_POINTER error, not a no-op.
Result<void> remove_node(IXMLDOMNode* node) {
    ComPtr<IXMLDOMNode> parent;
    const HRESULT hr = node->get_parentNode(&parent);
    auto found = object_or_error(hr, std::move(parent));
    if (!found) return std::unexpected(std::move(found.error()));
    ComPtr<IXMLDOMNode> removed;
    return check((*found)->removeChild(node, &removed));
}

// Returns nullopt when the name conversion, the lookup or the text conversion fails, so an empty
// string means the attribute's value really is empty.
std::optional<std::string> attribute_value(IXMLDOMElement* element, std::string_view local_name) {
    auto name = make_bstr(local_name);
    if (!name) return std::nullopt;
    auto value = get_attribute(element, name->get());
    if (!value) return std::nullopt;
    auto text = variant_to_text(*value);
    if (!text) return std::nullopt;
    return *text;
}

Result<void> set_attribute(IXMLDOMElement* element, std::string_view name, std::string_view value) {
    auto bstr = make_bstr(name);
    if (!bstr) return std::unexpected(std::move(bstr.error()));
    return set_attribute_text(element, bstr->get(), value);
}

// The attribute is built with createNode so that it carries its prefix and URI. The value is
// converted first, so a failed conversion creates no node. setAttributeNode replaces an existing
// attribute of the same name.
Result<void> set_namespaced_attribute(IXMLDOMDocument2* document, IXMLDOMElement* element,
                                      std::string_view qualified_name, std::string_view uri,
                                      std::string_view value) {
    auto text = make_bstr(value);
    if (!text) return std::unexpected(std::move(text.error()));
    auto created = create_node(document, NODE_ATTRIBUTE, qualified_name, uri);
    if (!created) return std::unexpected(std::move(created.error()));
    ComPtr<IXMLDOMAttribute> attribute;
    if (auto queried = check((*created).As(&attribute)); !queried) return queried;
    if (auto set = check(attribute->put_text(text->get())); !set) return set;
    ComPtr<IXMLDOMAttribute> replaced;
    return check(element->setAttributeNode(attribute.Get(), &replaced));
}

Result<void> remove_attribute(IXMLDOMElement* element, std::string_view name) {
    auto bstr = make_bstr(name);
    if (!bstr) return std::unexpected(std::move(bstr.error()));
    return check(element->removeAttribute(bstr->get()));
}

Result<void> append_child(IXMLDOMNode* parent, IXMLDOMNode* child) {
    ComPtr<IXMLDOMNode> appended;
    return check(parent->appendChild(child, &appended));
}

// Inserts `node` into reference's parent, just ahead of `reference`. insertBefore takes the
// reference as a VARIANT holding its IUnknown.
Result<void> insert_before(IXMLDOMNode* node, IXMLDOMNode* reference) {
    ComPtr<IXMLDOMNode> parent;
    const HRESULT hr = reference->get_parentNode(&parent);
    auto found = object_or_error(hr, std::move(parent));
    if (!found) return std::unexpected(std::move(found.error()));
    const UniqueVariant before = UniqueVariant::from_unknown(reference);
    ComPtr<IXMLDOMNode> inserted;
    return check((*found)->insertBefore(node, before.get(), &inserted));
}

// A deep clone (VARIANT_TRUE), so descendants and attributes come with it. The copy has no parent
// until it is inserted.
Result<ComPtr<IXMLDOMNode>> clone_node(IXMLDOMNode* node) {
    ComPtr<IXMLDOMNode> copy;
    const HRESULT hr = node->cloneNode(VARIANT_TRUE, &copy);
    return object_or_error(hr, std::move(copy));
}

// Collects only element children, in document order, skipping text, comments and similar nodes. A
// failed get_nextSibling ends the list early instead of reporting an error.
std::vector<ComPtr<IXMLDOMElement>> child_elements(IXMLDOMNode* node) {
    std::vector<ComPtr<IXMLDOMElement>> children;
    ComPtr<IXMLDOMNode> child;
    if (FAILED(node->get_firstChild(&child))) return children;
    while (child) {
        DOMNodeType type = NODE_INVALID;
        if (SUCCEEDED(child->get_nodeType(&type)) && type == NODE_ELEMENT) {
            ComPtr<IXMLDOMElement> element;
            if (SUCCEEDED(child.As(&element)) && element) children.push_back(std::move(element));
        }
        ComPtr<IXMLDOMNode> next;
        if (FAILED(child->get_nextSibling(&next))) break;
        child = std::move(next);
    }
    return children;
}

// Null when the node has no parent or the parent is not an element, as with the document node
// above the root.
ComPtr<IXMLDOMElement> parent_element(IXMLDOMNode* node) {
    ComPtr<IXMLDOMNode> parent;
    if (FAILED(node->get_parentNode(&parent)) || !parent) return nullptr;
    ComPtr<IXMLDOMElement> element;
    if (FAILED(parent.As(&element))) return nullptr;
    return element;
}

// Gives the base name for nodes in the SVG namespace or in no namespace. For a node in any other
// namespace it gives "", so callers matching SVG names skip foreign elements.
std::string svg_local_name(IXMLDOMNode* node) {
    const std::string uri = read_bstr(node, &IXMLDOMNode::get_namespaceURI);
    if (!uri.empty() && uri != SVG_NAMESPACE) return {};
    return read_bstr(node, &IXMLDOMNode::get_baseName);
}

}  // namespace tarnvik
