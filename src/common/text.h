// Text helpers that do not touch Windows: UTF conversions, trimming, and the
// fixed text forms that log lines use for codes, GUIDs and quoted messages.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnvik {

// UTF-8 to UTF-16; each ill-formed UTF-8 sequence becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// UTF-16 to UTF-8; each unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// UTF-16 to UTF-8; nothing when the text holds an unpaired surrogate.
std::optional<std::string> utf16_to_utf8_strict(std::u16string_view text);

// Decodes one code point at `pos` and advances it; ill-formed input yields
// U+FFFD and consumes one byte.
char32_t decode_utf8(std::string_view text, std::size_t& pos) noexcept;

void append_utf8(std::string& out, char32_t c);

// ASCII letters lowered, every other byte as it is; and two texts compared so.
// CSS keywords, units and font family names compare without regard to case.
[[nodiscard]] char ascii_lower(char c) noexcept;
[[nodiscard]] bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept;

// Removes leading and trailing characters with the Unicode White_Space property.
std::string_view trim_white_space(std::string_view text) noexcept;

// HRESULT(0x80004005)
std::string hresult_text(std::int32_t code);

// WIN32_ERROR(2)
std::string win32_error_text(std::uint32_t status);

// A884A812-58FD-47D5-BDA6-4FAB4FABDCD9: upper case, no braces.
std::string guid_text(std::uint32_t data1, std::uint16_t data2, std::uint16_t data3,
                      std::span<const std::uint8_t, 8> data4);

// The text in double quotes, with backslash, double quote and control
// characters escaped (\n, \r, \t, \0, \u{hex}).
std::string debug_quoted(std::string_view text);

}  // namespace tarnvik
