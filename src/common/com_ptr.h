// ComPtr helpers. mingw-w64's ComPtr::Attach adds a reference (Microsoft's does
// not), so adopting a pointer that already carries one goes through adopt_com.
#pragma once

#include <wrl/client.h>

namespace tarnvik {

// Takes over the reference `raw` already holds.
template <typename T>
Microsoft::WRL::ComPtr<T> adopt_com(T* raw) noexcept {
    Microsoft::WRL::ComPtr<T> owner;
    *owner.GetAddressOf() = raw;
    return owner;
}

}  // namespace tarnvik
