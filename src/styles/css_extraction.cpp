#include "styles/css_extraction.h"

#include <string_view>
#include <utility>

#include "common/text.h"
#include "diagnostics/debug_log.h"
#include "styles/important_removal.h"

namespace tarnvik {
namespace {

std::vector<std::byte> to_bytes(std::string_view text) {
    const auto* first = reinterpret_cast<const std::byte*>(text.data());
    return {first, first + text.size()};
}

// The raw input read as UTF-8 (ill-formed sequences as U+FFFD, which cannot be
// part of the ASCII text searched for, so the bytes can be searched directly).
bool input_contains_important(std::span<const std::byte> svg) {
    return contains_important({reinterpret_cast<const char*>(svg.data()), svg.size()});
}

// A style sheet in a language other than CSS is not read, as browsers do not
// read it: a type that is neither empty nor "text/css".
bool is_css(IXMLDOMElement* style, BSTR type_name) {
    const auto value = get_attribute(style, type_name);
    if (!value) return true;
    const auto text = variant_to_text(*value);
    if (!text || !*text) return true;
    const std::string_view type = trim_white_space(**text);
    return type.empty() || equals_ignoring_ascii_case(type, "text/css");
}

// Appends each CSS <style> element's text to `css_text`, with its
// "!important" marks (the cascade needs them), and writes the text back
// without them. Reports whether a cleaned text was written back (tried, that
// is: a failed write may still have changed the node).
Result<bool> collect_style_texts(IXMLDOMDocument2* document, std::string& css_text) {
    auto type_name = make_bstr("type");
    if (!type_name) return std::unexpected(std::move(type_name.error()));
    bool written = false;
    auto collected = for_each_element(
        document, "//*[local-name()='style']", [&](IXMLDOMElement* style, long) -> Result<void> {
            if (!is_css(style, type_name->get())) {
                log_debug("extract_css_from_svg_data: Skipped a <style> element whose type is not text/css");
                return {};
            }
            const auto text = node_text(style);
            if (!text) return {};
            std::string cleaned = remove_important(*text);
            if (cleaned != *text) {
                log_debug("extract_css_from_svg_data: Cleaned !important from <style> element");
                written = true;
                (void)set_node_text(style, cleaned);  // a failed write changes nothing we return
            }
            css_text += *text;
            css_text += '\n';
            return {};
        });
    if (!collected) return std::unexpected(std::move(collected.error()));
    return written;
}

}  // namespace

// Everything MSXML-bound lives in the result or dies here, so it is all
// released before the caller's apartment scope closes.
Result<CssExtractionPass> extract_css_keeping_document(std::span<const std::byte> svg,
                                                        bool preserve_white_space, bool may_have_style,
                                                        const std::function<bool(std::string_view)>& rules_follow) {
    const bool has_important = input_contains_important(svg);
    // A failing load is "not loaded" here, so that bytes MSXML cannot parse take
    // one road on every MSXML: on to the renderer as they are.
    auto loaded = load_msxml_document(svg, "Failed to create memory stream for CSS extraction",
                                      LoadFailure::means_not_loaded, preserve_white_space);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    if (!loaded->loaded) {
        log_debug("extract_css_from_svg_data: MSXML failed to parse SVG, returning no CSS");
        return CssExtractionPass{};
    }
    IXMLDOMDocument2* document = loaded->document.Get();

    CssExtractionPass pass;
    pass.loaded = true;
    // The search walks the whole tree through XPath: not for nothing.
    const auto written = may_have_style ? collect_style_texts(document, pass.extraction.css_text) : false;
    if (!written) return std::unexpected(std::move(written.error()));

    const bool keep_marks = has_important && rules_follow && rules_follow(pass.extraction.css_text);
    if (has_important && !keep_marks) {
        if (auto cleaned = clean_important_in_style_attributes(document); !cleaned) {
            return std::unexpected(std::move(cleaned.error()));
        }
    }
    if (has_important) {
        auto xml = serialize_xml(document);
        if (!xml) return std::unexpected(std::move(xml.error()));
        pass.extraction.cleaned_svg = to_bytes(*xml);
    } else if (!*written) {
        pass.unchanged_document = std::move(*loaded);
    }
    return pass;
}

Result<void> clean_important_in_style_attributes(IXMLDOMDocument2* document) {
    auto style_name = make_bstr("style");
    if (!style_name) return std::unexpected(std::move(style_name.error()));

    return for_each_element(
        document, "//*[@style]", [&](IXMLDOMElement* element, long) -> Result<void> {
            const auto value = get_attribute(element, style_name->get());
            if (!value) return {};
            const auto text = variant_to_text(*value);
            if (!text || !*text) return {};
            if (!contains_important(**text)) return {};
            (void)set_attribute_text(element, style_name->get(), remove_important(**text));
            return {};
        });
}

}  // namespace tarnvik
