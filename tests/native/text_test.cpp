/*
 * Checks the shared text helpers: conversion between UTF-8 and UTF-16 in both directions,
 * white-space trimming by the Unicode White_Space property, and the fixed text forms of error
 * codes, GUIDs and quoted debug strings. The lossy conversions put U+FFFD in place of each
 * ill-formed piece, while the strict UTF-16 one returns an empty optional for the whole input
 * instead.
 */
#include <gtest/gtest.h>

#include <array>

#include "common/text.h"

namespace tarnvik {
namespace {

TEST(Utf, RoundTripsAllPlanes) {
    // The characters take one, two, three and four UTF-8 bytes, so the last one needs a surrogate
    // pair in UTF-16.
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀
    const std::u16string utf16 = utf8_to_utf16(text);
    EXPECT_EQ(utf16, (std::u16string{u'a', 0x00E9, 0x20AC, 0xD83D, 0xDE00}));
    EXPECT_EQ(utf16_to_utf8(utf16), text);
    // On well-formed input the strict form gives the same text as the lossy one.
    EXPECT_EQ(utf16_to_utf8_strict(utf16), text);
}

TEST(Utf, UnpairedSurrogatesBecomeReplacementUnlessStrict) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::u16string input;
        std::string lossy;
    };
    const Case cases[] = {
        {{u'x', 0xD800}, "x" + fffd},           // high at the end
        {{0xDC00, u'y'}, fffd + "y"},           // lone low
        {{0xD800, 0xD800, 0xDC00}, fffd + "\xF0\x90\x80\x80"},  // high, then a pair
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16_to_utf8(c.input), c.lossy);
        // A single unpaired surrogate anywhere fails the strict form as a whole.
        EXPECT_FALSE(utf16_to_utf8_strict(c.input).has_value());
    }
}

TEST(Utf, IllFormedUtf8BecomesReplacement) {
    const std::u16string fffd(1, u'\uFFFD');
    EXPECT_EQ(utf8_to_utf16("\x80"), fffd);
    // Each byte of a rejected sequence gets its own replacement: two here, three for the encoded
    // surrogate, but two for the truncated three-byte sequence.
    EXPECT_EQ(utf8_to_utf16("\xC0\xAF"), fffd + fffd);          // overlong
    EXPECT_EQ(utf8_to_utf16("\xED\xA0\x80"), fffd + fffd + fffd);  // encoded surrogate
    EXPECT_EQ(utf8_to_utf16("\xE2\x82"), fffd + fffd);          // truncated
    EXPECT_EQ(utf8_to_utf16("\xF4\x90\x80\x80").front(), u'\uFFFD');  // above U+10FFFF
}

TEST(Trim, RemovesUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim_white_space(" \t\n a b \r\v\f"), "a b");
    EXPECT_EQ(trim_white_space("\xE3\x80\x80x\xC2\xA0"), "x");                // U+3000, U+00A0
    EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx\xE2\x80\x8B"), "\xE2\x80\x8Bx\xE2\x80\x8B");  // U+200B stays
    EXPECT_EQ(trim_white_space("   "), "");
    EXPECT_EQ(trim_white_space(""), "");
    // A byte that is not valid UTF-8 is not white space, so trimming stops at it.
    EXPECT_EQ(trim_white_space(" \xFF "), "\xFF");  // ill-formed byte is content
}

TEST(TextForms, CodesAndGuids) {
    EXPECT_EQ(hresult_text(static_cast<std::int32_t>(0x80004005)), "HRESULT(0x80004005)");
    EXPECT_EQ(hresult_text(0), "HRESULT(0x00000000)");
    // The value is negative, and its 32-bit pattern is 0x8899000C: the text shows that pattern as
    // eight uppercase hex digits.
    EXPECT_EQ(hresult_text(0x8899000C - 0x100000000LL), "HRESULT(0x8899000C)");
    // Win32 codes are written in decimal, unlike HRESULTs.
    EXPECT_EQ(win32_error_text(2), "WIN32_ERROR(2)");
    const std::array<std::uint8_t, 8> d4{0xBD, 0xA6, 0x4F, 0xAB, 0x4F, 0xAB, 0xDC, 0xD9};
    EXPECT_EQ(guid_text(0xA884A812, 0x58FD, 0x47D5, d4), "A884A812-58FD-47D5-BDA6-4FAB4FABDCD9");
    const std::array<std::uint8_t, 8> zeros{};
    // Each field is padded with zeros to its fixed width, 8-4-4-4-12.
    EXPECT_EQ(guid_text(0x1, 0x2, 0x3, zeros), "00000001-0002-0003-0000-000000000000");
}

TEST(TextForms, DebugQuotedEscapes) {
    EXPECT_EQ(debug_quoted("plain"), "\"plain\"");
    EXPECT_EQ(debug_quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(debug_quoted("l1\nl2\r\t"), "\"l1\\nl2\\r\\t\"");
    EXPECT_EQ(debug_quoted(std::string_view("\0x", 2)), "\"\\0x\"");
    EXPECT_EQ(debug_quoted("\x01\x1b\x7f"), "\"\\u{1}\\u{1b}\\u{7f}\"");
    EXPECT_EQ(debug_quoted("\xC3\xA9'"), "\"\xC3\xA9'\"");  // non-ASCII and ' kept
}

}  // namespace
}  // namespace tarnvik
