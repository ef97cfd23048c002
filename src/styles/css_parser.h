// The stylesheet reader of the style pre-pass: removes CSS comments and turns
// the remaining text into selector -> declaration text entries.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnvik {

// The most at-rule bodies that may wait on the parser's work stack at once.
inline constexpr std::size_t MAX_PENDING_BLOCKS = 256;

// One selector and the declarations the stylesheet gives it ("a:1;b:2;").
struct CssRule {
    std::string selector;
    std::string declarations;

    friend bool operator==(const CssRule&, const CssRule&) = default;
};

// Selector text (trimmed, compared byte for byte) to the concatenated
// declaration texts of every rule naming it.
//
// Entries are handed on in the order in which the parser first met their
// selectors. That order matters: the style pass prepends each rule's
// declarations to an element's style attribute, so of two selectors matching
// one element, the one met first ends up later in the attribute and prevails.
class CssRuleMap {
public:
    // The value for `selector`, created empty if the selector is new.
    std::string& operator[](std::string_view selector);
    [[nodiscard]] const std::string* find(std::string_view selector) const;

    [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
    [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }

    // Moves every entry out, in first-met order; the map is left empty.
    [[nodiscard]] std::vector<CssRule> take_rules();

private:
    struct Slot {
        std::size_t hash;
        std::size_t entry;  // index into entries_ + 1; 0 for an empty slot
    };
    void grow();

    std::vector<CssRule> entries_;
    // The index: open addressing with linear probing, a power-of-two size, at
    // most half full. Flat, because a parse of a large stylesheet is bound by
    // the memory traffic of its lookups.
    std::vector<Slot> slots_;
};

// Drops every /* ... */ comment (an unclosed one runs to the end). Quotes have
// no meaning here.
[[nodiscard]] std::string strip_css_comments(std::string_view text);

// Reads comment-free CSS. Rules inside at-rule blocks count as top-level ones,
// parsed after the text that holds them; nothing here ever fails.
[[nodiscard]] CssRuleMap parse_css_rules(std::string_view text);

}  // namespace tarnvik
