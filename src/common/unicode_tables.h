// Unicode character properties needed for trimming, CSS identifiers and text.
// The tables behind these are generated (scripts/gen_unicode_tables.py).
#pragma once

namespace tarnvik {

bool is_white_space(char32_t c) noexcept;     // White_Space property
bool is_alphabetic(char32_t c) noexcept;      // Alphabetic property
bool is_decimal_number(char32_t c) noexcept;  // general category Nd
bool is_letter_number(char32_t c) noexcept;   // general category Nl
bool is_other_number(char32_t c) noexcept;    // general category No
bool is_mark(char32_t c) noexcept;            // general categories Mn, Mc and Me
bool is_default_ignorable(char32_t c) noexcept;  // Default_Ignorable_Code_Point
// Whether a character needs a shaper to be drawn right: right-to-left letters
// and Arabic numbers, explicit bidi controls, marks, and the letters of the
// scripts that reorder or form conjuncts (Indic and South-East Asian).
bool needs_shaping(char32_t c) noexcept;

}  // namespace tarnvik
