// The device context: bitmaps, drawing passes, the SVG document entry points,
// the un-premultiply effect and DrawImage.
#include <algorithm>
#include <cmath>
#include <cwchar>
#include <new>

#include "../engine/svg.h"
#include "objects.h"

namespace softd2d {
namespace {

// Implements the device context as plain functions bound into a COM vtable, each recording one
// call entry with its arguments and result through make_call and record. A pass runs from
// BeginDraw to EndDraw: the drawing flag gates Clear, DrawImage and DrawSvgDocument, and a
// rejected SetTarget stores an error in draw_error that EndDraw returns and then resets. Drawing
// writes straight into the target bitmap's premultiplied BGRA pixel vector. Creation methods check
// arguments first, then consult the armed-failure control, then allocate. SVG documents are read
// whole from a stream, kept for inspection, parsed by the engine and later drawn over the target.
HRESULT STDMETHODCALLTYPE context_query(Context* self, REFIID riid, void** out) noexcept {
    static const IID* const iids[] = {&__uuidof(IUnknown), &__uuidof(ID2D1Resource),
                                      &__uuidof(ID2D1RenderTarget),
                                      &__uuidof(ID2D1DeviceContext),
                                      &__uuidof(ID2D1DeviceContext5)};
    return answer_query(self, riid, out, iids);
}

// Copying into a local ComPtr adds a reference and Detach hands that reference to the caller, so
// the context keeps its own.
void STDMETHODCALLTYPE context_get_factory(Context* self, ID2D1Factory** out) noexcept {
    if (!out) return;
    ComPtr<ID2D1Factory> factory = self->factory;
    *out = factory.Detach();
}

// Same hand-over as GetFactory: the caller receives an added reference to the device.
void STDMETHODCALLTYPE context_get_device(Context* self, ID2D1Device** out) noexcept {
    if (!out) return;
    ComPtr<ID2D1Device> device = self->device;
    *out = device.Detach();
}

// The combinations the renderer uses; the stand-in refuses everything else.
bool supported_properties(const D2D1_BITMAP_PROPERTIES1& p) {
    // Only two option sets pass: a plain render target, or a CPU-readable bitmap that cannot be
    // drawn; TARGET combined with CPU_READ is refused.
    const bool options_ok = p.bitmapOptions == D2D1_BITMAP_OPTIONS_TARGET ||
                            p.bitmapOptions == (D2D1_BITMAP_OPTIONS_CPU_READ |
                                                D2D1_BITMAP_OPTIONS_CANNOT_DRAW);
    // Besides the options, the bitmap must be 32-bit BGRA, premultiplied, at 96 DPI on both axes
    // and without a color context.
    return p.pixelFormat.format == DXGI_FORMAT_B8G8R8A8_UNORM &&
           p.pixelFormat.alphaMode == D2D1_ALPHA_MODE_PREMULTIPLIED && p.dpiX == 96.0f &&
           p.dpiY == 96.0f && options_ok && p.colorContext == nullptr;
}

// The limit applies to each edge separately, so the largest accepted bitmap is 16384 × 16384 × 4 =
// 1,073,741,824 bytes.
constexpr uint32_t max_bitmap_edge = 16384;

HRESULT STDMETHODCALLTYPE context_create_bitmap(Context* self, D2D1_SIZE_U size, const void* data,
                                                UINT32 pitch,
                                                const D2D1_BITMAP_PROPERTIES1* properties,
                                                ID2D1Bitmap1** out) noexcept {
    // The record is filled from the raw arguments before any check, so rejected calls still show
    // what was passed.
    softd2d_call call = make_call(SOFTD2D_OP_CREATE_BITMAP);
    call.width = size.width;
    call.height = size.height;
    call.pitch = pitch;
    if (data) call.pointers |= SOFTD2D_PTR_DATA;
    if (properties) {
        call.format = properties->pixelFormat.format;
        call.alpha_mode = properties->pixelFormat.alphaMode;
        call.dpi_x = properties->dpiX;
        call.dpi_y = properties->dpiY;
        call.options = properties->bitmapOptions;
        if (properties->colorContext) call.pointers |= SOFTD2D_PTR_COLOR_CONTEXT;
    }
    HRESULT hr = S_OK;
    // A null out is the only case reported as E_POINTER; every other argument problem becomes
    // E_INVALIDARG.
    if (!out) {
        hr = E_POINTER;
    } else {
        *out = nullptr;
        // The pitch check runs only after both edges are known to be at most 16384, so width * 4
        // cannot overflow; it applies only when data is given. The armed failure is consulted only
        // for calls whose arguments pass, so armed call numbers count valid creations only.
        if (!properties || !supported_properties(*properties) || size.width == 0 ||
            size.height == 0 || size.width > max_bitmap_edge || size.height > max_bitmap_edge ||
            (data && pitch < size.width * 4))
            hr = E_INVALIDARG;
        else
            hr = softd2d_internal_injected_failure(SOFTD2D_OP_CREATE_BITMAP);
    }
    if (SUCCEEDED(hr)) {
        Bitmap* bitmap =
            new_bitmap(self->factory.Get(), self->pixel_pool, size.width, size.height, properties->bitmapOptions);
        if (!bitmap) {
            hr = E_OUTOFMEMORY;
        } else {
            if (data) {
                // Destination rows are packed at width * 4 bytes while source rows step by the
                // caller's pitch; with width 3 and pitch 16, 12 bytes are copied from offsets 0,
                // 16 and 32 into 0, 12 and 24.
                const std::size_t row = std::size_t{size.width} * 4;
                for (uint32_t y = 0; y < size.height; ++y)
                    std::memcpy(bitmap->pixels.data() + y * row,
                                static_cast<const uint8_t*>(data) + std::size_t{y} * pitch, row);
            }
            // Only a successful creation stores an object id in the record.
            call.object = bitmap->id;
            *out = reinterpret_cast<ID2D1Bitmap1*>(bitmap);
        }
    }
    call.result = hr;
    record(call);
    return hr;
}

void STDMETHODCALLTYPE context_set_target(Context* self, ID2D1Image* image) noexcept {
    softd2d_call call = make_call(SOFTD2D_OP_SET_TARGET);
    Bitmap* bitmap = as_bitmap(image);
    call.object = bitmap ? bitmap->id : 0;
    // A non-null image is refused when it is not one of this code's bitmaps (an effect, for
    // example) or lacks the TARGET option; a null image is accepted and clears the target.
    if (image && (!bitmap || !(bitmap->options & D2D1_BITMAP_OPTIONS_TARGET))) {
        // Direct2D reports a target it cannot draw on at the end of the pass.
        call.result = E_INVALIDARG;
        // Only the first error is kept until the next EndDraw; later errors do not overwrite it,
        // and SetTarget itself returns nothing.
        if (SUCCEEDED(self->draw_error)) self->draw_error = D2DERR_WRONG_RESOURCE_DOMAIN;
        self->target = nullptr;
    } else {
        self->target = image;
    }
    record(call);
}

void STDMETHODCALLTYPE context_get_target(Context* self, ID2D1Image** out) noexcept {
    if (!out) return;
    ComPtr<ID2D1Image> target = self->target;
    *out = target.Detach();
}

void STDMETHODCALLTYPE context_begin_draw(Context* self) noexcept {
    softd2d_call call = make_call(SOFTD2D_OP_BEGIN_DRAW);
    // A nested BeginDraw is recorded as WRONG_STATE, but the pass stays open.
    if (self->drawing) call.result = D2DERR_WRONG_STATE;
    self->drawing = true;
    record(call);
}

HRESULT STDMETHODCALLTYPE context_end_draw(Context* self, D2D1_TAG* tag1, D2D1_TAG* tag2) noexcept {
    softd2d_call call = make_call(SOFTD2D_OP_END_DRAW);
    if (tag1) call.pointers |= SOFTD2D_PTR_TAG1;
    if (tag2) call.pointers |= SOFTD2D_PTR_TAG2;
    // Both tags are zeroed on every call, whatever the result.
    if (tag1) *tag1 = 0;
    if (tag2) *tag2 = 0;
    // Outside a pass EndDraw fails with WRONG_STATE; inside one it returns the error gathered
    // during the pass, such as a refused SetTarget, and an armed failure overrides either.
    HRESULT hr = self->drawing ? self->draw_error : D2DERR_WRONG_STATE;
    if (const HRESULT injected = softd2d_internal_injected_failure(SOFTD2D_OP_END_DRAW);
        FAILED(injected))
        hr = injected;
    // The flag and the error are reset even on failure, so the next BeginDraw starts a clean pass.
    self->drawing = false;
    self->draw_error = S_OK;
    call.result = hr;
    record(call);
    return hr;
}

// Clamps to [0, 1] and rounds to nearest, so 0.25 becomes lround(63.75) = 64 and any value above 1
// becomes 255.
uint8_t to_byte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

void STDMETHODCALLTYPE context_clear(Context* self, const D2D1_COLOR_F* color) noexcept {
    softd2d_call call = make_call(SOFTD2D_OP_CLEAR);
    // A null color clears to transparent black.
    const D2D1_COLOR_F c = color ? *color : D2D1_COLOR_F{0, 0, 0, 0};
    call.color[0] = c.r;
    call.color[1] = c.g;
    call.color[2] = c.b;
    call.color[3] = c.a;
    Bitmap* target = as_bitmap(self->target.Get());
    // Outside a pass the call only records WRONG_STATE; inside a pass with no bitmap target it
    // changes nothing.
    if (!self->drawing) {
        call.result = D2DERR_WRONG_STATE;
    } else if (target) {
        // The color is premultiplied and stored in B, G, R, A byte order: r 1, g 0.5, b 0, a 0.5
        // gives bytes 0, 64, 128, 128. Only alpha is clamped before multiplying; to_byte clamps
        // each product.
        const float a = std::clamp(c.a, 0.0f, 1.0f);
        const uint8_t px[4] = {to_byte(c.b * a), to_byte(c.g * a), to_byte(c.r * a), to_byte(a)};
        // All-zero pixels take a plain fill; any other color has its four bytes stamped into every
        // pixel.
        if (px[0] == 0 && px[1] == 0 && px[2] == 0 && px[3] == 0) {
            std::fill(target->pixels.begin(), target->pixels.end(), uint8_t{0});
        } else {
            for (std::size_t i = 0; i < target->pixels.size(); i += 4) std::memcpy(&target->pixels[i], px, 4);
        }
    }
    record(call);
}

HRESULT STDMETHODCALLTYPE context_create_effect(Context* self, REFCLSID clsid,
                                                ID2D1Effect** out) noexcept {
    softd2d_call call = make_call(SOFTD2D_OP_CREATE_EFFECT);
    HRESULT hr = S_OK;
    // The initial kind is read only after effect_kind_of has succeeded and filled it.
    EffectKind kind = EffectKind::unpremultiply;
    if (!out) {
        hr = E_POINTER;
    } else {
        *out = nullptr;
        // Direct2D's answer for an effect it does not know.
        if (!effect_kind_of(clsid, kind))
            hr = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        else
            hr = softd2d_internal_injected_failure(SOFTD2D_OP_CREATE_EFFECT);
    }
    if (SUCCEEDED(hr)) {
        auto* effect = new (std::nothrow) Effect;
        if (!effect) {
            hr = E_OUTOFMEMORY;
        } else {
            effect->factory = self->factory;
            effect->id = next_object_id();
            effect->kind = kind;
            // The flood has no input; the composite starts with two.
            if (kind == EffectKind::flood) effect->inputs.clear();
            if (kind == EffectKind::composite) effect->inputs.resize(2);
            call.object = effect->id;
            *out = reinterpret_cast<ID2D1Effect*>(effect);
        }
    }
    call.result = hr;
    record(call);
    return hr;
}

// A bitmap or un-premultiply output at its own size; the other effects over
// the target's whole area.
bool pixels_of(ID2D1Image* image, const Bitmap* target, std::vector<uint8_t>& pixels, uint32_t& width,
               uint32_t& height) noexcept {
    // Width and height are outputs in both branches, and the caller bounds all its source indexing
    // by them.
    if (!is_canvas_effect(image)) return image_pixels(image, pixels, width, height);
    width = target->width;
    height = target->height;
    return canvas_pixels(image, width, height, pixels);
}

void STDMETHODCALLTYPE context_draw_image(Context* self, ID2D1Image* image,
                                          const D2D1_POINT_2F* offset, const D2D1_RECT_F* rect,
                                          D2D1_INTERPOLATION_MODE interpolation,
                                          D2D1_COMPOSITE_MODE composite) noexcept {
    softd2d_call call = make_call(SOFTD2D_OP_DRAW_IMAGE);
    call.interpolation = interpolation;
    call.composite = composite;
    if (offset) call.pointers |= SOFTD2D_PTR_OFFSET;
    if (rect) call.pointers |= SOFTD2D_PTR_RECT;
    // A bitmap id overwrites an effect id; an image that is neither leaves the object field as
    // make_call set it.
    if (Effect* effect = as_effect_image(image)) call.object = effect->id;
    if (Bitmap* bitmap = as_bitmap(image)) call.object = bitmap->id;

    Bitmap* target = as_bitmap(self->target.Get());
    // Pixels are read into the context's own buffer, a member that outlives the call, rather than
    // into a local vector.
    std::vector<uint8_t>& source = self->image_copy;
    uint32_t width = 0, height = 0;
    // Checks run in order (pass and target, then composite mode, then reading the image), and only
    // the first failing one is recorded.
    if (!self->drawing || !target) {
        call.result = D2DERR_WRONG_STATE;
    } else if (composite != D2D1_COMPOSITE_MODE_SOURCE_OVER &&
               composite != D2D1_COMPOSITE_MODE_SOURCE_COPY) {
        call.result = E_NOTIMPL;
    } else if (!pixels_of(image, target, source, width, height)) {
        call.result = E_INVALIDARG;
    } else {
        // Whole-pixel placement: the renderer draws at the origin, unscaled.
        const long dx = offset ? std::lround(offset->x) : 0;
        const long dy = offset ? std::lround(offset->y) : 0;
        // The rectangle picks a source region, rounded and clipped to the source bounds, and its
        // top-left corner lands at the offset; with no rectangle the whole source is used.
        long x0 = 0, y0 = 0, x1 = width, y1 = height;
        if (rect) {
            x0 = std::max(0L, std::lround(rect->left));
            y0 = std::max(0L, std::lround(rect->top));
            x1 = std::min<long>(width, std::lround(rect->right));
            y1 = std::min<long>(height, std::lround(rect->bottom));
        }
        // Source row y lands on target row y + dy - y0; rows falling outside the target are
        // skipped.
        for (long y = y0; y < y1; ++y) {
            const long ty = y + dy - y0;
            if (ty < 0 || ty >= static_cast<long>(target->height)) continue;
            if (composite == D2D1_COMPOSITE_MODE_SOURCE_COPY) {
                // The row's part that lands on the target, in one copy.
                const long first = std::max(x0, x0 - dx);
                const long last = std::min(x1, static_cast<long>(target->width) + x0 - dx);
                if (first < last) {
                    std::memcpy(&target->pixels[(std::size_t(ty) * target->width + (first + dx - x0)) * 4],
                                &source[(std::size_t(y) * width + first) * 4], std::size_t(last - first) * 4);
                }
                continue;
            }
            for (long x = x0; x < x1; ++x) {
                const long tx = x + dx - x0;
                if (tx < 0 || tx >= static_cast<long>(target->width)) continue;
                const uint8_t* s = &source[(std::size_t(y) * width + x) * 4];
                uint8_t* d = &target->pixels[(std::size_t(ty) * target->width + tx) * 4];
                // Source-over on premultiplied bytes: d = s + d·(255 − source alpha)/255, rounded.
                // With source alpha 128 and a target byte of 200, (200·127 + 127)/255 = 100 is
                // kept and the source byte is added to it.
                const unsigned inv = 255 - s[3];
                for (int i = 0; i < 4; ++i) d[i] = uint8_t(s[i] + (d[i] * inv + 127) / 255);
            }
        }
    }
    record(call);
}

// Whole stream, up to the intake limit.
HRESULT read_stream(IStream* stream, std::vector<uint8_t>& bytes) noexcept {
    try {
        uint8_t chunk[65536];
        for (;;) {
            ULONG got = 0;
            const HRESULT hr = stream->Read(chunk, sizeof chunk, &got);
            if (FAILED(hr)) return hr;
            // The size is checked before appending, so bytes never exceeds max_document_bytes: a
            // stream of exactly the limit passes, and one byte more fails.
            if (bytes.size() + got > engine::max_document_bytes) return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
            bytes.insert(bytes.end(), chunk, chunk + got);
            // A short read with S_OK keeps looping; the loop ends only on a zero-byte read or
            // S_FALSE, and that final chunk is appended first.
            if (got == 0 || hr == S_FALSE) return S_OK;
        }
    } catch (const std::bad_alloc&) {
        // Growing the vector may throw; the function is noexcept, so the throw is turned into
        // E_OUTOFMEMORY here.
        return E_OUTOFMEMORY;
    }
}

// Maps each engine parse error to an HRESULT; a value outside the listed cases falls through to
// E_FAIL.
HRESULT parse_error_code(engine::ParseError error) {
    switch (error) {
        case engine::ParseError::none: return S_OK;
        case engine::ParseError::malformed: return HRESULT(0xC00CEE2D);  // XML syntax error
        case engine::ParseError::not_svg: return E_INVALIDARG;
        case engine::ParseError::too_large: return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
        case engine::ParseError::bad_compressed: return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    }
    return E_FAIL;
}

HRESULT STDMETHODCALLTYPE context_create_svg_document(Context* self, IStream* stream,
                                                      D2D1_SIZE_F viewport,
                                                      ID2D1SvgDocument** out) noexcept {
    softd2d_call call = make_call(SOFTD2D_OP_CREATE_SVG_DOCUMENT);
    call.viewport_width = viewport.width;
    call.viewport_height = viewport.height;
    HRESULT hr = S_OK;
    std::vector<uint8_t> bytes;
    if (!out) {
        hr = E_POINTER;
    } else {
        *out = nullptr;
        // Written as !(x >= 0), so a NaN viewport size is refused along with negative ones; zero
        // is allowed.
        if (!stream || !(viewport.width >= 0) || !(viewport.height >= 0))
            hr = E_INVALIDARG;
        else
            hr = softd2d_internal_injected_failure(SOFTD2D_OP_CREATE_SVG_DOCUMENT);
    }
    // The stream is read only after the argument checks and the armed failure have passed.
    if (SUCCEEDED(hr)) hr = read_stream(stream, bytes);
    // The byte count is recorded even when reading fails, giving what had been read by then.
    call.count = static_cast<uint32_t>(bytes.size());
    // The bytes are kept before parsing, so a document that fails to parse can still be fetched
    // through softd2d_last_document_bytes.
    if (SUCCEEDED(hr)) softd2d_internal_keep_document(bytes.data(), bytes.size());
    if (SUCCEEDED(hr)) {
        engine::ParseResult parsed = engine::parse_document(bytes.data(), bytes.size());
        hr = parse_error_code(parsed.error);
        if (SUCCEEDED(hr)) {
            auto* document = new (std::nothrow) SvgDocument;
            if (!document) {
                hr = E_OUTOFMEMORY;
            } else {
                document->factory = self->factory;
                // Ownership of the parsed tree moves from the parse result into the new document
                // object.
                document->document.reset(parsed.document.release());
                document->viewport_width = viewport.width;
                document->viewport_height = viewport.height;
                *out = reinterpret_cast<ID2D1SvgDocument*>(document);
            }
        }
    }
    call.result = hr;
    record(call);
    return hr;
}

void STDMETHODCALLTYPE context_draw_svg_document(Context* self, ID2D1SvgDocument* document) noexcept {
    softd2d_call call = make_call(SOFTD2D_OP_DRAW_SVG_DOCUMENT);
    // A document not created by this code, or one without a parsed tree, is refused, but only
    // after the pass and target check.
    SvgDocument* ours = as_svg_document(document);
    Bitmap* target = as_bitmap(self->target.Get());
    if (!self->drawing || !target) {
        call.result = D2DERR_WRONG_STATE;
    } else if (!ours || !ours->document) {
        call.result = E_INVALIDARG;
    } else {
        // The engine draws directly into the target's pixels with a row stride of width * 4 bytes,
        // the same packed layout CreateBitmap fills.
        const engine::Canvas canvas{target->pixels.data(), static_cast<int>(target->width),
                                    static_cast<int>(target->height),
                                    static_cast<std::ptrdiff_t>(target->width) * 4};
        const engine::DrawWork work =
            engine::draw_document(*ours->document, ours->viewport_width, ours->viewport_height, canvas);
        // The engine's spent work, its limit and whether it ran out go into the record.
        call.work = work.spent;
        call.work_limit = work.limit;
        call.work_exhausted = work.exhausted;
    }
    record(call);
}

}  // namespace

const Vtable& context_vtable() {
    // Built once by the lambda on first use; function-local static initialization is thread-safe
    // in C++11 and later.
    static const Vtable table = [] {
        // The table spans the interface up to the named slot; only the methods bound below are
        // implemented here.
        auto t = Vtable::through(&ID2D1DeviceContext5::unused_slot_118);
        t.bind_unknown(&context_query, &add_ref<Context>, &release<Context>);
        t.bind(&ID2D1Resource::GetFactory, &context_get_factory);
        // The explicit interface picks among the overloads these names have in the Direct2D
        // headers.
        t.bind<ID2D1RenderTarget>(&ID2D1RenderTarget::Clear, &context_clear);
        t.bind(&ID2D1RenderTarget::BeginDraw, &context_begin_draw);
        t.bind(&ID2D1RenderTarget::EndDraw, &context_end_draw);
        t.bind<ID2D1DeviceContext>(&ID2D1DeviceContext::CreateBitmap, &context_create_bitmap);
        t.bind(&ID2D1DeviceContext::CreateEffect, &context_create_effect);
        t.bind(&ID2D1DeviceContext::GetDevice, &context_get_device);
        t.bind(&ID2D1DeviceContext::SetTarget, &context_set_target);
        t.bind(&ID2D1DeviceContext::GetTarget, &context_get_target);
        t.bind<ID2D1DeviceContext>(&ID2D1DeviceContext::DrawImage, &context_draw_image);
        t.bind(&ID2D1DeviceContext5::CreateSvgDocument, &context_create_svg_document);
        t.bind(&ID2D1DeviceContext5::DrawSvgDocument, &context_draw_svg_document);
        return t;
    }();
    return table;
}

}  // namespace softd2d
