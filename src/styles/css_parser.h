// The stylesheet reader of the style pre-pass: removes CSS comments and turns
// the remaining text into selector -> declaration text entries.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnvik {

// The most slices (at-rule bodies and the text after them) that may wait on
// the parser's work stack at once: at-rules nest about half as deep.
inline constexpr std::size_t MAX_PENDING_BLOCKS = 256;

// One selector and the declarations the stylesheet gives it ("a:1;b:2;"), as
// one text of its own.
struct CssRule {
    std::string selector;
    std::string declarations;

    friend bool operator==(const CssRule&, const CssRule&) = default;
};

// Rules as the style pass applies them. Each rule body's declaration text is
// kept once and every selector of its list refers to it, so a list of k
// selectors costs k references, not k copies of the body: memory grows with
// the stylesheet, not with selectors x body.
class CssRuleList {
public:
    struct Rule {
        std::string selector;
        // The selector's references to texts, a chain through references_ in
        // stylesheet order (kNone: none); its declaration text is the
        // concatenation of the texts referred to.
        std::size_t first = kNone;
        std::size_t last = kNone;
    };

    CssRuleList() = default;
    // Each rule's declarations become a text of their own; a selector may
    // occur more than once.
    explicit CssRuleList(std::span<const CssRule> rules);

    [[nodiscard]] std::span<const Rule> rules() const noexcept { return rules_; }
    [[nodiscard]] std::span<const std::string> texts() const noexcept { return texts_; }
    // The text's declarations were marked "!important" (the mark is not in the text).
    [[nodiscard]] bool is_important(std::size_t text) const noexcept { return important_[text]; }
    [[nodiscard]] std::size_t size() const noexcept { return rules_.size(); }
    [[nodiscard]] bool empty() const noexcept { return rules_.empty(); }

    // The indices of the texts the rule refers to, in stylesheet order: the
    // style pass sizes each shared text once, not once per selector.
    [[nodiscard]] std::vector<std::size_t> text_indices(const Rule& rule) const;
    // The length in bytes of the rule's declaration text, without building it.
    [[nodiscard]] std::size_t declarations_size(const Rule& rule) const noexcept;
    [[nodiscard]] std::string declarations(const Rule& rule) const;

private:
    friend class CssRuleMap;
    friend struct CssRuleListInspection;  // the tests' view of how texts are shared

    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    struct Reference {
        std::size_t text;
        std::size_t next;  // kNone: the rule's last
    };
    void refer(Rule& rule, std::size_t text);
    template <typename Fn>
    void for_each_text(const Rule& rule, Fn&& fn) const {
        for (std::size_t at = rule.first; at != kNone; at = references_[at].next) {
            fn(texts_[references_[at].text]);
        }
    }

    // In stylesheet order: a text's index is its place in the cascade's source order.
    std::vector<std::string> texts_;
    std::vector<bool> important_;
    std::vector<Rule> rules_;
    // All references in one array: a selector list costs no allocation per
    // selector beyond its entry.
    std::vector<Reference> references_;
};

// Selector text (trimmed, compared byte for byte) to the concatenated
// declaration texts of every rule naming it.
//
// Entries are handed on in the order in which the parser first met their
// selectors; the cascade's source order is that of the texts.
class CssRuleMap {
public:
    // Keeps one rule body's declaration text; the index is for append().
    [[nodiscard]] std::size_t keep_declarations(std::string text, bool important = false);
    // Gives `selector` the kept text `text` after those it already has,
    // creating the entry if the selector is new.
    void append(std::string_view selector, std::size_t text);

    [[nodiscard]] std::size_t size() const noexcept { return list_.size(); }
    [[nodiscard]] bool empty() const noexcept { return list_.empty(); }

    // Moves every entry out, in first-met order; the map is left empty.
    [[nodiscard]] CssRuleList take_list();

private:
    struct Slot {
        std::size_t hash;
        std::size_t entry;  // index into the list's rules + 1; 0 for an empty slot
    };
    CssRuleList::Rule& entry(std::string_view selector);
    void grow();

    CssRuleList list_;
    // The index: open addressing with linear probing, a power-of-two size, at
    // most half full. Flat, because a parse of a large stylesheet is bound by
    // the memory traffic of its lookups.
    std::vector<Slot> slots_;
};

// Drops every /* ... */ comment (an unclosed one runs to the end). Quotes have
// no meaning here.
[[nodiscard]] std::string strip_css_comments(std::string_view text);

// Reads comment-free CSS; nothing here ever fails. Rules inside @media blocks
// for a screen, @supports, @layer and @document count as top-level ones, in
// their place; other at-rule blocks (@font-face, @keyframes, @media print,
// unknown ones) and statements (@import, @charset) are skipped. Declarations
// marked "!important" go to a text of their own, without the mark.
[[nodiscard]] CssRuleMap parse_css_rules(std::string_view text);

}  // namespace tarnvik
