#include "server/class_factory.h"

#include <atomic>
#include <cstdint>
#include <string>

#include "com/module.h"
#include "common/text.h"
#include "diagnostics/debug_log.h"
#include "preview/preview_handler.h"
#include "provider/entry_guard.h"
#include "provider/thumbnail_provider.h"

namespace tarnvik {

HRESULT STDMETHODCALLTYPE ClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                                       void** ppvObject) noexcept {
    return guard_com_method([&] { return create_instance(pUnkOuter, riid, ppvObject); });
}

Result<void> ClassFactory::create_instance(IUnknown* outer, REFIID riid, void** ppv) {
    // Tested before aggregation, so a call with both faults reports the null pointer.
    if (is_null_reference(riid) || !ppv) {
        log_debug("ClassFactory::CreateInstance: Error - Null pointer passed");
        return std::unexpected(
            ComError::with_message(E_POINTER, "Null pointer passed to CreateInstance"));
    }
    if (outer) {
        log_debug("ClassFactory::CreateInstance: Error - Aggregation not supported.");
        return std::unexpected(
            ComError::with_message(CLASS_E_NOAGGREGATION, "Aggregation not supported"));
    }
    if (clsid_ == PREVIEW_CLSID) return create_object<PreviewHandler>(riid, ppv);
    return create_object<ThumbnailProvider>(riid, ppv);
}

template <typename Object>
Result<void> ClassFactory::create_object(REFIID riid, void** ppv) {
    log_debug(std::string("ClassFactory::CreateInstance: Creating ") + Object::kClassName + " instance");
    auto object = Object::make();
    const HRESULT hr = object->QueryInterface(riid, ppv);
    if (FAILED(hr)) {
        log_debug("ClassFactory::CreateInstance: Error - Exiting with HRESULT: " + hresult_text(hr));
        auto error = ComError::with_message(hr, "Failed to query interface");
        object.Reset();  // the creation reference was the only one: destroys it
        return std::unexpected(std::move(error));
    }
    return {};  // the caller's reference is now the only one
}

namespace {

// Locks taken through LockServer and not yet given back. An unlock is matched
// against them, so a stray one cannot take DLL_REF_COUNT below what the live
// objects account for (the library would then unload under them).
std::atomic<std::uint32_t> outstanding_locks{0};

bool take_back_one_lock() noexcept {
    std::uint32_t locks = outstanding_locks.load();
    while (locks != 0) {
        if (outstanding_locks.compare_exchange_weak(locks, locks - 1)) return true;
    }
    return false;
}

}  // namespace

HRESULT STDMETHODCALLTYPE ClassFactory::LockServer(BOOL fLock) noexcept {
    return guard_com_method([&]() -> Result<void> {
        if (fLock) {
            log_debug("ClassFactory::LockServer: Locking server (adding reference)");
            outstanding_locks.fetch_add(1);
            dll_add_ref();
            return {};
        }
        if (!take_back_one_lock()) {
            log_debug("ClassFactory::LockServer: Error - Unlock without a matching lock");
            return std::unexpected(
                ComError::with_message(E_UNEXPECTED, "Unlock without a matching lock"));
        }
        log_debug("ClassFactory::LockServer: Unlocking server (releasing reference)");
        dll_release();
        return {};
    });
}

}  // namespace tarnvik
