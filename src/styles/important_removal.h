// The "!important" flag is dropped from stylesheets and style attributes
// before they are inlined: inline declarations must not outrank each other.
#pragma once

#include <string>
#include <string_view>

namespace tarnvik {

inline constexpr std::string_view IMPORTANT_TEXT = "!important";

// Exact and case-sensitive.
[[nodiscard]] bool contains_important(std::string_view text) noexcept;

// One left-to-right pass removing non-overlapping occurrences; whitespace
// around them stays.
[[nodiscard]] std::string remove_important(std::string_view text);

}  // namespace tarnvik
