#include "common/com_apartment_scope.h"

#include <objbase.h>

namespace tarnvik {

Result<ComApartmentScope> ComApartmentScope::enter(WhenAlreadyInitialized already) {
    const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (hr == S_OK) return ComApartmentScope(true);
    if (hr == S_FALSE) {
        if (already == WhenAlreadyInitialized::balance_now) ::CoUninitialize();
        return ComApartmentScope(false);
    }
    return std::unexpected(ComError::with_message(hr, "Failed to initialize COM"));
}

ComApartmentScope::~ComApartmentScope() {
    if (owes_uninitialize_) ::CoUninitialize();
}

}  // namespace tarnvik
