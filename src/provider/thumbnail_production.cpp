// GetThumbnail: draws the stored bytes at the requested edge length, and never
// hands a drawing failure to the Shell while any fallback bitmap can be made.
#include <span>
#include <string>

#include "diagnostics/debug_log.h"
#include "provider/entry_guard.h"
#include "provider/fallback_thumbnail.h"
#include "provider/thumbnail_provider.h"
#include "render/render_pipeline.h"

namespace tarnvik {

HRESULT STDMETHODCALLTYPE ThumbnailProvider::GetThumbnail(UINT cx, HBITMAP* phbmp,
                                                          WTS_ALPHATYPE* pdwAlpha) noexcept {
    return guard_com_method([&]() -> Result<void> {
        if (phbmp) *phbmp = nullptr;
        if (pdwAlpha) *pdwAlpha = WTSAT_UNKNOWN;
        // Nowhere to put the result: refuse before drawing anything.
        if (!phbmp || !pdwAlpha) return std::unexpected(ComError::from_code(E_POINTER));
        // Nothing is drawn that large, the red cross neither, and a black square
        // of that size (4 GiB at 32,767) would be cached as the file's thumbnail.
        if (cx > MAX_BITMAP_EDGE) {
            log_debug("GetThumbnail: Error - Size " + std::to_string(cx) + " is above the largest thumbnail, " +
                      std::to_string(MAX_BITMAP_EDGE) + " pixels: no thumbnail");
            return std::unexpected(ComError::with_message(E_INVALIDARG, "Invalid bitmap dimensions"));
        }

        auto stored = stored_svg_data();
        if (!stored) return std::unexpected(std::move(stored.error()));
        const SharedBytes svg_data = std::move(*stored);  // drawn from outside the lock
        if (!svg_data) {
            log_debug("GetThumbnail: Error - SVG data was not initialized.");
            return std::unexpected(ComError::with_message(E_UNEXPECTED, "SVG data not initialized"));
        }

        auto bitmap = render_svg_to_hbitmap(std::span(*svg_data), cx, cx);
        if (!bitmap) {
            log_debug("GetThumbnail: render_svg_to_hbitmap failed with error: " +
                      bitmap.error().debug_text());
            // Only CoInitializeEx gives this code: the thread is in the
            // multithreaded apartment, where nothing can be drawn, the red cross
            // neither. A black square would be cached as the file's thumbnail, so
            // the apartment's failure goes back instead, with no bitmap.
            if (bitmap.error().code() == RPC_E_CHANGED_MODE) {
                log_debug("GetThumbnail: Error - Cannot render in a multithreaded apartment, "
                          "no fallback thumbnail");
                return std::unexpected(std::move(bitmap.error()));
            }
            auto fallback = create_fallback_thumbnail(cx);
            if (!fallback) {
                log_debug("GetThumbnail: Failed to create fallback thumbnail: " +
                          fallback.error().debug_text());
                return std::unexpected(std::move(bitmap.error()));
            }
            log_debug("GetThumbnail: Created fallback thumbnail for invalid SVG.");
            bitmap = std::move(fallback);
        }
        *phbmp = bitmap->release();
        *pdwAlpha = WTSAT_ARGB;
        return {};
    });
}

}  // namespace tarnvik
