#include "provider/fallback_thumbnail.h"

#include <algorithm>
#include <span>

#include "diagnostics/debug_log.h"
#include "render/render_pipeline.h"

namespace tarnvik {
namespace {

constexpr std::uint32_t kOpaqueBlack = 0xFF000000;

Result<UniqueHbitmap> create_black_bitmap(std::uint32_t cx) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(cx);
    info.bmiHeader.biHeight = -static_cast<LONG>(cx);  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP section = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!section || section == INVALID_HANDLE_VALUE) {
        return std::unexpected(ComError::from_last_error());
    }
    UniqueHbitmap bitmap(section);
    if (bits) {
        std::span pixels(static_cast<std::uint32_t*>(bits), std::size_t{cx} * cx);
        std::ranges::fill(pixels, kOpaqueBlack);
    }
    return bitmap;
}

}  // namespace

Result<UniqueHbitmap> create_fallback_thumbnail(std::uint32_t cx) {
    auto drawn = render_svg_to_hbitmap(std::as_bytes(std::span(FALLBACK_SVG)), cx, cx);
    if (drawn) {
        log_debug("create_fallback_thumbnail: Successfully created SVG-based fallback");
        return drawn;
    }
    log_debug("create_fallback_thumbnail: SVG fallback failed: " + drawn.error().debug_text() +
              ", creating bitmap fallback");
    auto black = create_black_bitmap(cx);
    if (!black) return black;
    log_debug("create_fallback_thumbnail: Successfully created bitmap-based fallback");
    return black;
}

}  // namespace tarnvik
