/*
 * Reads the user's preferred UI language names from Windows as UTF-8 strings. A first call with no
 * buffer asks for the length in wide characters, and a second call fills the buffer. If either
 * call fails, the list is empty.
 */
#include "rewrites/structure/ui_languages.h"

#include <windows.h>

#include <algorithm>
#include <string_view>

#include "common/win_text.h"

namespace tarnvik {

std::vector<std::string> preferred_ui_languages() {
    ULONG count = 0;
    ULONG length = 0;
    if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &length) || length == 0) {
        return {};
    }
    // A list of NUL-terminated names that ends with an empty one.
    std::wstring buffer(length, L'\0');
    if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &length)) return {};
    buffer.resize(std::min<std::size_t>(length, buffer.size()));
    std::vector<std::string> languages;
    // Splits at each NUL and stops at the first empty name, so "en-US\0fr-FR\0\0" gives two names.
    for (std::wstring_view rest = buffer; !rest.empty();) {
        const std::wstring_view name = rest.substr(0, rest.find(L'\0'));
        if (name.empty()) break;
        languages.push_back(from_wide(name));
        rest.remove_prefix(std::min(rest.size(), name.size() + 1));
    }
    return languages;
}

}  // namespace tarnvik
