// The gate a selector name must pass before it is spliced into an XPath
// expression: letters, digits, "_" and "-" only, so it can hold no quote,
// bracket or blank and never needs escaping.
#pragma once

#include <string_view>

namespace tarnvik {

// First character: a letter (ASCII, or Alphabetic above U+007F) or "_".
// Further characters: also digits (ASCII, or Nd/Nl/No above U+007F) and "-".
[[nodiscard]] bool is_valid_css_name(std::string_view name) noexcept;

}  // namespace tarnvik
