// Document preparation: the bytes of a file in, the bytes for Direct2D's SVG
// renderer out. gzip data is inflated, UTF-16 converted to UTF-8, a document
// type declaration taken out (MSXML refuses documents that carry one), and the
// DOM pass run when the byte scan finds something for it to do and the
// document is not gzip data inflated past the DOM pass budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/com_error.h"
#include "rewrites/effect/layer_painter.h"

namespace tarnvik {

// How many bytes gzip data of a given size may inflate to and still go
// through the DOM pass: DOM_PASS_FACTOR times the compressed size, with a
// floor. Past it the inflated document is drawn as it is.
[[nodiscard]] std::uint64_t dom_pass_budget(std::uint64_t compressed_size) noexcept;

// Each failure is logged where it is found. Never falls back to the input on
// an error: the caller decides. The size is the pixel size the document will
// be drawn at. The painter, when given, draws the layers of filtered
// elements (it outlives the call).
[[nodiscard]] Result<std::vector<std::byte>> prepare_document(std::span<const std::byte> bytes,
                                                              std::uint32_t width,
                                                              std::uint32_t height,
                                                              LayerPainter* painter = nullptr);

}  // namespace tarnvik
