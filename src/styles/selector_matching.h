// Every selector of a stylesheet matched against a document's elements in
// one walk in document order, and the cascade's order of the declaration
// texts each element gets. Pure: the document comes in as plain elements.
//
// The walk keeps, for every part of every selector, whether an open ancestor,
// the parent or an earlier sibling matched the selector up to that part, so a
// complex selector costs a fixed number of steps per element and part: no
// search back up the tree, however the combinators are arranged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "styles/css_parser.h"
#include "styles/css_selector.h"

namespace tarnvik {

struct SelectorTree {
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // In document order.
    std::vector<SelectorElement> elements;
    // Each element's parent (kNone for the root); empty when no selector needs
    // the tree, and then every element stands alone.
    std::vector<std::size_t> parents;

    // Sets the sibling counts and the root mark from `parents` and the names.
    void number_siblings();
};

struct SelectorMatches {
    // Per element, the selectors it matches (indices, ascending):
    // selectors[first[e]] up to selectors[first[e + 1]].
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> selectors;
    // Compound tests run; past the budget the walk stops and nothing matches.
    std::uint64_t steps = 0;
    bool over_budget = false;

    [[nodiscard]] std::span<const std::uint32_t> of(std::size_t element) const {
        return std::span(selectors).subspan(first[element], first[element + 1] - first[element]);
    }
};

[[nodiscard]] SelectorMatches match_selectors(const SelectorTree& tree, std::span<const Selector> selectors,
                                              std::uint64_t step_budget);

// A stylesheet's selectors, read once.
struct StyleSelectors {
    explicit StyleSelectors(const CssRuleList& list);

    // The selectors that read, each with its rule in the list.
    std::vector<Selector> selectors;
    std::vector<std::size_t> rule_of;
    // Per text: whether it is applied. A rule whose list holds a selector that
    // does not read is dropped whole, as browsers drop it.
    std::vector<bool> usable_text;
    bool uses_names = false, uses_ids = false, uses_classes = false;
    // The attribute names the selectors ask for, sorted, each once.
    std::vector<std::string> attribute_names;
    bool uses_attributes = false, uses_structure = false;
};

// The texts (indices into the list's texts) an element gets before its own
// style and after it: the plain declarations in cascade order (specificity,
// then source order; the last prevails), then the element's own style, then
// the important ones in the same order.
//
// Where writing the rules as the style pass always has (each rule's texts,
// the rule met first in the stylesheet last) gives every property the same
// winner, that order is kept, so documents whose rules do not contend keep
// their bytes.
struct CascadeLayout {
    std::vector<std::size_t> before;
    std::vector<std::size_t> after;
};

[[nodiscard]] CascadeLayout cascade_layout(const CssRuleList& list, const StyleSelectors& styles,
                                           std::span<const std::uint32_t> matched);

}  // namespace tarnvik
