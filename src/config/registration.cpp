#include "config/registration.h"

#include <shlobj.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "com/module.h"
#include "common/win_text.h"
#include "diagnostics/debug_log.h"

namespace tarnvik {
namespace {

constexpr std::string_view kDescription = "Tarnvik SVG Thumbnail Provider";
constexpr std::string_view kThumbnailHandlerKey = "{E357FCCD-A995-4576-B01F-234630154E96}";
constexpr std::string_view kPreviewDescription = "Tarnvik SVG Preview Handler";
constexpr std::string_view kPreviewHandlerKey = "{8895B1C6-B41F-4C1C-A562-0D564250836F}";
// The 64-bit preview host (prevhost.exe), low integrity by default.
constexpr std::string_view kPreviewHostAppId = "{6D2B5079-2F0B-48DD-AB7F-97CEC514D30B}";
// GetModuleFileNameW's buffer: a path that fills it may have been cut.
constexpr DWORD kModulePathBuffer = 260;

std::string clsid_text() { return "{" + guid_text(PROVIDER_CLSID) + "}"; }
std::string preview_clsid_text() { return "{" + guid_text(PREVIEW_CLSID) + "}"; }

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

constexpr std::string_view kUserClassesKey = "Software\\Classes";

// The root the layout is written under. The machine's is the predefined
// HKEY_CLASSES_ROOT, which is never closed; the user's is a key of its own.
class ClassesRoot {
public:
    [[nodiscard]] HKEY get() const noexcept { return user_ ? user_.get() : HKEY_CLASSES_ROOT; }

    // Opens the scope's root for writing and reading; `create` makes the
    // user's classes key when it is missing.
    static Result<ClassesRoot> open(RegistrationScope scope, bool create) {
        ClassesRoot root;
        if (scope == RegistrationScope::machine) return root;
        const std::wstring wide = to_wide(kUserClassesKey);
        const REGSAM access = KEY_WRITE | KEY_READ;
        const LSTATUS status =
            create ? ::RegCreateKeyExW(HKEY_CURRENT_USER, wide.c_str(), 0, nullptr,
                                       REG_OPTION_NON_VOLATILE, access, nullptr, root.user_.put(),
                                       nullptr)
                   : ::RegOpenKeyExW(HKEY_CURRENT_USER, wide.c_str(), 0, access, root.user_.put());
        if (status != ERROR_SUCCESS) {
            return std::unexpected(ComError::from_code(hresult_from_win32(static_cast<DWORD>(status))));
        }
        return root;
    }

private:
    UniqueHkey user_;
};

LSTATUS delete_key(HKEY root, std::string_view path) {
    const std::wstring wide = to_wide(path);
    return ::RegDeleteKeyExW(root, wide.c_str(), 0, 0);
}

// The key's default value when it is text; nothing when the key or the value
// is missing, not text, or cannot be read.
std::optional<std::wstring> default_text(HKEY root, std::string_view path) {
    const std::wstring wide = to_wide(path);
    std::wstring text(64, L'\0');
    for (;;) {
        auto size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        const LSTATUS status = ::RegGetValueW(root, wide.c_str(), nullptr,
                                              RRF_RT_REG_SZ, nullptr, text.data(), &size);
        if (status == ERROR_MORE_DATA) {
            text.resize(size / sizeof(wchar_t) + 1);
            continue;
        }
        if (status != ERROR_SUCCESS) return std::nullopt;
        text.resize(size / sizeof(wchar_t));
        if (!text.empty() && text.back() == L'\0') text.pop_back();  // the terminator counted
        return text;
    }
}

// Class identifiers are compared as the registry holds them, ignoring case.
bool names_class(const std::optional<std::wstring>& named, std::string_view clsid) {
    if (!named) return false;
    const std::wstring ours = to_wide(clsid);
    return ::CompareStringOrdinal(named->data(), static_cast<int>(named->size()), ours.data(),
                                  static_cast<int>(ours.size()), TRUE) == CSTR_EQUAL;
}

// The keys a registration run opened, by their path under the classes root.
// They stay open until the run ends and close in reverse order of opening.
class OpenKeys {
public:
    OpenKeys() = default;
    OpenKeys(const OpenKeys&) = delete;
    OpenKeys& operator=(const OpenKeys&) = delete;
    ~OpenKeys() {
        while (!keys_.empty()) keys_.pop_back();
    }

    [[nodiscard]] HKEY find(std::string_view path) const noexcept {
        for (const auto& [open_path, key] : keys_) {
            if (open_path == path) return key.get();
        }
        return nullptr;
    }
    void add(std::string path, UniqueHkey key) { keys_.emplace_back(std::move(path), std::move(key)); }

private:
    std::vector<std::pair<std::string, UniqueHkey>> keys_;
};

// Opens every key on the row's path, creating the missing ones one level at a
// time; the row's announcement is logged before the first key it adds.
Result<HKEY> open_row_key(HKEY root, OpenKeys& keys, const RegistrationRow& row) {
    HKEY parent = root;
    bool announced = row.announcement.empty();
    for (std::size_t end = 0; end != std::string::npos;) {
        end = row.key.find('\\', end + 1);
        const std::string path = row.key.substr(0, end);
        if (HKEY open = keys.find(path)) {
            parent = open;
            continue;
        }
        if (!announced) {
            log_debug(row.announcement);
            announced = true;
        }
        const std::size_t start = path.rfind('\\');
        auto key = create_registry_key(parent, start == std::string::npos ? path : path.substr(start + 1));
        if (!key) return std::unexpected(key.error());
        parent = key->get();
        keys.add(path, std::move(*key));
    }
    return parent;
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

std::vector<RegistrationRow> registration_rows() {
    const std::string clsid = clsid_text();
    const std::string class_key = "CLSID\\" + clsid;
    const std::string server_key = class_key + "\\InprocServer32";
    const std::string handler = std::string("\\shellex\\") + std::string(kThumbnailHandlerKey);
    const std::string preview_class_key = "CLSID\\" + preview_clsid_text();
    const std::string preview_server_key = preview_class_key + "\\InprocServer32";
    const std::string preview_handler = std::string("\\shellex\\") + std::string(kPreviewHandlerKey);
    using Data = RegistrationRow::Data;
    return {
        {"", "CLSID", "", Data::none, false},
        {"create_registry_keys: Creating CLSID subkey and setting description", class_key, "",
         Data::description, true},
        {"create_registry_keys: Creating InprocServer32 key", server_key, "", Data::module_path,
         true},
        {"", server_key, "ThreadingModel", Data::apartment, true},
        {"create_registry_keys: Associating with .svg files", ".svg" + handler, "",
         Data::clsid_text, true},
        {"create_registry_keys: Associating with .svgz files", ".svgz" + handler, "",
         Data::clsid_text, true},
        {"create_registry_keys: Creating the preview handler's CLSID subkey", preview_class_key, "",
         Data::preview_description, true},
        {"", preview_class_key, "DisplayName", Data::preview_description, true},
        {"", preview_class_key, "AppID", Data::preview_host_appid, true},
        {"create_registry_keys: Creating the preview handler's InprocServer32 key", preview_server_key, "",
         Data::module_path, true},
        {"", preview_server_key, "ThreadingModel", Data::apartment, true},
        {"create_registry_keys: Associating the preview handler with .svg files", ".svg" + preview_handler, "",
         Data::preview_clsid_text, true},
        {"create_registry_keys: Associating the preview handler with .svgz files", ".svgz" + preview_handler,
         "", Data::preview_clsid_text, true},
    };
}

namespace {

// The list of preview handlers lives outside the classes, under the machine's
// or the user's own software key, as the registration's scope is.
HKEY preview_list_root(RegistrationScope scope) noexcept {
    return scope == RegistrationScope::user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

}  // namespace

Result<void> create_registry_keys(RegistrationScope scope) {
    log_debug("create_registry_keys: Starting registry key creation");
    const std::string clsid = clsid_text();
    const auto path = module_path();
    if (!path) return std::unexpected(path.error());
    log_debug("create_registry_keys: Using CLSID: " + clsid + " and DLL path: " + from_wide(*path));
    if (scope == RegistrationScope::user) {
        log_debug("create_registry_keys: Writing for the current user under HKEY_CURRENT_USER\\" +
                  std::string(kUserClassesKey));
    }
    const auto root = ClassesRoot::open(scope, /*create=*/true);
    if (!root) return std::unexpected(root.error());

    // A failure closes what was opened and leaves what was written (no rollback).
    OpenKeys keys;
    for (const RegistrationRow& row : registration_rows()) {
        const auto key = open_row_key(root->get(), keys, row);
        if (!key) return std::unexpected(key.error());
        Result<void> set;
        switch (row.data) {
            case RegistrationRow::Data::none: continue;
            case RegistrationRow::Data::description:
                set = set_registry_string(*key, row.value_name, kDescription);
                break;
            case RegistrationRow::Data::module_path:
                set = set_registry_string(*key, row.value_name, std::wstring_view(*path));
                break;
            case RegistrationRow::Data::apartment:
                set = set_registry_string(*key, row.value_name, "Apartment");
                break;
            case RegistrationRow::Data::clsid_text:
                set = set_registry_string(*key, row.value_name, clsid);
                break;
            case RegistrationRow::Data::preview_description:
                set = set_registry_string(*key, row.value_name, kPreviewDescription);
                break;
            case RegistrationRow::Data::preview_host_appid:
                set = set_registry_string(*key, row.value_name, kPreviewHostAppId);
                break;
            case RegistrationRow::Data::preview_clsid_text:
                set = set_registry_string(*key, row.value_name, preview_clsid_text());
                break;
        }
        if (!set) return set;
    }
    log_debug(scope == RegistrationScope::user
                  ? "create_registry_keys: Listing the preview handler among the user's preview handlers"
                  : "create_registry_keys: Listing the preview handler among the machine's preview handlers");
    auto list = create_registry_key(preview_list_root(scope), from_wide(PREVIEW_HANDLER_LIST_KEY));
    if (!list) return std::unexpected(list.error());
    if (auto set = set_registry_string(list->get(), preview_clsid_text(), kPreviewDescription); !set) return set;
    notify_association_change();
    return {};
}

Result<void> delete_registry_keys(RegistrationScope scope) {
    log_debug("delete_registry_keys: Starting registry key deletion");
    const std::string clsid = clsid_text();
    log_debug("delete_registry_keys: Deleting keys for CLSID: " + clsid);
    if (scope == RegistrationScope::user) {
        log_debug("delete_registry_keys: Deleting for the current user under HKEY_CURRENT_USER\\" +
                  std::string(kUserClassesKey));
    }
    const auto root = ClassesRoot::open(scope, /*create=*/false);
    if (!root) {
        notify_association_change();
        // Without the user's classes key there is nothing of ours to delete.
        if (root.error().code() == hresult_from_win32(ERROR_FILE_NOT_FOUND)) return {};
        return std::unexpected(root.error());
    }

    Result<void> outcome;
    for (const auto& [path, only_while_naming_our_class] : owned_registry_keys()) {
        if (only_while_naming_our_class) {
            const auto named = default_text(root->get(), path);
            if (!names_class(named, clsid) && !names_class(named, preview_clsid_text())) {
                // Another product's handler now, or no handler at all: not ours to remove.
                if (named) {
                    log_debug("delete_registry_keys: Leaving " + path + ", which names " +
                              from_wide(*named));
                }
                continue;
            }
        }
        const LSTATUS status = delete_key(root->get(), path);
        if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) continue;
        if (outcome) {  // only the first failure is reported; the rest still run
            outcome = std::unexpected(ComError::with_message(
                hresult_from_win32(static_cast<DWORD>(status)), "Registry key deletion failed"));
        }
    }
    // Our value only: the list and the other products' values in it stay.
    const std::wstring list_key(PREVIEW_HANDLER_LIST_KEY);
    const std::wstring our_value = to_wide(preview_clsid_text());
    const LSTATUS status = ::RegDeleteKeyValueW(preview_list_root(scope), list_key.c_str(), our_value.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && outcome) {
        outcome = std::unexpected(ComError::with_message(hresult_from_win32(static_cast<DWORD>(status)),
                                                         "Registry value deletion failed"));
    }
    notify_association_change();
    return outcome;
}

std::vector<OwnedKey> owned_registry_keys() {
    // Each key goes before its ancestors: RegDeleteKeyExW removes only leaves.
    std::vector<OwnedKey> keys;
    for (const RegistrationRow& row : registration_rows()) {
        if (!row.owned || std::ranges::find(keys, row.key, &OwnedKey::path) != keys.end()) continue;
        const auto ancestor = std::ranges::find_if(
            keys, [&](const OwnedKey& key) { return row.key.starts_with(key.path + "\\"); });
        const bool names_our_class = (row.data == RegistrationRow::Data::clsid_text ||
                                      row.data == RegistrationRow::Data::preview_clsid_text) &&
                                     row.value_name.empty();
        keys.insert(ancestor, {row.key, names_our_class});
    }
    return keys;
}

void notify_association_change() noexcept {
    ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

}  // namespace tarnvik
