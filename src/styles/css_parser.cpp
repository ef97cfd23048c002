#include "styles/css_parser.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "common/text.h"
#include "styles/css_selector.h"
#include "styles/important_removal.h"

namespace tarnvik {

CssRuleList::CssRuleList(std::span<const CssRule> rules) {
    texts_.reserve(rules.size());
    rules_.reserve(rules.size());
    references_.reserve(rules.size());
    for (const CssRule& rule : rules) {
        texts_.push_back(rule.declarations);
        important_.push_back(false);
        refer(rules_.emplace_back(Rule{rule.selector}), texts_.size() - 1);
    }
}

void CssRuleList::refer(Rule& rule, std::size_t text) {
    const std::size_t at = references_.size();
    references_.push_back({text, kNone});
    if (rule.last == kNone) {
        rule.first = at;
    } else {
        references_[rule.last].next = at;
    }
    rule.last = at;
}

std::vector<std::size_t> CssRuleList::text_indices(const Rule& rule) const {
    std::vector<std::size_t> indices;
    for (std::size_t at = rule.first; at != kNone; at = references_[at].next) {
        indices.push_back(references_[at].text);
    }
    return indices;
}

std::size_t CssRuleList::declarations_size(const Rule& rule) const noexcept {
    std::size_t size = 0;
    for_each_text(rule, [&](const std::string& text) { size += text.size(); });
    return size;
}

std::string CssRuleList::declarations(const Rule& rule) const {
    std::string out;
    out.reserve(declarations_size(rule));
    for_each_text(rule, [&](const std::string& text) { out += text; });
    return out;
}

std::size_t CssRuleMap::keep_declarations(std::string text, bool important) {
    list_.texts_.push_back(std::move(text));
    list_.important_.push_back(important);
    return list_.texts_.size() - 1;
}

void CssRuleMap::append(std::string_view selector, std::size_t text) {
    list_.refer(entry(selector), text);
}

CssRuleList::Rule& CssRuleMap::entry(std::string_view selector) {
    if (slots_.size() < 2 * (list_.rules_.size() + 1)) grow();
    std::vector<CssRuleList::Rule>& rules = list_.rules_;
    const std::size_t hash = std::hash<std::string_view>{}(selector);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (slot.entry == 0) {
            slot = {hash, rules.size() + 1};
            return rules.emplace_back(CssRuleList::Rule{std::string(selector)});
        }
        if (slot.hash == hash && rules[slot.entry - 1].selector == selector) {
            return rules[slot.entry - 1];
        }
    }
}

void CssRuleMap::grow() {
    const std::size_t size = std::max<std::size_t>(16, 2 * slots_.size());
    std::vector<Slot> slots(size, Slot{0, 0});
    const std::size_t mask = size - 1;
    for (const Slot& old : slots_) {
        if (old.entry == 0) continue;
        std::size_t i = old.hash & mask;
        while (slots[i].entry != 0) i = (i + 1) & mask;
        slots[i] = old;
    }
    slots_ = std::move(slots);
}

CssRuleList CssRuleMap::take_list() {
    slots_.clear();
    return std::exchange(list_, {});
}

std::string strip_css_comments(std::string_view text) {
    // Byte-wise is the same as character-wise: "/" and "*" never occur inside
    // a multi-byte UTF-8 sequence.
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t open = text.find("/*", pos);
        if (open == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, open - pos));
        // The opening asterisk cannot close the comment: "/*/" stays open.
        const std::size_t close = text.find("*/", open + 2);
        if (close == std::string_view::npos) break;
        pos = close + 2;
    }
    return out;
}

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Trimming as trim_white_space does, with the common case (no white space at
// either end, ASCII) answered without decoding.
std::string_view trim(std::string_view text) noexcept {
    const auto plain = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x80 && byte != ' ' && (byte < '\t' || byte > '\r');
    };
    if (!text.empty() && plain(text.front()) && plain(text.back())) return text;
    return trim_white_space(text);
}

// "{" position to the position of its "}" (npos: never closed): open
// addressing, linear probing, at most half full.
class PositionMap {
public:
    [[nodiscard]] const std::size_t* find(std::size_t key) const noexcept {
        if (slots_.empty()) return nullptr;
        for (std::size_t i = index(key);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i].key == kEmpty) return nullptr;
            if (slots_[i].key == key) return &slots_[i].value;
        }
    }
    void emplace(std::size_t key, std::size_t value) {
        if (2 * (size_ + 1) > slots_.size()) grow();
        for (std::size_t i = index(key);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i].key == key) return;
            if (slots_[i].key == kEmpty) {
                slots_[i] = {key, value};
                ++size_;
                return;
            }
        }
    }

private:
    static constexpr std::size_t kEmpty = npos;
    struct Slot {
        std::size_t key;
        std::size_t value;
    };
    [[nodiscard]] std::size_t index(std::size_t key) const noexcept {
        return (key * 0x9E3779B97F4A7C15ull >> 7) & (slots_.size() - 1);
    }
    void grow() {
        std::vector<Slot> old = std::exchange(
            slots_, std::vector<Slot>(std::max<std::size_t>(64, 2 * slots_.size()), Slot{kEmpty, 0}));
        size_ = 0;
        for (const Slot& slot : old) {
            if (slot.key != kEmpty) emplace(slot.key, slot.value);
        }
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

// Finds the "}" that closes a "{", honouring strings and backslash escapes.
//
// At-rule bodies are scanned again when they are parsed, so without memory
// nested at-rules would cost quadratic time. Every "{" met outside a string
// while walking an at-rule body gets its answer recorded, so the questions the
// body's own parse asks about it are answered at once.
class BraceMatcher {
public:
    explicit BraceMatcher(std::string_view text) : text_(text) {}

    // Position of the "}" closing the "{" at `open`, or npos if the text ends
    // first. With `remember`, the blocks met inside are recorded: the caller
    // will parse this body again (an at-rule body). Records exist only inside
    // at-rule bodies, so the top-level text is walked without `recall`.
    std::size_t match(std::size_t open, bool remember, bool recall) {
        if (!recall) return walk<false>(open, remember);
        if (const std::size_t* known = known_.find(open)) return *known;
        return walk<true>(open, remember);
    }

private:
    template <bool Recall>
    std::size_t walk(std::size_t open, bool remember) {
        open_braces_.assign(1, open);
        std::size_t pos = open + 1;
        while (pos < text_.size()) {
            const char c = text_[pos];
            if (c == '\\') {
                pos += 2;
            } else if (c == '"' || c == '\'') {
                pos = string_end(pos + 1, c);
                if (pos == npos) break;
                ++pos;
            } else if (c == '{') {
                if constexpr (Recall) {
                    if (const std::size_t* known = known_.find(pos)) {
                        if (*known == npos) break;
                        pos = *known + 1;
                        continue;
                    }
                }
                open_braces_.push_back(pos++);
            } else if (c == '}') {
                if (open_braces_.size() == 1) return pos;
                if (remember) known_.emplace(open_braces_.back(), pos);
                open_braces_.pop_back();
                ++pos;
            } else {
                ++pos;
            }
        }
        if (remember) {
            for (const std::size_t unclosed : open_braces_) known_.emplace(unclosed, npos);
        }
        return npos;
    }

    // Position of the quote closing a string whose text starts at `pos`.
    std::size_t string_end(std::size_t pos, char quote) const {
        while (pos < text_.size()) {
            const char c = text_[pos];
            if (c == quote) return pos;
            pos += c == '\\' ? 2 : 1;
        }
        return npos;
    }

    std::string_view text_;
    // "{" position to its "}" (npos: never closed), for "{"s inside at-rule
    // bodies.
    PositionMap known_;
    std::vector<std::size_t> open_braces_;
};

// Trimmed, non-empty declarations, each followed by ";": the plain ones, and
// those marked important without their mark.
struct DeclarationTexts {
    std::string normal;
    std::string important;
};

DeclarationTexts declaration_texts(std::string_view body) {
    DeclarationTexts out;
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find(';', start);
        if (end == npos) end = body.size();
        const std::string_view declaration = trim(body.substr(start, end - start));
        if (!declaration.empty()) {
            const auto important = without_important_mark(declaration);
            std::string& text = important ? out.important : out.normal;
            text.append(important ? *important : declaration);
            text.push_back(';');
        }
        start = end + 1;
    }
    return out;
}

// Every selector of the list refers to the one declaration text of the body
// (and to its important text, when it has one).
void add_rule(CssRuleMap& map, std::string_view prelude, std::string_view body) {
    std::optional<std::pair<std::size_t, std::optional<std::size_t>>> texts;  // kept once the first selector is met
    for (const std::string_view selector : split_selector_list(prelude)) {
        if (!texts) {
            DeclarationTexts declarations = declaration_texts(body);
            const std::size_t normal = map.keep_declarations(std::move(declarations.normal));
            std::optional<std::size_t> important;
            if (!declarations.important.empty()) {
                important = map.keep_declarations(std::move(declarations.important), true);
            }
            texts.emplace(normal, important);
        }
        map.append(selector, texts->first);
        if (texts->second) map.append(selector, *texts->second);
    }
}

// The at-rule's name, lower case, without its "@".
std::string at_rule_name(std::string_view prelude) {
    std::string name;
    for (std::size_t i = 1; i < prelude.size(); ++i) {
        const char c = prelude[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || (c >= '0' && c <= '9'))) break;
        name.push_back(ascii_lower(c));
    }
    return name;
}

// A media query list applies to a picture on a screen: one of its queries
// names no type, "all" or "screen" (a "not" turns it round). Media features
// are taken to hold, as on a usual screen.
bool media_applies(std::string_view prelude) {
    const std::string_view list = trim(prelude.substr(std::min(prelude.size(), std::string_view("@media").size())));
    if (list.empty()) return true;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == npos) end = list.size();
        std::string query;
        for (const char c : trim(list.substr(start, end - start))) query.push_back(ascii_lower(c));
        bool negated = false;
        std::string_view rest = query;
        const auto take_word = [&](std::string_view word) {
            if (!rest.starts_with(word) || (rest.size() > word.size() && rest[word.size()] != ' ' &&
                                            rest[word.size()] != '\t' && rest[word.size()] != '\n')) {
                return false;
            }
            rest = trim(rest.substr(word.size()));
            return true;
        };
        if (take_word("not")) {
            negated = true;
        } else {
            (void)take_word("only");
        }
        bool screen = true;  // a query of features alone
        if (!rest.empty() && rest[0] != '(') {
            const std::size_t word_end = std::min(rest.find_first_of(" \t\n("), rest.size());
            const std::string_view type = rest.substr(0, word_end);
            screen = type == "all" || type == "screen";
        }
        if (screen != negated) return true;
        start = end + 1;
    }
    return false;
}

// Whether the rules inside an at-rule's block count: those of @media for
// a screen, @supports (taken to hold), @layer and @document. Any other block
// (@font-face, @keyframes, @page, unknown ones) is skipped whole.
bool at_rule_body_applies(std::string_view prelude) {
    const std::string name = at_rule_name(prelude);
    if (name == "media") return media_applies(prelude);
    return name == "supports" || name == "layer" || name == "document" || name == "-moz-document";
}

// The end of an at-rule statement that has no block (@import, @charset,
// @namespace): its ";" outside strings, or npos.
std::size_t statement_end(std::string_view prelude) {
    char quote = 0;
    for (std::size_t pos = 0; pos < prelude.size(); ++pos) {
        const char c = prelude[pos];
        if (c == '\\') {
            ++pos;
        } else if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            return pos;
        }
    }
    return npos;
}

}  // namespace

CssRuleMap parse_css_rules(std::string_view text) {
    CssRuleMap map;
    BraceMatcher matcher(text);
    // Slices are [begin, end) ranges of `text`, so the matcher's memory of
    // absolute positions serves every slice.
    struct Slice {
        std::size_t begin;
        std::size_t end;
    };
    std::vector<Slice> pending{{0, text.size()}};
    while (!pending.empty()) {
        const Slice slice = pending.back();
        pending.pop_back();
        const std::string_view slice_text = text.substr(0, slice.end);
        std::size_t pos = slice.begin;
        while (pos < slice.end) {
            const std::size_t open = slice_text.find('{', pos);
            if (open == npos) break;
            const std::string_view prelude = text.substr(pos, open - pos);
            const std::string_view trimmed = trim(prelude);
            const bool at_rule = trimmed.starts_with('@');
            if (at_rule) {
                // A statement without a block ends at its ";"; what follows
                // it is read on its own.
                if (const std::size_t end = statement_end(prelude); end != npos) {
                    pos += end + 1;
                    continue;
                }
            }
            const std::size_t close = matcher.match(open, at_rule, slice.begin != 0);
            if (close == npos || close >= slice.end) break;

            const std::string_view body = text.substr(open + 1, close - open - 1);
            if (!at_rule) {
                add_rule(map, prelude, body);
            } else if (at_rule_body_applies(trimmed)) {
                // The body is read in place, before the rest of this slice, so
                // that its rules keep their place in the order of the stylesheet.
                if (pending.size() + 2 <= MAX_PENDING_BLOCKS) {
                    pending.push_back({close + 1, slice.end});
                    pending.push_back({open + 1, close});
                    break;
                }
            }
            pos = close + 1;
        }
    }
    return map;
}

}  // namespace tarnvik
