// Test-only views of the stylesheet reader's results that the style pass never
// needs: one text per rule, a lookup by selector, and how rules share their
// declaration texts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "styles/css_parser.h"

namespace tarnvik {

// Befriended by CssRuleList, to read its references.
struct CssRuleListInspection {
    // The number of references from all rules together.
    static std::size_t reference_count(const CssRuleList& list) { return list.references_.size(); }
};

namespace test {

inline std::vector<std::size_t> text_indices(const CssRuleList& list, const CssRuleList::Rule& rule) {
    return list.text_indices(rule);
}

inline std::size_t reference_count(const CssRuleList& list) {
    return CssRuleListInspection::reference_count(list);
}

// One text per rule: as large as selectors x body, for comparisons.
inline std::vector<CssRule> expanded(const CssRuleList& list) {
    std::vector<CssRule> out;
    for (const CssRuleList::Rule& rule : list.rules()) {
        out.push_back({rule.selector, list.declarations(rule)});
    }
    return out;
}

// Moves every entry out as in CssRuleMap::take_list, each selector with its
// own copy of its declaration text.
inline std::vector<CssRule> take_rules(CssRuleMap& map) { return expanded(map.take_list()); }

// The selector's declaration text; nothing for an unknown selector.
inline std::optional<std::string> find(const CssRuleMap& map, std::string_view selector) {
    CssRuleMap copy = map;
    for (const CssRule& rule : take_rules(copy)) {
        if (rule.selector == selector) return rule.declarations;
    }
    return std::nullopt;
}

}  // namespace test
}  // namespace tarnvik
