/*
 * Wraps the MSXML 6.0 calls of the pre-pass in helpers that return Result values.
 * load_msxml_document creates a DOMDocument60, locks down its properties, and loads the bytes from
 * a memory stream passed as a VARIANT holding the stream's IUnknown. The document, the stream and
 * that VARIANT are kept together in MsxmlDocument. The string helpers convert between UTF-8 and
 * BSTR, with empty text mapped to a null BSTR. ElementCursor walks a node list with nextNode and
 * switches to get_item after a nextNode failure.
 */
#include "dom/msxml_document.h"

#include <shlwapi.h>

#include <limits>
#include <utility>

#include "common/com_ptr.h"
#include "common/text.h"
#include "diagnostics/stage_clock.h"

using Microsoft::WRL::ComPtr;

namespace tarnvik {
namespace {

// Every failing HRESULT in this file becomes a ComError through from_code, with no message of its
// own.
ComError error_of(HRESULT hr) { return ComError::from_code(hr); }

// A failing call, or a successful one that handed back no object (E_POINTER).
// Callers make the call first: argument evaluation order is unspecified, so
// the call cannot be an argument next to the object it fills.
template <typename T>
Result<ComPtr<T>> object_or_error(HRESULT hr, ComPtr<T> object) {
    if (FAILED(hr)) return std::unexpected(error_of(hr));
    if (!object) return std::unexpected(error_of(E_POINTER));
    return object;
}

Result<void> check(HRESULT hr) {
    if (FAILED(hr)) return std::unexpected(error_of(hr));
    return {};
}

// MSXML 6.0's secure defaults, made explicit so that no implementation can be
// talked out of them: no DTD (so no entity expansion), no external resources,
// no document() and no script in XSLT.
Result<void> lock_down(IXMLDOMDocument2* document) {
    struct Property {
        std::string_view name;
        bool value;
    };
    // The properties are set in this order. The first that fails ends the loop and is returned,
    // while the ones before it stay set on the document.
    static constexpr Property properties[] = {
        {"ProhibitDTD", true},
        {"ResolveExternals", false},
        {"AllowDocumentFunction", false},
        {"AllowXsltScript", false},
    };
    for (const auto& [name, value] : properties) {
        auto bstr = make_bstr(name);
        if (!bstr) return std::unexpected(std::move(bstr.error()));
        const UniqueVariant setting = UniqueVariant::from_bool(value);
        if (auto set = check(document->setProperty(bstr->get(), setting.get())); !set) return set;
    }
    return {};
}

}  // namespace

Result<MsxmlDocument> load_msxml_document(std::span<const std::byte> bytes,
                                          std::string_view stream_message,
                                          LoadFailure load_failure,
                                          bool preserve_white_space) {
    // The memory stream takes a 32-bit length: more is refused, never cut.
    if (bytes.size() > std::numeric_limits<UINT>::max()) {
        // The size is refused before any COM object is created, as the HRESULT form of
        // ERROR_FILE_TOO_LARGE.
        return std::unexpected(error_of(hresult_from_win32(ERROR_FILE_TOO_LARGE)));
    }
    // The timing covers the whole load, from document creation through the load call.
    const StageScope clock(Stage::msxml_load);
    MsxmlDocument result;
    ComPtr<IXMLDOMDocument2> created;
    const HRESULT created_hr =
        ::CoCreateInstance(DOM_DOCUMENT60_CLSID, nullptr, CLSCTX_INPROC_SERVER,
                           __uuidof(IXMLDOMDocument2), reinterpret_cast<void**>(created.GetAddressOf()));
    // created_hr is taken before this call, as object_or_error requires. A success that yields a
    // null document becomes E_POINTER.
    auto document = object_or_error(created_hr, std::move(created));
    if (!document) return std::unexpected(std::move(document.error()));
    result.document = std::move(*document);
    if (auto locked = lock_down(result.document.Get()); !locked) {
        return std::unexpected(std::move(locked.error()));
    }
    // Without the flag the document keeps MSXML's default for white space.
    if (preserve_white_space) {
        if (auto kept = check(result.document->put_preserveWhiteSpace(VARIANT_TRUE)); !kept) {
            return std::unexpected(std::move(kept.error()));
        }
    }

    result.stream = adopt_com(::SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                                  static_cast<UINT>(bytes.size())));
    // A null stream carries no HRESULT, so the caller's message is attached to E_FAIL.
    if (!result.stream) return std::unexpected(ComError::with_message(E_FAIL, stream_message));

    ComPtr<IUnknown> unknown;
    const HRESULT queried_hr = result.stream.As(&unknown);
    if (auto queried = object_or_error(queried_hr, unknown); !queried) {
        return std::unexpected(std::move(queried.error()));
    }
    // load takes the source as a VARIANT, so the stream is passed through its IUnknown. result
    // keeps that VARIANT alive along with the stream and the document.
    result.source = UniqueVariant::from_unknown(unknown.Get());

    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (auto load = check(result.document->load(result.source.get(), &loaded)); !load) {
        // Under means_not_loaded a failed call is treated like a VARIANT_FALSE answer, so the
        // caller still gets the document with loaded false.
        if (load_failure == LoadFailure::is_an_error) return std::unexpected(std::move(load.error()));
        loaded = VARIANT_FALSE;
    }
    result.loaded = loaded == VARIANT_TRUE;
    return result;
}

Result<UniqueBstr> make_bstr(std::string_view text) {
    // Both overloads give a default, null UniqueBstr for empty text without allocating.
    if (text.empty()) return UniqueBstr();
    return make_bstr(utf8_to_utf16(text));
}

Result<UniqueBstr> make_bstr(std::u16string_view text) {
    if (text.empty()) return UniqueBstr();
    // SysAllocStringLen takes a UINT length, so longer text is refused as E_OUTOFMEMORY rather
    // than cut short.
    if (text.size() > std::numeric_limits<UINT>::max()) {
        return std::unexpected(error_of(E_OUTOFMEMORY));
    }
    UniqueBstr bstr(::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                                        static_cast<UINT>(text.size())));
    if (!bstr) return std::unexpected(error_of(E_OUTOFMEMORY));
    return bstr;
}

std::string bstr_to_utf8(BSTR text) {
    if (!text) return {};
    // SysStringLen gives the BSTR's stored length in UTF-16 units, so embedded NUL characters are
    // converted too, not cut off.
    return utf16_to_utf8({reinterpret_cast<const char16_t*>(text), ::SysStringLen(text)});
}

Result<std::optional<std::string>> variant_to_text(const UniqueVariant& value) {
    switch (value.type()) {
        case VT_EMPTY:
        case VT_NULL:
            return std::optional<std::string>();
        case VT_BSTR:
            return std::optional<std::string>(bstr_to_utf8(value.get().bstrVal));
        default:
            return std::unexpected(
                ComError::with_message(E_INVALIDARG, "Variant was not a string type."));
    }
}

Result<ComPtr<IXMLDOMNodeList>> select_nodes(IXMLDOMNode* context, std::string_view xpath) {
    auto query = make_bstr(xpath);
    if (!query) return std::unexpected(std::move(query.error()));
    ComPtr<IXMLDOMNodeList> list;
    const HRESULT hr = context->selectNodes(query->get(), &list);
    return object_or_error(hr, std::move(list));
}

Result<long> node_count(IXMLDOMNodeList* list) {
    long length = 0;
    if (auto counted = check(list->get_length(&length)); !counted) {
        return std::unexpected(std::move(counted.error()));
    }
    return length;
}

Result<ComPtr<IXMLDOMNode>> node_item(IXMLDOMNodeList* list, long index) {
    ComPtr<IXMLDOMNode> node;
    const HRESULT hr = list->get_item(index, &node);
    return object_or_error(hr, std::move(node));
}

Result<ElementCursor> ElementCursor::open(IXMLDOMNodeList* list) {
    auto length = node_count(list);
    if (!length) return std::unexpected(std::move(length.error()));
    // The list is rewound after counting, so nextNode starts from the first node even if the list
    // was walked before.
    if (auto rewound = check(list->reset()); !rewound) {
        return std::unexpected(std::move(rewound.error()));
    }
    return ElementCursor(list, *length);
}

// position_ advances before the fetch, so a node that cannot be fetched still uses up its
// position. For example, with length 3 and nextNode failing at position 1, indexed_ becomes true
// and a null pointer is returned; the next call fetches get_item(2).
std::optional<ComPtr<IXMLDOMElement>> ElementCursor::next() {
    if (position_ >= length_) return std::nullopt;
    const long position = position_++;
    ComPtr<IXMLDOMNode> node;
    if (indexed_) {
        auto item = node_item(list_, position);
        // In indexed mode a failed get_item skips only its own position; the walk goes on at the
        // next index.
        if (!item) return ComPtr<IXMLDOMElement>();
        node = std::move(*item);
    } else {
        const HRESULT hr = list_->nextNode(&node);
        // S_FALSE means nextNode found no node. The walk ends at once, even if the count said more
        // nodes were left.
        if (hr == S_FALSE) {  // the list ended before its count
            position_ = length_;
            return std::nullopt;
        }
        // After a failed or empty nextNode the list's own position is unknown, so the rest of the
        // walk uses get_item, which does not depend on it.
        if (FAILED(hr) || !node) {
            indexed_ = true;
            return ComPtr<IXMLDOMElement>();
        }
    }
    auto element = as_element(node.Get());
    // A node that is not an element gives a null pointer rather than the end, so the walk goes on
    // to the next position.
    if (!element) return ComPtr<IXMLDOMElement>();
    return std::move(*element);
}

Result<std::string> node_text(IXMLDOMNode* node) {
    UniqueBstr text;
    if (auto read = check(node->get_text(text.put())); !read) {
        return std::unexpected(std::move(read.error()));
    }
    return bstr_to_utf8(text.get());
}

Result<void> set_node_text(IXMLDOMNode* node, std::string_view text) {
    auto bstr = make_bstr(text);
    if (!bstr) return std::unexpected(std::move(bstr.error()));
    return check(node->put_text(bstr->get()));
}

Result<ComPtr<IXMLDOMElement>> as_element(IXMLDOMNode* node) {
    ComPtr<IXMLDOMElement> element;
    const HRESULT hr = node->QueryInterface(__uuidof(IXMLDOMElement),
                                            reinterpret_cast<void**>(element.GetAddressOf()));
    return object_or_error(hr, std::move(element));
}

Result<std::string> local_name(IXMLDOMNode* node) {
    UniqueBstr name;
    if (auto read = check(node->get_baseName(name.put())); !read) {
        return std::unexpected(std::move(read.error()));
    }
    return bstr_to_utf8(name.get());
}

Result<UniqueVariant> get_attribute(IXMLDOMElement* element, BSTR name) {
    UniqueVariant value;
    if (auto read = check(element->getAttribute(name, value.put())); !read) {
        return std::unexpected(std::move(read.error()));
    }
    return value;
}

Result<void> set_attribute_text(IXMLDOMElement* element, BSTR name, std::string_view value) {
    auto bstr = make_bstr(value);
    if (!bstr) return std::unexpected(std::move(bstr.error()));
    // An empty value is a null BSTR, which MSXML writes as an empty attribute.
    const UniqueVariant variant = UniqueVariant::from_bstr(std::move(*bstr));
    return check(element->setAttribute(name, variant.get()));
}

Result<void> set_attribute_utf16(IXMLDOMElement* element, BSTR name,
                                 std::u16string_view value) {
    auto bstr = make_bstr(value);
    if (!bstr) return std::unexpected(std::move(bstr.error()));
    const UniqueVariant variant = UniqueVariant::from_bstr(std::move(*bstr));
    return check(element->setAttribute(name, variant.get()));
}

Result<std::string> serialize_xml(IXMLDOMNode* node) {
    UniqueBstr xml;
    {
        // Only get_xml is timed as msxml_save; the UTF-8 conversion after it is outside that
        // timing.
        const StageScope clock(Stage::msxml_save);
        if (auto read = check(node->get_xml(xml.put())); !read) {
            return std::unexpected(std::move(read.error()));
        }
    }
    return bstr_to_utf8(xml.get());
}

}  // namespace tarnvik
