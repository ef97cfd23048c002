// ComError: the error value every fallible operation returns instead of a
// result. It holds an HRESULT and the thread's COM error object of the moment.
#pragma once

#include <windows.h>
#include <oaidl.h>
#include <wrl/client.h>

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace tarnvik {

class ComError {
public:
    // The empty error: a call that reported success but handed back no object.
    ComError() noexcept = default;

    // A failure of our own: the message is recorded as the thread's error object.
    static ComError with_message(HRESULT code, std::string_view message);
    // A failure reported by the platform: takes whatever error object is pending.
    static ComError from_code(HRESULT code);
    // GetLastError as HRESULT_FROM_WIN32, then as from_code.
    static ComError from_last_error();

    [[nodiscard]] HRESULT code() const noexcept { return code_; }
    [[nodiscard]] IErrorInfo* error_info() const noexcept { return info_.Get(); }

    // Restricted description, else description, else the system's text for the code.
    [[nodiscard]] std::string message() const;
    // Error { code: HRESULT(0x80070057), message: "Invalid bitmap dimensions" }
    [[nodiscard]] std::string debug_text() const;

private:
    HRESULT code_ = S_OK;
    Microsoft::WRL::ComPtr<IErrorInfo> info_;
};

template <typename T>
using Result = std::expected<T, ComError>;

// 0 and negative values unchanged; positive ones become 0x8007xxxx.
constexpr HRESULT hresult_from_win32(DWORD status) noexcept {
    const auto value = static_cast<LONG>(status);
    return value <= 0 ? value : static_cast<HRESULT>((status & 0xFFFF) | 0x80070000);
}

// A failing HRESULT as a ComError (taking any pending error object).
inline Result<void> check_hresult(HRESULT hr) {
    if (FAILED(hr)) return std::unexpected(ComError::from_code(hr));
    return {};
}

// Runs a platform call that hands back an object through `T**`: its failure,
// or the empty ComError when it reported success without an object.
//   auto device = call_for_object<ID2D1Device>([&](ID2D1Device** out) {
//       return factory->CreateDevice(dxgi, out); });
template <typename T, typename Call>
Result<Microsoft::WRL::ComPtr<T>> call_for_object(Call&& call) {
    Microsoft::WRL::ComPtr<T> object;
    const HRESULT hr = std::forward<Call>(call)(object.GetAddressOf());
    if (FAILED(hr)) return std::unexpected(ComError::from_code(hr));
    if (!object) return std::unexpected(ComError());
    return object;
}

// The system's message text for a code; empty when it has none.
std::string system_message(HRESULT code);

// What a COM method returns: S_OK, or the error's code after handing its error
// object to the thread; E_FAIL for an error whose code is not a failure, so a
// method never answers success without its result.
HRESULT to_hresult(const ComError& error) noexcept;

template <typename T>
HRESULT to_hresult(const Result<T>& result) noexcept {
    return result ? S_OK : to_hresult(result.error());
}

}  // namespace tarnvik
