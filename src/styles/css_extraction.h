// The first MSXML pass of the style pre-pass: collects the CSS of every
// <style> element of type text/css (or none) and removes "!important" from
// the elements, and, when the raw input holds "!important" anywhere, from
// every style attribute too.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/com_error.h"
#include "common/platform_interfaces.h"
#include "dom/msxml_document.h"

namespace tarnvik {

struct CssExtraction {
    // Each CSS <style> element's text as written, "!important" kept, followed
    // by "\n", in document order.
    std::string css_text;
    // The re-serialised document; only when "!important" was removed from it.
    std::optional<std::vector<std::byte>> cleaned_svg;
};

// The first pass with its document, for a caller that goes on in the same
// apartment scope.
struct CssExtractionPass {
    CssExtraction extraction;
    // MSXML loaded the document.
    bool loaded = false;
    // The loaded document when nothing was written to it, so that it is what
    // loading the input again would give; empty otherwise.
    std::optional<MsxmlDocument> unchanged_document;
};

// Runs inside the caller's apartment scope, keeping the document when it is
// unchanged; the caller releases it before closing the scope. Bytes MSXML
// cannot parse give an empty extraction, not loaded. The document is loaded
// keeping white-space text nodes when `preserve_white_space`. Without
// `may_have_style` (the byte scan saw no <style> start tag) the document is
// not searched for <style> elements. `rules_follow` is asked, with the
// collected CSS, whether rules will be applied: then style attributes keep
// their "!important" for the cascade, which removes it as it writes
// (clean_important_in_style_attributes after).
[[nodiscard]] Result<CssExtractionPass> extract_css_keeping_document(
    std::span<const std::byte> svg, bool preserve_white_space = false, bool may_have_style = true,
    const std::function<bool(std::string_view)>& rules_follow = {});

// Removes "!important" from the style attribute of every element that has one.
[[nodiscard]] Result<void> clean_important_in_style_attributes(IXMLDOMDocument2* document);

}  // namespace tarnvik
