/*
 * Renders one SVG document into a caller-owned DIB section on the calling thread's cached Direct2D
 * context. The document is first prepared by the DOM pass, with a layer painter that borrows the
 * same context, and only then is a drawing pass opened to clear and draw into a premultiplied
 * target bitmap. That target then goes through the un-premultiply effect when it can be created,
 * is copied into a CPU-readable staging bitmap, mapped, and copied row by row into a new DIB
 * section. Each pass sets the context's target before BeginDraw and clears it after EndDraw. A
 * lost device is marked for recreation both when a pass ends and when the whole render fails.
 */
#include "render/render_pipeline.h"

#include <d2d1effects.h>
#include <shlwapi.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/com_ptr.h"
#include "diagnostics/debug_log.h"
#include "diagnostics/stage_clock.h"
#include "document/prepare_document.h"
#include "render/d2d_resource_cache.h"
#include "render/dib_section.h"
#include "render/fit_svg_to_viewport.h"
#include "render/layer_painting.h"

using Microsoft::WRL::ComPtr;

namespace tarnvik {
namespace {

// Makes a width x height BGRA bitmap with premultiplied alpha. The options decide whether it is a
// drawing target or a CPU-readable staging copy.
Result<ComPtr<ID2D1Bitmap1>> create_bitmap(ID2D1DeviceContext5* context, std::uint32_t width,
                                           std::uint32_t height, D2D1_BITMAP_OPTIONS options) {
    const StageScope clock(Stage::d2d_bitmaps);
    D2D1_BITMAP_PROPERTIES1 properties{};
    properties.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
    // At 96 DPI one device-independent pixel is one pixel, so the sizes given in pixels to the SVG
    // document and the drawing calls land one to one on the bitmap.
    properties.dpiX = 96.0f;
    properties.dpiY = 96.0f;
    properties.bitmapOptions = options;
    properties.colorContext = nullptr;
    return call_for_object<ID2D1Bitmap1>([&](ID2D1Bitmap1** out) {
        return context->CreateBitmap(D2D1_SIZE_U{width, height}, nullptr, 0, &properties, out);
    });
}

// Ends the open drawing pass. Only device loss matters here: it marks the
// thread's bundle; the steps that follow decide the render's outcome.
void end_draw(ID2D1DeviceContext5* context) {
    if (context->EndDraw(nullptr, nullptr) == kDeviceLost) mark_d2d_resources_poisoned();
}

// Parses and draws the prepared document into the open pass (steps that may
// fail while the pass is open).
Result<void> draw_document(ID2D1DeviceContext5* context, const std::vector<std::byte>& chosen,
                           std::uint32_t width, std::uint32_t height) {
    const StageScope creating(Stage::d2d_document);
    // adopt_com takes the reference the call returns; a null stream means creation failed.
    ComPtr<IStream> stream = adopt_com(::SHCreateMemStream(
        reinterpret_cast<const BYTE*>(chosen.data()), static_cast<UINT>(chosen.size())));
    if (!stream) {
        return std::unexpected(ComError::with_message(E_FAIL, "Failed to create memory stream"));
    }

    // The viewport size is the pixel size, which the 96 DPI bitmaps make equal to DIPs.
    auto document = call_for_object<ID2D1SvgDocument>([&](ID2D1SvgDocument** out) {
        return context->CreateSvgDocument(
            stream.Get(), D2D1_SIZE_F{static_cast<float>(width), static_cast<float>(height)}, out);
    });
    if (!document) return std::unexpected(document.error());

    // GetRoot's result is not checked; a null root only skips the fitting, and the document is
    // still drawn.
    ComPtr<ID2D1SvgElement> root;
    (*document)->GetRoot(&root);
    const StageScope fitting(Stage::size_fitting);
    if (root) fit_svg_to_viewport(root.Get(), width, height);

    const StageScope drawing(Stage::draw);
    context->DrawSvgDocument(document->Get());
    return {};
}

// Draws the premultiplied target through the un-premultiply effect into a new
// target. Without the effect the read-back uses the premultiplied target as is.
Result<ComPtr<ID2D1Bitmap1>> unpremultiply_bitmap(ID2D1DeviceContext5* context,
                                                  ComPtr<ID2D1Bitmap1> target, std::uint32_t width,
                                                  std::uint32_t height) {
    const StageScope clock(Stage::read_back);
    ComPtr<ID2D1Effect> effect;
    // Failing to create the effect is not an error: the premultiplied target is passed on
    // unchanged.
    if (FAILED(context->CreateEffect(CLSID_D2D1UnPremultiply, &effect)) || !effect) return target;

    auto straight = create_bitmap(context, width, height, D2D1_BITMAP_OPTIONS_TARGET);
    if (!straight) return std::unexpected(straight.error());
    context->SetTarget(straight->Get());
    context->BeginDraw();
    // The target was unset from the context before this call; a bitmap cannot be the context's
    // target and an effect's input at once.
    effect->SetInput(0, target.Get(), TRUE);
    ComPtr<ID2D1Image> image;
    if (SUCCEEDED(effect.As(&image)) && image) {
        // Source copy replaces every pixel, so this pass needs no clear.
        context->DrawImage(image.Get(), nullptr, nullptr, D2D1_INTERPOLATION_MODE_LINEAR,
                           D2D1_COMPOSITE_MODE_SOURCE_COPY);
    }
    // Device loss here only marks the resources; the straight bitmap is returned either way.
    end_draw(context);
    context->SetTarget(nullptr);
    return straight;
}

// Unmaps on every path out of the read-back.
class MappedBitmap {
public:
    // Does not own the bitmap, which must outlive it; in copy_bitmap_to_dib the staging bitmap is
    // declared before the mapping, so it is unmapped before it is released.
    explicit MappedBitmap(ID2D1Bitmap1* bitmap) noexcept : bitmap_(bitmap) {}
    MappedBitmap(const MappedBitmap&) = delete;
    MappedBitmap& operator=(const MappedBitmap&) = delete;
    ~MappedBitmap() {
        if (mapped_) bitmap_->Unmap();  // a failed unmap changes nothing for us
    }
    // mapped_ is set only after a successful Map, so the destructor never unmaps a bitmap that was
    // not mapped.
    Result<D2D1_MAPPED_RECT> map() {
        D2D1_MAPPED_RECT rect{};
        if (auto mapped = check_hresult(bitmap_->Map(D2D1_MAP_OPTIONS_READ, &rect)); !mapped) {
            return std::unexpected(mapped.error());
        }
        mapped_ = true;
        return rect;
    }

private:
    ID2D1Bitmap1* bitmap_;
    bool mapped_ = false;
};

Result<UniqueHbitmap> copy_bitmap_to_dib(ID2D1DeviceContext5* context, ID2D1Bitmap1* source,
                                         std::uint32_t width, std::uint32_t height) {
    const StageScope reading(Stage::read_back);
    // A target bitmap cannot be mapped by the CPU, so its pixels are first copied into a staging
    // bitmap made for reading and never drawn to.
    auto staging = create_bitmap(
        context, width, height,
        static_cast<D2D1_BITMAP_OPTIONS>(D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_CANNOT_DRAW));
    if (!staging) return std::unexpected(staging.error());
    // Null point and rectangle copy the whole source; both bitmaps are width x height.
    if (auto copied = check_hresult((*staging)->CopyFromBitmap(nullptr, source, nullptr)); !copied) {
        return std::unexpected(copied.error());
    }
    MappedBitmap mapping(staging->Get());
    auto mapped = mapping.map();
    if (!mapped) return std::unexpected(mapped.error());

    // A map or a section that reports success without pixels is a failure, not
    // a picture.
    if (!mapped->bits) {
        return std::unexpected(ComError::with_message(E_POINTER, "Mapped bitmap has no pixels"));
    }
    const StageScope copying(Stage::dib_copy);
    auto section = create_dib_section(width, height);
    if (!section) return std::unexpected(std::move(section.error()));
    if (!section->bits) {
        return std::unexpected(ComError::with_message(E_POINTER, "DIB section has no pixels"));
    }
    // The section is tightly packed at width * 4 bytes per row, e.g. 400 bytes for a width of 100,
    // while the mapped pitch may be larger; copy_pixel_rows copies row by row across the two
    // strides. size_t is used before the multiply.
    const std::span destination(static_cast<std::byte*>(section->bits),
                                std::size_t{width} * 4 * height);
    copy_pixel_rows(destination, reinterpret_cast<const std::byte*>(mapped->bits), mapped->pitch,
                    width, height);
    // Only the bitmap handle leaves; the rest of the section result is dropped here.
    UniqueHbitmap dib = std::move(section->bitmap);
    return dib;
}

Result<UniqueHbitmap> render_body(std::span<const std::byte> bytes, std::uint32_t width,
                                  std::uint32_t height) {
    // Both edges must be 1 to MAX_BITMAP_EDGE: 0x10 and 4097x10 are rejected before any device
    // work.
    if (width == 0 || height == 0 || width > MAX_BITMAP_EDGE || height > MAX_BITMAP_EDGE) {
        log_debug("render_svg_to_hbitmap: Invalid dimensions: " + std::to_string(width) + "x" +
                  std::to_string(height));
        return std::unexpected(ComError::with_message(E_INVALIDARG, "Invalid bitmap dimensions"));
    }
    auto resources = get_d2d_resources();
    if (!resources) return std::unexpected(resources.error());
    ID2D1DeviceContext5* context = resources->context.Get();

    auto target = create_bitmap(context, width, height, D2D1_BITMAP_OPTIONS_TARGET);
    if (!target) return std::unexpected(target.error());
    // Prepared before the pass opens: the device is not held in a drawing pass
    // while MSXML and the rewrites work.
    D2dLayerPainter painter(context);
    auto prepared = prepare_document(bytes, width, height, &painter);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    const StageScope drawing(Stage::draw);
    context->SetTarget(target->Get());
    context->BeginDraw();
    // Clearing to transparent black gives alpha 0 wherever the document draws nothing.
    context->Clear(D2D1_COLOR_F{0.0f, 0.0f, 0.0f, 0.0f});
    auto drawn = draw_document(context, *prepared, width, height);
    end_draw(context);
    // On failure the target stays set until the next render replaces it.
    if (!drawn) return std::unexpected(drawn.error());
    // Unset before the target is handed to the un-premultiply effect as its input.
    context->SetTarget(nullptr);

    auto source = unpremultiply_bitmap(context, std::move(*target), width, height);
    if (!source) return std::unexpected(source.error());
    auto dib = copy_bitmap_to_dib(context, source->Get(), width, height);
    if (!dib) return std::unexpected(dib.error());
    log_debug("render_svg_to_hbitmap: Successfully completed rendering");
    return dib;
}

}  // namespace

// A device-lost error marks the thread's resources so the next render recreates them; any other
// error is logged with its text. The result is returned unchanged in both cases.
Result<UniqueHbitmap> render_svg_to_hbitmap(std::span<const std::byte> bytes, std::uint32_t width,
                                            std::uint32_t height) {
    log_debug("render_svg_to_hbitmap: Starting render for " + std::to_string(width) + "x" +
              std::to_string(height) + " size, " + std::to_string(bytes.size()) + " bytes of data");
    auto result = render_body(bytes, width, height);
    if (!result) {
        if (result.error().code() == kDeviceLost) {
            log_debug("render_svg_to_hbitmap: D2D device lost, marking resources as poisoned for recreation");
            mark_d2d_resources_poisoned();
        } else {
            log_debug("render_svg_to_hbitmap: Error occurred: " + result.error().debug_text());
        }
    }
    return result;
}

}  // namespace tarnvik
