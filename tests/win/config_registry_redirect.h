// Test-only: points this process's HKEY_CLASSES_ROOT at an empty scratch key
// under HKEY_CURRENT_USER for the scope of the object (the loaded DLL sees the
// same view), so no test touches the prefix's real classes.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <utility>

#include "common/unique_resource.h"

namespace tarnvik::test {

class ScopedClassesRootRedirect {
public:
    static constexpr const wchar_t* kScratch = L"Software\\TarnvikTests\\ClassesRoot";

    ScopedClassesRootRedirect() {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, kScratch);
        ::RegCreateKeyExW(HKEY_CURRENT_USER, kScratch, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                          root_.put(), nullptr);
        ::RegOverridePredefKey(HKEY_CLASSES_ROOT, root_.get());
    }
    ~ScopedClassesRootRedirect() {
        ::RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
        root_.reset();
        ::RegDeleteTreeW(HKEY_CURRENT_USER, kScratch);
    }
    ScopedClassesRootRedirect(const ScopedClassesRootRedirect&) = delete;
    ScopedClassesRootRedirect& operator=(const ScopedClassesRootRedirect&) = delete;

    [[nodiscard]] HKEY root() const { return root_.get(); }

    void set_value(const wchar_t* path, const wchar_t* name, DWORD type, const void* data,
                   DWORD size) const {
        ::RegSetValueExW(open(path).get(), name, 0, type, static_cast<const BYTE*>(data), size);
    }
    void set_dword(const wchar_t* path, const wchar_t* name, DWORD value) const {
        set_value(path, name, REG_DWORD, &value, sizeof(value));
    }
    void delete_value(const wchar_t* path, const wchar_t* name) const {
        ::RegDeleteKeyValueW(root_.get(), path, name);
    }
    void create_key(const wchar_t* path) const { (void)open(path); }

    [[nodiscard]] bool key_exists(const wchar_t* path) const {
        UniqueHkey key;
        return ::RegOpenKeyExW(root_.get(), path, 0, KEY_READ, key.put()) == ERROR_SUCCESS;
    }

    // A REG_SZ value's text; nothing when missing or of another type.
    [[nodiscard]] std::optional<std::wstring> string_value(const wchar_t* path,
                                                           const wchar_t* name) const {
        wchar_t buffer[1024] = {};
        DWORD size = sizeof(buffer) - sizeof(wchar_t);
        DWORD type = 0;
        if (::RegGetValueW(root_.get(), path, name, RRF_RT_ANY, &type, buffer, &size) != ERROR_SUCCESS ||
            type != REG_SZ) {
            return std::nullopt;
        }
        return std::wstring(buffer);
    }

    // Number of values and of subkeys of a key (-1, -1 when it is missing).
    [[nodiscard]] std::pair<int, int> counts(const wchar_t* path) const {
        UniqueHkey key;
        if (::RegOpenKeyExW(root_.get(), path, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return {-1, -1};
        DWORD subkeys = 0, values = 0;
        ::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                           nullptr, nullptr, nullptr, nullptr);
        return {static_cast<int>(values), static_cast<int>(subkeys)};
    }

private:
    // Opens or creates a key below the scratch root.
    [[nodiscard]] UniqueHkey open(const wchar_t* path) const {
        UniqueHkey key;
        ::RegCreateKeyExW(root_.get(), path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                          nullptr);
        return key;
    }

    UniqueHkey root_;
};

}  // namespace tarnvik::test
