/*
 * Wraps the MSXML DOM calls used by the rewrites: reading node strings and attribute values,
 * selecting elements, and creating, copying, renaming, wrapping, moving and removing nodes.
 * Editing calls report failure as a Result holding a ComError, while most read helpers return an
 * empty string or nullopt instead. DeferredAttributes writes each value as the text its value
 * store returns, and records the element and name. Copies made with register_copies are tracked
 * too, and at serialize the real values are put back, either in the XML text or, failing that, in
 * the DOM.
 */
#include "dom/dom_edit.h"

#include <algorithm>
#include <utility>

#include "common/com_ptr.h"
#include "common/unique_resource.h"
#include "common/unique_variant.h"
#include "diagnostics/stage_clock.h"
#include "dom/msxml_document.h"
#include "svg/style_declarations.h"
#include "svg/svg_values.h"

using Microsoft::WRL::ComPtr;

namespace tarnvik {
namespace {

// An element with more attributes than this is asked for one by name: reading
// the n-th attribute may walk the list (msxml3).
constexpr long kAttributesReadInOrder = 32;

// A succeeding HRESULT with a null object becomes E_POINTER, so a successful result can always be
// dereferenced.
template <typename T>
Result<ComPtr<T>> object_or_error(HRESULT hr, ComPtr<T> object) {
    if (FAILED(hr)) return std::unexpected(ComError::from_code(hr));
    if (!object) return std::unexpected(ComError::from_code(E_POINTER));
    return object;
}

// A new node of `type` named `qualified_name` in the namespace `uri`.
Result<ComPtr<IXMLDOMNode>> create_node(IXMLDOMDocument2* document, DOMNodeType type,
                                        std::string_view qualified_name, std::string_view uri) {
    auto name = make_bstr(qualified_name);
    if (!name) return std::unexpected(std::move(name.error()));
    auto ns = make_bstr(uri);
    if (!ns) return std::unexpected(std::move(ns.error()));
    // createNode takes the node type as a VARIANT. A VT_I4 holds no resource, so it is not
    // cleared.
    VARIANT kind;
    ::VariantInit(&kind);
    kind.vt = VT_I4;
    kind.lVal = type;
    ComPtr<IXMLDOMNode> node;
    const HRESULT hr = document->createNode(kind, name->get(), ns->get(), &node);
    return object_or_error(hr, std::move(node));
}

// A failed read reports NODE_INVALID, so tests against NODE_ELEMENT or NODE_DOCUMENT fail instead
// of erroring.
DOMNodeType node_type(IXMLDOMNode* node) {
    DOMNodeType type = NODE_INVALID;
    if (FAILED(node->get_nodeType(&type))) return NODE_INVALID;
    return type;
}

}  // namespace

// A failed read, a failed conversion, or a value that converts to nothing all give an empty
// string.
std::string node_value(IXMLDOMNode* node) {
    UniqueVariant value;
    if (FAILED(node->get_nodeValue(value.put()))) return {};
    auto text = variant_to_text(value);
    return text && *text ? std::move(**text) : std::string();
}

// `getter` picks which BSTR property to read (nodeName, baseName, namespaceURI, prefix). A failed
// read gives an empty string.
std::string node_string(IXMLDOMNode* node, HRESULT (STDMETHODCALLTYPE IXMLDOMNode::*getter)(BSTR*)) {
    UniqueBstr text;
    if (FAILED((node->*getter)(text.put()))) return {};
    return bstr_to_utf8(text.get());
}

// Selects, across the whole document, the elements with this local name in the SVG namespace or in
// none.
Result<ElementList> svg_elements_named(IXMLDOMDocument2* document, std::string_view local_name) {
    const std::string xpath = "//*[local-name()='" + std::string(local_name) +
                              "' and (namespace-uri()='" + std::string(SVG_NAMESPACE) +
                              "' or namespace-uri()='')]";
    ElementList elements;
    // The callback's position argument is not used, and elements are kept in the order selected.
    auto selected = for_each_element(document, xpath, [&](IXMLDOMElement* element, long) -> Result<void> {
        elements.emplace_back(element);
        return {};
    });
    if (!selected) return std::unexpected(std::move(selected.error()));
    return elements;
}

// Walks sibling links, keeping element children only. A failed read or a failed element cast
// returns an error instead of a partial list.
Result<ElementList> child_elements(IXMLDOMNode* node) {
    ElementList elements;
    ComPtr<IXMLDOMNode> child;
    if (auto read = check_hresult(node->get_firstChild(&child)); !read) {
        return std::unexpected(std::move(read.error()));
    }
    while (child) {
        if (node_type(child.Get()) == NODE_ELEMENT) {
            auto element = as_element(child.Get());
            if (!element) return std::unexpected(std::move(element.error()));
            elements.push_back(std::move(*element));
        }
        ComPtr<IXMLDOMNode> next;
        if (auto read = check_hresult(child->get_nextSibling(&next)); !read) {
            return std::unexpected(std::move(read.error()));
        }
        child = std::move(next);
    }
    return elements;
}

bool is_svg_element(IXMLDOMNode* node, std::string_view local_name) {
    if (node_type(node) != NODE_ELEMENT) return false;
    if (node_string(node, &IXMLDOMNode::get_baseName) != local_name) return false;
    const std::string uri = node_string(node, &IXMLDOMNode::get_namespaceURI);
    // An unnamespaced element counts as SVG, as in svg_local_name.
    return uri.empty() || uri == SVG_NAMESPACE;
}

ComPtr<IXMLDOMNode> parent_of(IXMLDOMNode* node) {
    ComPtr<IXMLDOMNode> parent;
    if (FAILED(node->get_parentNode(&parent))) return nullptr;
    return parent;
}

// Climbs to the topmost ancestor. A detached subtree tops out at a node that is not the document
// node.
bool is_in_document(IXMLDOMNode* node) {
    ComPtr<IXMLDOMNode> top(node);
    while (ComPtr<IXMLDOMNode> parent = parent_of(top.Get())) top = std::move(parent);
    return node_type(top.Get()) == NODE_DOCUMENT;
}

NameSpace name_space_of(IXMLDOMNode* node) {
    return {node_string(node, &IXMLDOMNode::get_prefix), node_string(node, &IXMLDOMNode::get_namespaceURI)};
}

Result<ComPtr<IXMLDOMElement>> create_element_like(IXMLDOMDocument2* document, IXMLDOMNode* like,
                                                   std::string_view local_name) {
    return create_element(document, name_space_of(like), local_name);
}

// An empty prefix gives an unprefixed name. For example, prefix "svg" and "g" give "svg:g" in
// name_space.uri.
Result<ComPtr<IXMLDOMElement>> create_element(IXMLDOMDocument2* document, const NameSpace& name_space,
                                              std::string_view local_name) {
    const std::string qualified = name_space.prefix.empty()
                                      ? std::string(local_name)
                                      : name_space.prefix + ":" + std::string(local_name);
    auto created = create_node(document, NODE_ELEMENT, qualified, name_space.uri);
    if (!created) return std::unexpected(std::move(created.error()));
    return as_element(created->Get());
}

// Copies deep clones of the attributes that `keep` accepts, judged by base name and namespace.
// setAttributeNode replaces a same-named attribute on `to`. Any attribute whose read, clone or set
// fails is skipped without error.
void copy_attributes(IXMLDOMElement* from, IXMLDOMElement* to, const AttributeFilter& keep) {
    ComPtr<IXMLDOMNamedNodeMap> attributes;
    if (FAILED(from->get_attributes(&attributes)) || !attributes) return;
    long count = 0;
    if (FAILED(attributes->get_length(&count))) return;
    for (long i = 0; i < count; ++i) {
        ComPtr<IXMLDOMNode> attribute;
        if (FAILED(attributes->get_item(i, &attribute)) || !attribute) continue;
        const AttributeName name{node_string(attribute.Get(), &IXMLDOMNode::get_baseName),
                                 node_string(attribute.Get(), &IXMLDOMNode::get_namespaceURI)};
        if (!keep(name)) continue;
        ComPtr<IXMLDOMNode> copy;
        if (FAILED(attribute->cloneNode(VARIANT_TRUE, &copy)) || !copy) continue;
        ComPtr<IXMLDOMAttribute> copied;
        if (FAILED(copy.As(&copied)) || !copied) continue;
        ComPtr<IXMLDOMAttribute> replaced;
        (void)to->setAttributeNode(copied.Get(), &replaced);  // a failed copy is skipped
    }
}

// Always takes the current first child. appendChild moves it out of `from`, so the loop ends once
// `from` is empty.
Result<void> move_children(IXMLDOMNode* from, IXMLDOMNode* to) {
    for (;;) {
        ComPtr<IXMLDOMNode> child;
        if (auto read = check_hresult(from->get_firstChild(&child)); !read) return read;
        if (!child) return {};
        ComPtr<IXMLDOMNode> appended;
        if (auto moved = check_hresult(to->appendChild(child.Get(), &appended)); !moved) return moved;
    }
}

// A node without a parent yields E_POINTER, since there is nothing to replace it in.
Result<void> replace_node(IXMLDOMNode* old, IXMLDOMNode* replacement) {
    ComPtr<IXMLDOMNode> parent;
    const HRESULT hr = old->get_parentNode(&parent);
    auto found = object_or_error(hr, std::move(parent));
    if (!found) return std::unexpected(std::move(found.error()));
    ComPtr<IXMLDOMNode> removed;
    return check_hresult((*found)->replaceChild(replacement, old, &removed));
}

// The new element takes `old`'s prefix and namespace, the filtered attributes and all its
// children, then takes `old`'s place in the tree. Children move before the replacement, while
// `old` is still in the tree. A failure partway through leaves the edits made so far.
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

// The wrapper first takes the node's place, then receives the now-detached node as its only child,
// so the node keeps its position in document order.
Result<ComPtr<IXMLDOMElement>> wrap_in_element(IXMLDOMDocument2* document, IXMLDOMNode* node,
                                               std::string_view local_name) {
    auto wrapper = create_element_like(document, node, local_name);
    if (!wrapper) return wrapper;
    if (auto replaced = replace_node(node, wrapper->Get()); !replaced) {
        return std::unexpected(std::move(replaced.error()));
    }
    ComPtr<IXMLDOMNode> appended;
    if (auto moved = check_hresult((*wrapper)->appendChild(node, &appended)); !moved) {
        return std::unexpected(std::move(moved.error()));
    }
    return wrapper;
}

Result<void> remove_node(IXMLDOMNode* node) {
    ComPtr<IXMLDOMNode> parent;
    const HRESULT hr = node->get_parentNode(&parent);
    auto found = object_or_error(hr, std::move(parent));
    if (!found) return std::unexpected(std::move(found.error()));
    ComPtr<IXMLDOMNode> removed;
    return check_hresult((*found)->removeChild(node, &removed));
}

// The attribute is written with the text that values_.add returns, not with `value`. Each name is
// remembered once so register_copies knows which attributes to check. add and add_again append in
// step with targets_, so targets_[i] pairs with values_.value(i).
Result<void> DeferredAttributes::set(IXMLDOMElement* element, std::string_view name, std::string value) {
    auto bstr = make_bstr(name);
    if (!bstr) return std::unexpected(std::move(bstr.error()));
    if (auto set = set_attribute_text(element, bstr->get(), values_.add(std::move(value))); !set) return set;
    targets_.push_back({element, std::string(name)});
    if (std::ranges::find(names_, name) == names_.end()) names_.emplace_back(name);
    return {};
}

// Maps attribute text written by set back to its stored value, or null if values_ does not know
// that text.
const std::string* DeferredAttributes::value_of(std::string_view text) const {
    const auto index = values_.find(text);
    return index ? &values_.value(*index) : nullptr;
}

// Walks the copied subtree depth first. For each remembered name whose text values_ recognizes, it
// rewrites the attribute through add_again and records a new target, so the copy is filled at
// serialize like the original.
Result<void> DeferredAttributes::register_copies(IXMLDOMElement* copy) {
    if (targets_.empty()) return {};
    std::vector<ComPtr<IXMLDOMElement>> pending{ComPtr<IXMLDOMElement>(copy)};
    while (!pending.empty()) {
        ComPtr<IXMLDOMElement> element = std::move(pending.back());
        pending.pop_back();
        for (const std::string& name : names_) {
            const auto text = attribute_value(element.Get(), name);
            const auto index = text ? values_.find(*text) : std::nullopt;
            if (!index) continue;
            if (auto set = set_attribute(element.Get(), name, values_.add_again(*index)); !set) return set;
            targets_.push_back({element, name});
        }
        auto children = child_elements(element.Get());
        if (!children) return std::unexpected(std::move(children.error()));
        for (auto& child : *children) pending.push_back(std::move(child));
    }
    return {};
}

Result<std::string> DeferredAttributes::serialize(IXMLDOMDocument2* document) {
    auto xml = serialize_xml(document);
    // A failed serialization, or nothing ever set, returns the XML as it is.
    if (!xml || targets_.empty()) return xml;
    if (auto filled = [&] {
            const StageScope clock(Stage::deferred_fill);
            return values_.fill(*xml);
        }()) {
        return std::move(*filled);
    }
    // Fallback when fill gives nothing: the real values are set on the recorded elements in the
    // DOM, and the document is serialized again.
    for (std::size_t i = 0; i < targets_.size(); ++i) {
        auto bstr = make_bstr(targets_[i].name);
        if (!bstr) return std::unexpected(std::move(bstr.error()));
        if (auto set = set_attribute_text(targets_[i].element.Get(), bstr->get(), values_.value(i)); !set) {
            return std::unexpected(std::move(set.error()));
        }
    }
    return serialize_xml(document);
}

// Looked up by qualified name. Any failure, or a value that converts to none, gives nullopt.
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

// Going through createNode gives the attribute its namespace URI as well as its prefixed name.
// setAttributeNode replaces an existing attribute of that name.
Result<void> set_namespaced_attribute(IXMLDOMDocument2* document, IXMLDOMElement* element,
                                      std::string_view qualified_name, std::string_view uri,
                                      std::string_view value) {
    auto text = make_bstr(value);
    if (!text) return std::unexpected(std::move(text.error()));
    auto created = create_node(document, NODE_ATTRIBUTE, qualified_name, uri);
    if (!created) return std::unexpected(std::move(created.error()));
    ComPtr<IXMLDOMAttribute> attribute;
    if (auto queried = check_hresult((*created).As(&attribute)); !queried) return queried;
    if (auto set = check_hresult(attribute->put_text(text->get())); !set) return set;
    ComPtr<IXMLDOMAttribute> replaced;
    return check_hresult(element->setAttributeNode(attribute.Get(), &replaced));
}

Result<void> remove_attribute(IXMLDOMElement* element, std::string_view name) {
    auto bstr = make_bstr(name);
    if (!bstr) return std::unexpected(std::move(bstr.error()));
    return check_hresult(element->removeAttribute(bstr->get()));
}

Result<void> append_child(IXMLDOMNode* parent, IXMLDOMNode* child) {
    ComPtr<IXMLDOMNode> appended;
    return check_hresult(parent->appendChild(child, &appended));
}

// The reference node's parent receives `node`, and a reference with no parent yields E_POINTER.
Result<void> insert_before(IXMLDOMNode* node, IXMLDOMNode* reference) {
    ComPtr<IXMLDOMNode> parent;
    const HRESULT hr = reference->get_parentNode(&parent);
    auto found = object_or_error(hr, std::move(parent));
    if (!found) return std::unexpected(std::move(found.error()));
    const UniqueVariant before = UniqueVariant::from_unknown(reference);
    ComPtr<IXMLDOMNode> inserted;
    return check_hresult((*found)->insertBefore(node, before.get(), &inserted));
}

// VARIANT_TRUE makes the clone deep, copying descendants as well.
Result<ComPtr<IXMLDOMNode>> clone_node(IXMLDOMNode* node) {
    ComPtr<IXMLDOMNode> copy;
    const HRESULT hr = node->cloneNode(VARIANT_TRUE, &copy);
    return object_or_error(hr, std::move(copy));
}

// Null when there is no parent or the parent is not an element, as for the root element under the
// document node.
ComPtr<IXMLDOMElement> parent_element(IXMLDOMNode* node) {
    ComPtr<IXMLDOMNode> parent;
    if (FAILED(node->get_parentNode(&parent)) || !parent) return nullptr;
    ComPtr<IXMLDOMElement> element;
    if (FAILED(parent.As(&element))) return nullptr;
    return element;
}

std::string svg_local_name(IXMLDOMNode* node) {
    const std::string uri = node_string(node, &IXMLDOMNode::get_namespaceURI);
    // An element in any other namespace gets an empty name, so it matches no SVG name.
    if (!uri.empty() && uri != SVG_NAMESPACE) return {};
    return node_string(node, &IXMLDOMNode::get_baseName);
}

std::string local_href(IXMLDOMElement* element) {
    std::optional<std::string> href;
    ComPtr<IXMLDOMNamedNodeMap> attributes;
    long count = 0;
    if (FAILED(element->get_attributes(&attributes)) || !attributes || FAILED(attributes->get_length(&count))) {
        return {};
    }
    // By name, only the unprefixed href and the one written exactly "xlink:href" can be found.
    if (count > kAttributesReadInOrder) {
        href = attribute_value(element, "href");
        if (!href) href = attribute_value(element, "xlink:href");
    } else {
        for (long i = 0; i < count; ++i) {
            ComPtr<IXMLDOMNode> attribute;
            if (FAILED(attributes->get_item(i, &attribute)) || !attribute) continue;
            if (node_string(attribute.Get(), &IXMLDOMNode::get_baseName) != "href") continue;
            const std::string uri = node_string(attribute.Get(), &IXMLDOMNode::get_namespaceURI);
            if (!uri.empty() && uri != XLINK_NAMESPACE) continue;
            // Plain href wins over the XLink one, whichever comes first.
            if (uri.empty() || !href) href = node_value(attribute.Get());
        }
    }
    if (!href) return {};
    const std::string_view text = trim_xml_space(*href);
    // Only a fragment reference counts: " #grad " gives "grad", while "#" or "file.svg#grad" give
    // an empty string.
    if (text.size() < 2 || text.front() != '#') return {};
    return std::string(text.substr(1));
}

std::string style_attribute(IXMLDOMElement* element) {
    return attribute_value(element, "style").value_or(std::string());
}

std::optional<std::string> specified_value(IXMLDOMElement* element, std::string_view style,
                                           std::string_view property) {
    // A declaration in `style` wins over the presentation attribute of the same name.
    if (const auto declared = style_declaration(style, property)) return std::string(*declared);
    return attribute_value(element, property);
}

// Each field is set only when its attribute is present, and holds whatever its parser returns for
// the text.
RootSize read_root_size(IXMLDOMElement* root) {
    RootSize size;
    if (const auto text = attribute_value(root, "viewBox")) size.view_box = parse_view_box(*text);
    if (const auto text = attribute_value(root, "width")) size.width = absolute_length(*text);
    if (const auto text = attribute_value(root, "height")) size.height = absolute_length(*text);
    if (const auto text = attribute_value(root, "preserveAspectRatio")) size.ratio = parse_aspect_ratio(*text);
    return size;
}

}  // namespace tarnvik
