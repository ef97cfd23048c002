// Self-registration: the registry entries that make the Shell use the provider
// as the thumbnail handler of .svg and .svgz, and their removal.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/com_error.h"
#include "common/unique_resource.h"

namespace tarnvik {

// Where the layout goes. The machine's classes (HKEY_CLASSES_ROOT, as
// DllRegisterServer writes them) serve every user and need administrator
// rights; the user's own classes (HKEY_CURRENT_USER\Software\Classes, which the
// Shell reads before the machine's) need none and serve only that user.
enum class RegistrationScope { machine, user };

// One row of the registry layout: a key under the classes root and, unless
// `data` is none, one REG_SZ value in it (an empty name is the default value).
struct RegistrationRow {
    enum class Data {
        none,
        description,
        module_path,
        apartment,
        clsid_text,
        preview_description,  // the preview handler's name, as the default value and DisplayName
        preview_host_appid,   // the 64-bit preview host that runs the preview handler
        preview_clsid_text,
    };

    std::string announcement;  // logged before the row creates its first key
    std::string key;
    std::string value_name;
    Data data;
    bool owned;  // ours to delete when unregistering
};

// The whole layout under HKEY_CLASSES_ROOT, in the order it is written.
std::vector<RegistrationRow> registration_rows();

// A key that unregistering deletes.
struct OwnedKey {
    std::string path;
    // A key whose default value names our class (a handler key) is a pointer to
    // us that another product may since have taken over: it is ours only while
    // it still names our class.
    bool only_while_naming_our_class;

    friend bool operator==(const OwnedKey&, const OwnedKey&) = default;
};

// The keys unregistering deletes, each before its ancestors.
std::vector<OwnedKey> owned_registry_keys();

// Opens or creates `name` under `parent` for writing.
Result<UniqueHkey> create_registry_key(HKEY parent, std::string_view name);

// Writes a REG_SZ value; an empty name addresses the key's default value.
Result<void> set_registry_string(HKEY key, std::string_view name, std::string_view text);
// The same for UTF-16 text that must reach the registry unchanged (a file path,
// which may hold code units that UTF-8 cannot carry).
Result<void> set_registry_string(HKEY key, std::string_view name, std::wstring_view text);

// Writes the whole layout; stops at the first failure, keeping what was written.
Result<void> create_registry_keys(RegistrationScope scope = RegistrationScope::machine);

// The machine's list of preview handlers, which other products share: our
// value in it names our preview class. Only that value is ours to delete.
inline constexpr std::wstring_view PREVIEW_HANDLER_LIST_KEY =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\PreviewHandlers";

// Deletes the keys of the layout, all attempted; missing keys are no
// failure. A handler key that names another class (or none) is left alone.
Result<void> delete_registry_keys(RegistrationScope scope = RegistrationScope::machine);

// Tells the Shell that file associations changed.
void notify_association_change() noexcept;

}  // namespace tarnvik
