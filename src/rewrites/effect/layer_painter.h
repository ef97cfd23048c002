// What a layer rewrite hands the renderer: a document to draw alone into a
// bitmap of device pixels, and the effect steps to run on the result. The
// renderer, which owns the device, implements the painter; the rewrites reach
// it through the request's context, so nothing here knows Direct2D.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/com_error.h"
#include "rewrites/effect/effect_step.h"

namespace tarnvik {

struct LayerRequest {
    // A whole SVG document whose user space is the layer's pixels.
    std::string document;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // A second document of the same size, the mask's content (empty: none).
    std::string mask_document;
    // Run in order; the last one's output is the layer. None: the drawing as is.
    std::vector<EffectStep> steps;
};

class LayerPainter {
public:
    virtual ~LayerPainter() = default;
    // The layer as the bytes of a PNG file (straight alpha).
    [[nodiscard]] virtual Result<std::string> paint_png(const LayerRequest& request) = 0;
};

}  // namespace tarnvik
