// Which child of a <switch> is drawn: the conditional processing attributes
// read against what this renderer supports and the user's languages. Pure, so
// it is tested natively.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnvik {

// The conditions an element carries; an absent attribute is no condition.
// requiredFeatures is not here: every feature string passes.
struct ElementConditions {
    std::optional<std::string_view> required_extensions;
    std::optional<std::string_view> system_language;
};

// systemLanguage: a comma-separated list of language tags. It passes when one
// tag equals one of the user's languages (BCP 47 names such as "en-US", in
// order of preference), or that language's primary subtag ("en"), or when a
// language is its primary subtag alone, the tag's prefix before '-'
// ("en-GB" for "en"), ignoring case.
[[nodiscard]] bool system_language_passes(std::string_view value,
                                          std::span<const std::string> user_languages) noexcept;

// All conditions pass: no extension is supported, so requiredExtensions that
// names any fails.
[[nodiscard]] bool conditions_pass(const ElementConditions& conditions,
                                   std::span<const std::string> user_languages) noexcept;

}  // namespace tarnvik
