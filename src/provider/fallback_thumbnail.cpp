/*
 * Makes the provider's fallback bitmap at cx by cx pixels, first by drawing the red-cross SVG
 * through the normal render path and, if that fails, by filling a DIB section with opaque black.
 */
#include "provider/fallback_thumbnail.h"

#include <algorithm>
#include <span>

#include "diagnostics/debug_log.h"
#include "render/dib_section.h"
#include "render/render_pipeline.h"

namespace tarnvik {
namespace {

constexpr std::uint32_t kOpaqueBlack = 0xFF000000;

Result<UniqueHbitmap> create_black_bitmap(std::uint32_t cx) {
    auto section = create_dib_section(cx, cx);
    if (!section) return std::unexpected(std::move(section.error()));
    if (section->bits) {
        // Each pixel is one 32-bit word; cx is widened before multiplying so the count cannot
        // overflow 32 bits.
        std::span pixels(static_cast<std::uint32_t*>(section->bits), std::size_t{cx} * cx);
        std::ranges::fill(pixels, kOpaqueBlack);
    }
    return std::move(section->bitmap);
}

}  // namespace

Result<UniqueHbitmap> create_fallback_thumbnail(std::uint32_t cx) {
    // The cross goes through the same renderer as documents, so it fails wherever those do.
    auto drawn = render_svg_to_hbitmap(std::as_bytes(std::span(FALLBACK_SVG)), cx, cx);
    if (drawn) {
        log_debug("create_fallback_thumbnail: Successfully created SVG-based fallback");
        return drawn;
    }
    log_debug("create_fallback_thumbnail: SVG fallback failed: " + drawn.error().debug_text() +
              ", creating bitmap fallback");
    auto black = create_black_bitmap(cx);
    // If the black bitmap fails too, its error is returned rather than the SVG's.
    if (!black) return black;
    log_debug("create_fallback_thumbnail: Successfully created bitmap-based fallback");
    return black;
}

}  // namespace tarnvik
