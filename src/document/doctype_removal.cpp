#include "document/doctype_removal.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tarnvik {
namespace {

using std::string_view;
constexpr std::size_t npos = string_view::npos;

// Entities nested deeper than this count as an endless expansion.
constexpr int kMaxEntityDepth = 64;

struct Entity {
    string_view text;  // the literal, without its quotes
    bool plain;        // no markup and no references: expanded where used
};

using Entities = std::unordered_map<string_view, Entity>;

bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A loose reading of XML names: anything up to a space or a delimiter.
bool is_name_char(char c) noexcept {
    return !is_space(c) && string_view(";&<>\"'%[]").find(c) == npos && c != '\0';
}

std::size_t skip_space(string_view s, std::size_t i) noexcept {
    while (i < s.size() && is_space(s[i])) ++i;
    return i;
}

// Just past `terminator`, searched from `from`.
std::optional<std::size_t> skip_past(string_view s, std::size_t from, string_view terminator) noexcept {
    const std::size_t at = s.find(terminator, from);
    if (at == npos) return std::nullopt;
    return at + terminator.size();
}

// Just past the quote that closes the literal opened at `i`.
std::optional<std::size_t> skip_quoted(string_view s, std::size_t i) noexcept {
    return skip_past(s, i + 1, s.substr(i, 1));
}

// Just past the '>' that closes a markup declaration, stepping over literals.
std::optional<std::size_t> skip_declaration(string_view s, std::size_t i) noexcept {
    while (i < s.size()) {
        const char c = s[i];
        if (c == '>') return i + 1;
        if (c == '"' || c == '\'') {
            const auto next = skip_quoted(s, i);
            if (!next) return std::nullopt;
            i = *next;
        } else {
            ++i;
        }
    }
    return std::nullopt;
}

// `i` is just after "<!ENTITY". Only a general entity with a literal is kept:
// parameter entities and external ones (SYSTEM, PUBLIC) are dropped unread.
std::optional<std::size_t> parse_entity(string_view s, std::size_t i, Entities& entities) {
    i = skip_space(s, i);
    bool parameter = false;
    if (i < s.size() && s[i] == '%') {
        parameter = true;
        i = skip_space(s, i + 1);
    }
    const std::size_t name_start = i;
    while (i < s.size() && is_name_char(s[i])) ++i;
    const string_view name = s.substr(name_start, i - name_start);
    i = skip_space(s, i);
    if (!parameter && !name.empty() && i < s.size() && (s[i] == '"' || s[i] == '\'')) {
        const auto close = skip_quoted(s, i);
        if (!close) return std::nullopt;
        const string_view text = s.substr(i + 1, *close - i - 2);
        // The first declaration of a name is the one that binds.
        entities.try_emplace(name, Entity{text, text.find_first_of("<&%") == npos});
        i = *close;
    }
    return skip_declaration(s, i);
}

// `i` is just after '['; returns the position just after the closing ']'.
std::optional<std::size_t> parse_internal_subset(string_view s, std::size_t i, Entities& entities) {
    while (i < s.size()) {
        const string_view rest = s.substr(i);
        std::optional<std::size_t> next;
        if (rest.front() == ']') return i + 1;
        if (rest.starts_with("<!--")) {
            next = skip_past(s, i + 4, "-->");
        } else if (rest.starts_with("<?")) {
            next = skip_past(s, i + 2, "?>");
        } else if (rest.starts_with("<!ENTITY")) {
            next = parse_entity(s, i + 8, entities);
        } else if (rest.starts_with("<!")) {
            next = skip_declaration(s, i + 2);
        } else {
            next = i + 1;  // space, parameter-entity references, stray characters
        }
        if (!next) return std::nullopt;
        i = *next;
    }
    return std::nullopt;
}

// `i` is at "<!DOCTYPE"; returns the position just after its closing '>'.
std::optional<std::size_t> parse_doctype(string_view s, std::size_t i, Entities& entities) {
    i += 9;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '>') return i + 1;
        std::optional<std::size_t> next = i + 1;
        if (c == '"' || c == '\'') next = skip_quoted(s, i);
        else if (c == '[') next = parse_internal_subset(s, i + 1, entities);
        if (!next) return std::nullopt;
        i = *next;
    }
    return std::nullopt;
}

// Where "<!DOCTYPE" stands in the prolog (after a byte-order mark, the XML
// declaration, space, comments and processing instructions), or npos.
std::size_t find_doctype(string_view s, std::size_t i) noexcept {
    if (i == 0 && s.starts_with("\xEF\xBB\xBF")) i = 3;
    for (;;) {
        i = skip_space(s, i);
        const string_view rest = s.substr(i);
        if (rest.starts_with("<!DOCTYPE")) return i;
        std::optional<std::size_t> next;
        if (rest.starts_with("<!--")) next = skip_past(s, i + 4, "-->");
        else if (rest.starts_with("<?")) next = skip_past(s, i + 2, "?>");
        if (!next) return npos;
        i = *next;
    }
}

// UTF-16 and UTF-32 show a byte-order mark or a NUL among the first bytes of
// the '<' that every document starts with.
bool is_ascii_compatible(string_view s) noexcept {
    if (s.starts_with("\xFE\xFF") || s.starts_with("\xFF\xFE")) return false;
    return s.substr(0, 4).find('\0') == npos;
}

// The name of a reference "&name;" at `i`, and the position after it; nothing
// when there is no complete reference there.
std::optional<std::pair<string_view, std::size_t>> reference_at(string_view s, std::size_t i) noexcept {
    std::size_t j = i + 1;
    while (j < s.size() && is_name_char(s[j])) ++j;
    if (j == i + 1 || j >= s.size() || s[j] != ';') return std::nullopt;
    return std::pair{s.substr(i + 1, j - i - 1), j + 1};
}

class Expansion {
public:
    Expansion(const Entities& entities, std::size_t budget) : entities_(entities), budget_(budget) {}

    // Counts `bytes` more; false once the budget is passed.
    bool spend(std::size_t bytes) noexcept {
        spent_ = std::min(spent_ + bytes, budget_ + 1);
        return spent_ <= budget_;
    }

    // Bytes a full expansion of the entity would give, or budget + 1 when that
    // is more, when the entity refers to itself or when it nests too deep.
    std::size_t full_size(string_view name, int depth = 0) {
        const std::size_t over = budget_ + 1;
        if (const auto known = sizes_.find(name); known != sizes_.end()) return known->second;
        const auto entity = entities_.find(name);
        if (entity == entities_.end()) return name.size() + 2;  // left as written
        if (depth > kMaxEntityDepth || !open_.insert(name).second) return over;
        const string_view text = entity->second.text;
        std::size_t size = 0;
        for (std::size_t i = 0; i < text.size() && size < over;) {
            const std::size_t at = text.find('&', i);
            if (at == npos) {
                size += text.size() - i;
                break;
            }
            size += at - i;
            const auto reference = reference_at(text, at);
            if (!reference) {
                size += 1;
                i = at + 1;
                continue;
            }
            size += full_size(reference->first, depth + 1);
            i = reference->second;
        }
        open_.erase(name);
        size = std::min(size, over);
        sizes_.emplace(name, size);
        return size;
    }

private:
    const Entities& entities_;
    std::size_t budget_;
    std::size_t spent_ = 0;
    std::unordered_map<string_view, std::size_t> sizes_;
    std::unordered_set<string_view> open_;
};

void append(std::vector<std::byte>& out, string_view text) {
    const auto* first = reinterpret_cast<const std::byte*>(text.data());
    out.insert(out.end(), first, first + text.size());
}

// The replacement text holds no '<' and no '&'; quotes and '>' are written as
// references so that the text cannot close an attribute value or form "]]>".
std::size_t append_escaped(std::vector<std::byte>& out, string_view text) {
    const std::size_t before = out.size();
    for (const char c : text) {
        switch (c) {
            case '"': append(out, "&quot;"); break;
            case '\'': append(out, "&apos;"); break;
            case '>': append(out, "&gt;"); break;
            default: out.push_back(static_cast<std::byte>(c));
        }
    }
    return out.size() - before;
}

}  // namespace

DoctypeRemoval remove_doctype(std::span<const std::byte> document) {
    const string_view s(reinterpret_cast<const char*>(document.data()), document.size());
    if (!is_ascii_compatible(s)) return {};
    Entities entities;
    std::vector<std::byte> out;
    // A second declaration is as unwelcome as the first: every one in the
    // prolog goes, and the first declaration of an entity binds.
    std::size_t body = 0;
    for (std::size_t start; (start = find_doctype(s, body)) != npos;) {
        const auto end = parse_doctype(s, start, entities);
        if (!end) return {DoctypeOutcome::unterminated, {}};
        if (body == 0) out.reserve(s.size());
        append(out, s.substr(body, start - body));
        body = *end;
    }
    if (body == 0) return {};

    Expansion expansion(entities, std::min(MAX_ENTITY_EXPANSION, s.size()));
    // References before the first element are not expanded: text there is not
    // XML, and an expansion must not move anything into the prolog.
    bool in_element = false;
    for (std::size_t i = body; i < s.size();) {
        const std::size_t special = s.find_first_of("&<", i);
        if (special == npos) {
            append(out, s.substr(i));
            break;
        }
        append(out, s.substr(i, special - i));
        i = special;
        const string_view rest = s.substr(i);
        if (rest.front() == '<') {
            // Comments, CDATA sections and processing instructions go through as they are.
            std::optional<std::size_t> next;
            if (rest.starts_with("<!--")) next = skip_past(s, i + 4, "-->");
            else if (rest.starts_with("<![CDATA[")) next = skip_past(s, i + 9, "]]>");
            else if (rest.starts_with("<?")) next = skip_past(s, i + 2, "?>");
            else {
                next = i + 1;
                in_element = true;
            }
            const std::size_t stop = next.value_or(s.size());
            append(out, s.substr(i, stop - i));
            i = stop;
            continue;
        }
        const auto reference = reference_at(s, i);
        const auto entity = reference && in_element ? entities.find(reference->first) : entities.end();
        if (entity == entities.end()) {
            out.push_back(std::byte{'&'});
            ++i;
            continue;
        }
        std::size_t cost = 0;
        if (entity->second.plain) {
            cost = append_escaped(out, entity->second.text);
        } else {
            // Not expanded, but what it would become is what bounds the work.
            cost = expansion.full_size(reference->first);
            append(out, s.substr(i, reference->second - i));
        }
        if (!expansion.spend(cost)) return {DoctypeOutcome::over_budget, {}};
        i = reference->second;
    }
    return {DoctypeOutcome::removed, std::move(out)};
}

}  // namespace tarnvik
