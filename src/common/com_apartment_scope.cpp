/*
 * Enters the thread's apartment; hr == S_OK marks COM as new on the thread, and the destructor
 * pays the debt unless a move or release() cleared it.
 */
#include "common/com_apartment_scope.h"

#include <objbase.h>

namespace tarnvik {

Result<ComApartmentScope> ComApartmentScope::enter() {
    const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(hr)) return ComApartmentScope(hr == S_OK);
    return std::unexpected(ComError::with_message(hr, "Failed to initialize COM"));
}

ComApartmentScope::~ComApartmentScope() {
    if (owes_uninitialize_) ::CoUninitialize();
}

}  // namespace tarnvik
