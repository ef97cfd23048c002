// Self-registration: the registry entries that make the Shell use the provider
// as the thumbnail handler of .svg and .svgz, and their removal.
#pragma once

#include <windows.h>

#include <string_view>

#include "common/com_error.h"
#include "common/unique_resource.h"

namespace tarnvik {

// Opens or creates `name` under `parent` for writing.
Result<UniqueHkey> create_registry_key(HKEY parent, std::string_view name);

// Writes a REG_SZ value; an empty name addresses the key's default value.
Result<void> set_registry_string(HKEY key, std::string_view name, std::string_view text);
// The same for UTF-16 text that must reach the registry unchanged (a file path,
// which may hold code units that UTF-8 cannot carry).
Result<void> set_registry_string(HKEY key, std::string_view name, std::wstring_view text);

// Writes the whole layout; stops at the first failure, keeping what was written.
Result<void> create_registry_keys();

// Deletes the four keys of the layout, all attempted; missing keys are no failure.
Result<void> delete_registry_keys();

// Tells the Shell that file associations changed.
void notify_association_change() noexcept;

}  // namespace tarnvik
