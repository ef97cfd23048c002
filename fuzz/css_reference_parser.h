// A plain, slow reading of the stylesheet rules, kept independent of the real
// parser so the fuzzer can compare the two: every slice is scanned afresh and
// the map is a list searched from the front.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text.h"
#include "styles/css_parser.h"

namespace tarnvik::reference {

inline std::size_t matching_brace(std::string_view slice, std::size_t open) {
    int depth = 1;
    char quote = 0;
    for (std::size_t i = open + 1; i < slice.size(); ++i) {
        const char c = slice[i];
        if (c == '\\') {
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

inline std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == separator) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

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
            const std::size_t close = matching_brace(slice, open);
            if (close == std::string_view::npos) break;
            const std::string_view prelude = slice.substr(pos, open - pos);
            const std::string_view body = slice.substr(open + 1, close - open - 1);
            if (trim_white_space(prelude).starts_with('@')) {
                if (stack.size() < MAX_PENDING_BLOCKS) stack.push_back(body);
            } else {
                std::string declarations;
                for (const std::string_view part : split(body, ';')) {
                    const std::string_view d = trim_white_space(part);
                    if (!d.empty()) declarations += std::string(d) + ";";
                }
                for (const std::string_view part : split(prelude, ',')) {
                    const std::string_view selector = trim_white_space(part);
                    if (selector.empty()) continue;
                    auto found = rules.begin();
                    while (found != rules.end() && found->selector != selector) ++found;
                    if (found == rules.end()) {
                        rules.push_back({std::string(selector), {}});
                        found = rules.end() - 1;
                    }
                    found->declarations += declarations;
                }
            }
            pos = close + 1;
        }
    }
    return rules;
}

}  // namespace tarnvik::reference
