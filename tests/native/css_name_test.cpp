#include <gtest/gtest.h>

#include <string_view>

#include "styles/css_name.h"

namespace tarnvik {
namespace {

TEST(CssName, AcceptsLettersDigitsUnderscoreHyphen) {
    const std::string_view valid[] = {
        "a", "rect", "RECT", "_", "_x", "a-b", "a_b", "a1", "a-", "gr\u00f6\u00dfe",  // größe
        "\u00df", "\u00f6",                     // ß, ö as first character
        "x\u0663",                              // ARABIC-INDIC DIGIT THREE (Nd) after the first
        "x\u2163", "\u2163",                    // ROMAN NUMERAL FOUR: Nl, and Alphabetic too
        "x\u00b2",                              // SUPERSCRIPT TWO (No)
        "\u4e2d\u6587",                         // CJK letters
        "\U0001D400",                           // MATHEMATICAL BOLD CAPITAL A (4-byte UTF-8)
    };
    for (const auto name : valid) EXPECT_TRUE(is_valid_css_name(name)) << name;
}

TEST(CssName, RejectsEverythingElse) {
    const std::string_view invalid[] = {
        "", "1a", "-a", "-", "\u0663x",          // digits and hyphen cannot start
        "\u00b2",                               // nor can No
        "a b", "a\u3000b", "a.b", "a#b", "a>b", "a[x]", "a:hover", "a'b", "a\"b", "*", "svg|rect",
        "a\u200bb",                              // ZERO WIDTH SPACE: not a letter
        "a\xff", "\xc3",                         // ill-formed UTF-8
        "a\u00a0",                               // NO-BREAK SPACE
        "\u00d7",                                // MULTIPLICATION SIGN: not Alphabetic
    };
    for (const auto name : invalid) EXPECT_FALSE(is_valid_css_name(name)) << name;
}

}  // namespace
}  // namespace tarnvik
