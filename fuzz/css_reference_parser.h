// A plain, slow reading of the stylesheet rules, kept independent of the real
// parser so the fuzzer can compare the two: every slice is scanned afresh and
// the map is a list searched from the front.
#pragma once

#include <cctype>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text.h"
#include "styles/css_parser.h"

namespace tarnvik::reference {

// Starting at the brace at `open`, counts nested braces, ignores braces inside quotes and the
// character after a backslash, and returns the index of the brace that brings the depth back to
// zero, or npos if the slice ends first. For "a{b{c}d}" with open 1 the depth reaches 2 at 3, 1 at
// 5 and 0 at 7, so 7 is returned.
inline std::size_t matching_brace(std::string_view slice, std::size_t open) {
    int depth = 1;
    char quote = 0;
    for (std::size_t i = open + 1; i < slice.size(); ++i) {
        const char c = slice[i];
        if (c == '\\') {
            // The escaped character is passed over, so "\}" neither closes a block nor ends a
            // quote.
            ++i;
        } else if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            return i;
        }
    }
    return std::string_view::npos;
}

// Each separator makes a cut, so empty parts are kept: "a;;b;" gives "a", "", "b" and "", and
// empty text gives one empty part; callers trim and drop the empties.
inline std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Running to size inclusive pushes the piece after the last separator.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == separator) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

inline std::string lower(std::string_view text) {
    std::string out;
    for (const char c : text) out.push_back(ascii_lower(c));
    return out;
}

// A ";" outside quotes in an at-rule's prelude ends a statement without a block.
inline std::size_t statement_end(std::string_view prelude) {
    char quote = 0;
    for (std::size_t i = 0; i < prelude.size(); ++i) {
        const char c = prelude[i];
        if (c == '\\') {
            // As in matching_brace, an escaped ";" or quote does not count.
            ++i;
        } else if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            return i;
        }
    }
    return std::string_view::npos;
}

// The rules of an at-rule's block count: @media for a screen (or all),
// @supports, @layer, @document.
inline bool block_counts(std::string_view prelude) {
    // The name is read from just after the '@' at index 0, so the prelude must already be trimmed.
    std::size_t end = 1;
    while (end < prelude.size() && (std::isalnum(static_cast<unsigned char>(prelude[end])) || prelude[end] == '-')) ++end;
    const std::string name = lower(prelude.substr(1, end - 1));
    if (name == "supports" || name == "layer" || name == "document" || name == "-moz-document") return true;
    // Any other at-rule, such as @font-face, drops its whole block.
    if (name != "media") return false;
    const std::string_view queries = trim_white_space(prelude.substr(end));
    if (queries.empty()) return true;
    for (const std::string_view part : split(queries, ',')) {
        std::string query = lower(trim_white_space(part));
        bool negated = false;
        // A leading "not" or "only" is taken off only when white space or the end follows it; only
        // "not" flips the answer. For "not print" the type is print, screen is false, negated is
        // true, so the block counts.
        for (const std::string_view word : {"not", "only"}) {
            if (query.starts_with(word) && (query.size() == word.size() || std::string_view(" \t\n").find(query[word.size()]) != std::string_view::npos)) {
                negated = word == "not";
                query = std::string(trim_white_space(std::string_view(query).substr(word.size())));
                break;
            }
        }
        bool screen = true;
        // A query that opens with "(" names no media type and counts as screen.
        if (!query.empty() && query[0] != '(') {
            const std::string type = query.substr(0, query.find_first_of(" \t\n("));
            screen = type == "all" || type == "screen";
        }
        // One applying query in the list is enough.
        if (screen != negated) return true;
    }
    return false;
}

// Commas outside quotes, parentheses and brackets part a selector list.
inline std::vector<std::string_view> selectors_of(std::string_view prelude) {
    std::vector<std::string_view> out;
    const auto add = [&](std::string_view part) {
        const std::string_view selector = trim_white_space(part);
        if (!selector.empty()) out.push_back(selector);
    };
    // Depth keeps the commas of ":not(a,b)" or "[x='a,b']" inside one selector.
    int depth = 0;
    char quote = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < prelude.size(); ++i) {
        const char c = prelude[i];
        if (c == '\\') {
            ++i;
        } else if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(' || c == '[') {
            ++depth;
        } else if ((c == ')' || c == ']') && depth > 0) {
            --depth;
        } else if (c == ',' && depth == 0) {
            add(prelude.substr(start, i - start));
            start = i + 1;
        }
    }
    add(prelude.substr(start));
    return out;
}

// Slices wait on a stack; each is read as prelude and braced body in turn, and the rules are
// merged by exact selector text, the first appearance fixing the order and later bodies being
// appended.
inline std::vector<CssRule> parse(std::string_view text) {
    std::vector<CssRule> rules;
    std::vector<std::string_view> stack{text};
    while (!stack.empty()) {
        const std::string_view slice = stack.back();
        stack.pop_back();
        std::size_t pos = 0;
        while (true) {
            const std::size_t open = slice.find('{', pos);
            if (open == std::string_view::npos) break;
            const std::string_view prelude = slice.substr(pos, open - pos);
            const bool at_rule = trim_white_space(prelude).starts_with('@');
            // For "@import 'x'; a{...}" the prelude holds a statement, so reading resumes after
            // its ";" and "a" becomes the prelude.
            if (at_rule && statement_end(prelude) != std::string_view::npos) {
                pos += statement_end(prelude) + 1;
                continue;
            }
            const std::size_t close = matching_brace(slice, open);
            // An unclosed block ends the reading of this slice.
            if (close == std::string_view::npos) break;
            const std::string_view body = slice.substr(open + 1, close - open - 1);
            if (at_rule) {
                // The rest of the slice goes under the body, so the body is read first and
                // document order holds; past MAX_PENDING_BLOCKS the block is dropped and reading
                // goes on after it.
                if (block_counts(trim_white_space(prelude)) && stack.size() + 2 <= MAX_PENDING_BLOCKS) {
                    stack.push_back(slice.substr(close + 1));
                    stack.push_back(body);
                    // The rest of this slice is now on the stack.
                    break;
                }
            } else {
                std::string plain, important;
                for (const std::string_view part : split(body, ';')) {
                    std::string_view d = trim_white_space(part);
                    if (d.empty()) continue;
                    const std::string folded = lower(d);
                    // "important" has 9 letters; for "fill:red ! IMPORTANT" the rest is "fill:red
                    // !", so "fill:red;" joins the important list.
                    if (folded.ends_with("important")) {
                        const std::string_view rest = trim_white_space(d.substr(0, d.size() - 9));
                        if (rest.ends_with('!')) {
                            important += std::string(trim_white_space(rest.substr(0, rest.size() - 1))) + ";";
                            continue;
                        }
                    }
                    plain += std::string(d) + ";";
                }
                for (const std::string_view selector : selectors_of(prelude)) {
                    auto found = rules.begin();
                    while (found != rules.end() && found->selector != selector) ++found;
                    if (found == rules.end()) {
                        rules.push_back({std::string(selector), {}});
                        found = rules.end() - 1;
                    }
                    // Within each body the plain declarations come before the important ones, each
                    // ending in ";".
                    found->declarations += plain + important;
                }
            }
            pos = close + 1;
        }
    }
    return rules;
}

}  // namespace tarnvik::reference
