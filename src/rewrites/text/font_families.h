// Which font families to look for, in order: a font-family list with its
// generic keywords and common aliases spelled out, the default after it, and
// the fixed chain for characters the chosen font lacks. Windows families come
// first and the common free ones after them, so the same document finds the
// Windows font on Windows and its free counterpart elsewhere. Pure.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "svg/computed_style.h"

namespace tarnvik {

// Family names to try, in order, without repeats (compared ignoring ASCII
// case): each listed name as written and each generic keyword replaced by its
// families; then the substitutes of the listed names that have some
// (Helvetica, Times, Arial, ...); then the families of sans-serif, which is
// what an unknown name gets. An empty list is the initial value, Times New
// Roman.
[[nodiscard]] std::vector<std::string> family_candidates(std::span<const FontFamily> families);

// The families asked, in order, for a character that the matched font does
// not have.
[[nodiscard]] std::span<const std::string_view> fallback_families() noexcept;

}  // namespace tarnvik
