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

}  // namespace
}  // namespace tarnvik
