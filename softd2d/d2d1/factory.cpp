// The factory, the Direct2D device and the exported D2D1CreateFactory.
#include <new>

#include "objects.h"

namespace softd2d {
namespace {

// --- factory ---------------------------------------------------------------

HRESULT STDMETHODCALLTYPE factory_query(Factory* self, REFIID riid, void** out) noexcept {
    // Creates the factory, device and context objects in a chain: the exported entry point builds
    // a Factory, CreateDevice builds a Device pointing back at it, and CreateDeviceContext builds
    // a Context holding both, plus a shared pixel pool. Each creator records one call, refuses bad
    // arguments, then consults the armed failure for its operation before allocating with nothrow
    // new, so an allocation failure becomes E_OUTOFMEMORY. The vtables bind only the listed
    // methods.
    static const IID* const iids[] = {&__uuidof(IUnknown), &__uuidof(ID2D1Factory),
                                      &__uuidof(ID2D1Factory1)};
    return answer_query(self, riid, out, iids);
}

void STDMETHODCALLTYPE factory_desktop_dpi(Factory*, FLOAT* dpi_x, FLOAT* dpi_y) noexcept {
    // Both axes are always 96, the only DPI that CreateBitmap accepts.
    if (dpi_x) *dpi_x = 96.0f;
    if (dpi_y) *dpi_y = 96.0f;
}

HRESULT STDMETHODCALLTYPE factory_create_device(Factory* self, IDXGIDevice* dxgi,
                                                ID2D1Device** out) noexcept {
    softd2d_call call = make_call(SOFTD2D_OP_CREATE_DEVICE);
    HRESULT hr = S_OK;
    // Here a null out yields E_INVALIDARG rather than E_POINTER, and a null DXGI device is refused
    // the same way.
    if (!out || !dxgi) {
        hr = E_INVALIDARG;
    } else {
        *out = nullptr;
        hr = softd2d_internal_injected_failure(SOFTD2D_OP_CREATE_DEVICE);
    }
    if (SUCCEEDED(hr)) {
        auto* device = new (std::nothrow) Device;
        if (!device) {
            hr = E_OUTOFMEMORY;
        } else {
            // The device keeps the creating factory; its GetFactory hands it out and each context
            // it creates receives it.
            device->factory = reinterpret_cast<ID2D1Factory1*>(self);
            device->dxgi = dxgi;
            *out = reinterpret_cast<ID2D1Device*>(device);
        }
    }
    call.result = hr;
    record(call);
    return hr;
}

// --- device ----------------------------------------------------------------

HRESULT STDMETHODCALLTYPE device_query(Device* self, REFIID riid, void** out) noexcept {
    static const IID* const iids[] = {&__uuidof(IUnknown), &__uuidof(ID2D1Resource),
                                      &__uuidof(ID2D1Device)};
    return answer_query(self, riid, out, iids);
}

void STDMETHODCALLTYPE device_get_factory(Device* self, ID2D1Factory** out) noexcept {
    if (!out) return;
    ComPtr<ID2D1Factory> factory = self->factory;
    *out = factory.Detach();
}

HRESULT STDMETHODCALLTYPE device_create_context(Device* self, D2D1_DEVICE_CONTEXT_OPTIONS options,
                                                ID2D1DeviceContext** out) noexcept {
    softd2d_call call = make_call(SOFTD2D_OP_CREATE_DEVICE_CONTEXT);
    call.options = options;
    HRESULT hr = S_OK;
    if (!out) {
        // A null out gives E_INVALIDARG here too; the options are recorded but otherwise unused.
        hr = E_INVALIDARG;
    } else {
        *out = nullptr;
        hr = softd2d_internal_injected_failure(SOFTD2D_OP_CREATE_DEVICE_CONTEXT);
    }
    if (SUCCEEDED(hr)) {
        auto* context = new (std::nothrow) Context;
        if (!context) {
            hr = E_OUTOFMEMORY;
        } else {
            context->device = reinterpret_cast<ID2D1Device*>(self);
            context->factory = self->factory;
            try {
                context->pixel_pool = std::make_shared<PixelPool>();
            } catch (const std::bad_alloc&) {
                // Without a pool every bitmap gets fresh pixels.
            }
            *out = reinterpret_cast<ID2D1DeviceContext*>(context);
        }
    }
    call.result = hr;
    record(call);
    return hr;
}

}  // namespace

const Vtable& factory_vtable() {
    static const Vtable table = [] {
        // The table spans the interface up to the named slot, and only the methods bound below are
        // implemented.
        auto t = Vtable::through(&ID2D1Factory1::GetEffectProperties);
        t.bind_unknown(&factory_query, &add_ref<Factory>, &release<Factory>);
        t.bind(&ID2D1Factory::GetDesktopDpi, &factory_desktop_dpi);
        t.bind(&ID2D1Factory1::CreateDevice, &factory_create_device);
        return t;
    }();
    return table;
}

const Vtable& device_vtable() {
    static const Vtable table = [] {
        auto t = Vtable::through(&ID2D1Device::ClearResources);
        t.bind_unknown(&device_query, &add_ref<Device>, &release<Device>);
        t.bind(&ID2D1Resource::GetFactory, &device_get_factory);
        t.bind(&ID2D1Device::CreateDeviceContext, &device_create_context);
        return t;
    }();
    return table;
}

}  // namespace softd2d

using namespace softd2d;

// Exported as D2D1CreateFactory (see d2d1.def).
extern "C" HRESULT WINAPI softd2d_create_factory(D2D1_FACTORY_TYPE type, REFIID riid,
                                                 const D2D1_FACTORY_OPTIONS* options,
                                                 void** out) noexcept {
    softd2d_call call = make_call(SOFTD2D_OP_CREATE_FACTORY);
    // The factory type goes into the options field, and the debug level is 0 when no options are
    // passed.
    call.options = type;
    call.debug_level = options ? static_cast<uint32_t>(options->debugLevel) : 0u;
    HRESULT hr = S_OK;
    if (!out) {
        hr = E_POINTER;
    } else {
        *out = nullptr;
        // Only the single-threaded and multi-threaded types are accepted, and both build the same
        // Factory apart from the stored type.
        if (type != D2D1_FACTORY_TYPE_SINGLE_THREADED && type != D2D1_FACTORY_TYPE_MULTI_THREADED)
            hr = E_INVALIDARG;
        else
            hr = softd2d_internal_injected_failure(SOFTD2D_OP_CREATE_FACTORY);
    }
    if (SUCCEEDED(hr)) {
        auto* factory = new (std::nothrow) Factory;
        if (!factory) {
            hr = E_OUTOFMEMORY;
        } else {
            factory->type = type;
            // The query checks riid against the factory's interface list and gives the caller its
            // reference; the release then drops the creation reference, so with an unsupported
            // riid the caller gets nothing back.
            hr = factory_query(factory, riid, out);
            release(factory);
        }
    }
    call.result = hr;
    record(call);
    return hr;
}
