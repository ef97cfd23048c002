// The library's exported entry points.
#include <windows.h>

#include "diagnostics/debug_log.h"
#include "render/d2d_resources.h"
#include "server/entry_guard.h"
#include "server/module.h"

using namespace tarnvik;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) noexcept {
    return guard_entry<BOOL>(FALSE, [&] {
        switch (reason) {
            case DLL_PROCESS_ATTACH:
                MODULE_HANDLE = instance;
                log_debug("DllMain: DLL_PROCESS_ATTACH completed. DLL is loaded and initialized.");
                break;
            case DLL_PROCESS_DETACH:
                log_debug("DllMain: DLL_PROCESS_DETACH received. DLL is unloading.");
                // On FreeLibrary (not process exit) no slot callback may outlive our code.
                if (!reserved) release_d2d_slots();
                break;
            default:
                break;
        }
        return TRUE;
    });
}
