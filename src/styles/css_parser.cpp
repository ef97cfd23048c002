#include "styles/css_parser.h"

#include <utility>

#include "common/text.h"

namespace tarnvik {

std::string& CssRuleMap::operator[](std::string_view selector) {
    if (const auto found = index_.find(selector); found != index_.end()) {
        return entries_[found->second].declarations;
    }
    index_.emplace(std::string(selector), entries_.size());
    return entries_.emplace_back(CssRule{std::string(selector), {}}).declarations;
}

const std::string* CssRuleMap::find(std::string_view selector) const {
    const auto found = index_.find(selector);
    return found == index_.end() ? nullptr : &entries_[found->second].declarations;
}

std::vector<CssRule> CssRuleMap::take_rules() noexcept {
    index_.clear();
    return std::exchange(entries_, {});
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

// Finds the "}" that closes a "{", honouring strings and backslash escapes.
//
// At-rule bodies are scanned again when they are parsed, so without memory
// nested at-rules would cost quadratic time. Every "{" met outside a string
// while walking gets its answer recorded, so later questions about it (from
// the body's own parse) are answered at once.
class BraceMatcher {
public:
    explicit BraceMatcher(std::string_view text) : text_(text) {}

    // Position of the "}" closing the "{" at `open`, or npos if the text ends
    // first.
    std::size_t match(std::size_t open) {
        if (const auto known = known_.find(open); known != known_.end()) return known->second;

        std::vector<std::size_t> open_braces{open};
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
                if (const auto known = known_.find(pos); known != known_.end()) {
                    if (known->second == npos) break;
                    pos = known->second + 1;
                } else {
                    open_braces.push_back(pos++);
                }
            } else if (c == '}') {
                known_.emplace(open_braces.back(), pos);
                open_braces.pop_back();
                if (open_braces.empty()) return pos;
                ++pos;
            } else {
                ++pos;
            }
        }
        for (const std::size_t unclosed : open_braces) known_.emplace(unclosed, npos);
        return npos;
    }

private:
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
    std::unordered_map<std::size_t, std::size_t> known_;
};

// Trimmed, non-empty declarations, each followed by ";".
std::string declaration_text(std::string_view body) {
    std::string out;
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find(';', start);
        if (end == npos) end = body.size();
        const std::string_view declaration = trim_white_space(body.substr(start, end - start));
        if (!declaration.empty()) {
            out.append(declaration);
            out.push_back(';');
        }
        start = end + 1;
    }
    return out;
}

void add_rule(CssRuleMap& map, std::string_view prelude, std::string_view body) {
    const std::string declarations = declaration_text(body);
    std::size_t start = 0;
    while (start <= prelude.size()) {
        std::size_t end = prelude.find(',', start);
        if (end == npos) end = prelude.size();
        const std::string_view selector = trim_white_space(prelude.substr(start, end - start));
        if (!selector.empty()) map[selector].append(declarations);
        start = end + 1;
    }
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
            const std::size_t close = matcher.match(open);
            if (close == npos || close >= slice.end) break;

            const std::string_view prelude = text.substr(pos, open - pos);
            const std::string_view body = text.substr(open + 1, close - open - 1);
            if (trim_white_space(prelude).starts_with('@')) {
                if (pending.size() < MAX_PENDING_BLOCKS) pending.push_back({open + 1, close});
            } else {
                add_rule(map, prelude, body);
            }
            pos = close + 1;
        }
    }
    return map;
}

}  // namespace tarnvik
