// The COM object the Shell creates for one file's thumbnail: it takes in the
// file's bytes through IInitializeWithStream and answers IThumbnailProvider.
#pragma once

#include <windows.h>
#include <propsys.h>
#include <thumbcache.h>

#include <cstddef>
#include <cstdint>

#include "com/com_object.h"
#include "common/com_error.h"
#include "common/budgets.h"
#include "provider/poisonable_mutex.h"
#include "provider/shared_bytes.h"

namespace tarnvik {

// Bytes asked for by each read, and the size of the one reused chunk buffer.
inline constexpr std::size_t READ_CHUNK_SIZE = 65'536;

class ThumbnailProvider final
    : public ComObject<ThumbnailProvider, IInitializeWithStream, IThumbnailProvider> {
public:
    static constexpr const char* kClassName = "ThumbnailProvider";

    // IInitializeWithStream: copies the whole stream; keeps no reference to it.
    HRESULT STDMETHODCALLTYPE Initialize(IStream* stream, DWORD grfMode) noexcept override;
    // IThumbnailProvider: the drawn thumbnail, else the red cross, else black.
    HRESULT STDMETHODCALLTYPE GetThumbnail(UINT cx, HBITMAP* phbmp,
                                           WTS_ALPHATYPE* pdwAlpha) noexcept override;

    // A new reference to the stored bytes, null while not initialised; fails
    // when the lock is poisoned. Drawing then runs on that reference, unlocked.
    Result<SharedBytes> stored_svg_data();

private:
    friend class ComObject<ThumbnailProvider, IInitializeWithStream, IThumbnailProvider>;
    friend struct ThumbnailProviderTestAccess;

    ThumbnailProvider() = default;
    ~ThumbnailProvider() = default;

    // The lock, or the poisoned-lock failure (with the lock already released).
    Result<PoisonableMutex::Guard> lock_unpoisoned();
    Result<void> initialize(IStream* stream);
    // Releases the lock, logs the refusal and returns ERROR_ALREADY_INITIALIZED.
    static Result<void> already_initialized(PoisonableMutex::Guard& guard);

    PoisonableMutex lock_;
    SharedBytes svg_data_;  // guarded by lock_; null while not initialised
};

}  // namespace tarnvik
