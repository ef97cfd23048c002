#include "config/registration.h"

#include <shlobj.h>

#include <array>
#include <string>

#include "com/module.h"
#include "common/win_text.h"
#include "diagnostics/debug_log.h"

namespace tarnvik {
namespace {

constexpr const char* kDescription = "Tarnvik SVG Thumbnail Provider";
constexpr const char* kThumbnailHandlerKey = "{E357FCCD-A995-4576-B01F-234630154E96}";
// GetModuleFileNameW's buffer: a path that fills it may have been cut.
constexpr DWORD kModulePathBuffer = 260;

std::string clsid_text() { return "{" + guid_text(PROVIDER_CLSID) + "}"; }

// The path exactly as the system reports it: converting it to UTF-8 and back
// would turn an unpaired surrogate into U+FFFD and register a file that does
// not exist.
Result<std::wstring> module_path() {
    if (!MODULE_HANDLE) {
        return std::unexpected(ComError::with_message(E_FAIL, "MODULE_HANDLE is null; DLL not loaded?"));
    }
    std::array<wchar_t, kModulePathBuffer> buffer{};
    const DWORD length = ::GetModuleFileNameW(MODULE_HANDLE, buffer.data(), kModulePathBuffer);
    if (length == 0) {
        return std::unexpected(ComError::with_message(E_FAIL, "GetModuleFileNameW failed (returned 0)"));
    }
    if (length >= kModulePathBuffer) {
        return std::unexpected(ComError::with_message(
            E_FAIL, "DLL path is too long (truncated); registration aborted"));
    }
    return std::wstring(buffer.data(), length);
}

LSTATUS delete_key(std::string_view path) {
    const std::wstring wide = to_wide(path);
    return ::RegDeleteKeyExW(HKEY_CLASSES_ROOT, wide.c_str(), 0, 0);
}

}  // namespace

Result<UniqueHkey> create_registry_key(HKEY parent, std::string_view name) {
    const std::wstring wide = to_wide(name);
    UniqueHkey key;
    const LSTATUS status = ::RegCreateKeyExW(parent, wide.c_str(), 0, nullptr,
                                             REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                                             key.put(), nullptr);
    if (status != ERROR_SUCCESS) {
        return std::unexpected(ComError::from_code(hresult_from_win32(static_cast<DWORD>(status))));
    }
    if (!key || key.get() == reinterpret_cast<HKEY>(-1)) {
        // Nothing usable to close: a -1 "handle" must not reach RegCloseKey.
        (void)key.release();
        return std::unexpected(ComError::with_message(E_FAIL, "RegCreateKeyExW returned null handle"));
    }
    return key;
}

Result<void> set_registry_string(HKEY key, std::string_view name, std::string_view text) {
    return set_registry_string(key, name, std::wstring_view(to_wide(text)));
}

Result<void> set_registry_string(HKEY key, std::string_view name, std::wstring_view text) {
    const std::wstring wide_name = to_wide(name);
    const std::wstring wide_text(text);  // NUL-terminated
    const auto bytes = static_cast<DWORD>((wide_text.size() + 1) * sizeof(wchar_t));
    const LSTATUS status = ::RegSetValueExW(key, wide_name.c_str(), 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(wide_text.c_str()), bytes);
    if (status != ERROR_SUCCESS) {
        return std::unexpected(ComError::from_code(hresult_from_win32(static_cast<DWORD>(status))));
    }
    return {};
}

// Every key stays open until the end and closes in reverse order of opening;
// a failure closes what was opened and leaves what was written (no rollback).
Result<void> create_registry_keys() {
    log_debug("create_registry_keys: Starting registry key creation");
    const std::string clsid = clsid_text();
    const auto path = module_path();
    if (!path) return std::unexpected(path.error());
    log_debug("create_registry_keys: Using CLSID: " + clsid + " and DLL path: " + from_wide(*path));

    const auto clsid_root = create_registry_key(HKEY_CLASSES_ROOT, "CLSID");
    if (!clsid_root) return std::unexpected(clsid_root.error());

    log_debug("create_registry_keys: Creating CLSID subkey and setting description");
    const auto class_key = create_registry_key(clsid_root->get(), clsid);
    if (!class_key) return std::unexpected(class_key.error());
    if (auto set = set_registry_string(class_key->get(), "", kDescription); !set) return set;

    log_debug("create_registry_keys: Creating InprocServer32 key");
    const auto server_key = create_registry_key(class_key->get(), "InprocServer32");
    if (!server_key) return std::unexpected(server_key.error());
    if (auto set = set_registry_string(server_key->get(), "", *path); !set) return set;
    if (auto set = set_registry_string(server_key->get(), "ThreadingModel", "Apartment"); !set) {
        return set;
    }

    log_debug("create_registry_keys: Associating with .svg files");
    const auto svg = create_registry_key(HKEY_CLASSES_ROOT, ".svg");
    if (!svg) return std::unexpected(svg.error());
    const auto svg_shellex = create_registry_key(svg->get(), "shellex");
    if (!svg_shellex) return std::unexpected(svg_shellex.error());
    const auto svg_handler = create_registry_key(svg_shellex->get(), kThumbnailHandlerKey);
    if (!svg_handler) return std::unexpected(svg_handler.error());
    if (auto set = set_registry_string(svg_handler->get(), "", clsid); !set) return set;

    log_debug("create_registry_keys: Associating with .svgz files");
    const auto svgz = create_registry_key(HKEY_CLASSES_ROOT, ".svgz");
    if (!svgz) return std::unexpected(svgz.error());
    const auto svgz_shellex = create_registry_key(svgz->get(), "shellex");
    if (!svgz_shellex) return std::unexpected(svgz_shellex.error());
    const auto svgz_handler = create_registry_key(svgz_shellex->get(), kThumbnailHandlerKey);
    if (!svgz_handler) return std::unexpected(svgz_handler.error());
    if (auto set = set_registry_string(svgz_handler->get(), "", clsid); !set) return set;

    notify_association_change();
    return {};
}

Result<void> delete_registry_keys() {
    log_debug("delete_registry_keys: Starting registry key deletion");
    const std::string clsid = clsid_text();
    log_debug("delete_registry_keys: Deleting keys for CLSID: " + clsid);

    const std::string paths[] = {
        "CLSID\\" + clsid + "\\InprocServer32",
        "CLSID\\" + clsid,
        std::string(".svg\\shellex\\") + kThumbnailHandlerKey,
        std::string(".svgz\\shellex\\") + kThumbnailHandlerKey,
    };
    Result<void> outcome;
    for (const auto& path : paths) {
        const LSTATUS status = delete_key(path);
        if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) continue;
        if (outcome) {  // only the first failure is reported; the rest still run
            outcome = std::unexpected(ComError::with_message(
                hresult_from_win32(static_cast<DWORD>(status)), "Registry key deletion failed"));
        }
    }
    notify_association_change();
    return outcome;
}

void notify_association_change() noexcept {
    ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

}  // namespace tarnvik
