#include "provider/thumbnail_provider.h"

#include <utility>

#include "common/text.h"
#include "diagnostics/debug_log.h"
#include "provider/entry_guard.h"
#include "provider/stream_intake.h"

namespace tarnvik {

Result<PoisonableMutex::Guard> ThumbnailProvider::lock_unpoisoned() {
    auto guard = lock_.lock();
    if (!guard.poisoned()) return guard;
    guard.unlock();
    return std::unexpected(ComError::with_message(E_FAIL, "Mutex was poisoned"));
}

Result<SharedBytes> ThumbnailProvider::stored_svg_data() {
    auto guard = lock_unpoisoned();
    if (!guard) return std::unexpected(std::move(guard.error()));
    return svg_data_;
}

HRESULT STDMETHODCALLTYPE ThumbnailProvider::Initialize(IStream* stream, DWORD) noexcept {
    return guard_com_method([&] { return initialize(stream); });
}

Result<void> ThumbnailProvider::initialize(IStream* stream) {
    {
        auto guard = lock_unpoisoned();
        if (!guard) return std::unexpected(std::move(guard.error()));
        if (svg_data_) return already_initialized(*guard);
    }
    auto bytes = read_stream_intake(stream);
    if (!bytes) return std::unexpected(std::move(bytes.error()));

    auto guard = lock_unpoisoned();
    if (!guard) return std::unexpected(std::move(guard.error()));
    // A concurrent Initialize may have stored while this one read: the first
    // store wins, so exactly one call succeeds and the stored bytes are the
    // stream of the call that was told so. Ours are freed unlocked, on return.
    if (svg_data_) return already_initialized(*guard);
    svg_data_ = std::move(*bytes);
    return {};
}

Result<void> ThumbnailProvider::already_initialized(PoisonableMutex::Guard& guard) {
    guard.unlock();
    log_debug("Initialize: Error - Already initialized");
    return std::unexpected(ComError::from_code(hresult_from_win32(ERROR_ALREADY_INITIALIZED)));
}

}  // namespace tarnvik
