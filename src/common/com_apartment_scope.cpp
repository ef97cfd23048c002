#include "common/com_apartment_scope.h"

#include <objbase.h>

namespace tarnvik {

Result<ComApartmentScope> ComApartmentScope::enter() {
    const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (hr == S_OK) return ComApartmentScope(true);
    if (hr == S_FALSE) {
        // Already apartment-threaded, but CoInitializeEx counted the call anyway:
        // balance it now so the scope owes nothing.
        ::CoUninitialize();
        return ComApartmentScope(false);
    }
    return std::unexpected(ComError::with_message(hr, "Failed to initialize COM"));
}

ComApartmentScope::~ComApartmentScope() {
    if (owes_uninitialize_) ::CoUninitialize();
}

}  // namespace tarnvik
