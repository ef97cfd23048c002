// The "!important" flag: read by the cascade, then dropped from stylesheets
// and style attributes, since inline declarations must not outrank each other.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnvik {

inline constexpr std::string_view IMPORTANT_TEXT = "!important";

// Exact and case-sensitive.
[[nodiscard]] bool contains_important(std::string_view text) noexcept;

// A trimmed declaration that ends in "!important" (blanks allowed around the
// "!", the keyword in any case): the declaration without it, trimmed.
[[nodiscard]] std::optional<std::string_view> without_important_mark(std::string_view declaration) noexcept;

// An element's own style split for the cascade: its plain declarations as
// written (any stray "!important" text removed) and its important ones without
// their marks, each followed by ";".
struct InlineStyle {
    std::string normal;
    std::string important;
};
[[nodiscard]] InlineStyle split_inline_style(std::string_view style);

// One left-to-right pass removing non-overlapping occurrences; whitespace
// around them stays.
[[nodiscard]] std::string remove_important(std::string_view text);

}  // namespace tarnvik
