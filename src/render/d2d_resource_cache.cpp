#include "render/d2d_resource_cache.h"

#include <dxgi.h>
#include <objbase.h>

#include <utility>

#include "common/com_apartment_scope.h"
#include "config/preferences.h"
#include "diagnostics/debug_log.h"
#include "diagnostics/stage_clock.h"

using Microsoft::WRL::ComPtr;

namespace tarnvik {
namespace {

// A bundle still stored at unload is leaked (d2d_resources.cpp): the code of
// its objects must stay mapped after ours is gone, whoever else uses these DLLs.
void pin_direct2d_modules() noexcept {
    static const bool pinned = [] {
        for (const wchar_t* name : {L"d2d1.dll", L"d3d11.dll"}) {
            HMODULE module = nullptr;
            ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, name, &module);
        }
        return true;
    }();
    (void)pinned;
}

D2dObjects references_to(const D2dResources& bundle) {
    return {bundle.factory, bundle.device, bundle.context};
}

Result<std::unique_ptr<D2dResources>> build_bundle() {
    // Declared before the objects, so they are released first. The scope's
    // CoUninitialize balances the build's own CoInitializeEx when the build
    // fails, and when COM was already there (S_FALSE: the host's apartment, or
    // the one a bundle being replaced brought). Only an apartment the build
    // brought to the thread is handed to the bundle, to last as long as it.
    // Keeping an S_FALSE count too would make the bundle's CoUninitialize, at
    // thread end or unload, the thread's last one once the host had made its
    // own; COM then unloads the DLLs the apartment loaded, this one among them
    // when the host created the provider through COM, while its code runs.
    auto com = ComApartmentScope::enter();
    if (!com) return std::unexpected(com.error());

    D2D1_FACTORY_OPTIONS options{};
    options.debugLevel = D2D1_DEBUG_LEVEL_NONE;
    auto factory = call_for_object<ID2D1Factory1>([&](ID2D1Factory1** out) {
        return ::D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory1),
                                   &options, reinterpret_cast<void**>(out));
    });
    if (!factory) return std::unexpected(factory.error());

    Result<ComPtr<ID3D11Device>> d3d_device;
    if (HARDWARE_ACCELERATION_ENABLED.load(std::memory_order_relaxed)) {
        d3d_device = create_d3d11_device(D3D_DRIVER_TYPE_HARDWARE);
        if (d3d_device) {
            log_debug("get_d2d_resources: Hardware acceleration succeeded");
        } else {
            log_debug("get_d2d_resources: Hardware acceleration failed, falling back to WARP");
            d3d_device = create_d3d11_device(D3D_DRIVER_TYPE_WARP);
        }
    } else {
        log_debug("get_d2d_resources: Using WARP (software rendering) as configured");
        d3d_device = create_d3d11_device(D3D_DRIVER_TYPE_WARP);
    }
    if (!d3d_device) return std::unexpected(d3d_device.error());

    auto dxgi_device = call_for_object<IDXGIDevice>([&](IDXGIDevice** out) {
        return (*d3d_device)->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(out));
    });
    if (!dxgi_device) return std::unexpected(dxgi_device.error());

    auto device = call_for_object<ID2D1Device>(
        [&](ID2D1Device** out) { return (*factory)->CreateDevice(dxgi_device->Get(), out); });
    if (!device) return std::unexpected(device.error());

    auto plain_context = call_for_object<ID2D1DeviceContext>([&](ID2D1DeviceContext** out) {
        return (*device)->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, out);
    });
    if (!plain_context) return std::unexpected(plain_context.error());

    auto context = call_for_object<ID2D1DeviceContext5>([&](ID2D1DeviceContext5** out) {
        return (*plain_context)
            ->QueryInterface(__uuidof(ID2D1DeviceContext5), reinterpret_cast<void**>(out));
    });
    if (!context) return std::unexpected(context.error());

    log_debug("get_d2d_resources: Successfully created all D2D resources");
    auto bundle = std::make_unique<D2dResources>();
    bundle->factory = std::move(*factory);
    bundle->device = std::move(*device);
    bundle->context = std::move(*context);
    bundle->com_initialized = com->brought_com() && com->release();
    return bundle;
}

}  // namespace

Result<ComPtr<ID3D11Device>> create_d3d11_device(D3D_DRIVER_TYPE driver_type) {
    ComPtr<ID3D11Device> device;
    const HRESULT hr = ::D3D11CreateDevice(nullptr, driver_type, nullptr,
                                           D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0,
                                           D3D11_SDK_VERSION, &device, nullptr, nullptr);
    if (FAILED(hr)) return std::unexpected(ComError::from_code(hr));
    if (!device) return std::unexpected(ComError::with_message(E_FAIL, "Failed to create D3D11 device"));
    return device;
}

Result<D2dObjects> get_d2d_resources() {
    const StageScope clock(Stage::d2d_bitmaps);
    if (const D2dResources* current = current_d2d_resources(); current && !current->poisoned) {
        log_debug("get_d2d_resources: Reusing existing D2D resources");
        return references_to(*current);
    }
    log_debug("get_d2d_resources: Creating new D2D resources");
    auto bundle = build_bundle();
    if (!bundle) return std::unexpected(bundle.error());  // the slot keeps what it held
    pin_direct2d_modules();
    D2dObjects objects = references_to(**bundle);
    // An apartment the old bundle brought goes on with its successor (whose own
    // initialisation found it there and was balanced), so that replacing a
    // bundle never ends COM under the new one: the thread owes at most one
    // count to its bundle.
    if (D2dResources* old = current_d2d_resources()) {
        (*bundle)->com_initialized |= std::exchange(old->com_initialized, false);
    }
    // The old bundle, poisoned or none, goes only now that its successor is complete.
    store_d2d_resources(std::move(*bundle));
    return objects;
}

}  // namespace tarnvik
