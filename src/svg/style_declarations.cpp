/*
 * Splits a style attribute into declarations. declaration_end finds where each one stops, and
 * next_style_declaration trims it, splits it at its first colon and strips a trailing !important.
 * style_declaration walks them all and keeps the last match. Every view points into the caller's
 * text, so it lives only as long as that text.
 */
#include "svg/style_declarations.h"

#include <cstddef>

#include "common/text.h"

namespace tarnvik {
namespace {

bool is_css_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Where the declaration that starts `text` ends: its ';' or the end.
std::size_t declaration_end(std::string_view text) noexcept {
    char quote = 0;
    std::size_t depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Checked before the quote test, so an escaped quote neither opens nor closes a string; a
        // backslash as the last character only ends the loop.
        if (c == '\\') {
            ++i;  // the next character is taken as it is
        } else if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // An unmatched ')' is ignored rather than taking the depth below zero.
            if (depth > 0) --depth;
        } else if (c == ';' && depth == 0) {
            return i;
        }
    }
    return text.size();
}

// The value without a trailing "!important" (any case, blanks allowed).
std::string_view without_important(std::string_view value) noexcept {
    constexpr std::string_view kImportant = "important";
    std::string_view rest = trim_css_space(value);
    if (rest.size() < kImportant.size() ||
        !equals_ignoring_ascii_case(rest.substr(rest.size() - kImportant.size()), kImportant)) {
        return rest;
    }
    // Example: "red ! IMPORTANT" loses its suffix to leave "red !", which ends in '!' and gives
    // "red"; "redimportant" has no '!' and comes back whole.
    rest = trim_css_space(rest.substr(0, rest.size() - kImportant.size()));
    if (rest.empty() || rest.back() != '!') return trim_css_space(value);
    return trim_css_space(rest.substr(0, rest.size() - 1));
}

}  // namespace

std::string_view trim_css_space(std::string_view text) noexcept {
    while (!text.empty() && is_css_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_css_space(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<StyleDeclaration> next_style_declaration(std::string_view& rest) noexcept {
    while (!rest.empty()) {
        const std::size_t end = declaration_end(rest);
        const std::string_view text = trim_css_space(rest.substr(0, end));
        rest = end < rest.size() ? rest.substr(end + 1) : std::string_view();
        // The first colon splits the name from the value, so a value may itself hold colons, as a
        // data: URL does.
        const std::size_t colon = text.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = trim_css_space(text.substr(0, colon));
        if (name.empty()) continue;
        return StyleDeclaration{name, without_important(text.substr(colon + 1)), text};
    }
    return std::nullopt;
}

std::optional<std::string_view> style_declaration(std::string_view style, std::string_view property) noexcept {
    std::optional<std::string_view> value;
    while (const auto declaration = next_style_declaration(style)) {
        // The loop does not stop at a match: a later declaration of the property replaces the
        // earlier value.
        if (equals_ignoring_ascii_case(declaration->name, property)) value = declaration->value;
    }
    return value;
}

}  // namespace tarnvik
