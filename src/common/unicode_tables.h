// Unicode character properties needed for trimming and CSS identifiers.
// The tables behind these are generated (scripts/gen_unicode_tables.py).
#pragma once

namespace tarnvik {

bool is_white_space(char32_t c) noexcept;     // White_Space property
bool is_alphabetic(char32_t c) noexcept;      // Alphabetic property
bool is_decimal_number(char32_t c) noexcept;  // general category Nd
bool is_letter_number(char32_t c) noexcept;   // general category Nl
bool is_other_number(char32_t c) noexcept;    // general category No

}  // namespace tarnvik
