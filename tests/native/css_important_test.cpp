/*
 * Tests removal of the exact lowercase "!important" token in one left-to-right pass, and the
 * splitting of an inline style into its normal and important declarations.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "styles/important_removal.h"

namespace tarnvik {
namespace {

// Nothing is scanned a second time. Removing the inner token from "!imp!importantortant" leaves
// "!important", which stays.
TEST(CssImportant, RemovesExactOccurrencesInOnePass) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"fill:red !important", "fill:red "},
        {"a:1!important;b:2 !important ;", "a:1;b:2  ;"},
        {"! important", "! important"},
        {"!IMPORTANT", "!IMPORTANT"},
        {"!imp!importantortant", "!important"},  // one occurrence splits another
        {"!important!important", ""},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(remove_important(text), expected) << text;
        EXPECT_EQ(contains_important(text), text.find("!important") != std::string_view::npos);
    }
    EXPECT_TRUE(contains_important("x!importanty"));
    EXPECT_FALSE(contains_important("!Important"));
}

// Here the flag is matched regardless of case and of a space after '!'. Important declarations
// come out trimmed and ended by ';'. "!importantx" is no flag, so only the token is cut.
TEST(InlineStyle, SplitsImportantDeclarationsOff) {
    struct Case {
        std::string_view style, normal, important;
    };
    const Case cases[] = {
        {"fill:red", "fill:red", ""},
        {"fill:red !important;x:1", "x:1", "fill:red;"},
        {"a:1; b : 2 ! IMPORTANT ;c:3", "a:1;c:3", "b : 2;"},
        {"a:1!importantx;b:2", "a:1x;b:2", ""},
    };
    for (const Case& c : cases) {
        const InlineStyle split = split_inline_style(c.style);
        EXPECT_EQ(split.normal, c.normal) << c.style;
        EXPECT_EQ(split.important, c.important) << c.style;
    }
}

}  // namespace
}  // namespace tarnvik
