// The style application that applies rules one by one, each with an XPath
// query over the whole document: slow (rules x elements) but plain. Kept in
// the tests only, as the oracle that the one-walk apply_css_rules must match
// byte for byte.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "dom/msxml_document.h"
#include "styles/css_name.h"
#include "styles/css_parser.h"

namespace tarnvik::test {

// The XPath expression for a selector, or nothing when it is skipped. The name
// has passed is_valid_css_name, so it is spliced in without escaping.
inline std::optional<std::string> xpath_for_selector(std::string_view selector) {
    if (selector.starts_with('.')) {
        const std::string_view name = selector.substr(1);
        if (!is_valid_css_name(name)) return std::nullopt;
        // The name is one of the element's whitespace-separated class tokens.
        std::string xpath = "//*[contains(concat(' ', normalize-space(@class), ' '), ' ";
        xpath += name;
        xpath += " ')]";
        return xpath;
    }
    if (!is_valid_css_name(selector)) return std::nullopt;
    std::string xpath = "//*[local-name()='";
    xpath += selector;
    xpath += "']";
    return xpath;
}

// Each rule, in list order, prepends its declarations to the style of every
// element it selects. A failed selection or count ends the call.
inline Result<void> apply_css_rules_per_rule(IXMLDOMDocument2* document,
                                             std::span<const CssRule> rules) {
    auto style_name = make_bstr("style");
    if (!style_name) return std::unexpected(std::move(style_name.error()));

    for (const CssRule& rule : rules) {
        const auto xpath = xpath_for_selector(rule.selector);
        if (!xpath) continue;
        auto elements = select_nodes(document, *xpath);
        if (!elements) return std::unexpected(std::move(elements.error()));
        const auto count = node_count(elements->Get());
        if (!count) return std::unexpected(count.error());

        for (long i = 0; i < *count; ++i) {
            const auto node = node_item(elements->Get(), i);
            if (!node) continue;
            const auto element = as_element(node->Get());
            if (!element) continue;

            std::string existing;
            if (const auto value = get_attribute(element->Get(), style_name->get())) {
                if (auto text = variant_to_text(*value); text && *text)
                    existing = std::move(**text);
            }
            if (!existing.empty() && !existing.ends_with(';')) existing.push_back(';');
            (void)set_attribute_text(element->Get(), style_name->get(),
                                     rule.declarations + existing);
        }
    }
    return {};
}

}  // namespace tarnvik::test
