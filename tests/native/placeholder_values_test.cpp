#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dom/placeholder_values.h"

namespace tarnvik {
namespace {

TEST(PlaceholderValues, FillsEachPlaceholderWithItsValueEscaped) {
    PlaceholderValues values;
    const std::string first = values.add("m0 0h1");
    const std::string second = values.add("a&b<\"'>\n");
    EXPECT_NE(first, second);
    const std::string serialised = "<svg><path d=\"" + second + "\"/><path d=\"" + first + "\"/></svg>";
    EXPECT_EQ(values.fill(serialised),
              "<svg><path d=\"a&amp;b&lt;&quot;&apos;&gt;&#10;\"/><path d=\"m0 0h1\"/></svg>");
    EXPECT_EQ(PlaceholderValues().fill("<svg/>"), "<svg/>");
}

TEST(PlaceholderValues, RefusesTextThatCouldBeTheDocumentsOwn) {
    PlaceholderValues values;
    const std::string first = values.add("x");
    const std::string second = values.add("y");
    const auto fill = [&](const std::string& text) { return values.fill(text); };
    EXPECT_EQ(fill(first + second), "xy");
    EXPECT_EQ(fill(first), std::nullopt);                  // one is missing
    EXPECT_EQ(fill(first + second + first), std::nullopt);  // one twice: a copy in the document
    EXPECT_EQ(fill(first + second + "#tarnvik-value-2#"), std::nullopt);  // not one of ours
    EXPECT_EQ(fill(first + second + "#tarnvik-value-"), std::nullopt);    // cut short
    EXPECT_EQ(fill(first + second + "#tarnvik-value-1x"), std::nullopt);
}

// A copied subtree holds some of the placeholders, each at most once.
TEST(PlaceholderValues, APartIsFilledWithTheValuesItHolds) {
    PlaceholderValues values;
    const std::string first = values.add("x");
    const std::string second = values.add("y");
    EXPECT_EQ(values.fill_part("<path d=\"" + second + "\"/>"), "<path d=\"y\"/>");
    EXPECT_EQ(values.fill_part("<g/>"), "<g/>");
    EXPECT_EQ(values.fill_part(first + first), std::nullopt);
    EXPECT_EQ(values.fill_part(first + "#tarnvik-value-9#"), std::nullopt);
}

// What a copy of a subtree will weigh once serialised: each placeholder in it
// counts as its value, copies of one placeholder each time.
TEST(PlaceholderValues, FilledSizeCountsEachPlaceholderAsItsValue) {
    PlaceholderValues values;
    const std::string first = values.add(std::string(1000, 'm'));
    const std::string second = values.add("xy");
    EXPECT_EQ(values.filled_size("<a/>"), 4u);
    EXPECT_EQ(values.filled_size("<a d=\"" + first + "\"/>"), 1009u);
    EXPECT_EQ(values.filled_size(first + first + second), 2002u);
    EXPECT_EQ(values.filled_size("#tarnvik-value-7#" + second), 19u);  // not one of ours: as written
}

// A copy of an attribute that holds a placeholder gets a placeholder of its
// own for the same value, so that each still occurs once in the text.
TEST(PlaceholderValues, APlaceholderAddedAgainSharesTheValueAndFillsBothPlaces) {
    PlaceholderValues values;
    const std::string first = values.add(std::string(1000, 'm'));
    ASSERT_EQ(values.find(first), 0u);
    const std::string again = values.add_again(*values.find(first));
    EXPECT_NE(again, first);
    EXPECT_EQ(values.find(again), 1u);
    EXPECT_EQ(&values.value(1), &values.value(0));  // shared, not copied
    EXPECT_EQ(values.fill(first + "|" + again), std::string(1000, 'm') + "|" + std::string(1000, 'm'));
    EXPECT_EQ(values.find("#tarnvik-value-2#"), std::nullopt);  // not one of ours
    EXPECT_EQ(values.find(first + " "), std::nullopt);           // not the whole text
    EXPECT_EQ(values.find("m0 0h1"), std::nullopt);
}

}  // namespace
}  // namespace tarnvik
