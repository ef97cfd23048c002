// The cascade done plainly, in the tests only, as the oracle of the one-walk
// style application: each selector of the differential tests' vocabulary as
// an XPath query over the whole document, each element's declarations sorted
// into cascade order, and the outcome read as computed declarations
// (property -> value, the last prevailing), since the order in which
// uncontended declarations are written is free.
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text.h"
#include "dom/msxml_document.h"
#include "styles/css_name.h"
#include "styles/css_parser.h"

namespace tarnvik::test {

struct OracleSelector {
    std::string xpath;
    int ids = 0, classes = 0, types = 0;
};

inline std::string class_test(std::string_view name) {
    return "contains(concat(' ', normalize-space(@class), ' '), ' " + std::string(name) + " ')";
}

// The XPath expression and specificity of a selector of the forms ".a",
// "rect", "#id", "*", "g rect", "rect.a" and ".a.b"; nothing for any other
// (or a name that is not a CSS name), which the oracle holds invalid.
inline std::optional<OracleSelector> xpath_for_selector(std::string_view selector) {
    if (selector == "*") return OracleSelector{"//*"};
    if (const std::size_t space = selector.find(' '); space != std::string_view::npos) {
        const std::string_view outer = selector.substr(0, space);
        const std::string_view inner = selector.substr(space + 1);
        if (!is_valid_css_name(outer) || !is_valid_css_name(inner)) return std::nullopt;
        return OracleSelector{"//*[local-name()='" + std::string(outer) + "']//*[local-name()='" +
                                  std::string(inner) + "']",
                              0, 0, 2};
    }
    if (selector.starts_with('#')) {
        if (!is_valid_css_name(selector.substr(1))) return std::nullopt;
        return OracleSelector{"//*[@id='" + std::string(selector.substr(1)) + "']", 1, 0, 0};
    }
    // A type (perhaps none) followed by classes.
    const std::size_t dot = selector.find('.');
    const std::string_view type = selector.substr(0, dot);
    OracleSelector out{"//*"};
    std::vector<std::string> tests;
    if (!type.empty()) {
        if (!is_valid_css_name(type)) return std::nullopt;
        tests.push_back("local-name()='" + std::string(type) + "'");
        out.types = 1;
    }
    for (std::size_t at = dot; at != std::string_view::npos;) {
        const std::size_t next = selector.find('.', at + 1);
        const std::string_view name = selector.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
        if (!is_valid_css_name(name)) return std::nullopt;
        tests.push_back(class_test(name));
        ++out.classes;
        at = next;
    }
    if (tests.empty()) return std::nullopt;
    for (const std::string& test : tests) out.xpath += "[" + test + "]";
    return out;
}

using Computed = std::map<std::string, std::string>;

// Declarations applied in order onto `computed`: "name:value" trimmed, a
// trailing "!important" dropped from the value, the last prevailing.
inline void apply_declarations(std::string_view text, Computed& computed) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view declaration = trim_white_space(text.substr(start, end - start));
        start = end + 1;
        if (declaration.empty()) continue;
        const std::size_t colon = declaration.find(':');
        const std::string name(trim_white_space(declaration.substr(0, colon)));
        std::string value(colon == std::string_view::npos ? "" : trim_white_space(declaration.substr(colon + 1)));
        if (const std::size_t mark = value.find("!important"); mark != std::string::npos) {
            value = std::string(trim_white_space(std::string_view(value).substr(0, mark)));
        }
        computed[name] = value;
    }
}

// An element's own style in two parts: plain declarations, and those
// marked "!important" (as the differential tests write the mark).
inline std::pair<std::string, std::string> own_style_parts(std::string_view style) {
    std::pair<std::string, std::string> parts;
    std::size_t start = 0;
    while (start <= style.size()) {
        std::size_t end = style.find(';', start);
        if (end == std::string_view::npos) end = style.size();
        const std::string_view declaration = trim_white_space(style.substr(start, end - start));
        start = end + 1;
        (declaration.ends_with("!important") ? parts.second : parts.first) += std::string(declaration) + ";";
    }
    return parts;
}

inline std::string style_text(IXMLDOMElement* element, BSTR name) {
    const auto value = get_attribute(element, name);
    if (!value) return {};
    auto text = variant_to_text(*value);
    return text && *text ? std::move(**text) : std::string();
}

// Every element's computed declarations, in document order, as its style
// attribute gives them.
inline Result<std::vector<Computed>> computed_styles(IXMLDOMDocument2* document) {
    auto style = make_bstr("style");
    if (!style) return std::unexpected(std::move(style.error()));
    std::vector<Computed> out;
    auto walked = for_each_element(document, "//*", [&](IXMLDOMElement* element, long) -> Result<void> {
        apply_declarations(style_text(element, style->get()), out.emplace_back());
        return {};
    });
    if (!walked) return std::unexpected(std::move(walked.error()));
    return out;
}

// What the cascade gives every element of the document, in document order:
// the rules' plain declarations by specificity then stylesheet order, the
// element's own, the important ones likewise, its own important ones. A rule
// whose list holds a selector the oracle cannot read is dropped. Elements no
// rule matches keep their own style as it is. Marks the document with a
// position attribute.
inline Result<std::vector<Computed>> cascade_oracle(IXMLDOMDocument2* document, const CssRuleList& rules) {
    auto style = make_bstr("style");
    auto mark = make_bstr("oracle-position");
    if (!style || !mark) return std::unexpected(ComError::with_message(E_FAIL, "no BSTR"));
    std::vector<std::string> own;
    auto marked = for_each_element(document, "//*", [&](IXMLDOMElement* element, long position) -> Result<void> {
        own.push_back(style_text(element, style->get()));
        return set_attribute_text(element, mark->get(), std::to_string(position));
    });
    if (!marked) return std::unexpected(std::move(marked.error()));

    const auto all = rules.rules();
    std::vector<bool> usable(rules.texts().size(), true);
    std::vector<std::optional<OracleSelector>> selectors;
    for (const CssRuleList::Rule& rule : all) {
        selectors.push_back(xpath_for_selector(rule.selector));
        if (!selectors.back()) {
            for (const std::size_t text : rules.text_indices(rule)) usable[text] = false;
        }
    }
    struct Entry {
        bool important;
        std::tuple<int, int, int> specificity;
        std::size_t text;
    };
    std::vector<std::vector<Entry>> entries(own.size());
    std::vector<bool> matched(own.size(), false);
    for (std::size_t r = 0; r < all.size(); ++r) {
        if (!selectors[r]) continue;
        auto found = for_each_element(document, selectors[r]->xpath, [&](IXMLDOMElement* element, long) -> Result<void> {
            const std::size_t position = std::stoul(style_text(element, mark->get()));
            matched[position] = true;
            for (const std::size_t text : rules.text_indices(all[r])) {
                if (!usable[text]) continue;
                entries[position].push_back({rules.is_important(text),
                                             {selectors[r]->ids, selectors[r]->classes, selectors[r]->types},
                                             text});
            }
            return {};
        });
        if (!found) return std::unexpected(std::move(found.error()));
    }

    std::vector<Computed> out(own.size());
    for (std::size_t e = 0; e < own.size(); ++e) {
        if (!matched[e]) {
            apply_declarations(own[e], out[e]);
            continue;
        }
        std::vector<Entry>& list = entries[e];
        std::ranges::sort(list, [](const Entry& a, const Entry& b) {
            return std::tie(a.important, a.specificity, a.text) < std::tie(b.important, b.specificity, b.text);
        });
        const auto [plain, important] = own_style_parts(own[e]);
        bool own_done = false;
        for (const Entry& entry : list) {
            if (entry.important && !own_done) {
                apply_declarations(plain, out[e]);
                own_done = true;
            }
            apply_declarations(rules.texts()[entry.text], out[e]);
        }
        if (!own_done) apply_declarations(plain, out[e]);
        apply_declarations(important, out[e]);
    }
    return out;
}

}  // namespace tarnvik::test
