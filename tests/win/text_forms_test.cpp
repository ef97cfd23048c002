// The Windows side of the text forms: wide-string bridges and GUIDs.
#include <gtest/gtest.h>

#include <unknwn.h>

#include "com/module.h"
#include "common/win_text.h"

namespace tarnvik {
namespace {

// guid_text gives the GUID in uppercase hex, grouped 8-4-4-4-12, without braces.
TEST(WinText, GuidForm) {
    EXPECT_EQ(guid_text(PROVIDER_CLSID), "A884A812-58FD-47D5-BDA6-4FAB4FABDCD9");
    EXPECT_EQ(guid_text(__uuidof(IUnknown)), "00000000-0000-0000-C000-000000000046");
}

TEST(WinText, WideBridges) {
    // A four-byte UTF-8 character becomes one surrogate pair in the 16-bit wide string.
    EXPECT_EQ(to_wide("Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80"), L"Gr\u00FC\u00DFe \U0001F600");
    // 0xD800 is a high surrogate with no low one after it.
    const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
    // from_wide puts U+FFFD in its place, while from_wide_strict gives no value.
    EXPECT_EQ(from_wide(lone), "a\xEF\xBF\xBD" "b");
    EXPECT_FALSE(from_wide_strict(lone).has_value());
    EXPECT_EQ(from_wide_strict(L"C:\\Users"), "C:\\Users");
}

}  // namespace
}  // namespace tarnvik
