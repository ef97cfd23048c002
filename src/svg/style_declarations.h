// The declarations of a style attribute, read one way for every rewrite: a
// ';' inside quotes, inside parentheses (a data: URL) or after a backslash
// does not end a declaration, so "font-family:'a;fill:url(#p)'" declares a
// family and no fill. No Windows in it: built and tested natively.
#pragma once

#include <optional>
#include <string_view>

namespace tarnvik {

struct StyleDeclaration {
    std::string_view name;   // trimmed, as written
    std::string_view value;  // trimmed, without a trailing "!important"
    std::string_view text;   // the whole declaration, trimmed
};

// The next declaration of `rest`, which moves past it; nothing when none is
// left. Declarations without a colon or without a name are passed over.
[[nodiscard]] std::optional<StyleDeclaration> next_style_declaration(std::string_view& rest) noexcept;

// The value of the last declaration of `property` (matched ignoring ASCII
// case); nothing when the style does not declare it.
[[nodiscard]] std::optional<std::string_view> style_declaration(std::string_view style,
                                                                std::string_view property) noexcept;

// CSS white space (space, tab, line feed, carriage return, form feed) off
// both ends.
[[nodiscard]] std::string_view trim_css_space(std::string_view text) noexcept;

}  // namespace tarnvik
