// Bridges between the library's UTF-8 strings and the UTF-16 of Windows calls.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "common/text.h"

namespace tarnvik {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

// NUL-terminated UTF-16 for one Windows call.
inline std::wstring to_wide(std::string_view text) {
    const std::u16string utf16 = utf8_to_utf16(text);
    return {reinterpret_cast<const wchar_t*>(utf16.data()), utf16.size()};
}

// UTF-16 from Windows; unpaired surrogates become U+FFFD.
inline std::string from_wide(std::wstring_view text) {
    return utf16_to_utf8({reinterpret_cast<const char16_t*>(text.data()), text.size()});
}

inline std::optional<std::string> from_wide_strict(std::wstring_view text) {
    return utf16_to_utf8_strict({reinterpret_cast<const char16_t*>(text.data()), text.size()});
}

inline std::string guid_text(const GUID& g) {
    return guid_text(g.Data1, g.Data2, g.Data3,
                     std::span<const std::uint8_t, 8>(g.Data4, 8));
}

}  // namespace tarnvik
