// Registration through the built DLL's exports, into a redirected
// HKEY_CLASSES_ROOT. Failures Wine cannot produce (it enforces no registry
// access rights) are injected by patching the DLL's import table.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "com/module.h"
#include "common/com_error.h"
#include "common/win_text.h"
#include "config/registration.h"
#include "support/iat_patch.h"
#include "support/test_log.h"
#include "win/config_registry_redirect.h"
#include "win/server_exports_dll.h"

using tarnvik::test::delete_log_file;
using tarnvik::test::LoadedServer;
using tarnvik::test::read_log_messages;
using tarnvik::test::ScopedClassesRootRedirect;
using tarnvik::test::ScopedIatPatch;
using Lines = std::vector<std::string>;

namespace {

// Key paths that registration writes, relative to the redirected classes root: the thumbnail
// class's CLSID key and its InprocServer32 child, plus the .svg and .svgz shellex keys whose
// default value must name that class by the CLSID text below.
const wchar_t* const kClassKey = L"CLSID\\{A884A812-58FD-47D5-BDA6-4FAB4FABDCD9}";
const wchar_t* const kServerKey = L"CLSID\\{A884A812-58FD-47D5-BDA6-4FAB4FABDCD9}\\InprocServer32";
const wchar_t* const kSvgHandler = L".svg\\shellex\\{E357FCCD-A995-4576-B01F-234630154E96}";
const wchar_t* const kSvgzHandler = L".svgz\\shellex\\{E357FCCD-A995-4576-B01F-234630154E96}";
const std::wstring kClsidText = L"{A884A812-58FD-47D5-BDA6-4FAB4FABDCD9}";
// The preview handler's keys, of the same shape. Its CLSID text is both the default value of its
// shellex keys and the value name under the machine's preview handler list.
const wchar_t* const kPreviewClassKey = L"CLSID\\{AA089176-AE0F-4014-AEEF-C224907813C7}";
const wchar_t* const kPreviewServerKey = L"CLSID\\{AA089176-AE0F-4014-AEEF-C224907813C7}\\InprocServer32";
const wchar_t* const kSvgPreview = L".svg\\shellex\\{8895B1C6-B41F-4C1C-A562-0D564250836F}";
const wchar_t* const kSvgzPreview = L".svgz\\shellex\\{8895B1C6-B41F-4C1C-A562-0D564250836F}";
const std::wstring kPreviewClsidText = L"{AA089176-AE0F-4014-AEEF-C224907813C7}";

// --- injected platform calls ------------------------------------------------

struct Injection {
    // Counts every call that reaches the fake, failing or forwarded, because fails_now increments
    // it on each call.
    int calls = 0;
    int fail_at = -1;  // the 0-based call that fails; -1: none
    // Result of the failing call. For RegCreateKeyExW, ERROR_SUCCESS means the fake reports
    // success and stores `handle` instead of creating a key.
    LSTATUS status = ERROR_SUCCESS;
    HKEY handle = nullptr;  // RegCreateKeyExW: the handle a "successful" failure hands out
    // Used only while module_path is empty: the number of 'x' characters the failing
    // GetModuleFileNameW call writes, clipped to the caller's buffer size.
    DWORD module_path_length = 0;
    std::wstring module_path;  // GetModuleFileNameW: reported instead of the real path
    // Previous import target, filled by inject; every call that is not chosen to fail is forwarded
    // through it.
    void* original = nullptr;
    // Compares before incrementing, so exactly the fail_at-th call fails. For example, fail_at 3
    // lets calls 0 to 2 through, fails the fourth, and leaves calls at 4; with fail_at -1 no call
    // matches.
    bool fails_now() { return calls++ == fail_at; }
};
// One record per patched import. They are globals because the fakes are plain WINAPI functions
// with no context to carry state, so SetUp and each failure case reset them.
Injection create_key, set_value, delete_key, module_file;
// Holds the arguments of the last SHChangeNotify call. Flags starts at 0xFFFF so that an expected
// SHCNF_IDLIST, which is 0, proves a call actually wrote it.
struct {
    int calls = 0;
    LONG event = 0;
    UINT flags = 0xFFFF;
    const void* items[2] = {};
} notify;

// On the chosen call, either returns the injected error or claims success with the injected handle
// (null or -1) without creating anything, so the DLL's own handle check is what fails.
LSTATUS WINAPI fake_create_key(HKEY parent, LPCWSTR name, DWORD reserved, LPWSTR cls, DWORD options,
                               REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result,
                               LPDWORD disposition) {
    if (create_key.fails_now()) {
        if (create_key.status != ERROR_SUCCESS) return create_key.status;
        *result = create_key.handle;
        return ERROR_SUCCESS;
    }
    // Casts the saved pointer back to the real signature so that the arguments pass through
    // unchanged.
    return reinterpret_cast<decltype(&::RegCreateKeyExW)>(create_key.original)(
        parent, name, reserved, cls, options, access, security, result, disposition);
}

LSTATUS WINAPI fake_set_value(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                              DWORD size) {
    if (set_value.fails_now()) return set_value.status;
    return reinterpret_cast<decltype(&::RegSetValueExW)>(set_value.original)(key, name, reserved,
                                                                            type, data, size);
}

// Fails two calls: call fail_at with the injected status and call fail_at+2 with access denied.
// This lets a test check that the first failure is the one reported.
LSTATUS WINAPI fake_delete_key(HKEY parent, LPCWSTR name, REGSAM view, DWORD reserved) {
    // The count is read before fails_now increments it, so n is the 0-based index of this call.
    // With fail_at 0, call 0 returns the status, call 2 returns access denied, and the rest are
    // forwarded.
    const int n = delete_key.calls;
    if (delete_key.fails_now() || (delete_key.fail_at >= 0 && n == delete_key.fail_at + 2)) {
        // Tells the two failing calls apart. Only the fail_at call returns the injected status.
        return n == delete_key.fail_at ? delete_key.status : ERROR_ACCESS_DENIED;
    }
    return reinterpret_cast<decltype(&::RegDeleteKeyExW)>(delete_key.original)(parent, name, view,
                                                                              reserved);
}

// On the chosen call, returns an injected module path or a run of 'x' characters in place of the
// real path.
DWORD WINAPI fake_module_file_name(HMODULE module, LPWSTR buffer, DWORD size) {
    if (module_file.fails_now()) {
        // A set path is copied whole, including its terminator, without regard to size, so it must
        // fit the caller's buffer.
        if (!module_file.module_path.empty()) {
            const auto n = static_cast<DWORD>(module_file.module_path.size());
            std::copy_n(module_file.module_path.c_str(), n + 1, buffer);
            return n;
        }
        // With length 260 and a 260-character buffer, n is 260 and equals size, which is how a
        // full buffer is reported. With length 0 the result is 0, the failure return.
        const DWORD n = std::min(module_file.module_path_length, size);
        for (DWORD i = 0; i < n; ++i) buffer[i] = L'x';
        // A full buffer is left without a terminator.
        if (n < size) buffer[n] = 0;
        return n;
    }
    return reinterpret_cast<decltype(&::GetModuleFileNameW)>(module_file.original)(module, buffer,
                                                                                  size);
}

// Only records the call; the shell is never notified during these tests.
void WINAPI fake_change_notify(LONG event, UINT flags, LPCVOID item1, LPCVOID item2) {
    ++notify.calls;
    notify.event = event;
    notify.flags = flags;
    notify.items[0] = item1;
    notify.items[1] = item2;
}

// --- fixture ------------------------------------------------------------------

// The last line of the log; empty when there is none.
std::string last_line() {
    const Lines lines = read_log_messages();
    return lines.empty() ? std::string() : lines.back();
}

// UTF-8 form for comparing with log lines. An unpaired surrogate comes out as U+FFFD, as the
// module path test expects.
std::string narrow(const std::wstring& text) { return tarnvik::from_wide(text); }

// A value of the machine's list of preview handlers (not under HKEY_CLASSES_ROOT).
std::optional<std::wstring> preview_list_value(const std::wstring& name = kPreviewClsidText) {
    wchar_t buffer[256] = {};
    // RegGetValueW takes and returns the size in bytes, not characters.
    DWORD size = sizeof(buffer);
    const std::wstring key(tarnvik::PREVIEW_HANDLER_LIST_KEY);
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(buffer);
}

// Builds the log line of a failed call, with the HRESULT as eight uppercase hex digits. For
// example, E_FAIL gives "HRESULT(0x80004005)".
std::string failure_line(const char* prefix, HRESULT code, const std::string& message) {
    char hex[16];
    std::snprintf(hex, sizeof(hex), "%08lX", static_cast<unsigned long>(code));
    return std::string(prefix) + "Error { code: HRESULT(0x" + hex + "), message: \"" + message + "\" }";
}

// The nine step lines a full registration logs, in order, between the line naming the CLSID and
// path and the success line.
const Lines kRegisterLines = {
    "create_registry_keys: Creating CLSID subkey and setting description",
    "create_registry_keys: Creating InprocServer32 key",
    "create_registry_keys: Associating with .svg files",
    "create_registry_keys: Associating with .svgz files",
    "create_registry_keys: Creating the preview handler's CLSID subkey",
    "create_registry_keys: Creating the preview handler's InprocServer32 key",
    "create_registry_keys: Associating the preview handler with .svg files",
    "create_registry_keys: Associating the preview handler with .svgz files",
    "create_registry_keys: Listing the preview handler among the machine's preview handlers",
};

// Members are built in declaration order, so the classes root is redirected before the DLL loads.
// They are destroyed in reverse: the patches first, then the unload, then the end of the redirect.
class Registration : public testing::Test {
protected:
    // Turns on the DLL's debug log, resets all injection state, and patches SHChangeNotify for
    // every test. It then clears the log so that each test reads only its own lines.
    void SetUp() override {
        // After this write, .svg holds one value and, once registered, one subkey (shellex); the
        // counts checks below rely on that.
        hkcr_.set_dword(L".svg", L"tarnviks_enable_debug_log", 1);
        ASSERT_TRUE(server_.loaded());
        // The globals outlive each test, so stale counts or targets from an earlier test must not
        // leak into this one.
        for (Injection* i : {&create_key, &set_value, &delete_key, &module_file}) *i = {};
        // Assigning from an empty brace list restores the member initialisers, including flags
        // 0xFFFF.
        notify = {};
        // The DLL was loaded before the preference existed: a request reads it again.
        ASSERT_EQ(server_.get_class_object(tarnvik::PROVIDER_CLSID, __uuidof(IUnknown), nullptr),
                  E_POINTER);
        // Patched for every test, so registration never reaches the real shell's notification.
        patches_.push_back(std::make_unique<ScopedIatPatch>(
            server_.module, "shell32.dll", "SHChangeNotify",
            reinterpret_cast<void*>(&fake_change_notify)));
        ASSERT_TRUE(patches_.back()->patched());
        // Deleted after the class object request, so that request's own log lines are not counted
        // by the test.
        delete_log_file();
    }
    void TearDown() override { delete_log_file(); }

    // Redirects the DLL's import of `function` to `replacement` and keeps the previous target so
    // that the fake can forward to it.
    void inject(Injection& injection, const char* dll, const char* function, void* replacement) {
        patches_.push_back(std::make_unique<ScopedIatPatch>(server_.module, dll, function, replacement));
        ASSERT_TRUE(patches_.back()->patched()) << function;
        injection.original = patches_.back()->original();
    }
    // After this, calls still pass through, because SetUp left every fail_at at -1, until a test
    // chooses a call to fail.
    void inject_all() {
        inject(create_key, "advapi32.dll", "RegCreateKeyExW", reinterpret_cast<void*>(&fake_create_key));
        inject(set_value, "advapi32.dll", "RegSetValueExW", reinterpret_cast<void*>(&fake_set_value));
        inject(delete_key, "advapi32.dll", "RegDeleteKeyExW", reinterpret_cast<void*>(&fake_delete_key));
        inject(module_file, "kernel32.dll", "GetModuleFileNameW",
               reinterpret_cast<void*>(&fake_module_file_name));
    }

    // The complete log of a successful registration: the start line, the CLSID and path line, the
    // nine steps and the success line.
    Lines register_success_lines() const {
        Lines lines = {"create_registry_keys: Starting registry key creation",
                       "create_registry_keys: Using CLSID: " + narrow(kClsidText) +
                           " and DLL path: " + narrow(server_.file_name())};
        lines.insert(lines.end(), kRegisterLines.begin(), kRegisterLines.end());
        lines.push_back("DllRegisterServer: Registration succeeded");
        return lines;
    }

    // Checks every value a registration must leave, including the entry in the machine's preview
    // handler list outside the redirect.
    void expect_full_layout() const {
        EXPECT_EQ(hkcr_.string_value(kClassKey, L""), L"Tarnvik SVG Thumbnail Provider");
        EXPECT_EQ(hkcr_.string_value(kServerKey, L""), server_.file_name());
        EXPECT_EQ(hkcr_.string_value(kServerKey, L"ThreadingModel"), L"Apartment");
        EXPECT_EQ(hkcr_.string_value(kSvgHandler, L""), kClsidText);
        EXPECT_EQ(hkcr_.string_value(kSvgzHandler, L""), kClsidText);
        EXPECT_EQ(hkcr_.string_value(kPreviewClassKey, L""), L"Tarnvik SVG Preview Handler");
        EXPECT_EQ(hkcr_.string_value(kPreviewClassKey, L"DisplayName"), L"Tarnvik SVG Preview Handler");
        EXPECT_EQ(hkcr_.string_value(kPreviewClassKey, L"AppID"), L"{6D2B5079-2F0B-48DD-AB7F-97CEC514D30B}");
        EXPECT_EQ(hkcr_.string_value(kPreviewServerKey, L""), server_.file_name());
        EXPECT_EQ(hkcr_.string_value(kPreviewServerKey, L"ThreadingModel"), L"Apartment");
        EXPECT_EQ(hkcr_.string_value(kSvgPreview, L""), kPreviewClsidText);
        EXPECT_EQ(hkcr_.string_value(kSvgzPreview, L""), kPreviewClsidText);
        EXPECT_EQ(preview_list_value(), L"Tarnvik SVG Preview Handler");
    }

    ScopedClassesRootRedirect hkcr_;
    LoadedServer server_;
    // Declared after server_, so it is destroyed first and the import table is restored while the
    // DLL is still loaded.
    std::vector<std::unique_ptr<ScopedIatPatch>> patches_;  // undone before the unload
};

TEST_F(Registration, WritesTheLayoutAndNotifiesOnce) {
    EXPECT_EQ(server_.register_server(), S_OK);
    expect_full_layout();
    // The pairs count values, then subkeys. For example, the InprocServer32 key holds its default
    // value and ThreadingModel (2) and no subkey (0).
    EXPECT_EQ(hkcr_.counts(kClassKey), std::make_pair(1, 1));
    EXPECT_EQ(hkcr_.counts(kServerKey), std::make_pair(2, 0));
    EXPECT_EQ(hkcr_.counts(kSvgHandler), std::make_pair(1, 0));
    EXPECT_EQ(hkcr_.counts(kSvgzHandler), std::make_pair(1, 0));
    EXPECT_EQ(hkcr_.counts(L".svg"), std::make_pair(1, 1)) << "the preference value is kept";
    EXPECT_EQ(read_log_messages(), register_success_lines());
    EXPECT_EQ(notify.calls, 1);
    EXPECT_EQ(notify.event, SHCNE_ASSOCCHANGED);
    EXPECT_EQ(notify.flags, UINT{SHCNF_IDLIST});
    // The associations-changed notice is sent with both items null.
    EXPECT_EQ(notify.items[0], nullptr);
    EXPECT_EQ(notify.items[1], nullptr);
}

TEST_F(Registration, RegisteringAgainRewritesValuesAndLeavesOthersAlone) {
    const std::wstring stale = L"C:\\old\\copy.dll";
    // The size is in bytes and includes the terminator: (length + 1) * sizeof(wchar_t).
    hkcr_.set_value(kServerKey, L"", REG_SZ, stale.c_str(),
                    static_cast<DWORD>((stale.size() + 1) * sizeof(wchar_t)));
    hkcr_.set_dword(kClassKey, L"SomethingElse", 7);
    hkcr_.create_key(L"CLSID\\{A884A812-58FD-47D5-BDA6-4FAB4FABDCD9}\\DefaultIcon");
    EXPECT_EQ(server_.register_server(), S_OK);
    EXPECT_EQ(server_.register_server(), S_OK);
    expect_full_layout();
    // The description plus SomethingElse make 2 values, and InprocServer32 plus DefaultIcon make 2
    // subkeys; registering again removes neither. The stale path is overwritten, as
    // expect_full_layout shows.
    EXPECT_EQ(hkcr_.counts(kClassKey), std::make_pair(2, 2));
    // One notification per successful registration.
    EXPECT_EQ(notify.calls, 2);
}

// One failure case: which import fails, at which 0-based call of one registration, what it
// returns, and which keys must and must not exist afterwards.
struct RegisterFailure {
    const char* name;
    Injection* injection;
    int fail_at;
    LSTATUS status;
    HKEY handle;
    DWORD module_path_length;
    HRESULT code;
    std::string message;     // empty: the system's text for the code
    bool reaches_path_line;  // the failure comes after the module path was read
    std::vector<const wchar_t*> present;
    std::vector<const wchar_t*> absent;
};

// Each case runs one registration with a single injected failure. It checks the returned E_FAIL,
// the first and last log lines, whether the path line was logged, the keys left behind, and that
// no notification was sent.
TEST_F(Registration, FailuresStopAtTheirStepAndKeepWhatWasWritten) {
    const RegisterFailure cases[] = {
        {"CLSID key refused", &create_key, 0, ERROR_ACCESS_DENIED, nullptr, 0, HRESULT(0x80070005),
         "", true, {}, {L"CLSID"}},
        {".svg key refused", &create_key, 3, ERROR_ACCESS_DENIED, nullptr, 0, HRESULT(0x80070005),
         "", true, {kServerKey}, {L".svg\\shellex", L".svgz"}},
        {"null handle", &create_key, 5, ERROR_SUCCESS, nullptr, 0, E_FAIL,
         "RegCreateKeyExW returned null handle", true, {L".svg\\shellex"}, {kSvgHandler, L".svgz"}},
        {"handle -1", &create_key, 7, ERROR_SUCCESS, reinterpret_cast<HKEY>(-1), 0, E_FAIL,
         "RegCreateKeyExW returned null handle", true, {kSvgHandler, L".svgz"},
         {L".svgz\\shellex"}},
        {"module path value refused", &set_value, 1, ERROR_ACCESS_DENIED, nullptr, 0,
         HRESULT(0x80070005), "", true, {kServerKey}, {kSvgHandler}},
        {"GetModuleFileNameW gives 0", &module_file, 0, 0, nullptr, 0, E_FAIL,
         "GetModuleFileNameW failed (returned 0)", false, {}, {L"CLSID"}},
        {"path fills the buffer", &module_file, 0, 0, nullptr, 260, E_FAIL,
         "DLL path is too long (truncated); registration aborted", false, {}, {L"CLSID"}},
    };
    // Patched once for all cases; each case only changes the record of the call that must fail.
    inject_all();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::RegDeleteTreeW(hkcr_.root(), L"CLSID");
        ::RegDeleteTreeW(hkcr_.root(), L".svgz");
        ::RegDeleteTreeW(hkcr_.root(), L".svg\\shellex");
        // Clears every record so that the injection chosen by this case is the only one that
        // fails.
        for (Injection* i : {&create_key, &set_value, &delete_key, &module_file}) {
            i->calls = 0;
            i->fail_at = -1;
        }
        c.injection->fail_at = c.fail_at;
        c.injection->status = c.status;
        c.injection->handle = c.handle;
        c.injection->module_path_length = c.module_path_length;
        notify.calls = 0;
        delete_log_file();

        EXPECT_EQ(server_.register_server(), E_FAIL);

        // An empty expected message stands for the system's text for the code. 0x80070005 is the
        // HRESULT form of ERROR_ACCESS_DENIED.
        const std::string message = c.message.empty() ? tarnvik::system_message(c.code) : c.message;
        ASSERT_FALSE(message.empty());
        const Lines lines = read_log_messages();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "create_registry_keys: Starting registry key creation");
        EXPECT_EQ(lines.back(), failure_line("DllRegisterServer: Registration failed: ", c.code, message));
        // More than two lines means the "Using CLSID ... and DLL path" line was logged. The
        // module-path cases fail before it, leaving only the start line and the failure line.
        EXPECT_EQ(lines.size() > 2, c.reaches_path_line);
        for (const wchar_t* key : c.present) EXPECT_TRUE(hkcr_.key_exists(key)) << narrow(key);
        for (const wchar_t* key : c.absent) EXPECT_FALSE(hkcr_.key_exists(key)) << narrow(key);
        // A failed registration sends no notification.
        EXPECT_EQ(notify.calls, 0);
    }
}

// A path that UTF-8 cannot carry (an unpaired surrogate, which Windows file
// names may hold) is registered exactly; only the log line shows U+FFFD.
TEST_F(Registration, ModulePathReachesTheRegistryUnchanged) {
    inject_all();
    const std::wstring path = L"C:\\Tools\\svg\xD800thumbs\\tarnvik_thumbnails.dll";
    // Failing call 0 makes the very first GetModuleFileNameW call return the injected path.
    module_file.fail_at = 0;
    module_file.module_path = path;
    EXPECT_EQ(server_.register_server(), S_OK);
    EXPECT_EQ(hkcr_.string_value(kServerKey, L""), path);
    const Lines lines = read_log_messages();
    ASSERT_GE(lines.size(), 2u);
    // The registry holds the surrogate exactly, while the log's UTF-8 carries EF BF BD in its
    // place.
    EXPECT_EQ(lines[1], "create_registry_keys: Using CLSID: " + narrow(kClsidText) +
                            " and DLL path: C:\\Tools\\svg\xEF\xBF\xBDthumbs\\tarnvik_thumbnails.dll");
}

TEST_F(Registration, UnregisteringNothingSucceedsAndStillNotifies) {
    // Keys that do not exist do not count as a failed deletion.
    EXPECT_EQ(server_.unregister_server(), S_OK);
    EXPECT_EQ(read_log_messages(),
              (Lines{"delete_registry_keys: Starting registry key deletion",
                     "delete_registry_keys: Deleting keys for CLSID: " + narrow(kClsidText),
                     "DllUnregisterServer: Unregistration succeeded"}));
    EXPECT_EQ(notify.calls, 1);
    EXPECT_EQ(notify.event, SHCNE_ASSOCCHANGED);
}

TEST_F(Registration, UnregisteringRemovesTheFourKeysOnly) {
    // Another product's preview handler in the shared list stays.
    const std::wstring list_key(tarnvik::PREVIEW_HANDLER_LIST_KEY);
    const std::wstring other = L"{11111111-2222-3333-4444-555555555555}";
    // This value sits in HKEY_LOCAL_MACHINE outside the redirect, so the test deletes it again
    // itself. The size is in bytes, including the terminator.
    ASSERT_EQ(::RegSetKeyValueW(HKEY_LOCAL_MACHINE, list_key.c_str(), other.c_str(), REG_SZ, L"Other",
                                sizeof(L"Other")),
              ERROR_SUCCESS);
    ASSERT_EQ(server_.register_server(), S_OK);
    EXPECT_EQ(server_.unregister_server(), S_OK);
    EXPECT_EQ(preview_list_value(), std::nullopt);
    EXPECT_EQ(preview_list_value(other), L"Other");
    ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, list_key.c_str(), other.c_str());
    // All eight class and handler keys are gone, while their parents and the .svg preference value
    // remain.
    for (const wchar_t* key : {kServerKey, kClassKey, kSvgHandler, kSvgzHandler, kPreviewServerKey,
                               kPreviewClassKey, kSvgPreview, kSvgzPreview}) {
        EXPECT_FALSE(hkcr_.key_exists(key)) << narrow(key);
    }
    for (const wchar_t* key : {L"CLSID", L".svg", L".svgz", L".svg\\shellex", L".svgz\\shellex"}) {
        EXPECT_TRUE(hkcr_.key_exists(key)) << narrow(key);
    }
    EXPECT_EQ(hkcr_.counts(L".svg"), std::make_pair(1, 1)) << "the preference value is kept";
    // One notification from the registration and one from the unregistration.
    EXPECT_EQ(notify.calls, 2);
}

TEST_F(Registration, ForeignSubkeyFailsItsDeletionWhileTheHandlerKeysGo) {
    ASSERT_EQ(server_.register_server(), S_OK);
    // A subkey the layout does not own keeps InprocServer32, and therefore the CLSID key above it,
    // from being deleted.
    hkcr_.create_key(L"CLSID\\{A884A812-58FD-47D5-BDA6-4FAB4FABDCD9}\\InprocServer32\\Foreign");
    delete_log_file();
    EXPECT_EQ(server_.unregister_server(), E_FAIL);
    EXPECT_TRUE(hkcr_.key_exists(kServerKey));
    EXPECT_TRUE(hkcr_.key_exists(kClassKey));
    // Deletion goes on after the failure, so the handler keys are still removed.
    EXPECT_FALSE(hkcr_.key_exists(kSvgHandler));
    EXPECT_FALSE(hkcr_.key_exists(kSvgzHandler));
    // The failure is reported as 0x80070005, the HRESULT form of access denied, with a fixed
    // message.
    EXPECT_EQ(last_line(),
              failure_line("DllUnregisterServer: Unregistration failed: ", HRESULT(0x80070005),
                           "Registry key deletion failed"));
    // Unregistration notifies even when it returns a failure.
    EXPECT_EQ(notify.calls, 2);
}

// A handler key that another product has taken over since we registered (or
// that names no class) is theirs: unregistering leaves it, and with it their
// thumbnails. One that names our class, in whatever case, goes.
TEST_F(Registration, UnregisteringLeavesAHandlerKeyThatNamesAnotherClass) {
    const std::wstring foreign = L"{11111111-2222-3333-4444-555555555555}";
    std::wstring ours_lower = kClsidText;
    // The lower-case form of our CLSID, to show that the comparison with the key's default value
    // ignores case.
    for (wchar_t& c : ours_lower) c = static_cast<wchar_t>(std::towlower(c));
    const struct {
        const char* name;
        std::optional<std::wstring> svg_handler;  // none: the key without a default value
        bool kept;
    } cases[] = {
        {"another class", foreign, true},
        {"no class", std::nullopt, true},
        {"our class in lower case", ours_lower, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(server_.register_server(), S_OK);
        // Either rewrites the .svg handler's default value or removes it, leaving the key without
        // a class.
        if (c.svg_handler) {
            hkcr_.set_value(kSvgHandler, L"", REG_SZ, c.svg_handler->c_str(),
                            static_cast<DWORD>((c.svg_handler->size() + 1) * sizeof(wchar_t)));
        } else {
            hkcr_.delete_value(kSvgHandler, L"");
        }
        delete_log_file();
        EXPECT_EQ(server_.unregister_server(), S_OK);
        EXPECT_EQ(hkcr_.key_exists(kSvgHandler), c.kept);
        if (c.kept) {
            // A kept key still holds exactly what the test put there; string_value is compared as
            // an optional, so nullopt stands for no value.
            EXPECT_EQ(hkcr_.string_value(kSvgHandler, L""), c.svg_handler);
        }
        for (const wchar_t* key : {kServerKey, kClassKey, kSvgzHandler}) {
            EXPECT_FALSE(hkcr_.key_exists(key)) << narrow(key);
        }
        const Lines lines = read_log_messages();
        // Only a key naming another class logs which class it names; a key with no value is left
        // silently.
        const bool logged_foreign = std::ranges::find(
            lines, "delete_registry_keys: Leaving " + narrow(kSvgHandler) + ", which names " +
                       narrow(foreign)) != lines.end();
        EXPECT_EQ(logged_foreign, c.svg_handler == foreign);
        EXPECT_EQ(lines.back(), "DllUnregisterServer: Unregistration succeeded");
        ::RegDeleteTreeW(hkcr_.root(), L".svg\\shellex");
    }
}

// The layout's keys go children first, in the order they were written, so the
// first failure reported is that of the deepest key of the class. The handler
// keys are deleted only while they name our class.
TEST(RegistrationLayout, DeletesItsOwnKeysEachBeforeItsParent) {
    // Each entry pairs a key path with true where deletion first checks that the key's default
    // value names our class. That holds only for the four shellex keys.
    const std::vector<tarnvik::OwnedKey> expected = {{narrow(kServerKey), false},
                                                     {narrow(kClassKey), false},
                                                     {narrow(kSvgHandler), true},
                                                     {narrow(kSvgzHandler), true},
                                                     {narrow(kPreviewServerKey), false},
                                                     {narrow(kPreviewClassKey), false},
                                                     {narrow(kSvgPreview), true},
                                                     {narrow(kSvgzPreview), true}};
    EXPECT_EQ(tarnvik::owned_registry_keys(), expected);
}

TEST_F(Registration, OnlyTheFirstDeletionFailureIsReportedAndAllFourRun) {
    // The deletions are injected only after this, so registration runs unpatched.
    ASSERT_EQ(server_.register_server(), S_OK);  // so that the handler keys name our class
    notify.calls = 0;
    inject_all();
    delete_key.fail_at = 0;
    // Call 0 returns invalid handle; the fake also fails call 2 with access denied, so two
    // failures occur.
    delete_key.status = ERROR_INVALID_HANDLE;  // and call 2 fails with access denied
    EXPECT_EQ(server_.unregister_server(), E_FAIL);
    // Every one of the eight deletions is attempted despite the failures.
    EXPECT_EQ(delete_key.calls, 8);
    // The first failure is reported: 0x80070006 is the HRESULT form of ERROR_INVALID_HANDLE.
    EXPECT_EQ(last_line(),
              failure_line("DllUnregisterServer: Unregistration failed: ", HRESULT(0x80070006),
                           "Registry key deletion failed"));
    // notify.calls was reset after the registration, so this 1 comes from the unregistration.
    EXPECT_EQ(notify.calls, 1);
}

TEST_F(Registration, NotifyShellChangeOnlyNotifies) {
    // Each call sends a notification and touches neither the registry nor the log.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(server_.notify_shell_change(), S_OK);
    EXPECT_EQ(notify.calls, 3);
    EXPECT_EQ(notify.event, SHCNE_ASSOCCHANGED);
    EXPECT_EQ(notify.flags, UINT{SHCNF_IDLIST});
    EXPECT_TRUE(read_log_messages().empty());
    EXPECT_EQ(hkcr_.counts(L""), std::make_pair(0, 1)) << "only the .svg key of the preference";
}

// Linked into this executable, the registration code runs without a DllMain
// having stored the module handle.
TEST(RegistrationWithoutModule, RefusesWhileTheModuleHandleIsNull) {
    // The test executable's own copy of the registration code never had the handle stored, so
    // registration must refuse before writing anything.
    ASSERT_EQ(tarnvik::MODULE_HANDLE, nullptr);
    ScopedClassesRootRedirect hkcr;
    const auto result = tarnvik::create_registry_keys();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code(), E_FAIL);
    EXPECT_EQ(result.error().message(), "MODULE_HANDLE is null; DLL not loaded?");
    // The root stays empty: no values and no subkeys.
    EXPECT_EQ(hkcr.counts(L""), std::make_pair(0, 0));
}

// --- module path limits, with copies of the DLL ---------------------------------

// A copy of the DLL whose full path has exactly `length` characters.
std::wstring copy_dll_at_length(std::size_t length) {
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    // The length is part of the directory name, so copies of different lengths do not share a
    // directory.
    const std::wstring base = std::wstring(temp) + L"tarnvik_" + std::to_wstring(length) + L"_";
    const std::wstring file = L"\\tarnvik_thumbnails.dll";
    const std::wstring dir = base + std::wstring(length - base.size() - file.size(), L'p');
    ::CreateDirectoryW(dir.c_str(), nullptr);
    const std::wstring path = dir + file;
    ::CopyFileW(tarnvik::test::built_dll_path().c_str(), path.c_str(), FALSE);
    return path;
}

// Deletes the file first, because the directory can be removed only once it is empty.
void remove_copy(const std::wstring& path) {
    ::DeleteFileW(path.c_str());
    ::RemoveDirectoryW(std::filesystem::path(path).parent_path().c_str());
}

// 259 characters plus the terminator exactly fill a MAX_PATH buffer of 260, so the whole path is
// read and registered.
TEST(RegistrationModulePath, PathOf259CharactersIsRegistered) {
    const std::wstring path = copy_dll_at_length(259);
    ASSERT_EQ(path.size(), 259u);
    {
        ScopedClassesRootRedirect hkcr;
        LoadedServer copy(path);
        ASSERT_TRUE(copy.loaded()) << "Wine could not load the copy";
        ASSERT_EQ(copy.file_name(), path);
        EXPECT_EQ(copy.register_server(), S_OK);
        EXPECT_EQ(hkcr.string_value(kServerKey, L""), path);
    }
    remove_copy(path);
}

// At 260 characters the path fills the buffer and leaves no room for the terminator. Registration
// must detect the truncation and write nothing.
TEST(RegistrationModulePath, PathOf260CharactersIsRefusedWithTheRegistryUntouched) {
    const std::wstring path = copy_dll_at_length(260);
    ASSERT_EQ(path.size(), 260u);
    {
        ScopedClassesRootRedirect hkcr;
        // Without the fixture, the debug-log preference is set here so that the failure line is
        // logged.
        hkcr.set_dword(L".svg", L"tarnviks_enable_debug_log", 1);
        delete_log_file();
        LoadedServer copy(path);
        if (!copy.loaded()) {
            remove_copy(path);
            GTEST_SKIP() << "Wine cannot load a DLL from a 260-character path";
        }
        ASSERT_EQ(copy.file_name(), path);
        EXPECT_EQ(copy.register_server(), E_FAIL);
        EXPECT_EQ(last_line(),
                  failure_line("DllRegisterServer: Registration failed: ", E_FAIL,
                               "DLL path is too long (truncated); registration aborted"));
        EXPECT_FALSE(hkcr.key_exists(L"CLSID"));
        // .svg keeps only the preference value and has no shellex subkey.
        EXPECT_EQ(hkcr.counts(L".svg"), std::make_pair(1, 0));
    }
    delete_log_file();
    remove_copy(path);
}

// --- registration for the current user (DllInstall with "user") -----------------

// Points this process's HKEY_CURRENT_USER at an empty scratch key while it
// lives, so that the user's classes land there; the classes root stays
// redirected by the fixture. Kept to the calls of the DLL: the test's own log
// reading looks up the desktop through the real user key.
class ScopedCurrentUserRedirect {
public:
    // Relative to the real HKEY_CURRENT_USER; while the redirect lives, the DLL's
    // HKEY_CURRENT_USER is this key.
    static constexpr const wchar_t* kScratch = L"Software\\TarnvikTests\\CurrentUser";

    // Opens or creates the scratch key and makes this process's HKEY_CURRENT_USER resolve to it.
    ScopedCurrentUserRedirect() {
        ::RegCreateKeyExW(HKEY_CURRENT_USER, kScratch, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                          root_.put(), nullptr);
        ::RegOverridePredefKey(HKEY_CURRENT_USER, root_.get());
    }
    // The destructor body runs before root_ is closed, so the override is removed while its key
    // handle is still open.
    ~ScopedCurrentUserRedirect() { ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr); }
    ScopedCurrentUserRedirect(const ScopedCurrentUserRedirect&) = delete;
    ScopedCurrentUserRedirect& operator=(const ScopedCurrentUserRedirect&) = delete;

private:
    tarnvik::UniqueHkey root_;
};

// Where the DLL's HKEY_CURRENT_USER\Software\Classes lands, seen from the real user key.
const wchar_t* const kUserClasses = L"Software\\TarnvikTests\\CurrentUser\\Software\\Classes";

// A key below the user's classes; the classes key itself for an empty path.
std::wstring user_path(const wchar_t* key) {
    // With an empty key this gives the classes key itself, which lets tests ask whether anything
    // was written at all.
    return *key ? std::wstring(kUserClasses) + L"\\" + key : std::wstring(kUserClasses);
}

// Reads through the real user key, since no redirect is active outside install(); the opened
// handle is closed by UniqueHkey.
bool user_key_exists(const wchar_t* key) {
    tarnvik::UniqueHkey open;
    return ::RegOpenKeyExW(HKEY_CURRENT_USER, user_path(key).c_str(), 0, KEY_READ, open.put()) ==
           ERROR_SUCCESS;
}

std::optional<std::wstring> user_string(const wchar_t* key, const wchar_t* name) {
    wchar_t buffer[1024] = {};
    // One character is held back so that the zeroed last element always ends the string.
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    if (::RegGetValueW(HKEY_CURRENT_USER, user_path(key).c_str(), name, RRF_RT_REG_SZ, nullptr,
                       buffer, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(buffer);
}

// Our value in the user's own list of preview handlers.
std::optional<std::wstring> user_preview_list_value() {
    wchar_t buffer[256] = {};
    DWORD size = sizeof(buffer);
    // The DLL writes the user's list relative to its redirected HKEY_CURRENT_USER, which is the
    // scratch key here.
    const std::wstring key = std::wstring(ScopedCurrentUserRedirect::kScratch) + L"\\" +
                             std::wstring(tarnvik::PREVIEW_HANDLER_LIST_KEY);
    if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), kPreviewClsidText.c_str(), RRF_RT_REG_SZ, nullptr, buffer,
                       &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(buffer);
}

// Adds the DllInstall export to the fixture and clears the scratch tree before and after each
// test, so every test starts without user classes.
class UserRegistration : public Registration {
protected:
    using InstallFn = HRESULT(STDAPICALLTYPE*)(BOOL, PCWSTR);

    void SetUp() override {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, ScopedCurrentUserRedirect::kScratch);
        Registration::SetUp();
        // The extra cast through void* converts the FARPROC to the DllInstall signature.
        install_ = reinterpret_cast<InstallFn>(
            reinterpret_cast<void*>(::GetProcAddress(server_.module, "DllInstall")));
        ASSERT_NE(install_, nullptr) << "DllInstall is not exported";
    }
    void TearDown() override {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, ScopedCurrentUserRedirect::kScratch);
        Registration::TearDown();
    }

    // The redirect covers only the DllInstall call, so the test's own reads use the real user key.
    HRESULT install(BOOL install, const wchar_t* command_line) {
        ScopedCurrentUserRedirect user;
        return install_(install, command_line);
    }

    InstallFn install_ = nullptr;
};

TEST_F(UserRegistration, WritesTheLayoutUnderTheUsersClassesAndRemovesItAgain) {
    // The machine's registration is there before and stays after.
    ASSERT_EQ(server_.register_server(), S_OK);
    notify.calls = 0;
    delete_log_file();

    EXPECT_EQ(install(TRUE, L"user"), S_OK);
    EXPECT_EQ(user_string(kClassKey, L""), L"Tarnvik SVG Thumbnail Provider");
    EXPECT_EQ(user_string(kServerKey, L""), server_.file_name());
    EXPECT_EQ(user_string(kServerKey, L"ThreadingModel"), L"Apartment");
    EXPECT_EQ(user_string(kSvgHandler, L""), kClsidText);
    EXPECT_EQ(user_string(kSvgzHandler, L""), kClsidText);
    // The preview is listed in the user's own list; the machine's keeps its value.
    EXPECT_EQ(user_preview_list_value(), L"Tarnvik SVG Preview Handler");
    EXPECT_EQ(preview_list_value(), L"Tarnvik SVG Preview Handler");
    EXPECT_EQ(notify.calls, 1);
    Lines lines = read_log_messages();
    ASSERT_GE(lines.size(), 3u);
    // The third line, after the start line and the path line, names the user's classes root.
    EXPECT_EQ(lines[2],
              "create_registry_keys: Writing for the current user under "
              "HKEY_CURRENT_USER\\Software\\Classes");
    EXPECT_EQ(lines.back(), "DllInstall: Registration for the current user succeeded");

    delete_log_file();
    EXPECT_EQ(install(FALSE, L"user"), S_OK);
    for (const wchar_t* key : {kServerKey, kClassKey, kSvgHandler, kSvgzHandler}) {
        EXPECT_FALSE(user_key_exists(key)) << narrow(key);
    }
    // Only the owned keys go; their parents under the user's classes stay.
    for (const wchar_t* key : {L"CLSID", L".svg\\shellex", L".svgz\\shellex"}) {
        EXPECT_TRUE(user_key_exists(key)) << narrow(key);
    }
    EXPECT_EQ(notify.calls, 2);
    EXPECT_EQ(last_line(), "DllInstall: Unregistration for the current user succeeded");
    EXPECT_EQ(user_preview_list_value(), std::nullopt);
    EXPECT_EQ(preview_list_value(), L"Tarnvik SVG Preview Handler");
    // The machine layout under the redirected classes root is still complete.
    expect_full_layout();
}

TEST_F(UserRegistration, AnyCaseOfUserIsTheUsersRegistration) {
    // "user" is matched without regard to case, both when installing and when removing.
    EXPECT_EQ(install(TRUE, L"USER"), S_OK);
    EXPECT_EQ(user_string(kSvgHandler, L""), kClsidText);
    EXPECT_EQ(install(FALSE, L"User"), S_OK);
    EXPECT_FALSE(user_key_exists(kSvgHandler));
    // The classes root holds only .svg, so nothing reached the machine layout.
    EXPECT_EQ(hkcr_.counts(L""), std::make_pair(0, 1)) << "only the .svg key of the preference";
}

TEST_F(UserRegistration, OtherCommandLinesAreRefusedAndChangeNothing) {
    // The match is on the whole string: a trailing space, a plural or a switch prefix is refused,
    // as are null and empty input.
    const wchar_t* const command_lines[] = {nullptr, L"", L"machine", L"users", L"user ",
                                            L"/i:user"};
    for (const wchar_t* command_line : command_lines) {
        for (const BOOL install_flag : {TRUE, FALSE}) {
            SCOPED_TRACE(command_line ? narrow(command_line) : "null");
            delete_log_file();
            EXPECT_EQ(install(install_flag, command_line), E_INVALIDARG);
            EXPECT_TRUE(last_line().starts_with("DllInstall: Error - Unknown command line"))
                << last_line();
        }
    }
    // No refused call created even the user's classes key, and none notified.
    EXPECT_FALSE(user_key_exists(L""));
    EXPECT_EQ(hkcr_.counts(L""), std::make_pair(0, 1)) << "only the .svg key of the preference";
    EXPECT_EQ(notify.calls, 0);
}

TEST_F(UserRegistration, UnregisteringWithoutTheUsersClassesKeySucceeds) {
    // A missing classes key counts as nothing to remove: the call succeeds, still notifies, and
    // creates nothing.
    EXPECT_EQ(install(FALSE, L"user"), S_OK);
    EXPECT_FALSE(user_key_exists(L""));
    EXPECT_EQ(notify.calls, 1);
    EXPECT_EQ(last_line(), "DllInstall: Unregistration for the current user succeeded");
}

TEST_F(UserRegistration, ARefusedUsersClassesKeyFailsTheRegistration) {
    inject_all();
    create_key.fail_at = 0;  // the user's Software\Classes
    create_key.status = ERROR_ACCESS_DENIED;
    // The refusal is logged with the system's text for access denied, and no notification is sent.
    EXPECT_EQ(install(TRUE, L"user"), E_FAIL);
    EXPECT_EQ(last_line(),
              failure_line("DllInstall: Registration for the current user failed: ",
                           HRESULT(0x80070005), tarnvik::system_message(HRESULT(0x80070005))));
    EXPECT_FALSE(user_key_exists(L""));
    EXPECT_EQ(notify.calls, 0);
}

}  // namespace
