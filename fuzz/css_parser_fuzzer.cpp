// libFuzzer target for the stylesheet reader: comment removal and rule parsing
// must take any bytes without a fault, give well-formed entries, and agree
// with a plain reference reading.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "styles/css_name.h"
#include "styles/css_parser.h"
#include "styles/css_selector.h"
#include "styles/important_removal.h"
#include "styles/selector_matching.h"
#include "css_reference_parser.h"
#include "support/css_rule_inspection.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::string stripped = tarnvik::strip_css_comments(input);
    require(stripped.size() <= input.size());
    require(input.find("/*") != std::string_view::npos || stripped == input);

    const tarnvik::CssRuleList list = tarnvik::parse_css_rules(stripped).take_list();
    // Each body's text is kept once and selectors refer to it: what is stored
    // never outgrows the stylesheet, however many selectors share a body.
    std::size_t stored = 0;
    for (const std::string& text : list.texts()) stored += text.size();
    std::size_t references = 0;
    for (const tarnvik::CssRuleList::Rule& rule : list.rules()) {
        references += tarnvik::test::text_indices(list, rule).size();
    }
    require(references == tarnvik::test::reference_count(list));
    require(stored <= stripped.size());
    require(references <= stripped.size());
    const std::vector<tarnvik::CssRule> rules = tarnvik::test::expanded(list);
    // The real parser remembers blocks and indexes its map; the plain reading
    // must agree with it on every input, order included.
    require(rules == tarnvik::reference::parse(stripped));
    for (const tarnvik::CssRule& rule : rules) {
        require(!rule.selector.empty());
        require(!rule.selector.empty());
        require(rule.declarations.empty() || rule.declarations.back() == ';');
        // The gate must not accept anything that could break out of a quote.
        if (tarnvik::is_valid_css_name(rule.selector)) {
            require(rule.selector.find_first_of("'\"[]() \t\n") == std::string::npos);
        }
    }

    // Every selector that reads is matched on a small tree: no fault, matches
    // only of elements, and the steps within the bound of a fixed number per
    // element and part.
    const tarnvik::StyleSelectors styles(list);
    tarnvik::SelectorTree tree;
    const char* names[] = {"svg", "g", "rect", "rect", "g", "circle"};
    const std::size_t parents[] = {tarnvik::SelectorTree::kNone, 0, 1, 1, 0, 4};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        tarnvik::SelectorElement element;
        element.name = names[i];
        element.id = "e" + std::to_string(i);
        element.classes = {"a", i % 2 ? "b" : "c"};
        element.attributes = {{"class", i % 2 ? "a b" : "a c"}, {"id", element.id}};
        tree.elements.push_back(std::move(element));
        tree.parents.push_back(parents[i]);
    }
    tree.number_siblings();
    const tarnvik::SelectorMatches matches = tarnvik::match_selectors(tree, styles.selectors, 1u << 30);
    require(!matches.over_budget);
    std::size_t parts = 0;
    for (const tarnvik::Selector& selector : styles.selectors) {
        for (const auto& part : selector.parts) parts += 1 + part.tests.size();
    }
    require(matches.steps <= tree.elements.size() * (parts + 1) + stripped.size());
    for (const std::uint32_t s : matches.selectors) require(s < styles.selectors.size());

    const std::string cleaned = tarnvik::remove_important(input);
    require(cleaned.size() <= input.size());
    return 0;
}
