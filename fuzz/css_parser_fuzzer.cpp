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
#include "styles/important_removal.h"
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
        require(rule.selector.find(',') == std::string::npos);
        require(rule.declarations.empty() || rule.declarations.back() == ';');
        // The gate must not accept anything that could break out of a quote.
        if (tarnvik::is_valid_css_name(rule.selector)) {
            require(rule.selector.find_first_of("'\"[]() \t\n") == std::string::npos);
        }
    }

    const std::string cleaned = tarnvik::remove_important(input);
    require(cleaned.size() <= input.size());
    return 0;
}
