/*
 * Builds and reads ComError values. with_message records a message as the thread's COM error
 * object, through RoOriginateErrorW where it can be called and a plain IErrorInfo elsewhere, and
 * then from_code takes that pending object into the error. message() later reads the restricted
 * description, then the plain description, and falls back to system_message, which formats the
 * code's text from the system or, for codes with the NT bit, from ntdll. to_hresult works the
 * other way, putting the held error object back on the thread before it returns a failing code.
 */
#include "common/com_error.h"

#include <array>

#include "common/platform_interfaces.h"
#include "common/text.h"
#include "common/unique_resource.h"
#include "common/win_text.h"

using Microsoft::WRL::ComPtr;

namespace tarnvik {
namespace {

using RoOriginateErrorWFn = BOOL(WINAPI*)(HRESULT, UINT, PCWSTR);

// Windows path: combase's RoOriginateErrorW. It is looked up at run time so the
// library loads where combase lacks it. Wine exports it only as a stub that
// aborts the process, so under Wine we never call it.
RoOriginateErrorWFn ro_originate_error() {
    // Resolved once, on first use, by a thread-safe static initialiser; a null result is kept too,
    // so the lookup is never retried.
    static const RoOriginateErrorWFn fn = []() -> RoOriginateErrorWFn {
        // Only Wine's ntdll exports wine_get_version, so finding it identifies Wine.
        if (HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
            ntdll && ::GetProcAddress(ntdll, "wine_get_version")) {
            return nullptr;
        }
        // Searching only the system directory keeps a combase.dll in the application or current
        // directory from being loaded.
        HMODULE combase = ::LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!combase) return nullptr;
        // combase stays loaded for the life of the process.
        return reinterpret_cast<RoOriginateErrorWFn>(
            reinterpret_cast<void*>(::GetProcAddress(combase, "RoOriginateErrorW")));
    }();
    return fn;
}

// Where RoOriginateErrorW is unavailable: an ordinary error object with the
// message as its description.
void set_error_object(const std::wstring& message) {
    ComPtr<ICreateErrorInfo> create;
    // When no error object can be created, the thread's error object is left as it was.
    if (FAILED(::CreateErrorInfo(&create))) return;
    create->SetDescription(const_cast<LPOLESTR>(message.c_str()));
    ComPtr<IErrorInfo> info;
    if (FAILED(create.As(&info))) return;
    ::SetErrorInfo(0, info.Get());
}

std::string trim_trailing_controls(std::string text) {
    // npos means the text is all white space, and the whole string is erased, so "\r\n" becomes
    // empty.
    const auto end = text.find_last_not_of(" \t\n\v\f\r");
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

std::string bstr_text(const UniqueBstr& s) {
    if (!s) return {};
    // The length is the BSTR's stored length, so text after an embedded NUL is kept.
    return from_wide({s.get(), ::SysStringLen(s.get())});
}

}  // namespace

ComError ComError::with_message(HRESULT code, std::string_view message) {
    const std::wstring wide = to_wide(message);
    if (auto originate = ro_originate_error()) {
        // The length is passed in UTF-16 units, so the terminating NUL is not counted.
        originate(code, static_cast<UINT>(wide.size()), wide.c_str());
    } else {
        set_error_object(wide);
    }
    // Both branches end here, so the returned error holds the code and whatever error object was
    // just set.
    return from_code(code);
}

ComError ComError::from_code(HRESULT code) {
    ComError error;
    error.code_ = code;
    ComPtr<IErrorInfo> info;
    // Only S_OK hands back an object, because S_FALSE means none is pending. GetErrorInfo also
    // clears the thread's error object, so from then on it lives only in this ComError.
    if (::GetErrorInfo(0, &info) == S_OK) error.info_ = std::move(info);
    return error;
}

ComError ComError::from_last_error() {
    // A last error of 0 becomes S_OK, which to_hresult answers with E_FAIL.
    return from_code(hresult_from_win32(::GetLastError()));
}

std::string ComError::message() const {
    if (info_) {
        ComPtr<IRestrictedErrorInfo> restricted;
        if (SUCCEEDED(info_.As(&restricted))) {
            UniqueBstr description, restricted_description, capability_sid;
            HRESULT error = S_OK;
            if (SUCCEEDED(restricted->GetErrorDetails(description.put(), &error,
                                                      restricted_description.put(),
                                                      capability_sid.put()))) {
                // An empty restricted description is treated like a missing one, and the plain
                // description is tried next.
                if (auto text = bstr_text(restricted_description); !text.empty()) {
                    return trim_trailing_controls(std::move(text));
                }
            }
        }
        UniqueBstr description;
        if (SUCCEEDED(info_->GetDescription(description.put()))) {
            if (auto text = bstr_text(description); !text.empty()) {
                return trim_trailing_controls(std::move(text));
            }
        }
    }
    // Also reached when there is no error object or both descriptions are empty; the result may
    // itself be empty.
    return system_message(code_);
}

std::string ComError::debug_text() const {
    return "Error { code: " + hresult_text(code_) + ", message: " + debug_quoted(message()) + " }";
}

std::string system_message(HRESULT code) {
    // With this bit set, the bit is cleared and the remaining value is looked up in ntdll's
    // message table.
    constexpr DWORD kNtFacilityBit = 0x10000000;
    std::array<wchar_t, 2048> buffer{};
    DWORD length = 0;
    const auto value = static_cast<DWORD>(code);
    if (value & kNtFacilityBit) {
        UniqueHmodule ntdll(::LoadLibraryExA("ntdll.dll", nullptr, 0));
        if (!ntdll) return {};
        length = ::FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  ntdll.get(), value & ~kNtFacilityBit, 0, buffer.data(),
                                  static_cast<DWORD>(buffer.size()), nullptr);
    } else {
        length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, value, 0, buffer.data(),
                                  static_cast<DWORD>(buffer.size()), nullptr);
    }
    // A failed FormatMessageW returns 0, which gives an empty string; the trailing line breaks of
    // system text are trimmed.
    return trim_trailing_controls(from_wide({buffer.data(), length}));
}

HRESULT to_hresult(const ComError& error) noexcept {
    // Restores the held error object to the thread so the COM caller can read the message with
    // GetErrorInfo.
    if (error.error_info()) ::SetErrorInfo(0, error.error_info());
    // An error whose code reports no failure (the empty ComError, a last error
    // of 0) would tell the caller to use an out-parameter that holds nothing.
    return FAILED(error.code()) ? error.code() : E_FAIL;
}

}  // namespace tarnvik
