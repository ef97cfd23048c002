// CPU bitmaps (premultiplied BGRA) and the un-premultiply effect.
#include <algorithm>
#include <cstring>
#include <new>

#include "../engine/effects.h"
#include "objects.h"

namespace softd2d {
namespace {

// Shared by bitmaps and effects through next_object_id; the pre-increment there makes the first id
// 1.
std::atomic<uint32_t> object_ids{0};

// --- bitmap ----------------------------------------------------------------

HRESULT STDMETHODCALLTYPE bitmap_query(Bitmap* self, REFIID riid, void** out) noexcept {
    // The interfaces a bitmap answers for, handed to answer_query.
    static const IID* const iids[] = {&__uuidof(IUnknown), &__uuidof(ID2D1Resource),
                                      &__uuidof(ID2D1Image), &__uuidof(ID2D1Bitmap),
                                      &__uuidof(ID2D1Bitmap1)};
    return answer_query(self, riid, out, iids);
}

void STDMETHODCALLTYPE bitmap_get_factory(Bitmap* self, ID2D1Factory** out) noexcept {
    // A null out pointer is ignored; the ComPtr copy adds a reference that Detach hands to the
    // caller.
    if (!out) return;
    ComPtr<ID2D1Factory> factory = self->factory;
    *out = factory.Detach();
}

D2D1_BITMAP_OPTIONS STDMETHODCALLTYPE bitmap_get_options(Bitmap* self) noexcept {
    return self->options;
}

HRESULT STDMETHODCALLTYPE bitmap_copy_from_bitmap(Bitmap* self, const D2D1_POINT_2U* point,
                                                  ID2D1Bitmap* source_interface,
                                                  const D2D1_RECT_U* rect) noexcept {
    // Every call is recorded with its result, failures included; the flags note which optional
    // pointers the caller gave.
    softd2d_call call = make_call(SOFTD2D_OP_COPY_FROM_BITMAP);
    if (point) call.pointers |= SOFTD2D_PTR_POINT;
    if (rect) call.pointers |= SOFTD2D_PTR_RECT;
    call.object = self->id;
    Bitmap* source = as_bitmap(source_interface);
    HRESULT hr = S_OK;
    // The source must be one of these bitmaps, recognised by its vtable, and a mapped destination
    // refuses the copy.
    if (!source || self->mapped) {
        hr = E_INVALIDARG;
    } else if (const HRESULT injected = softd2d_internal_injected_failure(SOFTD2D_OP_COPY_FROM_BITMAP);
               FAILED(injected)) {
        hr = injected;
    } else {
        call.other = source->id;
        // No rectangle means the whole source, and no point means the destination's origin.
        const D2D1_RECT_U area = rect ? *rect : D2D1_RECT_U{0, 0, source->width, source->height};
        const D2D1_POINT_2U at = point ? *point : D2D1_POINT_2U{0, 0};
        // Refuses inverted rectangles and any area that runs past the source or the destination:
        // with a source 10 wide, a rectangle ending at 12 fails.
        if (area.left > area.right || area.top > area.bottom || area.right > source->width ||
            area.bottom > source->height || at.x + (area.right - area.left) > self->width ||
            at.y + (area.bottom - area.top) > self->height) {
            hr = E_INVALIDARG;
        } else {
            const std::size_t bytes = std::size_t{area.right - area.left} * 4;
            // memmove because the source may be this same bitmap, in which case rows can overlap.
            for (uint32_t y = area.top; y < area.bottom; ++y)
                std::memmove(&self->pixels[(std::size_t{at.y + y - area.top} * self->width + at.x) * 4],
                             &source->pixels[(std::size_t{y} * source->width + area.left) * 4], bytes);
        }
    }
    call.result = hr;
    record(call);
    return hr;
}

HRESULT STDMETHODCALLTYPE bitmap_map(Bitmap* self, D2D1_MAP_OPTIONS options,
                                     D2D1_MAPPED_RECT* mapped) noexcept {
    softd2d_call call = make_call(SOFTD2D_OP_MAP);
    call.options = options;
    call.object = self->id;
    HRESULT hr = S_OK;
    if (!mapped) {
        hr = E_POINTER;
    } else {
        *mapped = {};
        // Only a bitmap created with CPU_READ, and only a read-only map, can be mapped.
        if (!(self->options & D2D1_BITMAP_OPTIONS_CPU_READ) || options != D2D1_MAP_OPTIONS_READ)
            hr = E_INVALIDARG;
        else if (self->mapped)
            hr = D2DERR_WRONG_STATE;
        else
            hr = softd2d_internal_injected_failure(SOFTD2D_OP_MAP);
    }
    if (SUCCEEDED(hr)) {
        const uint32_t row = self->width * 4;
        const uint32_t padding = map_pitch_padding();
        // With no padding the caller reads the pixels in place at a pitch of width times 4.
        if (padding == 0) {
            mapped->pitch = row;
            mapped->bits = self->pixels.data();
        } else {
            // Otherwise the rows are copied into a padded buffer: width 3 gives rows of 12 bytes,
            // padding 4 a pitch of 16, and height 2 a 32-byte buffer with 4 filler bytes after
            // each row.
            const std::size_t pitch = std::size_t{row} + padding;
            try {
                // Padding bytes hold a pattern no picture produces by accident.
                self->padded.assign(pitch * self->height, 0xA5);
            } catch (const std::bad_alloc&) {
                hr = E_OUTOFMEMORY;
            }
            if (SUCCEEDED(hr)) {
                for (uint32_t y = 0; y < self->height; ++y)
                    std::memcpy(&self->padded[y * pitch], &self->pixels[std::size_t{y} * row], row);
                mapped->pitch = static_cast<UINT32>(pitch);
                mapped->bits = self->padded.data();
            }
        }
        // The bitmap counts as mapped, and the pitch is recorded, only when everything above
        // succeeded.
        if (SUCCEEDED(hr)) {
            self->mapped = true;
            call.pitch = mapped->pitch;
        }
    }
    call.result = hr;
    record(call);
    return hr;
}

HRESULT STDMETHODCALLTYPE bitmap_unmap(Bitmap* self) noexcept {
    softd2d_call call = make_call(SOFTD2D_OP_UNMAP);
    call.object = self->id;
    // Unmapping an unmapped bitmap reports wrong state; an injected failure is reported too, yet
    // the bitmap still ends up unmapped.
    HRESULT hr = self->mapped ? softd2d_internal_injected_failure(SOFTD2D_OP_UNMAP)
                              : D2DERR_WRONG_STATE;
    self->mapped = false;
    self->padded.clear();
    // Gives the padded copy's memory back rather than only emptying it.
    self->padded.shrink_to_fit();
    call.result = hr;
    record(call);
    return hr;
}

// --- effect ----------------------------------------------------------------

Effect* owner_of(EffectImage* face) {
    // Inverse of image_face: the image face is the address of image_vtbl, so stepping back one
    // vtable pointer reaches the Effect only while image_vtbl sits directly after the Effect's
    // first pointer.
    return reinterpret_cast<Effect*>(reinterpret_cast<const Fn**>(face) - 1);
}

EffectImage* image_face(Effect* effect) {
    return reinterpret_cast<EffectImage*>(&effect->image_vtbl);
}

HRESULT STDMETHODCALLTYPE effect_query(Effect* self, REFIID riid, void** out) noexcept {
    static const IID* const iids[] = {&__uuidof(IUnknown), &__uuidof(ID2D1Properties),
                                      &__uuidof(ID2D1Effect)};
    // Image and resource queries return the image face, with the reference taken on the effect
    // itself; all other interfaces go through the list.
    if (out && (IsEqualIID(riid, __uuidof(ID2D1Image)) ||
                IsEqualIID(riid, __uuidof(ID2D1Resource)))) {
        add_ref(self);
        *out = image_face(self);
        return S_OK;
    }
    return answer_query(self, riid, out, iids);
}

void STDMETHODCALLTYPE effect_set_input(Effect* self, UINT32 index, ID2D1Image* input,
                                        BOOL invalidate) noexcept {
    // SetInput returns nothing, so an index out of range shows only in the recorded result; the
    // invalidate flag is recorded as a count of 1 or 0.
    softd2d_call call = make_call(SOFTD2D_OP_SET_INPUT);
    call.index = index;
    call.count = invalidate ? 1 : 0;
    call.object = self->id;
    // The other id is recorded only when the input is one of these bitmaps.
    if (Bitmap* bitmap = as_bitmap(input)) call.other = bitmap->id;
    if (index < self->inputs.size())
        self->inputs[index] = input;
    else
        call.result = E_INVALIDARG;
    record(call);
}

// Only the composite effect takes a variable number of inputs.
HRESULT STDMETHODCALLTYPE effect_set_input_count(Effect* self, UINT32 count) noexcept {
    // Keeping the current count succeeds for any effect; a change is allowed only for the
    // composite effect and only to between 1 and 64 inputs, dropping inputs beyond the new count
    // or adding empty ones.
    if (count == self->inputs.size()) return S_OK;
    if (self->kind != EffectKind::composite || count < 1 || count > 64) return E_INVALIDARG;
    try {
        self->inputs.resize(count);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void STDMETHODCALLTYPE effect_get_input(Effect* self, UINT32 index, ID2D1Image** out) noexcept {
    if (!out) return;
    // An index out of range yields null; otherwise the ComPtr copy adds a reference for the
    // caller.
    ComPtr<ID2D1Image> input = index < self->inputs.size() ? self->inputs[index] : nullptr;
    *out = input.Detach();
}

UINT32 STDMETHODCALLTYPE effect_get_input_count(Effect* self) noexcept {
    return static_cast<UINT32>(self->inputs.size());
}

// Copies a property of exactly the documented type and size.
template <typename T, std::size_t N>
HRESULT take_value(T (&into)[N], D2D1_PROPERTY_TYPE type, D2D1_PROPERTY_TYPE expected, const BYTE* data,
                   UINT32 size) {
    // The type must match or be UNKNOWN, and the size must equal the whole array's size; a single
    // float field takes exactly sizeof(float) bytes.
    if ((type != expected && type != D2D1_PROPERTY_TYPE_UNKNOWN) || size != sizeof into || !data)
        return E_INVALIDARG;
    std::memcpy(into, data, sizeof into);
    return S_OK;
}

template <typename T>
HRESULT take_value(T& into, D2D1_PROPERTY_TYPE type, D2D1_PROPERTY_TYPE expected, const BYTE* data, UINT32 size) {
    // Views a single value as a one-element array so that it gets the same checks, with the size
    // equal to sizeof(T).
    T (&array)[1] = *reinterpret_cast<T(*)[1]>(&into);
    return take_value(array, type, expected, data, size);
}

// Indexes that are accepted but have no stored setting return S_OK without reading the data; any
// other index, and every index of the unpremultiply effect, gives E_INVALIDARG.
HRESULT STDMETHODCALLTYPE effect_set_value(Effect* self, UINT32 index, D2D1_PROPERTY_TYPE type, const BYTE* data,
                                           UINT32 size) noexcept {
    switch (self->kind) {
        case EffectKind::gaussian_blur:
            if (index == 0) return take_value(self->standard_deviation, type, D2D1_PROPERTY_TYPE_FLOAT, data, size);
            if (index == 1) return S_OK;  // optimisation: one quality here
            if (index == 2) return take_value(self->border_mode, type, D2D1_PROPERTY_TYPE_ENUM, data, size);
            break;
        case EffectKind::flood:
            if (index == 0) return take_value(self->color, type, D2D1_PROPERTY_TYPE_VECTOR4, data, size);
            break;
        case EffectKind::color_matrix:
            if (index == 0) return take_value(self->color_matrix, type, D2D1_PROPERTY_TYPE_MATRIX_5X4, data, size);
            if (index == 1) return take_value(self->alpha_mode, type, D2D1_PROPERTY_TYPE_ENUM, data, size);
            if (index == 2) return S_OK;  // an 8-bit canvas clamps in any case
            break;
        case EffectKind::affine_transform:
            if (index == 0 || index == 1 || index == 3) return S_OK;  // bilinear, soft border
            if (index == 2) return take_value(self->transform, type, D2D1_PROPERTY_TYPE_MATRIX_3X2, data, size);
            break;
        case EffectKind::composite:
            if (index == 0) return take_value(self->composite_mode, type, D2D1_PROPERTY_TYPE_ENUM, data, size);
            break;
        case EffectKind::table_transfer:
            if (index == 8) return S_OK;  // an 8-bit canvas clamps in any case
            // Below 8, an odd index is the disable flag of table index / 2: index 5 sets
            // table_disabled[2], while index 4 sets tables[2].
            if (index < 8 && index % 2 == 1) {
                return take_value(self->table_disabled[index / 2], type, D2D1_PROPERTY_TYPE_BOOL, data, size);
            }
            if (index < 8) {
                // FLOAT[]: at least one value, at most a generous bound.
                if ((type != D2D1_PROPERTY_TYPE_BLOB && type != D2D1_PROPERTY_TYPE_UNKNOWN) || !data || size == 0 ||
                    size % sizeof(float) != 0 || size > 4096 * sizeof(float))
                    return E_INVALIDARG;
                // The new table is built before it replaces the old one, so a failed allocation
                // leaves the previous table in place.
                try {
                    std::vector<float> table(size / sizeof(float));
                    std::memcpy(table.data(), data, size);
                    self->tables[index / 2] = std::move(table);
                } catch (const std::bad_alloc&) {
                    return E_OUTOFMEMORY;
                }
                return S_OK;
            }
            break;
        case EffectKind::unpremultiply:
            break;
    }
    return E_INVALIDARG;
}

void STDMETHODCALLTYPE effect_get_output(Effect* self, ID2D1Image** out) noexcept {
    if (!out) return;
    // The output is the effect's own image face, with the reference added on the effect.
    add_ref(self);
    *out = reinterpret_cast<ID2D1Image*>(image_face(self));
}

HRESULT STDMETHODCALLTYPE image_query(EffectImage* self, REFIID riid, void** out) noexcept {
    // The image face forwards to its owner, so the effect and its image share one reference count
    // and one set of interfaces.
    return effect_query(owner_of(self), riid, out);
}
ULONG STDMETHODCALLTYPE image_add_ref(EffectImage* self) noexcept { return add_ref(owner_of(self)); }
ULONG STDMETHODCALLTYPE image_release(EffectImage* self) noexcept { return release(owner_of(self)); }

void STDMETHODCALLTYPE image_get_factory(EffectImage* self, ID2D1Factory** out) noexcept {
    if (!out) return;
    ComPtr<ID2D1Factory> factory = owner_of(self)->factory;
    *out = factory.Detach();
}

}  // namespace

std::vector<uint8_t> PixelPool::take(std::size_t bytes) {
    {
        const std::lock_guard lock(mutex_);
        // Reuses only a spare buffer of exactly the requested size and zeroes it, so a reused
        // buffer matches a fresh one.
        const auto fits = std::find_if(spare_.begin(), spare_.end(),
                                       [bytes](const auto& buffer) { return buffer.size() == bytes; });
        if (fits != spare_.end()) {
            std::vector<uint8_t> pixels = std::move(*fits);
            spare_.erase(fits);
            std::fill(pixels.begin(), pixels.end(), uint8_t{0});
            return pixels;
        }
    }
    // The fresh allocation happens after the lock is released, and bad_alloc propagates to the
    // caller.
    return std::vector<uint8_t>(bytes, 0);
}

void PixelPool::keep(std::vector<uint8_t>&& pixels) noexcept {
    constexpr std::size_t kept_buffers = 4;
    constexpr std::size_t largest_kept = std::size_t{2048} * 2048 * 4;
    // Empty buffers and buffers above 2048 × 2048 × 4 bytes are never kept.
    if (pixels.empty() || pixels.size() > largest_kept) return;
    const std::lock_guard lock(mutex_);
    try {
        // At most four spares: when the pool is full, the front, which is the oldest one pushed,
        // gives way.
        if (spare_.size() == kept_buffers) spare_.erase(spare_.begin());
        spare_.push_back(std::move(pixels));
    } catch (const std::bad_alloc&) {
        // Not kept: the buffer is freed with its bitmap.
    }
}

uint32_t next_object_id() noexcept { return ++object_ids; }

// Returns null instead of throwing when allocation fails; the pool is optional, and pixels start
// zeroed either way.
Bitmap* new_bitmap(ID2D1Factory* factory, std::shared_ptr<PixelPool> pool, uint32_t width, uint32_t height,
                   D2D1_BITMAP_OPTIONS options) noexcept {
    std::unique_ptr<Bitmap> bitmap(new (std::nothrow) Bitmap);
    if (!bitmap) return nullptr;
    try {
        // The size is computed in size_t, so large dimensions do not wrap a 32-bit product.
        bitmap->pixels = pool ? pool->take(std::size_t{width} * height * 4)
                              : std::vector<uint8_t>(std::size_t{width} * height * 4, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    bitmap->factory = factory;
    bitmap->pool = std::move(pool);
    bitmap->id = next_object_id();
    bitmap->width = width;
    bitmap->height = height;
    bitmap->options = options;
    return bitmap.release();
}

Bitmap* as_bitmap(const void* image) noexcept {
    // Recognises only these bitmaps, by their vtable; any other image yields null.
    return has_vtable(image, bitmap_vtable()) ? static_cast<Bitmap*>(const_cast<void*>(image))
                                              : nullptr;
}

Effect* as_effect_image(const void* image) noexcept {
    // Accepts an effect's image face, not the effect object itself, and returns the owning effect.
    if (!has_vtable(image, effect_image_vtable())) return nullptr;
    return owner_of(static_cast<EffectImage*>(const_cast<void*>(image)));
}

bool image_pixels(ID2D1Image* image, std::vector<uint8_t>& pixels, uint32_t& width,
                  uint32_t& height) noexcept {
    try {
        if (Bitmap* bitmap = as_bitmap(image)) {
            pixels = bitmap->pixels;
            width = bitmap->width;
            height = bitmap->height;
            return true;
        }
        Effect* effect = as_effect_image(image);
        // Besides bitmaps, only an unpremultiply effect with a first input gives pixels, reached
        // by recursing into that input.
        if (!effect || effect->kind != EffectKind::unpremultiply || !effect->inputs[0]) return false;
        if (!image_pixels(effect->inputs[0].Get(), pixels, width, height)) return false;
        // Colour divided by alpha, rounded; a transparent pixel stays all zero.
        // An opaque pixel is its own quotient, and most pixels are opaque or
        // transparent: only the rest pay for the divisions.
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            const unsigned a = pixels[i + 3];
            if (a == 255) continue;
            for (int c = 0; c < 3; ++c)
                pixels[i + c] = a == 0 ? 0 : uint8_t(std::min(255u, (pixels[i + c] * 255u + a / 2) / a));
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool is_canvas_effect(ID2D1Image* image) noexcept {
    const Effect* effect = as_effect_image(image);
    // True for any of these effects except unpremultiply, which image_pixels already handles.
    return effect && effect->kind != EffectKind::unpremultiply;
}

namespace {

// Effects nested deeper than this, or a graph that asks for more outputs
// than this (a shared input counts each time it is read), are refused: the
// work stays bounded.
constexpr int max_effect_depth = 64;
constexpr int max_effect_outputs = 4096;

// Starts from a blank canvas of the requested size and counts each visit towards the output limit
// before doing any work.
bool canvas_of(ID2D1Image* image, uint32_t width, uint32_t height, engine::EffectCanvas& canvas, int depth, int& outputs) {
    if (!image || depth > max_effect_depth || ++outputs > max_effect_outputs) return false;
    canvas = engine::EffectCanvas::blank(width, height);
    if (Bitmap* bitmap = as_bitmap(image)) {
        // Copies the overlap at the top left: a 40 by 80 bitmap on a 100 by 50 canvas copies 50
        // rows of 40 pixels.
        const uint32_t w = std::min(width, bitmap->width), h = std::min(height, bitmap->height);
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(&canvas.pixels[std::size_t(y) * width * 4], &bitmap->pixels[std::size_t(y) * bitmap->width * 4],
                        std::size_t(w) * 4);
        return true;
    }
    Effect* effect = as_effect_image(image);
    if (!effect) return false;
    if (effect->kind == EffectKind::flood) {
        engine::flood(canvas, effect->color);
        return true;
    }
    if (effect->kind == EffectKind::unpremultiply) {
        std::vector<uint8_t> pixels;
        uint32_t w = 0, h = 0;
        if (!image_pixels(image, pixels, w, h)) return false;
        for (uint32_t y = 0; y < std::min(h, height); ++y)
            std::memcpy(&canvas.pixels[std::size_t(y) * width * 4], &pixels[std::size_t(y) * w * 4],
                        std::size_t(std::min(w, width)) * 4);
        return true;
    }
    // Other effects first render their first input into the canvas; a missing first input fails
    // through the null check above.
    if (!canvas_of(effect->inputs[0].Get(), width, height, canvas, depth + 1, outputs)) return false;
    switch (effect->kind) {
        case EffectKind::gaussian_blur:
            // Only the stored value 1 turns on the flag passed to the engine.
            engine::gaussian_blur(canvas, effect->standard_deviation, effect->border_mode == 1);
            break;
        case EffectKind::color_matrix:
            engine::color_matrix(canvas, effect->color_matrix, effect->alpha_mode == 1);
            break;
        case EffectKind::affine_transform:
            engine::affine_transform(canvas, effect->transform);
            break;
        case EffectKind::table_transfer: {
            const std::vector<float>* tables[4];
            // A disabled channel is passed as a null table.
            for (int c = 0; c < 4; ++c) tables[c] = effect->table_disabled[c] ? nullptr : &effect->tables[c];
            engine::table_transfer(canvas, tables);
            break;
        }
        case EffectKind::composite:
            // Inputs from the second on are composed onto the canvas in order, each with the
            // effect's composite mode.
            for (std::size_t i = 1; i < effect->inputs.size(); ++i) {
                engine::EffectCanvas source;
                // A missing input composes as transparent black.
                if (effect->inputs[i] && !canvas_of(effect->inputs[i].Get(), width, height, source, depth + 1, outputs))
                    return false;
                if (!effect->inputs[i]) source = engine::EffectCanvas::blank(width, height);
                engine::composite(canvas, source, effect->composite_mode);
            }
            break;
        default:
            break;
    }
    return true;
}

}  // namespace

bool canvas_pixels(ID2D1Image* image, uint32_t width, uint32_t height, std::vector<uint8_t>& pixels) noexcept {
    try {
        engine::EffectCanvas canvas;
        // The depth and output counters start fresh for each request.
        int outputs = 0;
        if (!canvas_of(image, width, height, canvas, 0, outputs)) return false;
        pixels = std::move(canvas.pixels);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// An unknown CLSID returns false and leaves kind untouched.
bool effect_kind_of(REFCLSID clsid, EffectKind& kind) noexcept {
    static const struct {
        CLSID clsid;
        EffectKind kind;
    } known[] = {
        {{0xFB9AC489, 0xAD8D, 0x41ED, {0x99, 0x99, 0xBB, 0x63, 0x47, 0xD1, 0x10, 0xF7}}, EffectKind::unpremultiply},
        {{0x1FEB6D69, 0x2FE6, 0x4AC9, {0x8C, 0x58, 0x1D, 0x7F, 0x93, 0xE7, 0xA6, 0xA5}}, EffectKind::gaussian_blur},
        {{0x61C23C20, 0xAE69, 0x4D8E, {0x94, 0xCF, 0x50, 0x07, 0x8D, 0xF6, 0x38, 0xF2}}, EffectKind::flood},
        {{0x921F03D6, 0x641C, 0x47DF, {0x85, 0x2D, 0xB4, 0xBB, 0x61, 0x53, 0xAE, 0x11}}, EffectKind::color_matrix},
        {{0x6AA97485, 0x6354, 0x4CFC, {0x90, 0x8C, 0xE4, 0xA7, 0x4F, 0x62, 0xC9, 0x6C}}, EffectKind::affine_transform},
        {{0x48FC9F51, 0xF6AC, 0x48F1, {0x8B, 0x58, 0x3B, 0x28, 0xAC, 0x46, 0xF7, 0x6D}}, EffectKind::composite},
        {{0x5BF818C3, 0x5E43, 0x48CB, {0xB6, 0x31, 0x86, 0x83, 0x96, 0xD6, 0xA1, 0xD4}}, EffectKind::table_transfer},
    };
    for (const auto& entry : known) {
        if (IsEqualCLSID(clsid, entry.clsid)) {
            kind = entry.kind;
            return true;
        }
    }
    return false;
}

const Vtable& bitmap_vtable() {
    // Built once on first use, with thread-safe static initialisation; as_bitmap recognises
    // bitmaps by comparing against this table.
    static const Vtable table = [] {
        auto t = Vtable::through(&ID2D1Bitmap1::Unmap);
        t.bind_unknown(&bitmap_query, &add_ref<Bitmap>, &release<Bitmap>);
        t.bind(&ID2D1Resource::GetFactory, &bitmap_get_factory);
        t.bind(&ID2D1Bitmap::CopyFromBitmap, &bitmap_copy_from_bitmap);
        t.bind(&ID2D1Bitmap1::GetOptions, &bitmap_get_options);
        t.bind(&ID2D1Bitmap1::Map, &bitmap_map);
        t.bind(&ID2D1Bitmap1::Unmap, &bitmap_unmap);
        return t;
    }();
    return table;
}

const Vtable& effect_vtable() {
    static const Vtable table = [] {
        auto t = Vtable::through(&ID2D1Effect::GetOutput);
        t.bind_unknown(&effect_query, &add_ref<Effect>, &release<Effect>);
        t.bind(&ID2D1Effect::SetInput, &effect_set_input);
        t.bind(&ID2D1Effect::SetInputCount, &effect_set_input_count);
        t.bind(&ID2D1Effect::GetInput, &effect_get_input);
        t.bind(&ID2D1Effect::GetInputCount, &effect_get_input_count);
        t.bind(&ID2D1Effect::GetOutput, &effect_get_output);
        // The cast picks the raw-bytes overload of SetValue from its overload set.
        t.bind(static_cast<HRESULT (STDMETHODCALLTYPE ID2D1Properties::*)(UINT32, D2D1_PROPERTY_TYPE, const BYTE*,
                                                                          UINT32)>(&ID2D1Properties::SetValue),
               &effect_set_value);
        return t;
    }();
    return table;
}

const Vtable& effect_image_vtable() {
    // The image face binds only the IUnknown methods and GetFactory, all of them forwarding to the
    // owning effect.
    static const Vtable table = [] {
        auto t = Vtable::through(&ID2D1Resource::GetFactory);
        t.bind_unknown(&image_query, &image_add_ref, &image_release);
        t.bind(&ID2D1Resource::GetFactory, &image_get_factory);
        return t;
    }();
    return table;
}

}  // namespace softd2d
