// CPU bitmaps (premultiplied BGRA) and the un-premultiply effect.
#include <algorithm>
#include <new>

#include "objects.h"

namespace softd2d {
namespace {

std::atomic<uint32_t> object_ids{0};

// --- bitmap ----------------------------------------------------------------

HRESULT STDMETHODCALLTYPE bitmap_query(Bitmap* self, REFIID riid, void** out) noexcept {
    static const IID* const iids[] = {&__uuidof(IUnknown), &__uuidof(ID2D1Resource),
                                      &__uuidof(ID2D1Image), &__uuidof(ID2D1Bitmap),
                                      &__uuidof(ID2D1Bitmap1)};
    return answer_query(self, riid, out, iids);
}

void STDMETHODCALLTYPE bitmap_get_factory(Bitmap* self, ID2D1Factory** out) noexcept {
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
    softd2d_call call = make_call(SOFTD2D_OP_COPY_FROM_BITMAP);
    if (point) call.pointers |= SOFTD2D_PTR_POINT;
    if (rect) call.pointers |= SOFTD2D_PTR_RECT;
    call.object = self->id;
    Bitmap* source = as_bitmap(source_interface);
    HRESULT hr = S_OK;
    if (!source || self->mapped) {
        hr = E_INVALIDARG;
    } else if (const HRESULT injected = softd2d_internal_injected_failure(SOFTD2D_OP_COPY_FROM_BITMAP);
               FAILED(injected)) {
        hr = injected;
    } else {
        call.other = source->id;
        const D2D1_RECT_U area = rect ? *rect : D2D1_RECT_U{0, 0, source->width, source->height};
        const D2D1_POINT_2U at = point ? *point : D2D1_POINT_2U{0, 0};
        if (area.left > area.right || area.top > area.bottom || area.right > source->width ||
            area.bottom > source->height || at.x + (area.right - area.left) > self->width ||
            at.y + (area.bottom - area.top) > self->height) {
            hr = E_INVALIDARG;
        } else {
            const std::size_t bytes = std::size_t{area.right - area.left} * 4;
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
        if (padding == 0) {
            mapped->pitch = row;
            mapped->bits = self->pixels.data();
        } else {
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
    HRESULT hr = self->mapped ? softd2d_internal_injected_failure(SOFTD2D_OP_UNMAP)
                              : D2DERR_WRONG_STATE;
    self->mapped = false;
    self->padded.clear();
    self->padded.shrink_to_fit();
    call.result = hr;
    record(call);
    return hr;
}

// --- effect ----------------------------------------------------------------

Effect* owner_of(EffectImage* face) {
    return reinterpret_cast<Effect*>(reinterpret_cast<const Fn**>(face) - 1);
}

EffectImage* image_face(Effect* effect) {
    return reinterpret_cast<EffectImage*>(&effect->image_vtbl);
}

HRESULT STDMETHODCALLTYPE effect_query(Effect* self, REFIID riid, void** out) noexcept {
    static const IID* const iids[] = {&__uuidof(IUnknown), &__uuidof(ID2D1Properties),
                                      &__uuidof(ID2D1Effect)};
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
    softd2d_call call = make_call(SOFTD2D_OP_SET_INPUT);
    call.index = index;
    call.count = invalidate ? 1 : 0;
    call.object = self->id;
    if (Bitmap* bitmap = as_bitmap(input)) call.other = bitmap->id;
    if (index == 0)
        self->input = input;
    else
        call.result = E_INVALIDARG;
    record(call);
}

HRESULT STDMETHODCALLTYPE effect_set_input_count(Effect*, UINT32 count) noexcept {
    return count == 1 ? S_OK : E_INVALIDARG;
}

void STDMETHODCALLTYPE effect_get_input(Effect* self, UINT32 index, ID2D1Image** out) noexcept {
    if (!out) return;
    ComPtr<ID2D1Image> input = index == 0 ? self->input : nullptr;
    *out = input.Detach();
}

UINT32 STDMETHODCALLTYPE effect_get_input_count(Effect*) noexcept { return 1; }

void STDMETHODCALLTYPE effect_get_output(Effect* self, ID2D1Image** out) noexcept {
    if (!out) return;
    add_ref(self);
    *out = reinterpret_cast<ID2D1Image*>(image_face(self));
}

HRESULT STDMETHODCALLTYPE image_query(EffectImage* self, REFIID riid, void** out) noexcept {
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
        const auto fits = std::find_if(spare_.begin(), spare_.end(),
                                       [bytes](const auto& buffer) { return buffer.size() == bytes; });
        if (fits != spare_.end()) {
            std::vector<uint8_t> pixels = std::move(*fits);
            spare_.erase(fits);
            std::fill(pixels.begin(), pixels.end(), uint8_t{0});
            return pixels;
        }
    }
    return std::vector<uint8_t>(bytes, 0);
}

void PixelPool::keep(std::vector<uint8_t>&& pixels) noexcept {
    constexpr std::size_t kept_buffers = 4;
    constexpr std::size_t largest_kept = std::size_t{2048} * 2048 * 4;
    if (pixels.empty() || pixels.size() > largest_kept) return;
    const std::lock_guard lock(mutex_);
    try {
        if (spare_.size() == kept_buffers) spare_.erase(spare_.begin());
        spare_.push_back(std::move(pixels));
    } catch (const std::bad_alloc&) {
        // Not kept: the buffer is freed with its bitmap.
    }
}

uint32_t next_object_id() noexcept { return ++object_ids; }

Bitmap* new_bitmap(ID2D1Factory* factory, std::shared_ptr<PixelPool> pool, uint32_t width, uint32_t height,
                   D2D1_BITMAP_OPTIONS options) noexcept {
    std::unique_ptr<Bitmap> bitmap(new (std::nothrow) Bitmap);
    if (!bitmap) return nullptr;
    try {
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
    return has_vtable(image, bitmap_vtable()) ? static_cast<Bitmap*>(const_cast<void*>(image))
                                              : nullptr;
}

Effect* as_effect_image(const void* image) noexcept {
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
        if (!effect || !effect->input) return false;
        if (!image_pixels(effect->input.Get(), pixels, width, height)) return false;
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

const Vtable& bitmap_vtable() {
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
        return t;
    }();
    return table;
}

const Vtable& effect_image_vtable() {
    static const Vtable table = [] {
        auto t = Vtable::through(&ID2D1Resource::GetFactory);
        t.bind_unknown(&image_query, &image_add_ref, &image_release);
        t.bind(&ID2D1Resource::GetFactory, &image_get_factory);
        return t;
    }();
    return table;
}

}  // namespace softd2d
