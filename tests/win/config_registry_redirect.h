// Test-only: points this process's HKEY_CLASSES_ROOT at an empty scratch key
// under HKEY_CURRENT_USER for the scope of the object (the loaded DLL sees the
// same view), so no test touches the prefix's real classes.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace tarnvik::test {

class ScopedClassesRootRedirect {
public:
    static constexpr const wchar_t* kScratch = L"Software\\TarnvikTests\\ClassesRoot";

    ScopedClassesRootRedirect() {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, kScratch);
        ::RegCreateKeyExW(HKEY_CURRENT_USER, kScratch, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                          &root_, nullptr);
        ::RegOverridePredefKey(HKEY_CLASSES_ROOT, root_);
    }
    ~ScopedClassesRootRedirect() {
        ::RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
        ::RegCloseKey(root_);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, kScratch);
    }
    ScopedClassesRootRedirect(const ScopedClassesRootRedirect&) = delete;
    ScopedClassesRootRedirect& operator=(const ScopedClassesRootRedirect&) = delete;

    [[nodiscard]] HKEY root() const { return root_; }

    void set_value(const wchar_t* path, const wchar_t* name, DWORD type, const void* data,
                   DWORD size) const {
        HKEY key = nullptr;
        ::RegCreateKeyExW(root_, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        ::RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
        ::RegCloseKey(key);
    }
    void set_dword(const wchar_t* path, const wchar_t* name, DWORD value) const {
        set_value(path, name, REG_DWORD, &value, sizeof(value));
    }
    void delete_value(const wchar_t* path, const wchar_t* name) const {
        ::RegDeleteKeyValueW(root_, path, name);
    }
    void create_key(const wchar_t* path) const {
        HKEY key = nullptr;
        ::RegCreateKeyExW(root_, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        ::RegCloseKey(key);
    }

    [[nodiscard]] bool key_exists(const wchar_t* path) const {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(root_, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        ::RegCloseKey(key);
        return true;
    }

    // A REG_SZ value's text; nothing when missing or of another type.
    [[nodiscard]] std::optional<std::wstring> string_value(const wchar_t* path,
                                                           const wchar_t* name) const {
        wchar_t buffer[1024] = {};
        DWORD size = sizeof(buffer) - sizeof(wchar_t);
        DWORD type = 0;
        if (::RegGetValueW(root_, path, name, RRF_RT_ANY, &type, buffer, &size) != ERROR_SUCCESS ||
            type != REG_SZ) {
            return std::nullopt;
        }
        return std::wstring(buffer);
    }

    // Number of values and of subkeys of a key (-1, -1 when it is missing).
    [[nodiscard]] std::pair<int, int> counts(const wchar_t* path) const {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(root_, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return {-1, -1};
        DWORD subkeys = 0, values = 0;
        ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                           nullptr, nullptr, nullptr, nullptr);
        ::RegCloseKey(key);
        return {static_cast<int>(values), static_cast<int>(subkeys)};
    }

private:
    HKEY root_ = nullptr;
};

}  // namespace tarnvik::test
