// The library's exported entry points.
#include <windows.h>
#include <unknwn.h>

#include <string>
#include <string_view>

#include "com/module.h"
#include "common/text.h"
#include "common/win_text.h"
#include "config/preferences.h"
#include "config/registration.h"
#include "diagnostics/debug_log.h"
#include "diagnostics/stage_clock.h"
#include "provider/entry_guard.h"
#include "render/d2d_resources.h"
#include "rewrites/text/font_catalog.h"
#include "server/class_factory.h"

using namespace tarnvik;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) noexcept {
    return guard_entry<BOOL>(FALSE, [&] {
        switch (reason) {
            case DLL_PROCESS_ATTACH:
                MODULE_HANDLE = instance;
                // Hardware first, while the log is still off: its lines are not
                // written at load.
                load_hardware_preference();
                load_debug_log_preference();
                log_debug("DllMain: DLL_PROCESS_ATTACH completed. DLL is loaded and initialized.");
                break;
            case DLL_PROCESS_DETACH:
                log_debug("DllMain: DLL_PROCESS_DETACH received. DLL is unloading.");
                // Under the loader lock: no COM, Direct2D or Direct3D call. Bundles
                // still stored are leaked (see d2d_resources.cpp).
                detach_d2d_slots(/*process_exiting=*/reserved != nullptr);
                break;
            default:
                break;
        }
        return TRUE;
    });
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid,
                                                    LPVOID* ppv) noexcept {
    return guard_entry<HRESULT>(E_FAIL, [&]() -> HRESULT {
        const StageScope clock(Stage::class_object);
        // A changed preference takes effect here, without reloading the library.
        load_debug_log_preference();
        load_hardware_preference();
        log_debug("DllGetClassObject: Entered");
        if (is_null_reference(rclsid) || is_null_reference(riid) || !ppv) {
            log_debug("DllGetClassObject: Error - Null pointer passed");
            return E_POINTER;
        }
        if (rclsid != PROVIDER_CLSID && rclsid != PREVIEW_CLSID) {
            log_debug("DllGetClassObject: Error - CLSID mismatch. Requested: " + guid_text(rclsid) +
                      ", Expected: " + guid_text(PROVIDER_CLSID));
            return CLASS_E_CLASSNOTAVAILABLE;
        }
        log_debug(rclsid == PREVIEW_CLSID ? "DllGetClassObject: Creating class factory for SVG Preview Handler"
                                          : "DllGetClassObject: Creating class factory for SVG Thumbnail Provider");
        auto factory = ClassFactory::make(rclsid);
        const HRESULT hr = factory->QueryInterface(riid, ppv);
        if (FAILED(hr)) log_debug("DllGetClassObject: Error - Exiting with HRESULT: " + hresult_text(hr));
        return hr;  // `factory` drops the creation reference (destroying it on failure)
    });
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() noexcept {
    return guard_entry<HRESULT>(E_FAIL, []() -> HRESULT {
        const std::uint32_t count = DLL_REF_COUNT.load();
        if (count == 0) {
            log_debug("DllCanUnloadNow: Returning S_OK - DLL can be unloaded");
            // The unload may follow: this thread's bundle goes now, on its own
            // thread and outside the loader lock, rather than be leaked at
            // detach. With no object alive, no render can be using it. The
            // font catalog goes too; a render that still held it would keep
            // it alive until done.
            discard_d2d_resources();
            release_font_catalog();
            return S_OK;
        }
        log_debug("DllCanUnloadNow: Returning S_FALSE - DLL still has " + std::to_string(count) +
                  " active references");
        return S_FALSE;
    });
}

namespace {

// A registration step's answer: its outcome logged as "<entry>: <step>
// succeeded" or "... failed: <error>", and S_OK or E_FAIL.
HRESULT logged_outcome(const std::string& step, const Result<void>& outcome) {
    if (!outcome) {
        log_debug(step + " failed: " + outcome.error().debug_text());
        return E_FAIL;
    }
    log_debug(step + " succeeded");
    return S_OK;
}

// The one command line DllInstall knows, in any case, as regsvr32 /n /i:user
// passes it.
bool is_user_command_line(PCWSTR command_line) noexcept {
    if (!command_line) return false;
    constexpr std::wstring_view kUser = L"user";
    return ::CompareStringOrdinal(command_line, -1, kUser.data(), static_cast<int>(kUser.size()),
                                  TRUE) == CSTR_EQUAL;
}

}  // namespace

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() noexcept {
    return guard_entry<HRESULT>(E_FAIL, []() -> HRESULT {
        return logged_outcome("DllRegisterServer: Registration", create_registry_keys());
    });
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() noexcept {
    return guard_entry<HRESULT>(E_FAIL, []() -> HRESULT {
        return logged_outcome("DllUnregisterServer: Unregistration", delete_registry_keys());
    });
}

// Registration for the current user alone, without administrator rights:
// the rows DllRegisterServer writes, under HKEY_CURRENT_USER\Software\Classes.
extern "C" HRESULT STDAPICALLTYPE DllInstall(BOOL install, PCWSTR command_line) noexcept {
    return guard_entry<HRESULT>(E_FAIL, [&]() -> HRESULT {
        if (!is_user_command_line(command_line)) {
            log_debug("DllInstall: Error - Unknown command line: " +
                      (command_line ? "\"" + from_wide(command_line) + "\"" : std::string("null")));
            return E_INVALIDARG;
        }
        if (install) {
            return logged_outcome("DllInstall: Registration for the current user",
                                  create_registry_keys(RegistrationScope::user));
        }
        return logged_outcome("DllInstall: Unregistration for the current user",
                              delete_registry_keys(RegistrationScope::user));
    });
}

// Not guarded: it only forwards to the Shell, which reports nothing back.
extern "C" HRESULT STDAPICALLTYPE notify_shell_change() noexcept {
    notify_association_change();
    return S_OK;
}

// Undocumented hooks of the stage benchmark (bench/stage_benchmark.cpp): the
// switch of the stage clock, and the calling thread's table of stage times,
// taken and emptied. Not guarded: they touch only the clock's own state.
extern "C" void STDAPICALLTYPE tarnvik_stage_clock_switch(BOOL on) noexcept {
    STAGE_CLOCK_ENABLED.store(on != FALSE, std::memory_order_relaxed);
}

// Writes at most `capacity` records, in the order of Stage, and answers how
// many stages there are.
extern "C" UINT STDAPICALLTYPE tarnvik_stage_clock_take(StageRecord* records, UINT capacity) noexcept {
    const auto taken = take_stage_records();
    for (std::size_t i = 0; records && i < taken.size() && i < capacity; ++i) records[i] = taken[i];
    return static_cast<UINT>(taken.size());
}
