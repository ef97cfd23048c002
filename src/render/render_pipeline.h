// Turns the bytes of one SVG document and a pixel size into a top-down 32-bit
// DIB section with straight alpha, drawn by Direct2D's SVG renderer on the
// calling thread's cached device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/com_error.h"
#include "common/unique_resource.h"

namespace tarnvik {

inline constexpr std::uint32_t MAX_BITMAP_EDGE = 4096;

// The section belongs to the caller. Failures are logged here, once.
Result<UniqueHbitmap> render_svg_to_hbitmap(std::span<const std::byte> bytes, std::uint32_t width,
                                            std::uint32_t height);

}  // namespace tarnvik
