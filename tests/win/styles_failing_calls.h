// Test-only: MSXML calls made to fail, through the virtual table of the
// document class (so for every document while the object lives): the
// selection of one XPath text, and serialisation. One object of each kind at
// a time.
#pragma once

#include <windows.h>
#include <msxml2.h>

#include <string>
#include <utility>

#include "dom/msxml_document.h"
#include "styles_vtable_patch.h"

namespace tarnvik::test {

// selectNodes of exactly `query` fails with `code` and no list; every other
// selection is passed on.
class ScopedFailingSelection {
public:
    ScopedFailingSelection(IXMLDOMNode* node, std::string query, HRESULT code)
        : patch_(node, vtable_slot(&IXMLDOMNode::selectNodes), reinterpret_cast<void*>(&select)) {
        state() = {std::move(query), code, reinterpret_cast<Select>(patch_.original())};
    }
    ~ScopedFailingSelection() { state() = {}; }
    ScopedFailingSelection(const ScopedFailingSelection&) = delete;
    ScopedFailingSelection& operator=(const ScopedFailingSelection&) = delete;

private:
    using Select = HRESULT(STDMETHODCALLTYPE*)(IXMLDOMNode*, BSTR, IXMLDOMNodeList**);
    struct State {
        std::string query;
        HRESULT code = S_OK;
        Select original = nullptr;
    };
    static State& state() {
        static State current;
        return current;
    }
    static HRESULT STDMETHODCALLTYPE select(IXMLDOMNode* self, BSTR query, IXMLDOMNodeList** out) {
        if (bstr_to_utf8(query) != state().query) return state().original(self, query, out);
        *out = nullptr;
        return state().code;
    }

    ScopedVtablePatch patch_;
};

// get_xml fails with `code` and no text.
class ScopedFailingSerialisation {
public:
    ScopedFailingSerialisation(IXMLDOMNode* node, HRESULT code)
        : patch_(node, vtable_slot(&IXMLDOMNode::get_xml), reinterpret_cast<void*>(&xml)) {
        failure() = code;
    }
    ScopedFailingSerialisation(const ScopedFailingSerialisation&) = delete;
    ScopedFailingSerialisation& operator=(const ScopedFailingSerialisation&) = delete;

private:
    static HRESULT& failure() {
        static HRESULT code = S_OK;
        return code;
    }
    static HRESULT STDMETHODCALLTYPE xml(IXMLDOMNode*, BSTR* out) {
        *out = nullptr;
        return failure();
    }

    ScopedVtablePatch patch_;
};

}  // namespace tarnvik::test
