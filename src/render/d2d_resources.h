// The per-thread Direct2D bundle and its thread-local slot.
#pragma once

#include <windows.h>
#include <d2d1_1.h>
#include <wrl/client.h>

#include <memory>

#include "render/d2d_svg_interfaces.h"

namespace tarnvik {

// One per rendering thread at most. Destroying it releases factory, device and
// context in that order, then balances the COM initialisation it owes.
struct D2dResources {
    Microsoft::WRL::ComPtr<ID2D1Factory1> factory;
    Microsoft::WRL::ComPtr<ID2D1Device> device;
    Microsoft::WRL::ComPtr<ID2D1DeviceContext5> context;
    bool poisoned = false;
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

// Device loss was seen: the next request builds a new bundle. Empty slot: nothing.
void mark_d2d_resources_poisoned() noexcept;

// Empties the calling thread's slot and destroys its bundle, if any.
void discard_d2d_resources() noexcept;

// Frees the slot machinery at library unload.
void release_d2d_slots() noexcept;

}  // namespace tarnvik
