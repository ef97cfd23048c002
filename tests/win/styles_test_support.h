// Helpers shared by the style pre-pass tests: byte buffers from text, the
// first pass and the style pass in the forms tests call them, documents MSXML
// cannot parse, a probe of the calling thread's COM state, and a pin that
// keeps msxml6 loaded while a test patches its document class.
#pragma once

#include <windows.h>
#include <msxml2.h>
#include <objbase.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/com_apartment_scope.h"
#include "dom/msxml_document.h"
#include "styles/css_extraction.h"
#include "styles/css_parser.h"
#include "styles/style_application.h"
#include "styles_vtable_patch.h"

namespace tarnvik::test {

inline std::vector<std::byte> to_bytes(std::string_view text) {
    const auto* first = reinterpret_cast<const std::byte*>(text.data());
    return {first, first + text.size()};
}

inline std::string to_text(std::span<const std::byte> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Documents MSXML cannot parse, each with a stylesheet so that the pre-pass
// loads them: not well-formed, and well-formed but nested deeper than the 256
// levels MSXML parses.
inline std::vector<std::string> unparsable_styled_documents() {
    std::string deep = "<svg xmlns='http://www.w3.org/2000/svg'><style>rect{fill:red}</style>";
    for (int i = 0; i < 300; ++i) deep += "<g>";
    deep += "<rect/>";
    for (int i = 0; i < 300; ++i) deep += "</g>";
    deep += "</svg>";
    return {"<svg><style>rect{fill:red}</style><rect>", deep};
}

// The first pass on its own, in an apartment scope of its own that it closes
// before returning (the pre-pass runs it inside the scope of both passes).
inline Result<CssExtraction> extract_css_from_svg_data(std::span<const std::byte> svg) {
    const auto scope = ComApartmentScope::enter();
    if (!scope) return std::unexpected(scope.error());
    auto pass = extract_css_keeping_document(svg);
    if (!pass) return std::unexpected(std::move(pass.error()));
    return std::move(pass->extraction);
}

// The style pass for rules each with a declaration text of its own; the bytes
// it wrote.
inline Result<std::uint64_t> apply_css_rules(IXMLDOMDocument2* document,
                                             std::span<const CssRule> rules) {
    return tarnvik::apply_css_rules(document, CssRuleList(rules));
}

enum class ComState { uninitialised, apartment_threaded, other };

// What CoInitializeEx would find on this thread; leaves the thread as it was.
inline ComState probe_com_state() {
    const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (hr == S_OK) {
        ::CoUninitialize();
        return ComState::uninitialised;
    }
    if (hr == RPC_E_CHANGED_MODE) return ComState::apartment_threaded;
    if (SUCCEEDED(hr)) ::CoUninitialize();
    return ComState::other;
}

// Holds the thread in an apartment and one DOMDocument60 for the whole test, so
// msxml6 stays loaded while a virtual table slot of its document class is
// patched. The pre-pass's own scopes then find COM already initialised.
class MsxmlClassPin {
public:
    MsxmlClassPin() {
        if (!scope_) return;
        auto loaded = load_msxml_document(to_bytes("<svg/>"), "unused");
        if (loaded) document_ = std::move(*loaded);
    }
    [[nodiscard]] bool ready() const { return document_.document != nullptr; }
    [[nodiscard]] IXMLDOMDocument2* document() const { return document_.document.Get(); }

private:
    Result<ComApartmentScope> scope_ = ComApartmentScope::enter();
    MsxmlDocument document_;
};

}  // namespace tarnvik::test
