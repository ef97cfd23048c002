// Test-only: the built DLL loaded with LoadLibraryW (a fresh load: its DllMain
// runs and its globals start anew), its exports resolved, unloaded at the end.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

#include "common/unique_resource.h"

namespace tarnvik::test {

// The DLL beside the test executable.
inline std::filesystem::path built_dll_path() {
    // With a null module handle this is the running test executable's path, so the DLL is looked
    // for in the executable's own folder; a path longer than MAX_PATH comes back cut short.
    wchar_t exe[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    return std::filesystem::path(exe).parent_path() / L"tarnvik_thumbnails.dll";
}

// Owns one load of the DLL and the five exports resolved from it. Any export that cannot be found
// leaves its pointer null, and loaded() reports that. Copying is deleted so that the library is
// freed only once.
class LoadedServer {
public:
    using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    using NoArgumentFn = HRESULT(STDAPICALLTYPE*)();

    // module_ is declared before module, so it is initialised first and module takes its handle. A
    // failed load leaves module null and every export pointer null.
    explicit LoadedServer(const std::filesystem::path& path = built_dll_path())
        : module_(::LoadLibraryW(path.c_str())), module(module_.get()) {
        if (!module) return;
        get_class_object = reinterpret_cast<GetClassObjectFn>(resolve("DllGetClassObject"));
        can_unload_now = reinterpret_cast<NoArgumentFn>(resolve("DllCanUnloadNow"));
        register_server = reinterpret_cast<NoArgumentFn>(resolve("DllRegisterServer"));
        unregister_server = reinterpret_cast<NoArgumentFn>(resolve("DllUnregisterServer"));
        // Unlike the other four exports, this one is resolved by a plain name that has no Dll
        // prefix.
        notify_shell_change = reinterpret_cast<NoArgumentFn>(resolve("notify_shell_change"));
    }
    LoadedServer(const LoadedServer&) = delete;
    LoadedServer& operator=(const LoadedServer&) = delete;

    // True only when the library loaded and all five exports were found; tests ASSERT on this
    // before they call any pointer.
    [[nodiscard]] bool loaded() const {
        return module && get_class_object && can_unload_now && register_server &&
               unregister_server && notify_shell_change;
    }
    [[nodiscard]] std::wstring file_name() const {
        wchar_t path[1024] = {};
        // n is the count of characters copied, without the terminator, so the string is built to
        // exactly that length; a failure gives 0 and an empty name.
        const DWORD n = ::GetModuleFileNameW(module, path, 1024);
        return {path, n};
    }

private:
    UniqueHmodule module_;  // declared first: unloads last

public:
    HMODULE module;
    GetClassObjectFn get_class_object = nullptr;
    NoArgumentFn can_unload_now = nullptr;
    NoArgumentFn register_server = nullptr;
    NoArgumentFn unregister_server = nullptr;
    NoArgumentFn notify_shell_change = nullptr;

private:
    // GetProcAddress returns null for an export that is absent. The void* lets each caller cast to
    // its own function type.
    void* resolve(const char* name) const {
        return reinterpret_cast<void*>(::GetProcAddress(module, name));
    }
};

}  // namespace tarnvik::test
