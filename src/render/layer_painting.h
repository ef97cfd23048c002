// The painter of layers: a document drawn alone by the same SVG renderer into
// a bitmap, Direct2D's built-in effects run on it, and the result read back
// and encoded as PNG through WIC. Used by the DOM pass while no drawing pass
// is open on the context.
#pragma once

#include <wincodec.h>
#include <wrl/client.h>

#include "common/platform_interfaces.h"

#include "rewrites/effect/layer_painter.h"

namespace tarnvik {

class D2dLayerPainter final : public LayerPainter {
public:
    // The context outlives the painter.
    explicit D2dLayerPainter(ID2D1DeviceContext5* context) noexcept : context_(context) {}
    [[nodiscard]] Result<std::string> paint_png(const LayerRequest& request) override;

private:
    // WIC's factory, made at the first layer and kept for the request's others.
    [[nodiscard]] Result<IWICImagingFactory*> codecs();

    ID2D1DeviceContext5* context_;
    Microsoft::WRL::ComPtr<IWICImagingFactory> codecs_;
};

}  // namespace tarnvik
