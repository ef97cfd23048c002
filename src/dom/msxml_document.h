// The MSXML 6.0 operations the style pre-pass uses: loading a document from
// bytes, XPath selection, node texts, attributes and serialisation. Every BSTR,
// VARIANT and interface pointer is held by an owner; failures come back as
// ComError values and each caller decides whether they end its pass.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <wrl/client.h>

#include "common/com_error.h"
#include "common/platform_interfaces.h"
#include "common/unique_resource.h"
#include "common/unique_variant.h"

namespace tarnvik {

// A document and what it was loaded from. Members are released in reverse
// order: the load VARIANT, then the stream, then the document.
struct MsxmlDocument {
    Microsoft::WRL::ComPtr<IXMLDOMDocument2> document;
    Microsoft::WRL::ComPtr<IStream> stream;
    UniqueVariant source;
    // Only VARIANT_TRUE from load counts; the caller handles a document that
    // did not load.
    bool loaded = false;
};

// What a failing load call means to the caller.
enum class LoadFailure {
    // Its error is returned.
    is_an_error,
    // The document counts as not loaded. MSXML answers bytes it cannot parse
    // either way: one build reports "not loaded", another fails the call (Wine's
    // does, for malformed XML and for nesting deeper than 256 levels).
    means_not_loaded,
};

// Creates a DOMDocument60 with DTDs, external resources, document() and XSLT
// script refused, and loads `bytes` through a memory stream. A stream that
// cannot be made fails with E_FAIL and `stream_message`; bytes too many for
// the stream's 32-bit length are refused rather than cut. Text nodes of white
// space alone are dropped at load (MSXML's default) unless
// `preserve_white_space`, or xml:space="preserve" around them, keeps them.
[[nodiscard]] Result<MsxmlDocument> load_msxml_document(
    std::span<const std::byte> bytes, std::string_view stream_message,
    LoadFailure load_failure = LoadFailure::is_an_error, bool preserve_white_space = false);

// UTF-8 to a BSTR; the empty text gives a null BSTR.
[[nodiscard]] Result<UniqueBstr> make_bstr(std::string_view text);
[[nodiscard]] Result<UniqueBstr> make_bstr(std::u16string_view text);
// A null BSTR is empty; unpaired surrogates become U+FFFD.
[[nodiscard]] std::string bstr_to_utf8(BSTR text);

// VT_EMPTY and VT_NULL are absent, VT_BSTR is text; anything else is
// E_INVALIDARG "Variant was not a string type.".
[[nodiscard]] Result<std::optional<std::string>> variant_to_text(const UniqueVariant& value);

// Matching nodes in document order.
[[nodiscard]] Result<Microsoft::WRL::ComPtr<IXMLDOMNodeList>> select_nodes(IXMLDOMNode* context,
                                                                           std::string_view xpath);
[[nodiscard]] Result<long> node_count(IXMLDOMNodeList* list);
[[nodiscard]] Result<Microsoft::WRL::ComPtr<IXMLDOMNode>> node_item(IXMLDOMNodeList* list,
                                                                    long index);

// Walks a selected list from its start, one position at a time. Sequential
// (nextNode), because indexed access need not be constant-time; after a
// failed nextNode, whose effect on the list's position is unknown, that
// position is skipped and the rest is fetched by index, so a failed fetch
// skips exactly one node, as it would with get_item alone.
class ElementCursor {
public:
    // Counts the list and rewinds it; a failure of either is returned.
    [[nodiscard]] static Result<ElementCursor> open(IXMLDOMNodeList* list);

    // The element at the next position: nothing at the end of the list, a null
    // pointer for a node that cannot be fetched or is not an element.
    [[nodiscard]] std::optional<Microsoft::WRL::ComPtr<IXMLDOMElement>> next();
    // The position that next() gave last, counted from 0.
    [[nodiscard]] long position() const noexcept { return position_ - 1; }

private:
    ElementCursor(IXMLDOMNodeList* list, long length) : list_(list), length_(length) {}

    IXMLDOMNodeList* list_;
    long length_;
    long position_ = 0;
    bool indexed_ = false;
};

// Calls fn(element, position) for every element of the list, in list order,
// skipping nodes that cannot be fetched or queried. A failure to count or
// rewind the list, or an error from fn, ends the walk and is returned.
template <typename Fn>
[[nodiscard]] Result<void> for_each_element(IXMLDOMNodeList* list, Fn&& fn) {
    auto cursor = ElementCursor::open(list);
    if (!cursor) return std::unexpected(std::move(cursor.error()));
    while (auto element = cursor->next()) {
        if (!*element) continue;
        if (Result<void> done = fn(element->Get(), cursor->position()); !done) return done;
    }
    return {};
}

// The same over the elements an XPath expression selects on `context`; a
// failed selection is returned.
template <typename Fn>
[[nodiscard]] Result<void> for_each_element(IXMLDOMNode* context, std::string_view xpath,
                                            Fn&& fn) {
    auto list = select_nodes(context, xpath);
    if (!list) return std::unexpected(std::move(list.error()));
    return for_each_element(list->Get(), std::forward<Fn>(fn));
}

[[nodiscard]] Result<std::string> node_text(IXMLDOMNode* node);
// Replaces the node's text content.
[[nodiscard]] Result<void> set_node_text(IXMLDOMNode* node, std::string_view text);

[[nodiscard]] Result<Microsoft::WRL::ComPtr<IXMLDOMElement>> as_element(IXMLDOMNode* node);
// The name without its prefix, as XPath's local-name() gives it.
[[nodiscard]] Result<std::string> local_name(IXMLDOMNode* node);

[[nodiscard]] Result<UniqueVariant> get_attribute(IXMLDOMElement* element, BSTR name);
// Creates the attribute or replaces its value.
[[nodiscard]] Result<void> set_attribute_text(IXMLDOMElement* element, BSTR name,
                                              std::string_view value);
// The same with a value already in UTF-16.
[[nodiscard]] Result<void> set_attribute_utf16(IXMLDOMElement* element, BSTR name,
                                               std::u16string_view value);

// The whole node (for a document, the whole document) as MSXML writes it.
[[nodiscard]] Result<std::string> serialize_xml(IXMLDOMNode* node);

}  // namespace tarnvik
