// Test-only: calls a COM method through its vtable slot as a C caller does,
// so a test can pass a null REFIID without forming a null reference (which
// C++ forbids). REFIID travels as a pointer on x64.
#pragma once

#include <windows.h>

#include <cstddef>

namespace tarnvik::test {

template <typename Interface, typename... Args>
HRESULT call_slot(Interface* object, std::size_t slot, Args... args) {
    using Method = HRESULT(STDMETHODCALLTYPE*)(Interface*, Args...);
    auto* const* vtable = *reinterpret_cast<void* const* const*>(object);
    return reinterpret_cast<Method>(vtable[slot])(object, args...);
}

}  // namespace tarnvik::test
