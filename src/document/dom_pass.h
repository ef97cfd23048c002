// The DOM pass of document preparation: the document is loaded into MSXML,
// its stylesheet rules with a class or type selector are inlined into style
// attributes, the compatibility rewrites run, and it is re-serialised. With
// no usable CSS and nothing rewritten the bytes come back as received (or as
// cleaned of "!important").
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "common/com_error.h"
#include "document/byte_scan.h"
#include "rewrites/compatibility_rewrites.h"
#include "styles/style_application.h"

namespace tarnvik {

// The longest output: the renderer reads it through a 32-bit length.
inline constexpr std::uint64_t MAX_STYLED_SIZE = std::numeric_limits<std::uint32_t>::max();

// Refuses (ERROR_FILE_TOO_LARGE, logged) a styled document longer than
// MAX_STYLED_SIZE: it is never cut.
[[nodiscard]] Result<void> check_styled_size(std::uint64_t size);

// Never falls back to the input on an error: the caller decides. The scan
// tells which rewrites to try; by default every one is. The stylesheet rules
// may write at most `style_budget` bytes (see style_write_budget).
[[nodiscard]] Result<std::vector<std::byte>> preprocess_svg_with_msxml(
    std::span<const std::byte> svg, const ByteScan& scan = ByteScan::everything(),
    const RewriteContext& context = {}, std::uint64_t style_budget = STYLE_WRITE_BUDGET);

}  // namespace tarnvik
