/*
 * Checks parse_length, parse_length_list, user_units_per and number_length. Absolute units fold
 * into user units, while em, ex and percent keep their unit for later resolving.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "svg/svg_values.h"

namespace tarnvik {
namespace {

// Units are matched without case ("3PT" is 4). Exponents need digits, and both a number that
// overflows and one that overflows only after unit scaling (1e308in) are rejected.
TEST(SvgLength, ReadsNumbersWithTheirUnits) {
    const struct {
        std::string_view text;
        std::optional<Length> length;
    } cases[] = {
        {"12", Length{12, LengthUnit::user}},
        {" +1.5e1px\n", Length{15, LengthUnit::user}},
        {"-.5", Length{-0.5, LengthUnit::user}},
        {"3PT", Length{4, LengthUnit::user}},
        {"1in", Length{96, LengthUnit::user}},
        {"2pc", Length{32, LengthUnit::user}},
        {"25.4mm", Length{96, LengthUnit::user}},
        {"2.54cm", Length{96, LengthUnit::user}},
        {"1.2em", Length{1.2, LengthUnit::em}},
        {"2ex", Length{2, LengthUnit::ex}},
        {"50%", Length{50, LengthUnit::percent}},
        // "1e" is one and an unknown unit "e", not an exponent without digits.
        {"1e", std::nullopt},
        {"1em2", std::nullopt},
        {"", std::nullopt},
        {"px", std::nullopt},
        {".", std::nullopt},
        {"1 px", std::nullopt},
        {"1e999", std::nullopt},
        {"1e308in", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_length(c.text), c.length) << "'" << c.text << "'";
    }
}

TEST(SvgLength, ReadsListsSeparatedByWhiteSpaceOrOneComma) {
    const auto values = [](std::string_view text) -> std::optional<std::vector<double>> {
        // The list is capped at 100 kept items; separators are white space or a single comma
        // between items.
        const auto list = parse_length_list(text, 100);
        if (!list) return std::nullopt;
        std::vector<double> numbers;
        for (const Length& l : *list) numbers.push_back(l.value);
        return numbers;
    };
    EXPECT_EQ(values("1 2,3 , 4\t5"), (std::vector<double>{1, 2, 3, 4, 5}));
    EXPECT_EQ(values("  "), std::vector<double>{});
    EXPECT_EQ(values("1,,2"), std::nullopt);
    EXPECT_EQ(values("1,"), std::nullopt);
    EXPECT_EQ(values("1 x 2"), std::nullopt);
    // Items past the cap are read (an invalid one still spoils the list) but not kept.
    EXPECT_EQ(parse_length_list("1 2 3 4", 2)->size(), 2u);
    EXPECT_EQ(parse_length_list("1 2 3 x", 2), std::nullopt);
}

TEST(SvgLength, KnowsOnlyTheAbsoluteUnitsAsUserUnits) {
    // "Mm" gives 96 / 25.4, so unit names ignore case; relative units have no fixed factor and
    // give nullopt.
    EXPECT_EQ(user_units_per(""), 1.0);
    EXPECT_EQ(user_units_per("Mm"), 96.0 / 25.4);
    EXPECT_EQ(user_units_per("em"), std::nullopt);
    EXPECT_EQ(user_units_per("%"), std::nullopt);
    // The numeric prefix "12.5e-3" is 7 characters long; a lone sign is no number and has length
    // 0.
    EXPECT_EQ(number_length("12.5e-3em"), 7u);
    EXPECT_EQ(number_length("-"), 0u);
}

}  // namespace
}  // namespace tarnvik
