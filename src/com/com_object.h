// The shape every COM object of the server shares: an identity laid out as
// IInspectable, the listed interfaces, IAgileObject, IMarshal through the
// free-threaded marshaler, weak references, one atomic reference count, and
// the module count and log lines of creation and destruction.
//
//   class ClassFactory : public ComObject<ClassFactory, IClassFactory> {
//   public:
//       static constexpr const char* kClassName = "ClassFactory";
//       ...
//   };
//   auto factory = ClassFactory::make();  // ComPtr<ClassFactory>, count 1
#pragma once

#include <windows.h>
#include <inspectable.h>
#include <objidl.h>
#include <wrl/client.h>

#include <atomic>
#include <mutex>
#include <new>
#include <string>

#include "com/module.h"
#include "common/com_ptr.h"
#include "common/platform_interfaces.h"
#include "diagnostics/debug_log.h"

namespace tarnvik {

class ComObjectBase;

// Callers in C may pass a null REFIID. The compiler assumes a reference is never
// null, so the address is hidden from the optimiser before it is tested.
template <typename T>
bool is_null_reference(const T& value) noexcept {
    const void* address = &value;
    asm("" : "+r"(address));
    return address == nullptr;
}

// The weak reference handed out by IWeakReferenceSource: resolves to the object
// while it is alive, to nothing after its last Release. Its code is ours, so it
// counts in DLL_REF_COUNT like any object: the library stays loaded while a
// client still holds one.
class WeakReferenceBlock final : public IWeakReference {
public:
    WeakReferenceBlock(ComObjectBase* target, IInspectable* identity) noexcept;
    ~WeakReferenceBlock();
    WeakReferenceBlock(const WeakReferenceBlock&) = delete;
    WeakReferenceBlock& operator=(const WeakReferenceBlock&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override;
    ULONG STDMETHODCALLTYPE AddRef() noexcept override;
    ULONG STDMETHODCALLTYPE Release() noexcept override;
    HRESULT STDMETHODCALLTYPE Resolve(REFIID riid, IInspectable** object) noexcept override;

    // Called by the object when its count reaches 0, before it is destroyed.
    void detach() noexcept;

private:
    std::atomic<ULONG> refs_{1};
    std::mutex lock_;
    ComObjectBase* target_;
    IInspectable* identity_;
};

// The non-template half of ComObject: the reference count and the weak block.
class ComObjectBase {
public:
    ComObjectBase(const ComObjectBase&) = delete;
    ComObjectBase& operator=(const ComObjectBase&) = delete;

    // Adds a reference only while the object is alive (count above 0).
    bool try_add_ref() noexcept;

protected:
    ComObjectBase() noexcept = default;
    ~ComObjectBase();

    ULONG add_ref() noexcept { return refs_.fetch_add(1) + 1; }
    // Returns the new count; at 0 the weak block has been detached.
    ULONG release_ref() noexcept;
    HRESULT get_weak_reference(IInspectable* identity, IWeakReference** out) noexcept;
    // A new object forwarding IMarshal to the free-threaded marshaler.
    static HRESULT make_marshaler(IUnknown* identity, void** ppv) noexcept;

private:
    std::atomic<ULONG> refs_{1};
    std::atomic<WeakReferenceBlock*> weak_{nullptr};
};

template <typename Derived, typename... Interfaces>
class ComObject : public IInspectable,
                  public IWeakReferenceSource,
                  public Interfaces...,
                  public ComObjectBase {
public:
    // Counts the object in DLL_REF_COUNT, logs its creation and allocates it
    // with one reference, which the returned pointer holds.
    template <typename... Args>
    static Microsoft::WRL::ComPtr<Derived> make(Args&&... args) {
        dll_add_ref();
        log_debug(std::string(Derived::kClassName) + ": Created new instance");
        Derived* object = nullptr;
        try {
            object = new Derived(std::forward<Args>(args)...);
        } catch (...) {
            dll_release();  // no object came to be
            throw;
        }
        return adopt_com(object);
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
        if (!ppv || is_null_reference(riid)) return E_POINTER;
        *ppv = nullptr;
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IInspectable) ||
            riid == __uuidof(IAgileObject)) {
            *ppv = identity();
        } else if (riid == __uuidof(IWeakReferenceSource)) {
            *ppv = static_cast<IWeakReferenceSource*>(this);
        } else if (riid == __uuidof(IMarshal)) {
            return make_marshaler(identity(), ppv);
        } else {
            ((riid == __uuidof(Interfaces) ? (*ppv = static_cast<Interfaces*>(this), true) : false) ||
             ...);
        }
        if (!*ppv) return E_NOINTERFACE;
        add_ref();
        return S_OK;
    }

    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return add_ref(); }

    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const ULONG count = release_ref();
        if (count == 0) {
            try {
                log_debug(std::string(Derived::kClassName) + ": Dropping instance");
            } catch (...) {
            }
            dll_release();
            delete static_cast<Derived*>(this);
        }
        return count;
    }

    HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) noexcept override {
        if (!count || !iids) return E_POINTER;
        *count = 0;
        *iids = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) noexcept override {
        if (!name) return E_POINTER;
        *name = nullptr;  // the empty string
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) noexcept override {
        if (!level) return E_POINTER;
        *level = BaseTrust;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetWeakReference(IWeakReference** weak) noexcept override {
        return get_weak_reference(identity(), weak);
    }

protected:
    ComObject() noexcept = default;
    ~ComObject() = default;

    IInspectable* identity() noexcept { return static_cast<IInspectable*>(this); }
};

}  // namespace tarnvik
