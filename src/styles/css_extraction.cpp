#include "styles/css_extraction.h"

#include <string_view>
#include <utility>

#include "common/com_apartment_scope.h"
#include "common/text.h"
#include "diagnostics/debug_log.h"
#include "styles/important_removal.h"
#include "styles/msxml_document.h"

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

// Everything MSXML-bound lives here, so it is all released before the caller's
// apartment scope closes.
Result<CssExtraction> extract_in_scope(std::span<const std::byte> svg, bool has_important) {
    auto loaded = load_msxml_document(svg, "Failed to create memory stream for CSS extraction");
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    if (!loaded->loaded) {
        log_debug("extract_css_from_svg_data: MSXML failed to parse SVG, returning no CSS");
        return CssExtraction{};
    }
    IXMLDOMDocument2* document = loaded->document.Get();

    CssExtraction extraction;
    {
        auto styles = select_nodes(document, "//*[local-name()='style']");
        if (!styles) return std::unexpected(std::move(styles.error()));
        const auto count = node_count(styles->Get());
        if (!count) return std::unexpected(count.error());

        for (long i = 0; i < *count; ++i) {
            const auto node = node_item(styles->Get(), i);
            if (!node) continue;
            const auto text = node_text(node->Get());
            if (!text) continue;
            std::string cleaned = remove_important(*text);
            if (cleaned != *text) {
                log_debug("extract_css_from_svg_data: Cleaned !important from <style> element");
                (void)set_node_text(node->Get(), cleaned);  // a failed write changes nothing we return
            }
            extraction.css_text += cleaned;
            extraction.css_text += '\n';
        }
    }

    if (has_important) {
        if (auto cleaned = clean_important_in_style_attributes(document); !cleaned) {
            return std::unexpected(std::move(cleaned.error()));
        }
        auto xml = serialize_xml(document);
        if (!xml) return std::unexpected(std::move(xml.error()));
        extraction.cleaned_svg = to_bytes(*xml);
    }
    return extraction;
}

}  // namespace

Result<CssExtraction> extract_css_from_svg_data(std::span<const std::byte> svg) {
    const auto scope = ComApartmentScope::enter();
    if (!scope) return std::unexpected(scope.error());
    const bool has_important = input_contains_important(svg);
    return extract_in_scope(svg, has_important);
}

Result<void> clean_important_in_style_attributes(IXMLDOMDocument2* document) {
    auto elements = select_nodes(document, "//*[@style]");
    if (!elements) return std::unexpected(std::move(elements.error()));
    const auto count = node_count(elements->Get());
    if (!count) return std::unexpected(count.error());

    auto style_name = make_bstr("style");
    if (!style_name) return std::unexpected(std::move(style_name.error()));

    for (long i = 0; i < *count; ++i) {
        const auto node = node_item(elements->Get(), i);
        if (!node) continue;
        const auto element = as_element(node->Get());
        if (!element) continue;
        const auto value = get_attribute(element->Get(), style_name->get());
        if (!value) continue;
        const auto text = variant_to_text(*value);
        if (!text || !*text) continue;
        if (!contains_important(**text)) continue;
        (void)set_attribute_text(element->Get(), style_name->get(), remove_important(**text));
    }
    return {};
}

}  // namespace tarnvik
