#include <gtest/gtest.h>

#include "common/unicode_tables.h"

namespace tarnvik {
namespace {

TEST(UnicodeTables, SamplesFromEachTable) {
    // White_Space
    EXPECT_TRUE(is_white_space(U' '));
    EXPECT_TRUE(is_white_space(U'\u3000'));
    EXPECT_TRUE(is_white_space(U'\u0085'));
    EXPECT_FALSE(is_white_space(U'\u200B'));
    EXPECT_FALSE(is_white_space(U'x'));
    // Alphabetic
    EXPECT_TRUE(is_alphabetic(U'\u00DF'));   // ß
    EXPECT_TRUE(is_alphabetic(U'\u00F6'));   // ö
    EXPECT_TRUE(is_alphabetic(U'\u4E2D'));   // CJK, inside a range
    EXPECT_FALSE(is_alphabetic(U'1'));
    EXPECT_FALSE(is_alphabetic(U'-'));
    // Nd, Nl, No
    EXPECT_TRUE(is_decimal_number(U'\u0663'));  // ARABIC-INDIC DIGIT THREE
    EXPECT_TRUE(is_decimal_number(U'7'));
    EXPECT_FALSE(is_decimal_number(U'\u2163'));
    EXPECT_TRUE(is_letter_number(U'\u2163'));   // ROMAN NUMERAL FOUR
    EXPECT_TRUE(is_other_number(U'\u00B2'));    // SUPERSCRIPT TWO
    EXPECT_FALSE(is_other_number(U'2'));
    EXPECT_FALSE(is_alphabetic(U'\U0010FFFF'));
}

}  // namespace
}  // namespace tarnvik
