// ID2D1SvgDocument and ID2D1SvgElement over the engine's document tree.
#include <new>
#include <string>

#include "../engine/svg.h"
#include "objects.h"

namespace softd2d {
namespace {

// Needs a non-null string, which each caller checks first; the first conversion call measures the
// UTF-8 length and the second fills the buffer, and an empty string returns early since a zero
// length makes the conversion fail.
std::string to_utf8(PCWSTR text) {
    std::string out;
    const int wide = static_cast<int>(std::wcslen(text));
    if (wide == 0) return out;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, wide, nullptr, 0, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(bytes));
    WideCharToMultiByte(CP_UTF8, 0, text, wide, out.data(), bytes, nullptr, nullptr);
    return out;
}

// The same two-pass conversion in the other direction; an explicit length is passed, so no
// terminator is converted.
std::wstring to_utf16(const std::string& text) {
    std::wstring out;
    if (text.empty()) return out;
    const int size = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    out.resize(static_cast<std::size_t>(units));
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), units);
    return out;
}

// Copies at most capacity - 1 characters and always terminates, truncating long text; a null
// source leaves the buffer as it was, and capacity must be at least 1.
void copy_text(wchar_t* to, std::size_t capacity, const wchar_t* from) {
    if (!from) return;
    std::wcsncpy(to, from, capacity - 1);
    to[capacity - 1] = 0;
}

// --- document --------------------------------------------------------------

HRESULT STDMETHODCALLTYPE document_query(SvgDocument* self, REFIID riid, void** out) noexcept {
    static const IID* const iids[] = {&__uuidof(IUnknown), &__uuidof(ID2D1Resource),
                                      &__uuidof(ID2D1SvgDocument)};
    // Only these three IIDs answer, all with the same object pointer.
    return answer_query(self, riid, out, iids);
}

void STDMETHODCALLTYPE document_get_factory(SvgDocument* self, ID2D1Factory** out) noexcept {
    if (!out) return;
    // Copying into a ComPtr adds the reference that Detach then hands to the caller.
    ComPtr<ID2D1Factory> factory = self->factory;
    *out = factory.Detach();
}

void STDMETHODCALLTYPE document_get_root(SvgDocument* self, ID2D1SvgElement** out) noexcept {
    // The call is recorded on every path, the null-output case included.
    softd2d_call call = make_call(SOFTD2D_OP_GET_ROOT);
    if (!out) {
        call.result = E_POINTER;
        record(call);
        return;
    }
    *out = nullptr;
    // Allocated before the injected-failure check; when a failure is injected the element is
    // deleted, which is harmless when allocation failed, and *out stays null.
    auto* element = new (std::nothrow) SvgElement;
    if (const HRESULT injected = softd2d_internal_injected_failure(SOFTD2D_OP_GET_ROOT); FAILED(injected)) {
        delete element;
        call.result = injected;  // delivers no root
    } else if (!element) {
        call.result = E_OUTOFMEMORY;
    } else {
        // Assigning the raw pointer to the ComPtr adds a reference, so the document lives at least
        // as long as its root element.
        element->document = reinterpret_cast<ID2D1SvgDocument*>(self);
        element->node = engine::root_node(*self->document);
        *out = reinterpret_cast<ID2D1SvgElement*>(element);
    }
    record(call);
}

// --- element ---------------------------------------------------------------

engine::Document& tree_of(SvgElement* element) {
    // The element's document was set by document_get_root to one of our SvgDocument objects, so
    // this lookup finds it.
    return *as_svg_document(element->document.Get())->document;
}

HRESULT STDMETHODCALLTYPE element_query(SvgElement* self, REFIID riid, void** out) noexcept {
    static const IID* const iids[] = {&__uuidof(IUnknown), &__uuidof(ID2D1Resource),
                                      &__uuidof(ID2D1SvgElement)};
    return answer_query(self, riid, out, iids);
}

void STDMETHODCALLTYPE element_get_factory(SvgElement* self, ID2D1Factory** out) noexcept {
    if (!out) return;
    ComPtr<ID2D1Factory> factory = as_svg_document(self->document.Get())->factory;
    *out = factory.Detach();
}

// Only the SVG and ID string types are accepted; every other type answers E_INVALIDARG.
bool known_string_type(D2D1_SVG_ATTRIBUTE_STRING_TYPE type) {
    return type == D2D1_SVG_ATTRIBUTE_STRING_TYPE_SVG || type == D2D1_SVG_ATTRIBUTE_STRING_TYPE_ID;
}

HRESULT STDMETHODCALLTYPE element_get_attribute(SvgElement* self, PCWSTR name,
                                                D2D1_SVG_ATTRIBUTE_STRING_TYPE type,
                                                PWSTR value, UINT32 count) noexcept {
    softd2d_call call = make_call(SOFTD2D_OP_GET_ATTRIBUTE);
    // Arguments are recorded before validation, so rejected calls appear in the record with what
    // they were given.
    call.index = type;
    call.count = count;
    copy_text(call.name, std::size(call.name), name);
    HRESULT hr = S_OK;
    try {
        // A count of zero is refused since the terminating NUL always needs room.
        if (!name || !value || count == 0 || !known_string_type(type)) {
            hr = E_INVALIDARG;
        } else if (FAILED(hr = softd2d_internal_injected_failure(SOFTD2D_OP_GET_ATTRIBUTE))) {
        } else {
            // The name goes to the engine as UTF-8; a null result means the element has no such
            // attribute.
            const std::string* text = engine::attribute(tree_of(self), self->node, to_utf8(name));
            if (!text) {
                hr = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
            } else {
                const std::wstring wide = to_utf16(*text);
                // The buffer needs room for the text and its NUL: a value of three UTF-16 units
                // fails with count 3 and succeeds with count 4.
                if (wide.size() + 1 > count) {
                    hr = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
                } else {
                    std::wmemcpy(value, wide.c_str(), wide.size() + 1);
                    // Only a possibly truncated copy goes into the record; the caller's buffer has
                    // the full value.
                    copy_text(call.value, std::size(call.value), wide.c_str());
                }
            }
        }
    } catch (const std::bad_alloc&) {
        // The string conversions may throw bad_alloc, which becomes E_OUTOFMEMORY.
        hr = E_OUTOFMEMORY;
    }
    call.result = hr;
    record(call);
    return hr;
}

// As Direct2D's: the length leaves out the terminating NUL; a missing
// attribute answers the error GetAttributeValueString answers.
HRESULT STDMETHODCALLTYPE element_get_attribute_length(SvgElement* self, PCWSTR name,
                                                       D2D1_SVG_ATTRIBUTE_STRING_TYPE type,
                                                       UINT32* length) noexcept {
    softd2d_call call = make_call(SOFTD2D_OP_GET_ATTRIBUTE_LENGTH);
    call.index = type;
    copy_text(call.name, std::size(call.name), name);
    HRESULT hr = S_OK;
    try {
        if (!name || !length || !known_string_type(type)) {
            hr = E_INVALIDARG;
        } else if (FAILED(hr = softd2d_internal_injected_failure(SOFTD2D_OP_GET_ATTRIBUTE_LENGTH))) {
        } else {
            // The same lookup as the getter, so both answer ERROR_NOT_FOUND for the same missing
            // names; the length counts UTF-16 units, which can differ from the UTF-8 byte count.
            const std::string* text = engine::attribute(tree_of(self), self->node, to_utf8(name));
            if (!text) {
                hr = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
            } else {
                *length = static_cast<UINT32>(to_utf16(*text).size());
                call.count = *length;
            }
        }
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    call.result = hr;
    record(call);
    return hr;
}

HRESULT STDMETHODCALLTYPE element_set_attribute(SvgElement* self, PCWSTR name,
                                                D2D1_SVG_ATTRIBUTE_STRING_TYPE type,
                                                PCWSTR value) noexcept {
    softd2d_call call = make_call(SOFTD2D_OP_SET_ATTRIBUTE);
    call.index = type;
    copy_text(call.name, std::size(call.name), name);
    copy_text(call.value, std::size(call.value), value);
    HRESULT hr = S_OK;
    try {
        // Unlike the getters, an empty name is refused here too; when the engine refuses the name
        // or value, the answer is also E_INVALIDARG.
        if (!name || !value || !*name || !known_string_type(type))
            hr = E_INVALIDARG;
        else if (FAILED(hr = softd2d_internal_injected_failure(SOFTD2D_OP_SET_ATTRIBUTE)))
            ;
        else if (!engine::set_attribute(tree_of(self), self->node, to_utf8(name), to_utf8(value)))
            hr = E_INVALIDARG;
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    call.result = hr;
    record(call);
    return hr;
}

HRESULT STDMETHODCALLTYPE element_remove_attribute(SvgElement* self, PCWSTR name) noexcept {
    softd2d_call call = make_call(SOFTD2D_OP_REMOVE_ATTRIBUTE);
    copy_text(call.name, std::size(call.name), name);
    HRESULT hr = S_OK;
    try {
        // Only a null name is refused before the lookup; an attribute the engine cannot remove
        // answers ERROR_NOT_FOUND.
        if (!name)
            hr = E_INVALIDARG;
        else if (FAILED(hr = softd2d_internal_injected_failure(SOFTD2D_OP_REMOVE_ATTRIBUTE)))
            ;
        else if (!engine::remove_attribute(tree_of(self), self->node, to_utf8(name)))
            hr = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    call.result = hr;
    record(call);
    return hr;
}

}  // namespace

SvgDocument* as_svg_document(const void* document) noexcept {
    // An object is recognised as ours by its vtable pointer, so any other interface pointer gives
    // null.
    return has_vtable(document, svg_document_vtable())
               ? static_cast<SvgDocument*>(const_cast<void*>(document))
               : nullptr;
}

const Vtable& svg_document_vtable() {
    static const Vtable table = [] {
        // The table reaches through the named last method; apart from IUnknown, only GetFactory
        // and GetRoot are bound here.
        auto t = Vtable::through(&ID2D1SvgDocument::unused_slot_14);
        t.bind_unknown(&document_query, &add_ref<SvgDocument>, &release<SvgDocument>);
        t.bind(&ID2D1Resource::GetFactory, &document_get_factory);
        t.bind(&ID2D1SvgDocument::GetRoot, &document_get_root);
        return t;
    }();
    return table;
}

const Vtable& svg_element_vtable() {
    static const Vtable table = [] {
        // Apart from IUnknown, GetFactory and the four attribute methods are bound, with
        // GetAttributeValueLength as the last slot the table reaches.
        auto t = Vtable::through(&ID2D1SvgElement::GetAttributeValueLength);
        t.bind_unknown(&element_query, &add_ref<SvgElement>, &release<SvgElement>);
        t.bind(&ID2D1Resource::GetFactory, &element_get_factory);
        t.bind(&ID2D1SvgElement::RemoveAttribute, &element_remove_attribute);
        t.bind(&ID2D1SvgElement::SetAttributeValueString, &element_set_attribute);
        t.bind(&ID2D1SvgElement::GetAttributeValueString, &element_get_attribute);
        t.bind(&ID2D1SvgElement::GetAttributeValueLength, &element_get_attribute_length);
        return t;
    }();
    return table;
}

}  // namespace softd2d
