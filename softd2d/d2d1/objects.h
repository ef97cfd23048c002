// The COM objects of our d2d1.dll. Each begins with its vtable pointer (two for
// the effect, whose output image is a second face), so a pointer to the object is
// a pointer to its main interface.
#pragma once

#include <windows.h>
#include <d2d1_1.h>
#include <dxgi.h>
#include <wrl/client.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "../engine/svg.h"
#include "common/platform_interfaces.h"
#include "softd2d/com_table.h"
#include "softd2d/internal.h"

namespace softd2d {

const Vtable& factory_vtable();
const Vtable& device_vtable();
const Vtable& context_vtable();
const Vtable& bitmap_vtable();
const Vtable& effect_vtable();
const Vtable& effect_image_vtable();
const Vtable& svg_document_vtable();
const Vtable& svg_element_vtable();

using Microsoft::WRL::ComPtr;

struct Factory {
    const Fn* vtbl = factory_vtable().data();
    std::atomic<ULONG> refs{1};
    LiveToken live;
    D2D1_FACTORY_TYPE type = D2D1_FACTORY_TYPE_SINGLE_THREADED;
};

struct Device {
    const Fn* vtbl = device_vtable().data();
    std::atomic<ULONG> refs{1};
    LiveToken live;
    ComPtr<ID2D1Factory1> factory;
    ComPtr<IDXGIDevice> dxgi;
};

// Pixel buffers of released bitmaps, kept for the context's next bitmap of the
// same size. A thumbnail makes the same three bitmaps every time; Direct2D keeps
// such surfaces pooled on its device, and without a pool the stand-in would map
// fresh pages from the system, and zero them, for every picture.
class PixelPool {
public:
    // A zeroed buffer of `bytes`, reused when one of that size is kept. Throws
    // std::bad_alloc as a vector does.
    std::vector<uint8_t> take(std::size_t bytes);
    // Keeps a few buffers of at most 2048 x 2048 pixels; frees the rest.
    void keep(std::vector<uint8_t>&& pixels) noexcept;

private:
    std::mutex mutex_;  // a bitmap may be released on another thread than its context's
    std::vector<std::vector<uint8_t>> spare_;
};

struct Bitmap {
    Bitmap() = default;
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    ~Bitmap() {
        if (pool) pool->keep(std::move(pixels));
    }

    const Fn* vtbl = bitmap_vtable().data();
    std::atomic<ULONG> refs{1};
    LiveToken live;
    ComPtr<ID2D1Factory> factory;
    uint32_t id = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    D2D1_BITMAP_OPTIONS options = D2D1_BITMAP_OPTIONS_NONE;
    std::vector<uint8_t> pixels;  // premultiplied BGRA, rows of width * 4 bytes
    std::vector<uint8_t> padded;  // what Map hands out when a test pads the pitch
    std::shared_ptr<PixelPool> pool;  // where the pixels go back to
    bool mapped = false;
};

// The built-in effects the stand-in plays.
enum class EffectKind { unpremultiply, gaussian_blur, flood, color_matrix, affine_transform, composite, table_transfer };

struct Effect {
    const Fn* vtbl = effect_vtable().data();
    const Fn* image_vtbl = effect_image_vtable().data();  // the ID2D1Image face: the effect's output
    std::atomic<ULONG> refs{1};
    LiveToken live;
    ComPtr<ID2D1Factory> factory;
    uint32_t id = 0;
    EffectKind kind = EffectKind::unpremultiply;
    std::vector<ComPtr<ID2D1Image>> inputs{1};
    // Properties, each at its documented default.
    float standard_deviation = 3.0f;
    uint32_t border_mode = 0;  // D2D1_BORDER_MODE_SOFT
    float color[4] = {0, 0, 0, 1};
    float color_matrix[20] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    uint32_t alpha_mode = 1;  // D2D1_COLORMATRIX_ALPHA_MODE_PREMULTIPLIED
    float transform[6] = {1, 0, 0, 1, 0, 0};
    uint32_t composite_mode = 0;  // D2D1_COMPOSITE_MODE_SOURCE_OVER
    std::vector<float> tables[4] = {{0, 1}, {0, 1}, {0, 1}, {0, 1}};  // R G B A
    BOOL table_disabled[4] = {FALSE, FALSE, FALSE, FALSE};
};

// The effect a CLSID names, when the stand-in plays it.
bool effect_kind_of(REFCLSID clsid, EffectKind& kind) noexcept;

// Tag type for the effect's image face.
struct EffectImage;

struct Context {
    const Fn* vtbl = context_vtable().data();
    std::atomic<ULONG> refs{1};
    LiveToken live;
    ComPtr<ID2D1Device> device;
    ComPtr<ID2D1Factory> factory;
    ComPtr<ID2D1Image> target;
    bool drawing = false;
    HRESULT draw_error = S_OK;  // first failure inside the open drawing pass
    std::shared_ptr<PixelPool> pixel_pool;  // null when it could not be made
    std::vector<uint8_t> image_copy;  // DrawImage's copy of its image, kept between draws
};

struct SvgDocument {
    const Fn* vtbl = svg_document_vtable().data();
    std::atomic<ULONG> refs{1};
    LiveToken live;
    ComPtr<ID2D1Factory> factory;
    engine::DocumentPtr document;
    float viewport_width = 0;
    float viewport_height = 0;
};

struct SvgElement {
    const Fn* vtbl = svg_element_vtable().data();
    std::atomic<ULONG> refs{1};
    LiveToken live;
    ComPtr<ID2D1SvgDocument> document;
    uint32_t node = 0;
};

// Our objects behind interface pointers, or null when the pointer is foreign.
Bitmap* as_bitmap(const void* image) noexcept;
Effect* as_effect_image(const void* image) noexcept;
SvgDocument* as_svg_document(const void* document) noexcept;

// Shared IUnknown plumbing: T::interface_for(iid) says which interface pointer,
// if any, answers an IID.
template <typename T>
ULONG STDMETHODCALLTYPE add_ref(T* self) noexcept {
    return ++self->refs;
}

template <typename T>
ULONG STDMETHODCALLTYPE release(T* self) noexcept {
    const ULONG left = --self->refs;
    if (left == 0) delete self;
    return left;
}

template <typename T>
void* as_interface(T* self) noexcept {
    return static_cast<void*>(self);
}

// Answers `out` with `self` when riid is one of `iids`.
template <typename T, std::size_t N>
HRESULT answer_query(T* self, REFIID riid, void** out, const IID* const (&iids)[N]) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    for (const IID* iid : iids) {
        if (IsEqualIID(riid, *iid)) {
            add_ref(self);
            *out = self;
            return S_OK;
        }
    }
    return E_NOINTERFACE;
}

// New bitmap of `width` x `height`, transparent black.
Bitmap* new_bitmap(ID2D1Factory* factory, std::shared_ptr<PixelPool> pool, uint32_t width, uint32_t height,
                   D2D1_BITMAP_OPTIONS options) noexcept;
uint32_t next_object_id() noexcept;
uint32_t map_pitch_padding() noexcept;

// Pixels an image stands for, in premultiplied BGRA of its own size: a bitmap's
// own, or an effect's output computed from its input. False when unknown.
bool image_pixels(ID2D1Image* image, std::vector<uint8_t>& pixels, uint32_t& width,
                  uint32_t& height) noexcept;

// An effect of the kinds beyond un-premultiply: their output is worked out
// over a canvas of the drawing target's size, bitmaps placed at its origin.
bool is_canvas_effect(ID2D1Image* image) noexcept;
bool canvas_pixels(ID2D1Image* image, uint32_t width, uint32_t height, std::vector<uint8_t>& pixels) noexcept;

inline void record(const softd2d_call& call) noexcept { softd2d_internal_record(&call); }

}  // namespace softd2d
