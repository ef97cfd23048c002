// What the provider hands back when a document cannot be drawn: a red cross
// drawn like any document or, failing that, an opaque black bitmap.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/com_error.h"
#include "common/unique_resource.h"

namespace tarnvik {

// Two red diagonals on a 256 x 256 user space.
inline constexpr std::string_view FALLBACK_SVG =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 256 256\"><g>"
    "<line stroke-width=\"2\" stroke=\"#ff0000\" y2=\"256\" x2=\"0\" y1=\"0\" x1=\"256\" fill=\"none\"/>"
    "<line stroke-width=\"2\" y2=\"256\" x2=\"256\" y1=\"0\" x1=\"0\" stroke=\"#ff0000\" fill=\"none\"/>"
    "</g></svg>";
static_assert(FALLBACK_SVG.size() == 245);

Result<UniqueHbitmap> create_fallback_thumbnail(std::uint32_t cx);

}  // namespace tarnvik
