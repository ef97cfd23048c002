/*
 * Runs the style pre-pass. It extracts CSS from the SVG and parses its rules, and only when rules
 * remain does it enter a COM apartment to load the document into MSXML, apply the rules and
 * serialise the result. Each early exit returns a copy of the cleaned bytes when extraction
 * produced them, else a copy of the input.
 */
#include "styles/preprocess.h"

#include <string>
#include <string_view>
#include <utility>

#include "common/com_apartment_scope.h"
#include "common/text.h"
#include "diagnostics/debug_log.h"
#include "styles/css_extraction.h"
#include "styles/css_parser.h"
#include "styles/msxml_document.h"
#include "styles/style_application.h"

namespace tarnvik {
namespace {

std::vector<std::byte> copy_of(std::span<const std::byte> bytes) {
    return {bytes.begin(), bytes.end()};
}

// The second pass. Everything MSXML-bound lives here, so it is all released
// before the caller's apartment scope closes.
Result<std::string> style_in_scope(std::span<const std::byte> svg,
                                   std::span<const CssRule> rules) {
    // A document MSXML cannot parse is reported as an error here, not passed through unstyled.
    auto loaded = load_msxml_document(svg, "Failed to create memory stream for MSXML");
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    if (!loaded->loaded) {
        return std::unexpected(
            ComError::with_message(E_FAIL, "MSXML failed to load SVG data. It may be malformed."));
    }
    if (auto applied = apply_css_rules(loaded->document.Get(), rules); !applied) {
        return std::unexpected(std::move(applied.error()));
    }
    auto styled = serialize_xml(loaded->document.Get());
    if (!styled) return styled;
    log_debug("preprocess_svg_with_msxml: Successfully applied styles, returning " +
              std::to_string(styled->size()) + " bytes of modified SVG");
    return styled;
}

}  // namespace

Result<std::vector<std::byte>> preprocess_svg_with_msxml(std::span<const std::byte> svg) {
    auto extraction = extract_css_from_svg_data(svg);
    if (!extraction) return std::unexpected(std::move(extraction.error()));

    const std::span<const std::byte> current =
        extraction->cleaned_svg ? std::span<const std::byte>(*extraction->cleaned_svg) : svg;

    const std::string_view css = trim_white_space(extraction->css_text);
    if (css.empty()) return copy_of(current);

    // Comments are stripped before parsing; a stylesheet that yields no rules ends like empty CSS.
    std::vector<CssRule> rules = parse_css_rules(strip_css_comments(css)).take_rules();
    if (rules.empty()) return copy_of(current);

    std::string styled;
    {
        const auto scope = ComApartmentScope::enter();
        if (!scope) return std::unexpected(scope.error());
        auto result = style_in_scope(current, rules);
        if (!result) return std::unexpected(std::move(result.error()));
        styled = std::move(*result);
    }
    // The serialised text is copied byte for byte into the returned buffer.
    const auto* first = reinterpret_cast<const std::byte*>(styled.data());
    return std::vector<std::byte>(first, first + styled.size());
}

}  // namespace tarnvik
