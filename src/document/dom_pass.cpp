#include "document/dom_pass.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/com_apartment_scope.h"
#include "common/text.h"
#include "diagnostics/debug_log.h"
#include "diagnostics/stage_clock.h"
#include "document/xml_declaration.h"
#include "dom/dom_edit.h"
#include "dom/dom_session.h"
#include "dom/msxml_document.h"
#include "rewrites/compatibility_rewrites.h"
#include "styles/css_extraction.h"
#include "styles/css_parser.h"
#include "styles/important_removal.h"
#include "styles/style_application.h"

namespace tarnvik {
namespace {

Result<std::vector<std::byte>> copy_of(std::span<const std::byte> bytes) {
    if (auto fits = check_styled_size(bytes.size()); !fits) {
        return std::unexpected(std::move(fits.error()));
    }
    return std::vector<std::byte>(bytes.begin(), bytes.end());
}

// Text is laid out from the document's white space as written: a blank
// between two <tspan> elements is a text node that MSXML would otherwise drop
// at load. Other documents load as they always have. A document the scan
// cannot read may hold text, and the text rewrite runs on it.
bool keeps_white_space(const ByteScan& scan) { return scan.has(Found::text); }

// The second pass's document: the first pass's when it is still what loading
// the current bytes would give (saves a whole load), else a fresh load.
Result<MsxmlDocument> styling_document(std::optional<MsxmlDocument>& unchanged,
                                       std::span<const std::byte> current, bool preserve_white_space) {
    if (unchanged) return std::move(*unchanged);
    auto loaded = load_msxml_document(current, "Failed to create memory stream for MSXML",
                                      LoadFailure::is_an_error, preserve_white_space);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    if (!loaded->loaded) {
        return std::unexpected(
            ComError::with_message(E_FAIL, "MSXML failed to load SVG data. It may be malformed."));
    }
    return loaded;
}

// Applies the rules (when there are any) and the rewrites the scan calls for,
// then serialises; nothing when neither changed the document. The document
// dies here, before the text is copied out.
Result<std::optional<std::string>> changed_text(std::optional<MsxmlDocument>& unchanged,
                                                std::span<const std::byte> current,
                                                const CssRuleList& rules, const ByteScan& scan,
                                                const RewriteContext& context,
                                                std::uint64_t style_budget) {
    auto document = styling_document(unchanged, current, keeps_white_space(scan));
    if (!document) return std::unexpected(std::move(document.error()));
    IXMLDOMDocument2* dom = document->document.Get();
    if (!rules.empty()) {
        const StageScope clock(Stage::css_application);
        if (auto applied = apply_css_rules(dom, rules, style_budget, style_match_budget(current.size()));
            !applied) {
            return std::unexpected(std::move(applied.error()));
        }
        // The marks the cascade read stay on the elements no rule matched.
        if (contains_important({reinterpret_cast<const char*>(current.data()), current.size()})) {
            if (auto cleaned = clean_important_in_style_attributes(dom); !cleaned) {
                return std::unexpected(std::move(cleaned.error()));
            }
        }
    }
    // Large values (glyph path data) stay out of MSXML until serialisation;
    // the rewrites read and copy them through the session.
    DeferredAttributes deferred;
    DomSession session(dom, &deferred);
    auto rewritten = apply_compatibility_rewrites(
        session, [&scan](std::string_view name) { return scan.may_have_element(name); }, context);
    if (!rewritten) return std::unexpected(std::move(rewritten.error()));
    if (rules.empty() && !*rewritten) return std::optional<std::string>();
    auto xml = deferred.serialize(dom);
    if (!xml) return std::unexpected(std::move(xml.error()));
    declare_utf8(*xml);
    return std::optional<std::string>(std::move(*xml));
}

// Both passes. Everything MSXML-bound lives here, so it is all released
// before the caller's apartment scope closes.
Result<std::vector<std::byte>> preprocess_in_scope(std::span<const std::byte> svg,
                                                   const ByteScan& scan,
                                                   const RewriteContext& context,
                                                   std::uint64_t style_budget) {
    // The stylesheet is read as soon as it is collected: when it has rules,
    // the elements' own "!important" marks stay for the cascade.
    std::optional<CssRuleList> parsed;
    const auto read_rules = [&parsed](std::string_view css_text) {
        const StageScope clock(Stage::css_parse);
        const std::string_view css = trim_white_space(css_text);
        parsed = css.empty() ? CssRuleList() : parse_css_rules(strip_css_comments(css)).take_list();
        return !parsed->empty();
    };
    auto first = [&] {
        const StageScope clock(Stage::css_extraction);
        return extract_css_keeping_document(svg, keeps_white_space(scan), scan.may_have_element("style"),
                                            read_rules);
    }();
    if (!first) return std::unexpected(std::move(first.error()));
    // Not loaded: the renderer decides on the bytes as they are.
    if (!first->loaded) return copy_of(svg);
    // MSXML's serialisation keeps the declaration of the input, whose encoding
    // the UTF-8 text no longer is in: the second load would misread it.
    if (first->extraction.cleaned_svg) declare_utf8(*first->extraction.cleaned_svg);
    const CssExtraction& extraction = first->extraction;

    const std::span<const std::byte> current =
        extraction.cleaned_svg ? std::span<const std::byte>(*extraction.cleaned_svg) : svg;

    if (!parsed) (void)read_rules(extraction.css_text);
    const CssRuleList& rules = *parsed;
    if (rules.empty() && !scan.has_rewritable()) return copy_of(current);

    const auto text =
        changed_text(first->unchanged_document, current, rules, scan, context, style_budget);
    if (!text) return std::unexpected(std::move(text.error()));
    if (!*text) return copy_of(current);
    const std::string& changed = **text;
    if (auto fits = check_styled_size(changed.size()); !fits) {
        return std::unexpected(std::move(fits.error()));
    }
    if (!rules.empty()) {
        log_debug("preprocess_svg_with_msxml: Successfully applied styles, returning " +
                  std::to_string(changed.size()) + " bytes of modified SVG");
    } else {
        log_debug("preprocess_svg_with_msxml: Rewrote the document, returning " +
                  std::to_string(changed.size()) + " bytes of modified SVG");
    }
    const auto* bytes = reinterpret_cast<const std::byte*>(changed.data());
    return std::vector<std::byte>(bytes, bytes + changed.size());
}

}  // namespace

Result<void> check_styled_size(std::uint64_t size) {
    if (size <= MAX_STYLED_SIZE) return {};
    log_debug("preprocess_svg_with_msxml: Error - Styled SVG too large: " + std::to_string(size) +
              " bytes (max: " + std::to_string(MAX_STYLED_SIZE) + " bytes)");
    return std::unexpected(
        ComError::with_message(hresult_from_win32(ERROR_FILE_TOO_LARGE), "Styled SVG too large"));
}

Result<std::vector<std::byte>> preprocess_svg_with_msxml(std::span<const std::byte> svg,
                                                         const ByteScan& scan,
                                                         const RewriteContext& context,
                                                         std::uint64_t style_budget) {
    // One scope for both passes, so the second may go on with the first's
    // document.
    const auto scope = ComApartmentScope::enter();
    if (!scope) return std::unexpected(scope.error());
    return preprocess_in_scope(svg, scan, context, style_budget);
}

}  // namespace tarnvik
