#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rewrites/structure/switch_conditions.h"

namespace tarnvik {
namespace {

TEST(SwitchConditions, SystemLanguageMatchesALanguageOrItsPrimarySubtag) {
    const std::vector<std::string> user = {"de-CH", "en-US"};
    const struct {
        std::string_view value;
        bool passes;
    } cases[] = {
        {"en-US", true},
        {"en", true},           // the primary subtag of en-US
        {"de", true},
        {"fr, en", true},       // any tag of the list
        {"fr,\t\nde-CH ", true},  // white space around tags
        {"EN-us", true},        // tags ignore case
        {"en-GB", false},       // another region is another language
        {"fr", false},
        {"e", false},
        {"en-", false},
        {"", false},
        {" , ,", false},
        {"en-US-x-private", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(system_language_passes(c.value, user), c.passes) << '"' << c.value << '"';
    }
    EXPECT_FALSE(system_language_passes("en", {}));
    // A language without a region is its own primary subtag, and any tag of
    // that language names it.
    EXPECT_TRUE(system_language_passes("fi", std::vector<std::string>{"fi"}));
    EXPECT_TRUE(system_language_passes("fi-FI", std::vector<std::string>{"fi"}));
    EXPECT_TRUE(system_language_passes("sv, FI-fi", std::vector<std::string>{"fi"}));
    EXPECT_FALSE(system_language_passes("fil", std::vector<std::string>{"fi"}));
    EXPECT_FALSE(system_language_passes("fi-FI", std::vector<std::string>{"fi-SE"}));
}

TEST(SwitchConditions, AllConditionsMustPass) {
    const std::vector<std::string> user = {"en-US"};
    using Opt = std::optional<std::string_view>;
    const struct {
        Opt required_extensions;
        Opt system_language;
        bool passes;
    } cases[] = {
        {std::nullopt, std::nullopt, true},  // no condition
        {"http://ns.adobe.com/AdobeIllustrator/10.0/", std::nullopt, false},
        {"", std::nullopt, true},  // present but naming no extension
        {" \t", std::nullopt, true},
        {std::nullopt, "en", true},
        {std::nullopt, "fr", false},
        {"x", "en", false},
        {"", "fr", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(conditions_pass({c.required_extensions, c.system_language}, user), c.passes)
            << "requiredExtensions " << c.required_extensions.value_or("(absent)") << ", systemLanguage "
            << c.system_language.value_or("(absent)");
    }
}

}  // namespace
}  // namespace tarnvik
