/*
 * Paints one layer request to PNG bytes on the painter's device context. The request's document is
 * drawn into a premultiplied BGRA target bitmap, and a mask document, when given, into a second
 * one. A non-empty step list becomes a Direct2D effect graph fed by those bitmaps, and its output
 * is drawn into a third bitmap. The chosen bitmap is copied to a CPU-readable staging bitmap, read
 * back, un-premultiplied, and encoded with WIC through a factory the painter creates on first use.
 * Each drawing pass sets the context's target and clears it again, so passes do not overlap.
 */
#include "render/layer_painting.h"

#include <d2d1effects.h>
#include <shlwapi.h>
#include <wincodec.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/com_ptr.h"

using Microsoft::WRL::ComPtr;

namespace tarnvik {
namespace {

// At 96 DPI one device-independent unit is one pixel, so a width x height bitmap holds exactly
// width x height units; the options pick a drawing target or a CPU-readable staging copy.
Result<ComPtr<ID2D1Bitmap1>> new_bitmap(ID2D1DeviceContext5* context, std::uint32_t width, std::uint32_t height,
                                        D2D1_BITMAP_OPTIONS options) {
    D2D1_BITMAP_PROPERTIES1 properties{};
    properties.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
    properties.dpiX = 96.0f;
    properties.dpiY = 96.0f;
    properties.bitmapOptions = options;
    return call_for_object<ID2D1Bitmap1>([&](ID2D1Bitmap1** out) {
        return context->CreateBitmap(D2D1_SIZE_U{width, height}, nullptr, 0, &properties, out);
    });
}

// One drawing pass into `target`; the target is unset afterwards.
template <typename Draw>
Result<void> draw_into(ID2D1DeviceContext5* context, ID2D1Bitmap1* target, Draw&& draw) {
    context->SetTarget(target);
    context->BeginDraw();
    context->Clear(D2D1_COLOR_F{0, 0, 0, 0});
    Result<void> drawn = draw();
    // EndDraw runs even when the drawing failed, so the context never stays inside BeginDraw for
    // the next pass.
    const HRESULT ended = context->EndDraw(nullptr, nullptr);
    context->SetTarget(nullptr);
    // A drawing failure is reported ahead of the EndDraw result.
    if (!drawn) return drawn;
    return check_hresult(ended);
}

Result<void> draw_document(ID2D1DeviceContext5* context, const std::string& text, std::uint32_t width,
                           std::uint32_t height) {
    ComPtr<IStream> stream =
        adopt_com(::SHCreateMemStream(reinterpret_cast<const BYTE*>(text.data()), static_cast<UINT>(text.size())));
    if (!stream) return std::unexpected(ComError::with_message(E_OUTOFMEMORY, "No stream for the layer"));
    auto document = call_for_object<ID2D1SvgDocument>([&](ID2D1SvgDocument** out) {
        // The document's viewport is the bitmap's size in pixels; DrawSvgDocument reports nothing
        // itself, so its faults surface at EndDraw.
        return context->CreateSvgDocument(stream.Get(), D2D1_SIZE_F{float(width), float(height)}, out);
    });
    if (!document) return std::unexpected(document.error());
    context->DrawSvgDocument(document->Get());
    return {};
}

template <typename T>
HRESULT set_value(ID2D1Effect* effect, UINT32 index, D2D1_PROPERTY_TYPE type, const T& value) {
    // The value's raw bytes go to the effect, so `type` must describe T exactly: a float for
    // FLOAT, a 3x2 matrix for MATRIX_3X2, a UINT32 for ENUM.
    return effect->SetValue(index, type, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// The effects of the steps, wired in order; the image of the last is the layer.
class EffectGraph {
public:
    // The source and mask images are borrowed: the bitmaps behind them must outlive the graph.
    // effects_ keeps every effect alive while the graph exists, and outputs_[i] is the image of
    // step i, which later steps name by index.
    EffectGraph(ID2D1DeviceContext5* context, ID2D1Image* source, ID2D1Image* mask)
        : context_(context), source_(source), mask_(mask) {}

    // The step list must not be empty, as back() needs an element; paint_png builds only for a
    // non-empty list.
    Result<ComPtr<ID2D1Image>> build(const std::vector<EffectStep>& steps) {
        for (const EffectStep& step : steps) {
            auto made = make(step);
            if (!made) return std::unexpected(made.error());
            ComPtr<ID2D1Image> output;
            (*made)->GetOutput(&output);
            if (!output) return std::unexpected(ComError::with_message(E_FAIL, "An effect has no output"));
            outputs_.push_back(std::move(output));
        }
        return outputs_.back();
    }

private:
    Result<ComPtr<ID2D1Effect>> effect(REFCLSID clsid) {
        return call_for_object<ID2D1Effect>([&](ID2D1Effect** out) { return context_->CreateEffect(clsid, out); });
    }

    // Negative markers pick the source, the mask or the source's alpha; any other index must name
    // a step already built.
    Result<ID2D1Image*> input(int index) {
        if (index == EffectStep::kSourceGraphic) return source_;
        if (index == EffectStep::kMaskImage) {
            if (!mask_) return std::unexpected(ComError::with_message(E_INVALIDARG, "An effect step names no mask"));
            return mask_;
        }
        if (index == EffectStep::kSourceAlpha) {
            // The alpha image is built once and shared by every step that asks for it.
            if (!alpha_) {
                // Colour taken out, alpha kept.
                auto made = effect(CLSID_D2D1ColorMatrix);
                if (!made) return std::unexpected(made.error());
                (*made)->SetInput(0, source_, TRUE);
                D2D1_MATRIX_5X4_F matrix{};
                // Every other entry is zero, so red, green and blue come out as zero and alpha
                // passes through unchanged.
                matrix._44 = 1;
                if (auto set = check_hresult(set_value(made->Get(), D2D1_COLORMATRIX_PROP_COLOR_MATRIX,
                                                       D2D1_PROPERTY_TYPE_MATRIX_5X4, matrix));
                    !set) {
                    return std::unexpected(set.error());
                }
                (*made)->GetOutput(&alpha_);
            }
            return alpha_.Get();
        }
        // While step n is being made, outputs_ holds steps 0 to n-1 only, so a step naming itself
        // or any later step fails here.
        if (index < 0 || std::size_t(index) >= outputs_.size()) {
            return std::unexpected(ComError::with_message(E_INVALIDARG, "An effect step names a later step"));
        }
        return outputs_[std::size_t(index)].Get();
    }

    Result<void> wire(ID2D1Effect* made, const EffectStep& step) {
        for (std::size_t i = 0; i < step.inputs.size(); ++i) {
            auto image = input(step.inputs[i]);
            if (!image) return std::unexpected(image.error());
            made->SetInput(static_cast<UINT32>(i), *image, TRUE);
        }
        return {};
    }

    Result<ComPtr<ID2D1Effect>> make(const EffectStep& step) {
        using Kind = EffectStep::Kind;
        // Composite and merge (every kind not named) both use the composite effect; merge keeps
        // its default mode and only sets its input count.
        const CLSID& clsid = step.kind == Kind::blur          ? CLSID_D2D1GaussianBlur
                             : step.kind == Kind::offset      ? CLSID_D2D12DAffineTransform
                             : step.kind == Kind::flood       ? CLSID_D2D1Flood
                             : step.kind == Kind::color_matrix ? CLSID_D2D1ColorMatrix
                             : step.kind == Kind::table       ? CLSID_D2D1TableTransfer
                                                               : CLSID_D2D1Composite;
        auto made = effect(clsid);
        if (!made) return made;
        ID2D1Effect* e = made->Get();
        HRESULT hr = S_OK;
        switch (step.kind) {
            case Kind::blur:
                hr = set_value(e, D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, D2D1_PROPERTY_TYPE_FLOAT, float(step.sigma));
                break;
            case Kind::offset: {
                const D2D1_MATRIX_3X2_F move{1, 0, 0, 1, float(step.dx), float(step.dy)};
                hr = set_value(e, D2D1_2DAFFINETRANSFORM_PROP_TRANSFORM_MATRIX, D2D1_PROPERTY_TYPE_MATRIX_3X2, move);
                break;
            }
            case Kind::flood: {
                // The flood passes its colour as given: premultiplied here.
                const float a = step.color[3];
                // Example: straight (1, 0.5, 0, 0.5) becomes (0.5, 0.25, 0, 0.5).
                const D2D1_VECTOR_4F color{step.color[0] * a, step.color[1] * a, step.color[2] * a, a};
                hr = set_value(e, D2D1_FLOOD_PROP_COLOR, D2D1_PROPERTY_TYPE_VECTOR4, color);
                break;
            }
            case Kind::color_matrix: {
                D2D1_MATRIX_5X4_F matrix;
                // The step's matrix is copied byte for byte, so its floats must already follow the
                // 5x4 matrix's row order.
                static_assert(sizeof matrix == sizeof step.matrix);
                std::memcpy(&matrix, step.matrix.data(), sizeof matrix);
                hr = set_value(e, D2D1_COLORMATRIX_PROP_COLOR_MATRIX, D2D1_PROPERTY_TYPE_MATRIX_5X4, matrix);
                // In straight mode the effect applies the matrix to the values as they arrive,
                // here the premultiplied ones, without un-premultiplying first.
                if (SUCCEEDED(hr) && step.matrix_on_premultiplied) {
                    hr = set_value(e, D2D1_COLORMATRIX_PROP_ALPHA_MODE, D2D1_PROPERTY_TYPE_ENUM,
                                   UINT32(D2D1_COLORMATRIX_ALPHA_MODE_STRAIGHT));
                }
                break;
            }
            case Kind::composite:
                hr = set_value(e, D2D1_COMPOSITE_PROP_MODE, D2D1_PROPERTY_TYPE_ENUM, UINT32(step.mode));
                break;
            case Kind::table:
                // Table and disable properties alternate per channel, so + 2 * channel picks the
                // channel's pair: blue (2) uses indices 4 and 5. The loop stops at the first
                // failure.
                for (UINT32 channel = 0; channel < 4 && SUCCEEDED(hr); ++channel) {
                    const std::vector<float>& table = step.tables[channel];
                    // An empty table disables that channel, which then passes through untouched.
                    if (table.empty()) {
                        hr = set_value(e, D2D1_TABLETRANSFER_PROP_RED_DISABLE + 2 * channel, D2D1_PROPERTY_TYPE_BOOL,
                                       BOOL{TRUE});
                    } else {
                        // FLOAT[]: the type is left for the effect to know.
                        hr = e->SetValue(D2D1_TABLETRANSFER_PROP_RED_TABLE + 2 * channel, D2D1_PROPERTY_TYPE_UNKNOWN,
                                         reinterpret_cast<const BYTE*>(table.data()),
                                         static_cast<UINT32>(table.size() * sizeof(float)));
                    }
                }
                break;
            case Kind::merge:
                // At least one input slot is kept, so a merge that names no inputs still has one,
                // left unset.
                hr = e->SetInputCount(static_cast<UINT32>(std::max<std::size_t>(1, step.inputs.size())));
                break;
        }
        if (auto set = check_hresult(hr); !set) return std::unexpected(set.error());
        if (auto wired = wire(e, step); !wired) return std::unexpected(wired.error());
        // Held here so the effect outlives this call while later steps and the final DrawImage use
        // its output.
        effects_.push_back(*made);
        return made;
    }

    ID2D1DeviceContext5* context_;
    ID2D1Image* source_;
    ID2D1Image* mask_;
    ComPtr<ID2D1Image> alpha_;
    std::vector<ComPtr<ID2D1Effect>> effects_;
    std::vector<ComPtr<ID2D1Image>> outputs_;
};

// Straight BGRA rows of the premultiplied bitmap.
Result<std::vector<std::uint8_t>> straight_pixels(ID2D1DeviceContext5* context, ID2D1Bitmap1* source,
                                                  std::uint32_t width, std::uint32_t height) {
    // Only a bitmap made CPU-readable and not drawable can be mapped, so the target's pixels are
    // copied over first.
    auto staging = new_bitmap(
        context, width, height,
        static_cast<D2D1_BITMAP_OPTIONS>(D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_CANNOT_DRAW));
    if (!staging) return std::unexpected(staging.error());
    if (auto copied = check_hresult((*staging)->CopyFromBitmap(nullptr, source, nullptr)); !copied) {
        return std::unexpected(copied.error());
    }
    D2D1_MAPPED_RECT mapped{};
    if (auto done = check_hresult((*staging)->Map(D2D1_MAP_OPTIONS_READ, &mapped)); !done) {
        return std::unexpected(done.error());
    }
    std::vector<std::uint8_t> pixels;
    // A zero width or height also leaves pixels empty, so it fails below as well.
    if (mapped.bits) {
        pixels.resize(std::size_t(width) * height * 4);
        for (std::uint32_t y = 0; y < height; ++y) {
            // The mapped pitch can be wider than a row; only width * 4 bytes of each row are
            // taken.
            std::memcpy(&pixels[std::size_t(y) * width * 4], mapped.bits + std::size_t(y) * mapped.pitch,
                        std::size_t(width) * 4);
        }
    }
    (void)(*staging)->Unmap();  // a failed unmap changes nothing for us
    if (pixels.empty()) return std::unexpected(ComError::with_message(E_POINTER, "Mapped layer has no pixels"));
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        const unsigned a = pixels[i + 3];
        if (a == 255) continue;
        for (int c = 0; c < 3; ++c) {
            // Rounded un-premultiply, capped at 255 for a channel above its alpha: a = 128, c = 64
            // gives (16320 + 64) / 128 = 128; a = 0 gives 0.
            pixels[i + c] = a == 0 ? 0 : std::uint8_t(std::min(255u, (pixels[i + c] * 255u + a / 2) / a));
        }
    }
    return pixels;
}

}  // namespace

// Created on first use and kept by the painter; CoCreateInstance needs COM on the calling thread,
// and a failed creation leaves codecs_ empty, so the next call tries again.
Result<IWICImagingFactory*> D2dLayerPainter::codecs() {
    if (!codecs_) {
        if (auto made = check_hresult(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                                         IID_PPV_ARGS(&codecs_)));
            !made) {
            return std::unexpected(made.error());
        }
    }
    return codecs_.Get();
}

namespace {

Result<std::string> encode_png(IWICImagingFactory* factory, const std::vector<std::uint8_t>& pixels,
                               std::uint32_t width, std::uint32_t height) {
    ComPtr<IStream> stream = adopt_com(::SHCreateMemStream(nullptr, 0));
    if (!stream) return std::unexpected(ComError::with_message(E_OUTOFMEMORY, "No stream for the PNG"));
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    const UINT stride = width * 4;
    // Each step runs only after all before it succeeded, so hr carries the first failure.
    HRESULT hr = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder);
    if (SUCCEEDED(hr)) hr = encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache);
    if (SUCCEEDED(hr)) hr = encoder->CreateNewFrame(&frame, nullptr);
    if (SUCCEEDED(hr)) hr = frame->Initialize(nullptr);
    if (SUCCEEDED(hr)) hr = frame->SetSize(width, height);
    // SetPixelFormat may swap in a format the encoder prefers; pixels are written only if BGRA was
    // kept as it is.
    if (SUCCEEDED(hr)) hr = frame->SetPixelFormat(&format);
    if (SUCCEEDED(hr) && format != GUID_WICPixelFormat32bppBGRA) hr = WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    if (SUCCEEDED(hr)) {
        // The buffer is exactly height rows of width * 4 bytes, the stride given.
        hr = frame->WritePixels(height, stride, static_cast<UINT>(pixels.size()), const_cast<BYTE*>(pixels.data()));
    }
    if (SUCCEEDED(hr)) hr = frame->Commit();
    if (SUCCEEDED(hr)) hr = encoder->Commit();
    if (auto done = check_hresult(hr); !done) return std::unexpected(done.error());
    STATSTG stat{};
    if (auto done = check_hresult(stream->Stat(&stat, STATFLAG_NONAME)); !done) return std::unexpected(done.error());
    // After both commits the stream's size is the whole PNG; the seek is needed because writing
    // left the position at its end.
    std::string bytes(static_cast<std::size_t>(stat.cbSize.QuadPart), '\0');
    const LARGE_INTEGER start{};
    ULONG read = 0;
    hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
    if (SUCCEEDED(hr)) hr = stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    if (auto done = check_hresult(hr); !done) return std::unexpected(done.error());
    // Only the bytes actually read are kept.
    bytes.resize(read);
    return bytes;
}

}  // namespace

Result<std::string> D2dLayerPainter::paint_png(const LayerRequest& request) {
    const std::uint32_t width = request.width, height = request.height;
    auto drawing = new_bitmap(context_, width, height, D2D1_BITMAP_OPTIONS_TARGET);
    if (!drawing) return std::unexpected(drawing.error());
    if (auto drawn = draw_into(context_, drawing->Get(),
                               [&] { return draw_document(context_, request.document, width, height); });
        !drawn) {
        return std::unexpected(drawn.error());
    }
    // Without effect steps the unfiltered drawing is what gets encoded.
    ComPtr<ID2D1Bitmap1> result = *drawing;
    ComPtr<ID2D1Bitmap1> mask;
    if (!request.mask_document.empty()) {
        auto made = new_bitmap(context_, width, height, D2D1_BITMAP_OPTIONS_TARGET);
        if (!made) return std::unexpected(made.error());
        if (auto drawn = draw_into(context_, made->Get(),
                                   [&] { return draw_document(context_, request.mask_document, width, height); });
            !drawn) {
            return std::unexpected(drawn.error());
        }
        mask = *made;
    }
    if (!request.steps.empty()) {
        // The graph refers to the drawing and mask bitmaps, which stay alive to the end of this
        // call.
        EffectGraph graph(context_, drawing->Get(), mask.Get());
        auto output = graph.build(request.steps);
        if (!output) return std::unexpected(output.error());
        auto filtered = new_bitmap(context_, width, height, D2D1_BITMAP_OPTIONS_TARGET);
        if (!filtered) return std::unexpected(filtered.error());
        if (auto drawn = draw_into(context_, filtered->Get(),
                                   [&]() -> Result<void> {
                                       // The effects run here, before EndDraw in draw_into, while
                                       // the graph still holds them.
                                       context_->DrawImage(output->Get(), nullptr, nullptr,
                                                           D2D1_INTERPOLATION_MODE_LINEAR,
                                                           D2D1_COMPOSITE_MODE_SOURCE_OVER);
                                       return {};
                                   });
            !drawn) {
            return std::unexpected(drawn.error());
        }
        result = *filtered;
    }
    // Reads back whichever bitmap was chosen, filtered or not, as straight BGRA.
    auto pixels = straight_pixels(context_, result.Get(), width, height);
    if (!pixels) return std::unexpected(pixels.error());
    auto factory = codecs();
    if (!factory) return std::unexpected(factory.error());
    return encode_png(*factory, *pixels, width, height);
}

}  // namespace tarnvik
