#include "document/doctype_removal.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <string>

namespace tarnvik {
namespace {

using std::string_view;
constexpr std::size_t npos = string_view::npos;

// Entities nested deeper than this are refused: it bounds the recursion of
// the expansion, and so the stack, whatever the document.
constexpr int kMaxEntityDepth = MAX_ENTITY_DEPTH;

// A general entity of the internal subset: its literal, without the quotes.
struct Entity {
    string_view literal;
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
        entities.try_emplace(name, Entity{text});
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

void append(std::vector<std::byte>& out, string_view text) {
    const auto* first = reinterpret_cast<const std::byte*>(text.data());
    out.insert(out.end(), first, first + text.size());
}

bool is_predefined(string_view name) noexcept {
    return name == "lt" || name == "gt" || name == "amp" || name == "apos" || name == "quot";
}

// The character of a character reference ("#38", "#x26"), if it is one that XML allows.
std::optional<char32_t> character_of(string_view name) noexcept {
    if (name.size() < 2 || name[0] != '#') return std::nullopt;
    const bool hex = name[1] == 'x';
    const string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return std::nullopt;
    char32_t value = 0;
    for (const char c : digits) {
        unsigned digit = 16;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        if (digit >= (hex ? 16u : 10u)) return std::nullopt;
        value = value * (hex ? 16 : 10) + digit;
        if (value > 0x10FFFF) return std::nullopt;
    }
    const bool allowed = value == 0x9 || value == 0xA || value == 0xD || (value >= 0x20 && value <= 0xD7FF) ||
                         (value >= 0xE000 && value <= 0xFFFD) || value >= 0x10000;
    if (!allowed) return std::nullopt;
    return value;
}

// An entity as it is written out where it is used: pieces of text, already
// escaped for any attribute value or content, and the entities it refers to.
// Nothing in it expands to nothing, so writing it out is bounded by what it
// writes, however wide the fan-out of empty entities below it.
struct Compiled {
    struct Part {
        string_view text;
        const Compiled* entity = nullptr;
    };
    bool done = false;        // false while its own expansion is being worked out
    bool expandable = true;   // no markup, and every reference resolved
    std::size_t size = 0;     // bytes a full expansion writes
    int height = 1;           // levels of entities, itself included
    std::string replacement;  // the literal with its character references resolved
    std::vector<Part> parts;
};

enum class Failure { none, over_budget, too_deep };

// Expands entities where they are used. Each entity is worked out once (the
// memo below), so the work is linear in the internal subset however often the
// entities refer to each other, and then written out as often as it is used.
class Expansion {
public:
    // Reading each declaration once costs at most twice the input, and writing
    // out at most MAX_ENTITY_DEPTH steps per byte written: more work than that
    // is a fault of this code, and is refused rather than done.
    Expansion(const Entities& entities, std::size_t budget, std::size_t input)
        : entities_(entities), budget_(budget), max_steps_(2 * input + MAX_ENTITY_DEPTH * budget) {}

    [[nodiscard]] Failure failure() const noexcept { return failure_; }
    [[nodiscard]] std::size_t steps() const noexcept { return steps_; }

    // Counts `bytes` more; false once the budget is passed.
    bool spend(std::size_t bytes) noexcept {
        spent_ = std::min(spent_ + bytes, budget_ + 1);
        if (spent_ <= budget_) return true;
        failure_ = Failure::over_budget;
        return false;
    }

    // The entity as used at nesting `level` (1 in the document); null after a
    // failure. An entity that is not declared here (or is external) is absent.
    const Compiled* compile(string_view name, int level = 1) {
        const auto entity = entities_.find(name);
        if (entity == entities_.end()) return nullptr;
        const auto [memo, added] = memo_.try_emplace(name);
        Compiled& compiled = memo->second;
        if (!added) {
            // Still being worked out: it refers to itself, an endless expansion.
            if (!compiled.done) return fail(Failure::over_budget);
            if (level + compiled.height - 1 > kMaxEntityDepth) return fail(Failure::too_deep);
            return &compiled;
        }
        if (level > kMaxEntityDepth) return fail(Failure::too_deep);
        if (steps_ > max_steps_) return fail(Failure::over_budget);
        if (!resolve_characters(entity->second.literal, compiled)) return nullptr;
        if (!split(compiled, level)) return nullptr;
        compiled.done = true;
        return &compiled;
    }

    void write(const Compiled& compiled, std::vector<std::byte>& out) {
        for (const Compiled::Part& part : compiled.parts) {
            ++steps_;
            if (part.entity) write(*part.entity, out);
            else append(out, part.text);
        }
    }

private:
    std::nullptr_t fail(Failure failure) noexcept {
        failure_ = failure;
        return nullptr;
    }

    // First step, as at the declaration: character references are replaced by
    // their characters where that matters for what follows ('&', '<' and white
    // space, which an attribute value turns into a blank); the others are kept
    // as written, which reads the same and stays in any encoding. Entity
    // references are kept for the second step.
    bool resolve_characters(string_view literal, Compiled& compiled) {
        steps_ += literal.size();
        std::string& out = compiled.replacement;
        out.reserve(literal.size());
        for (std::size_t i = 0; i < literal.size();) {
            const char c = literal[i];
            // A parameter entity in an entity's value: not allowed in the internal subset.
            if (c == '%') compiled.expandable = false;
            const auto reference = c == '&' ? reference_at(literal, i) : std::nullopt;
            const auto character = reference ? character_of(reference->first) : std::nullopt;
            if (!character || (*character != '&' && *character != '<' && *character != 0x9 &&
                               *character != 0xA && *character != 0xD)) {
                if (reference && reference->first.starts_with('#') && !character) compiled.expandable = false;
                const std::size_t end = reference ? reference->second : i + 1;
                out.append(literal.substr(i, end - i));
                i = end;
                continue;
            }
            out.push_back(static_cast<char>(*character));
            i = reference->second;
        }
        return true;
    }

    // Second step, as where the entity is used: the replacement text is read
    // as content. Markup keeps the entity from being expanded; so does a
    // reference that cannot be resolved here.
    bool split(Compiled& compiled, int level) {
        const string_view text = compiled.replacement;
        steps_ += text.size();
        const std::size_t over = budget_ + 1;
        auto& parts = compiled.parts;
        const auto add_text = [&](string_view piece) {
            compiled.size = std::min(compiled.size + piece.size(), over);
            // Neighbouring pieces of the replacement text become one.
            if (!parts.empty() && !parts.back().entity && parts.back().text.data() + parts.back().text.size() == piece.data()) {
                parts.back().text = string_view(parts.back().text.data(), parts.back().text.size() + piece.size());
            } else {
                parts.push_back({piece, nullptr});
            }
        };
        for (std::size_t i = 0; i < text.size();) {
            const char c = text[i];
            if (c == '"' || c == '\'' || c == '>') {
                add_text(c == '"' ? string_view("&quot;") : c == '\'' ? string_view("&apos;") : string_view("&gt;"));
                ++i;
                continue;
            }
            if (c == '<') compiled.expandable = false;
            const auto reference = c == '&' ? reference_at(text, i) : std::nullopt;
            if (c == '&' && !reference) compiled.expandable = false;
            if (!reference) {
                add_text(text.substr(i, 1));
                ++i;
                continue;
            }
            const string_view name = reference->first;
            const string_view written = text.substr(i, reference->second - i);
            i = reference->second;
            if (name.starts_with('#') || is_predefined(name)) {
                if (name.starts_with('#') && !character_of(name)) compiled.expandable = false;
                add_text(written);
                continue;
            }
            const Compiled* child = compile(name, level + 1);
            if (failure_ != Failure::none) return false;
            if (!child) {
                compiled.expandable = false;
                add_text(written);
                continue;
            }
            compiled.expandable = compiled.expandable && child->expandable;
            compiled.height = std::max(compiled.height, child->height + 1);
            compiled.size = std::min(compiled.size + child->size, over);
            if (child->size > 0) parts.push_back({{}, child});
        }
        if (compiled.size > budget_) {
            fail(Failure::over_budget);
            return false;
        }
        return true;
    }

    const Entities& entities_;
    std::size_t budget_;
    std::size_t max_steps_;
    std::size_t spent_ = 0;
    std::size_t steps_ = 0;
    Failure failure_ = Failure::none;
    std::unordered_map<string_view, Compiled> memo_;
};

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
        if (!end) return {DoctypeOutcome::unterminated, {}, 0};
        if (body == 0) out.reserve(s.size());
        append(out, s.substr(body, start - body));
        body = *end;
    }
    if (body == 0) return {};

    Expansion expansion(entities, std::min(MAX_ENTITY_EXPANSION, s.size()), s.size());
    const auto failed = [&] {
        const DoctypeOutcome outcome = expansion.failure() == Failure::too_deep ? DoctypeOutcome::too_deep
                                                                                 : DoctypeOutcome::over_budget;
        return DoctypeRemoval{outcome, {}, expansion.steps()};
    };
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
        // Character references and the predefined entities need no declaration.
        const bool declared = reference && in_element && !is_predefined(reference->first);
        const Compiled* entity = declared ? expansion.compile(reference->first) : nullptr;
        if (expansion.failure() != Failure::none) return failed();
        if (!entity) {
            out.push_back(std::byte{'&'});
            ++i;
            continue;
        }
        // One that cannot be expanded is left for the XML reader to refuse, but
        // what it would become is what bounds the work.
        if (!expansion.spend(entity->size)) return failed();
        if (entity->expandable) expansion.write(*entity, out);
        else append(out, s.substr(i, reference->second - i));
        i = reference->second;
    }
    return {DoctypeOutcome::removed, std::move(out), expansion.steps()};
}

}  // namespace tarnvik
