// Our d3d11.dll: D3D11CreateDevice hands out a device that has no GPU behind it.
// It exists so that Direct2D can be given an IDXGIDevice; every Direct3D method
// other than a few queries answers E_NOTIMPL.
#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>

#include <atomic>
#include <new>

#include "softd2d/com_table.h"
#include "softd2d/internal.h"

namespace softd2d {

// Shared with d2d1.dll through its export, so that both count stub calls alike.
HRESULT STDMETHODCALLTYPE not_implemented_stub() noexcept { return E_NOTIMPL; }

namespace {

// Declared ahead so the default member initialisers of D3dDevice can call them.
const Vtable& device_vtable();
const Vtable& dxgi_vtable();

// The two vtable pointers must stay first and adjacent: a pointer to dxgi_vtbl is the IDXGIDevice
// face, and owner_of finds the object one pointer before it.
struct D3dDevice {
    const Fn* vtbl = device_vtable().data();
    const Fn* dxgi_vtbl = dxgi_vtable().data();  // the IDXGIDevice face
    std::atomic<ULONG> refs{1};
    LiveToken live;
    D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    UINT flags = 0;
};

struct DxgiFace;

// Steps back from the face, which points at dxgi_vtbl, by one Fn pointer to vtbl, the start of the
// device.
D3dDevice* owner_of(DxgiFace* face) {
    return reinterpret_cast<D3dDevice*>(reinterpret_cast<const Fn**>(face) - 1);
}

ULONG STDMETHODCALLTYPE device_add_ref(D3dDevice* self) noexcept { return ++self->refs; }

// Both faces share this one count, so the device is deleted only when references through either
// face are all gone.
ULONG STDMETHODCALLTYPE device_release(D3dDevice* self) noexcept {
    const ULONG left = --self->refs;
    if (left == 0) delete self;
    return left;
}

HRESULT STDMETHODCALLTYPE device_query(D3dDevice* self, REFIID riid, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    // IUnknown answers with the main face, so the identity pointer is the same whichever face was
    // asked.
    if (IsEqualIID(riid, __uuidof(IUnknown)) || IsEqualIID(riid, __uuidof(ID3D11Device))) {
        *out = self;
    } else if (IsEqualIID(riid, __uuidof(IDXGIObject)) || IsEqualIID(riid, __uuidof(IDXGIDevice))) {
        *out = &self->dxgi_vtbl;
    } else {
        return E_NOINTERFACE;
    }
    device_add_ref(self);
    return S_OK;
}

D3D_FEATURE_LEVEL STDMETHODCALLTYPE device_feature_level(D3dDevice* self) noexcept {
    return self->level;
}

UINT STDMETHODCALLTYPE device_creation_flags(D3dDevice* self) noexcept { return self->flags; }

// S_OK tells the caller the device has not been removed.
HRESULT STDMETHODCALLTYPE device_removed_reason(D3dDevice*) noexcept { return S_OK; }

// The DXGI face forwards all of IUnknown to its owner.
HRESULT STDMETHODCALLTYPE dxgi_query(DxgiFace* self, REFIID riid, void** out) noexcept {
    return device_query(owner_of(self), riid, out);
}
ULONG STDMETHODCALLTYPE dxgi_add_ref(DxgiFace* self) noexcept { return device_add_ref(owner_of(self)); }
ULONG STDMETHODCALLTYPE dxgi_release(DxgiFace* self) noexcept { return device_release(owner_of(self)); }

const Vtable& device_vtable() {
    static const Vtable table = [] {
        // Beyond IUnknown, only the feature level, creation flags and removed-reason queries are
        // bound on the device.
        auto t = Vtable::through(&ID3D11Device::GetExceptionMode);
        t.bind_unknown(&device_query, &device_add_ref, &device_release);
        t.bind(&ID3D11Device::GetFeatureLevel, &device_feature_level);
        t.bind(&ID3D11Device::GetCreationFlags, &device_creation_flags);
        t.bind(&ID3D11Device::GetDeviceRemovedReason, &device_removed_reason);
        return t;
    }();
    return table;
}

const Vtable& dxgi_vtable() {
    static const Vtable table = [] {
        // Only IUnknown is bound on the DXGI face.
        auto t = Vtable::through(&IDXGIDevice::GetGPUThreadPriority);
        t.bind_unknown(&dxgi_query, &dxgi_add_ref, &dxgi_release);
        return t;
    }();
    return table;
}

}  // namespace
}  // namespace softd2d

using namespace softd2d;

// Exported as D3D11CreateDevice (see d3d11.def).
extern "C" HRESULT WINAPI softd2d_d3d11_create_device(
    IDXGIAdapter* adapter, D3D_DRIVER_TYPE driver_type, HMODULE software, UINT flags,
    const D3D_FEATURE_LEVEL* levels, UINT level_count, UINT sdk_version, ID3D11Device** out,
    D3D_FEATURE_LEVEL* reached, ID3D11DeviceContext** immediate) noexcept {
    const bool hardware = driver_type == D3D_DRIVER_TYPE_HARDWARE;
    // Every driver type other than hardware is recorded under the WARP operation, including the
    // unsupported ones refused below.
    softd2d_call call = make_call(hardware ? SOFTD2D_OP_CREATE_HARDWARE_DEVICE
                                           : SOFTD2D_OP_CREATE_WARP_DEVICE);
    call.driver_type = driver_type;
    call.flags = flags;
    call.sdk_version = sdk_version;
    call.feature_level_count = level_count;
    // Only whether each optional pointer was given is recorded, not its value.
    if (adapter) call.pointers |= SOFTD2D_PTR_ADAPTER;
    if (software) call.pointers |= SOFTD2D_PTR_SOFTWARE_MODULE;
    if (levels) call.pointers |= SOFTD2D_PTR_FEATURE_LEVELS;
    if (reached) call.pointers |= SOFTD2D_PTR_REACHED_LEVEL;
    if (immediate) call.pointers |= SOFTD2D_PTR_IMMEDIATE_CONTEXT;
    // Outputs are cleared first, so every failure leaves them null.
    if (out) *out = nullptr;
    if (immediate) *immediate = nullptr;

    HRESULT hr = S_OK;
    D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    if (driver_type != D3D_DRIVER_TYPE_HARDWARE && driver_type != D3D_DRIVER_TYPE_WARP) {
        hr = DXGI_ERROR_UNSUPPORTED;
    } else if (adapter || software || sdk_version != D3D11_SDK_VERSION ||
               (levels == nullptr) != (level_count == 0)) {
        hr = E_INVALIDARG;
    } else if (immediate) {
        // No GPU, no immediate context: nothing of ours asks for one.
        hr = E_NOTIMPL;
    } else {
        hr = softd2d_internal_injected_failure(call.op);
        // The injected result may be a success or a failure; the reached level is the first one
        // requested, so {10_1, 11_0} reaches 10_1.
        if (levels) level = levels[0];
    }
    if (SUCCEEDED(hr)) {
        // The reached level is written even when no device is asked for.
        if (reached) *reached = level;
        if (!out) {
            hr = S_FALSE;  // the caller only asked whether a device could be made
        } else {
            auto* device = new (std::nothrow) D3dDevice;
            if (!device) {
                hr = E_OUTOFMEMORY;
            } else {
                device->level = level;
                device->flags = flags;
                *out = reinterpret_cast<ID3D11Device*>(device);
            }
        }
    }
    call.result = hr;
    softd2d_internal_record(&call);
    return hr;
}
