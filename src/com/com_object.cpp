/*
 * Gives the server's COM objects their reference counting, weak references and IMarshal support.
 * ComObjectBase keeps the strong count and creates at most one WeakReferenceBlock per object on
 * first request, published by compare-exchange. The object holds one reference on its block and
 * each client one more. When the strong count reaches 0, release_ref detaches the block under its
 * lock, so later Resolve calls find no target; Resolve takes its reference through try_add_ref,
 * which never raises a count of 0. Each IMarshal query gets a new wrapper that forwards to the
 * system's free-threaded marshaler.
 */
#include "com/com_object.h"

using Microsoft::WRL::ComPtr;

namespace tarnvik {
namespace {

// Answers IMarshal itself by forwarding to the system's free-threaded marshaler;
// every other query goes to the object, so COM identity is kept.
class FreeThreadedMarshaler final : public IMarshal {
public:
    FreeThreadedMarshaler(ComPtr<IUnknown> object, ComPtr<IMarshal> marshaler) noexcept
        : object_(std::move(object)), marshaler_(std::move(marshaler)) {}

    // Only IMarshal is answered by the wrapper; IUnknown and all other IIDs are forwarded, so the
    // caller gets the object's own identity.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
        if (!ppv || is_null_reference(riid)) return E_POINTER;
        if (riid == __uuidof(IMarshal)) {
            *ppv = static_cast<IMarshal*>(this);
            AddRef();
            return S_OK;
        }
        return object_->QueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return refs_.fetch_add(1) + 1; }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const ULONG count = refs_.fetch_sub(1) - 1;
        if (count == 0) delete this;
        return count;
    }

    HRESULT STDMETHODCALLTYPE GetUnmarshalClass(REFIID riid, void* pv, DWORD dest_context,
                                                void* dest_context_data, DWORD flags,
                                                CLSID* clsid) noexcept override {
        return marshaler_->GetUnmarshalClass(riid, pv, dest_context, dest_context_data, flags, clsid);
    }
    HRESULT STDMETHODCALLTYPE GetMarshalSizeMax(REFIID riid, void* pv, DWORD dest_context,
                                                void* dest_context_data, DWORD flags,
                                                DWORD* size) noexcept override {
        return marshaler_->GetMarshalSizeMax(riid, pv, dest_context, dest_context_data, flags, size);
    }
    HRESULT STDMETHODCALLTYPE MarshalInterface(IStream* stream, REFIID riid, void* pv,
                                               DWORD dest_context, void* dest_context_data,
                                               DWORD flags) noexcept override {
        return marshaler_->MarshalInterface(stream, riid, pv, dest_context, dest_context_data, flags);
    }
    HRESULT STDMETHODCALLTYPE UnmarshalInterface(IStream* stream, REFIID riid,
                                                 void** ppv) noexcept override {
        return marshaler_->UnmarshalInterface(stream, riid, ppv);
    }
    HRESULT STDMETHODCALLTYPE ReleaseMarshalData(IStream* stream) noexcept override {
        return marshaler_->ReleaseMarshalData(stream);
    }
    HRESULT STDMETHODCALLTYPE DisconnectObject(DWORD reserved) noexcept override {
        return marshaler_->DisconnectObject(reserved);
    }

private:
    // Starts at 1 for the pointer make_marshaler hands out through ppv, which is not AddRef'd
    // again.
    std::atomic<ULONG> refs_{1};
    // A strong reference: the object lives at least as long as this wrapper.
    ComPtr<IUnknown> object_;
    ComPtr<IMarshal> marshaler_;
};

}  // namespace

WeakReferenceBlock::WeakReferenceBlock(ComObjectBase* target, IInspectable* identity) noexcept
    : target_(target), identity_(identity) {
    // The block counts as a live object, so the DLL stays loaded while a client holds it after the
    // object is gone.
    dll_add_ref();
}

WeakReferenceBlock::~WeakReferenceBlock() { dll_release(); }

HRESULT STDMETHODCALLTYPE WeakReferenceBlock::QueryInterface(REFIID riid, void** ppv) noexcept {
    if (!ppv || is_null_reference(riid)) return E_POINTER;
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IWeakReference)) {
        *ppv = static_cast<IWeakReference*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE WeakReferenceBlock::AddRef() noexcept { return refs_.fetch_add(1) + 1; }

ULONG STDMETHODCALLTYPE WeakReferenceBlock::Release() noexcept {
    const ULONG count = refs_.fetch_sub(1) - 1;
    if (count == 0) delete this;
    return count;
}

HRESULT STDMETHODCALLTYPE WeakReferenceBlock::Resolve(REFIID riid, IInspectable** object) noexcept {
    if (!object || is_null_reference(riid)) return E_POINTER;
    *object = nullptr;
    IInspectable* identity = nullptr;
    {
        std::lock_guard guard(lock_);
        // Once the count has reached 0, try_add_ref fails and identity stays null, so a dying
        // object is never revived.
        if (target_ && target_->try_add_ref()) identity = identity_;
    }
    if (!identity) return S_OK;  // the object is gone: resolves to nothing
    // The strong reference taken above keeps the object alive for the query;
    // it is dropped outside the lock because the last Release takes it.
    const HRESULT hr = identity->QueryInterface(riid, reinterpret_cast<void**>(object));
    identity->Release();
    return hr;
}

void WeakReferenceBlock::detach() noexcept {
    std::lock_guard guard(lock_);
    target_ = nullptr;
    identity_ = nullptr;
}

ComObjectBase::~ComObjectBase() {
    // Drops the object's own reference; references held by clients keep the detached block alive.
    if (WeakReferenceBlock* weak = weak_.load()) weak->Release();
}

bool ComObjectBase::try_add_ref() noexcept {
    ULONG count = refs_.load();
    // On failure compare_exchange_weak reloads count and the loop retries; e.g. 2 becomes 3 unless
    // another thread changed it first, and a count seen as 0 ends the loop.
    while (count != 0) {
        if (refs_.compare_exchange_weak(count, count + 1)) return true;
    }
    return false;
}

ULONG ComObjectBase::release_ref() noexcept {
    const ULONG count = refs_.fetch_sub(1) - 1;
    if (count == 0) {
        // Detaching here, before Release deletes the object, clears target_ under the lock, so a
        // concurrent Resolve cannot reach freed memory.
        if (WeakReferenceBlock* weak = weak_.load()) weak->detach();
    }
    return count;
}

HRESULT ComObjectBase::get_weak_reference(IInspectable* identity, IWeakReference** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    WeakReferenceBlock* weak = weak_.load();
    if (!weak) {
        auto* fresh = new (std::nothrow) WeakReferenceBlock(this, identity);
        if (!fresh) return E_OUTOFMEMORY;
        // On failure weak is overwritten with the block another thread installed, which is then
        // used instead.
        if (weak_.compare_exchange_strong(weak, fresh)) {
            weak = fresh;
        } else {
            fresh->Release();  // another thread won; use its block
        }
    }
    // The caller's reference; the block's initial one belongs to the object and is dropped in
    // ~ComObjectBase.
    weak->AddRef();
    *out = weak;
    return S_OK;
}

HRESULT ComObjectBase::make_marshaler(IUnknown* identity, void** ppv) noexcept {
    ComPtr<IUnknown> ftm;
    // Created without an outer unknown; only its IMarshal is kept, queried on the next line.
    if (const HRESULT hr = ::CoCreateFreeThreadedMarshaler(nullptr, &ftm); FAILED(hr)) return hr;
    ComPtr<IMarshal> marshaler;
    if (const HRESULT hr = ftm.As(&marshaler); FAILED(hr)) return hr;
    // Constructing the ComPtr from identity adds a strong reference to the object; the wrapper's
    // initial count of 1 goes to the caller.
    auto* object = new (std::nothrow) FreeThreadedMarshaler(identity, std::move(marshaler));
    if (!object) return E_OUTOFMEMORY;
    *ppv = static_cast<IMarshal*>(object);
    return S_OK;
}

}  // namespace tarnvik
