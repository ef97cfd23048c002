// The per-thread Direct2D bundle and its thread-local slot.
#pragma once

#include <windows.h>
#include <d2d1_1.h>
#include <wrl/client.h>

#include <memory>

#include "common/platform_interfaces.h"

namespace tarnvik {

// Direct2D reports device loss with this code only (D2DERR_RECREATE_TARGET,
// which the headers define without the HRESULT type).
inline constexpr HRESULT kDeviceLost = static_cast<HRESULT>(0x8899000C);

// One per rendering thread at most. Destroying it releases factory, device and
// context in that order, then balances the COM initialisation it owes.
struct D2dResources {
    Microsoft::WRL::ComPtr<ID2D1Factory1> factory;
    Microsoft::WRL::ComPtr<ID2D1Device> device;
    Microsoft::WRL::ComPtr<ID2D1DeviceContext5> context;
    bool poisoned = false;
    // The bundle owes the thread one CoUninitialize: its build (or that of a
    // bundle it replaced) brought COM to the thread.
    bool com_initialized = false;

    D2dResources() = default;
    D2dResources(const D2dResources&) = delete;
    D2dResources& operator=(const D2dResources&) = delete;
    ~D2dResources();
};

// The calling thread's bundle, or null. The slot keeps ownership.
D2dResources* current_d2d_resources() noexcept;

// Puts `bundle` into the calling thread's slot; the bundle it held is destroyed
// after the new one is in place.
void store_d2d_resources(std::unique_ptr<D2dResources> bundle) noexcept;

// Empties the calling thread's slot and destroys its bundle, if any: the entry
// guard's answer to a fault, since the bundle may be half-changed.
void discard_d2d_resources() noexcept;

// Device loss was seen: the next request builds a new bundle. Empty slot: nothing.
void mark_d2d_resources_poisoned() noexcept;

// For DllMain at process detach: calls no COM, Direct2D or Direct3D. Bundles
// still stored are leaked from now on; on FreeLibrary (not process exit) the
// slot's callback is unregistered, so none of ours runs after the unload.
void detach_d2d_slots(bool process_exiting) noexcept;

}  // namespace tarnvik
