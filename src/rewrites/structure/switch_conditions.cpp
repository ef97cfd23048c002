/*
 * Judges an element's conditional attributes for the conditions rewrite. systemLanguage is a
 * comma-separated list of tags, and it passes when any tag matches any user language, comparing
 * ASCII without regard to case and allowing a match on the primary subtag either way. Any
 * non-blank requiredExtensions fails. Attributes that are absent pass.
 */
#include "rewrites/structure/switch_conditions.h"

#include <algorithm>

namespace tarnvik {
namespace {

bool is_xml_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim_xml_space(std::string_view s) noexcept {
    while (!s.empty() && is_xml_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_xml_space(s.back())) s.remove_suffix(1);
    return s;
}

char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Language tags are ASCII and compared without regard to case.
bool same_tag(std::string_view a, std::string_view b) noexcept {
    // The two tags must have equal length and equal characters once lowered.
    return std::ranges::equal(a, b, {}, ascii_lower, ascii_lower);
}

// The tag names the language, its primary subtag ("en" for en-US), or a
// variant of it ("en-US" for a user who names only "en").
bool tag_matches(std::string_view tag, std::string_view language) noexcept {
    // An empty tag, as in "" or after a trailing comma, matches no language.
    if (tag.empty()) return false;
    const std::string_view primary = language.substr(0, language.find('-'));
    const std::string_view tag_primary = tag.substr(0, tag.find('-'));
    // "en" matches a user's "en-US" through the user's primary subtag. "en-US" matches a user's
    // "en" through the tag's own primary subtag, which the size test allows only when the tag
    // holds a hyphen.
    return same_tag(tag, language) || same_tag(tag, primary) ||
           (tag_primary.size() < tag.size() && same_tag(tag_primary, language));
}

}  // namespace

bool system_language_passes(std::string_view value,
                            std::span<const std::string> user_languages) noexcept {
    // Each pass takes the tag before the next comma; the last tag has no comma after it.
    for (;;) {
        const std::size_t comma = value.find(',');
        const std::string_view tag = trim_xml_space(value.substr(0, comma));
        for (const std::string& language : user_languages) {
            if (tag_matches(tag, language)) return true;
        }
        // An empty or blank value yields one empty tag, which matches nothing, so it fails.
        if (comma == std::string_view::npos) return false;
        value.remove_prefix(comma + 1);
    }
}

bool conditions_pass(const ElementConditions& conditions,
                     std::span<const std::string> user_languages) noexcept {
    // Any extension named at all makes the element fail; blank text counts as none.
    if (conditions.required_extensions && !trim_xml_space(*conditions.required_extensions).empty()) {
        return false;
    }
    if (conditions.system_language &&
        !system_language_passes(*conditions.system_language, user_languages)) {
        return false;
    }
    return true;
}

}  // namespace tarnvik
