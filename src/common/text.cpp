/*
 * Converts between UTF-8 and UTF-16 and formats text for diagnostics. decode_utf8 reads one code
 * point and always advances, replacing malformed input with U+FFFD; utf8_to_utf16,
 * trim_white_space and debug_quoted are built on it. for_each_utf16 walks UTF-16 surrogate pairs
 * and feeds both utf16_to_utf8, which replaces lone surrogates, and utf16_to_utf8_strict, which
 * rejects them. The remaining functions format HRESULTs, Win32 codes and GUIDs as fixed text and
 * compare ASCII case-insensitively.
 */
#include "common/text.h"

#include <array>
#include <cstdio>

#include "common/unicode_tables.h"

namespace tarnvik {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Walks UTF-16 code points; an unpaired surrogate is reported as such.
template <typename OnCodePoint>
bool for_each_utf16(std::u16string_view text, OnCodePoint&& on_code_point) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = text[i];
        // A high surrogate followed by a low one joins into one code point: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            on_code_point(0x10000 + ((unit - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
            ++i;
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            // The callback's answer is heeded only here: false stops the walk and makes it return
            // false, while answers for other code points are ignored.
            if (!on_code_point(std::nullopt)) return false;
        } else {
            on_code_point(unit);
        }
    }
    return true;
}

// The UTF-8 form of `c` into `out`, at most 4 bytes; their number.
std::size_t encode_utf8(char32_t c, char* out) noexcept {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    // Three bytes cover values up to U+FFFF, so U+20AC gives E2 82 AC.
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

}  // namespace

// Requires pos < text.size(). Every failure advances pos by one byte only, so the next call
// resynchronises at the following byte.
char32_t decode_utf8(std::string_view text, std::size_t& pos) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t length = 0;
    char32_t c = 0;
    char32_t min = 0;
    // Leads 0xC0 and 0xC1 could only start overlong two-byte forms, so they fall to the else
    // branch, along with stray continuation bytes and leads above 0xF4.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, c = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, c = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, c = lead & 0x07, min = 0x10000;
    } else {
        ++pos;
        return kReplacement;
    }
    // For a sequence cut off by the end of the text, the lead and each trailing continuation byte
    // each yield their own replacement as the caller steps through.
    if (pos + length > text.size()) {
        ++pos;
        return kReplacement;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80) {
            ++pos;
            return kReplacement;
        }
        c = (c << 6) | (next & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), values past U+10FFFF (F4 90 80
    // 80 gives 0x110000) and encoded surrogates.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++pos;
        return kReplacement;
    }
    pos += length;
    return c;
}

void append_utf8(std::string& out, char32_t c) {
    std::array<char, 4> bytes{};
    out.append(bytes.data(), encode_utf8(c, bytes.data()));
}

// Both conversions write into storage sized up front, with a plain loop for
// ASCII: documents of megabytes pass through them, and appending a unit at a
// time costs several times more.
std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out(text.size(), u'\0');  // never more units than bytes
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            out[n++] = byte;
            ++pos;
            continue;
        }
        const char32_t c = decode_utf8(text, pos);
        if (c < 0x10000) {
            out[n++] = static_cast<char16_t>(c);
        } else {
            out[n++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out[n++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    // A four-byte sequence yields two units and each rejected byte yields one replacement unit, so
    // n never passes text.size(); the resize drops the unused tail.
    out.resize(n);
    return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::size_t length = 0;
    // The first pass only sizes the output, counting a lone surrogate as the three bytes of
    // U+FFFD, so the second pass fills exactly length bytes.
    for_each_utf16(text, [&](std::optional<char32_t> c) {
        const char32_t code = c.value_or(kReplacement);
        length += code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        return true;
    });
    std::string out(length, '\0');
    std::size_t n = 0;
    for_each_utf16(text, [&](std::optional<char32_t> c) {
        const char32_t code = c.value_or(kReplacement);
        if (code < 0x80) {
            out[n++] = static_cast<char>(code);
        } else {
            // Writes straight into the sized string; the first pass guarantees room for every
            // encoded byte.
            n += encode_utf8(code, &out[n]);
        }
        return true;
    });
    return out;
}

std::optional<std::string> utf16_to_utf8_strict(std::u16string_view text) {
    std::string out;
    // One byte per unit is only a starting size; append_utf8 grows the string when wider
    // characters need more.
    out.reserve(text.size());
    const bool whole = for_each_utf16(text, [&](std::optional<char32_t> c) {
        // Any unpaired surrogate stops the walk, and the whole result is discarded.
        if (!c) return false;
        append_utf8(out, *c);
        return true;
    });
    if (!whole) return std::nullopt;
    return out;
}

char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Only A to Z are folded, and bytes of multi-byte UTF-8 are left alone, so non-ASCII letters must
// match exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

std::string_view trim_white_space(std::string_view text) noexcept {
    std::optional<std::size_t> begin;
    std::size_t end = 0;
    // Decodes whole code points so multi-byte white space is recognised; end moves past each code
    // point that is not white space, so the span runs from the first such code point through the
    // last.
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        if (!is_white_space(decode_utf8(text, pos))) {
            if (!begin) begin = start;
            end = pos;
        }
    }
    // Empty or all-white-space input gives an empty view.
    if (!begin) return {};
    return text.substr(*begin, end - *begin);
}

std::string hresult_text(std::int32_t code) {
    std::array<char, 32> buffer{};
    // The code is printed as unsigned hex, so E_INVALIDARG reads HRESULT(0x80070057).
    std::snprintf(buffer.data(), buffer.size(), "HRESULT(0x%08X)", static_cast<std::uint32_t>(code));
    return buffer.data();
}

std::string win32_error_text(std::uint32_t status) {
    return "WIN32_ERROR(" + std::to_string(status) + ")";
}

std::string guid_text(std::uint32_t data1, std::uint16_t data2, std::uint16_t data3,
                      std::span<const std::uint8_t, 8> d) {
    std::array<char, 40> buffer{};
    // Upper-case hex in 8-4-4-4-12 groups without braces; the 36 characters and NUL fit the
    // 40-byte buffer.
    std::snprintf(buffer.data(), buffer.size(),
                  "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned>(data1), static_cast<unsigned>(data2),
                  static_cast<unsigned>(data3), d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
    return buffer.data();
}

std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (std::size_t pos = 0; pos < text.size();) {
        // Malformed UTF-8 shows as U+FFFD, not as its bytes.
        const char32_t c = decode_utf8(text, pos);
        switch (c) {
            case U'\\': out += "\\\\"; break;
            case U'"': out += "\\\""; break;
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            case U'\t': out += "\\t"; break;
            case U'\0': out += "\\0"; break;
            default:
                if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
                    std::array<char, 16> buffer{};
                    std::snprintf(buffer.data(), buffer.size(), "\\u{%x}", static_cast<unsigned>(c));
                    out += buffer.data();
                } else {
                    append_utf8(out, c);
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace tarnvik
