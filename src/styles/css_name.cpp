/*
 * Checks a name against the CSS name rule by decoding its UTF-8 one character at a time. ASCII is
 * tested by range, and characters above U+007F are classified through the Unicode property tables.
 */
#include "styles/css_name.h"

#include "common/text.h"
#include "common/unicode_tables.h"

namespace tarnvik {
namespace {

bool is_name_letter(char32_t c) noexcept {
    if (c < 0x80) return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
    return is_alphabetic(c);
}

bool is_name_digit(char32_t c) noexcept {
    if (c < 0x80) return c >= U'0' && c <= U'9';
    // Above ASCII, any numeric category counts, so a letter-number or other-number character also
    // passes as a digit.
    return is_decimal_number(c) || is_letter_number(c) || is_other_number(c);
}

}  // namespace

bool is_valid_css_name(std::string_view name) noexcept {
    if (name.empty()) return false;
    std::size_t pos = 0;
    const char32_t first = decode_utf8(name, pos);
    if (!is_name_letter(first) && first != U'_') return false;
    while (pos < name.size()) {
        // Ill-formed UTF-8 decodes to U+FFFD, which is neither letter nor digit.
        const char32_t c = decode_utf8(name, pos);
        if (!is_name_letter(c) && !is_name_digit(c) && c != U'_' && c != U'-') return false;
    }
    return true;
}

}  // namespace tarnvik
