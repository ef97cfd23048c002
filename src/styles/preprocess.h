// The style pre-pass as the renderer sees it: SVG bytes in, the bytes to draw
// out. Stylesheet rules with a class or type selector are inlined into style
// attributes and the document re-serialised; without usable CSS the bytes come
// back as received (or as cleaned of "!important").
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "common/com_error.h"

namespace tarnvik {

// Never falls back to the input on an error: the caller decides.
[[nodiscard]] Result<std::vector<std::byte>> preprocess_svg_with_msxml(
    std::span<const std::byte> svg);

}  // namespace tarnvik
