// The user's preferred user-interface languages, which decide a <switch>
// child's systemLanguage condition.
#pragma once

#include <string>
#include <vector>

namespace tarnvik {

// BCP 47 names ("en-US") in order of preference, from
// GetUserPreferredUILanguages; empty when Windows gives none.
[[nodiscard]] std::vector<std::string> preferred_ui_languages();

}  // namespace tarnvik
