// Hands out the calling thread's Direct2D factory, device and device context,
// building them on first use and again after device loss or a discard.
#pragma once

#include <windows.h>
#include <d3d11.h>
#include <wrl/client.h>

#include "common/com_error.h"
#include "render/d2d_resources.h"

namespace tarnvik {

// New references to the bundle's three objects; the caller releases them.
struct D2dObjects {
    Microsoft::WRL::ComPtr<ID2D1Factory1> factory;
    Microsoft::WRL::ComPtr<ID2D1Device> device;
    Microsoft::WRL::ComPtr<ID2D1DeviceContext5> context;
};

Result<D2dObjects> get_d2d_resources();

Result<Microsoft::WRL::ComPtr<ID3D11Device>> create_d3d11_device(D3D_DRIVER_TYPE driver_type);

}  // namespace tarnvik
