// Shared set-up for the stand-in's own tests: the device chain built the way the
// renderer builds it, bitmaps of the render table, read-back and SVG rendering.
#pragma once

#include <windows.h>
#include <d2d1_1.h>
#include <d3d11.h>
#include <shlwapi.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform_interfaces.h"
#include "softd2d/control.h"

namespace softd2d_test {

using Microsoft::WRL::ComPtr;

// Class id handed to CreateEffect in draw_unpremultiplied; if nothing is registered under it, that
// assertion returns from the method before any target is made.
inline constexpr CLSID unpremultiply_clsid = {
    0xFB9AC489, 0xAD8D, 0x41ED, {0x99, 0x99, 0xBB, 0x63, 0x47, 0xD1, 0x10, 0xF7}};

// Every bitmap the tests make is premultiplied 8-bit BGRA, the layout Pixel and Image read back;
// at 96 DPI a device-independent pixel is one bitmap pixel, so SVG user units land on pixels one
// to one.
inline D2D1_BITMAP_PROPERTIES1 bitmap_properties(D2D1_BITMAP_OPTIONS options) {
    D2D1_BITMAP_PROPERTIES1 p{};
    p.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
    p.dpiX = 96.0f;
    p.dpiY = 96.0f;
    p.bitmapOptions = options;
    return p;
}

// A target can be set on the context but not mapped, which is why read copies it into a staging
// bitmap first.
inline constexpr auto target_options = D2D1_BITMAP_OPTIONS_TARGET;
inline constexpr auto staging_options = static_cast<D2D1_BITMAP_OPTIONS>(6);  // CPU_READ | CANNOT_DRAW

// Fields follow the byte order of DXGI_FORMAT_B8G8R8A8_UNORM, so four consecutive bytes of a row
// are one Pixel; the defaulted comparison lets EXPECT_EQ compare all four channels.
struct Pixel {
    uint8_t b, g, r, a;
    bool operator==(const Pixel&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Pixel& p) {
    // The int casts print channels as numbers; a uint8_t would be streamed as a character.
    return os << "BGRA(" << int(p.b) << "," << int(p.g) << "," << int(p.r) << "," << int(p.a) << ")";
}

struct Image {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;  // rows of width * 4
    // Requires x < width, y < height and filled bytes; an Image whose read stopped early keeps its
    // size but has no bytes.
    Pixel at(uint32_t x, uint32_t y) const {
        // The index is widened before multiplying, so y * width * 4 cannot wrap in 32 bits.
        const uint8_t* p = &bytes[(std::size_t(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

// Factory, device and context as the renderer makes them, on WARP.
class Chain {
public:
    Chain() {
        softd2d_reset();
        // WARP is Direct3D's software rasterizer, so no GPU is needed; BGRA support is what lets
        // Direct2D draw on the device.
        HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr,
                                       D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0,
                                       D3D11_SDK_VERSION, &d3d, nullptr, nullptr);
        // googletest allows no fatal checks in a constructor, so a failed step is recorded and
        // construction goes on, leaving later members null.
        EXPECT_EQ(hr, S_OK);
        D2D1_FACTORY_OPTIONS options{D2D1_DEBUG_LEVEL_NONE};
        hr = D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory1),
                               &options, reinterpret_cast<void**>(factory.GetAddressOf()));
        EXPECT_EQ(hr, S_OK);
        ComPtr<IDXGIDevice> dxgi;
        // ID2D1Factory1::CreateDevice takes the DXGI view of the Direct3D device.
        EXPECT_EQ(d3d.As(&dxgi), S_OK);
        EXPECT_EQ(factory->CreateDevice(dxgi.Get(), &device), S_OK);
        ComPtr<ID2D1DeviceContext> plain;
        EXPECT_EQ(device->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, &plain), S_OK);
        // CreateSvgDocument and DrawSvgDocument belong to ID2D1DeviceContext5, so the plain
        // context is queried up to it.
        EXPECT_EQ(plain.As(&context), S_OK);
    }

    ComPtr<ID2D1Bitmap1> bitmap(uint32_t width, uint32_t height, D2D1_BITMAP_OPTIONS options) {
        ComPtr<ID2D1Bitmap1> b;
        const auto props = bitmap_properties(options);
        // No initial pixels are given, hence the pitch of 0; a failed call leaves the returned
        // pointer null, which read checks for.
        EXPECT_EQ(context->CreateBitmap(D2D1::SizeU(width, height), nullptr, 0, &props, &b), S_OK);
        return b;
    }

    // The renderer's un-premultiply pass: `source` through the effect into a new
    // target of the same size with a source-copy DrawImage, the pass left ended
    // and the target still set. Check HasFatalFailure() after the call.
    void draw_unpremultiplied(ID2D1Bitmap1* source, uint32_t width, uint32_t height,
                              ComPtr<ID2D1Bitmap1>& target) {
        ComPtr<ID2D1Effect> effect;
        // The effect is made before the target, so a failure here returns with target as it was.
        ASSERT_EQ(context->CreateEffect(unpremultiply_clsid, &effect), S_OK);
        target = bitmap(width, height, target_options);
        context->SetTarget(target.Get());
        context->BeginDraw();
        effect->SetInput(0, source, TRUE);
        ComPtr<ID2D1Image> image;
        ASSERT_EQ(effect.As(&image), S_OK);
        // Source copy writes the effect's output as it is instead of blending it over the target;
        // null offset and rectangle draw the whole image at the origin.
        context->DrawImage(image.Get(), nullptr, nullptr, D2D1_INTERPOLATION_MODE_LINEAR,
                           D2D1_COMPOSITE_MODE_SOURCE_COPY);
        EXPECT_EQ(context->EndDraw(nullptr, nullptr), S_OK);
    }

    // The bitmap's pixels through a staging copy and Map, rows packed.
    Image read(ID2D1Bitmap1* source, uint32_t width, uint32_t height) {
        Image image{width, height, {}};
        ComPtr<ID2D1Bitmap1> staging = bitmap(width, height, staging_options);
        // An early return leaves an Image with its size set and no bytes, on which at() must not
        // be called.
        if (!staging) return image;
        EXPECT_EQ(staging->CopyFromBitmap(nullptr, source, nullptr), S_OK);
        D2D1_MAPPED_RECT mapped{};
        EXPECT_EQ(staging->Map(D2D1_MAP_OPTIONS_READ, &mapped), S_OK);
        image.bytes.resize(std::size_t(width) * height * 4);
        // The mapped pitch can exceed width * 4, so rows are copied one at a time into a packed
        // buffer: with width 10 and a pitch of 64, row 2 is read from byte 128 and written at byte
        // 80.
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(&image.bytes[std::size_t(y) * width * 4], mapped.bits + std::size_t(y) * mapped.pitch,
                        width * 4);
        EXPECT_EQ(staging->Unmap(), S_OK);
        return image;
    }

    ComPtr<ID2D1SvgDocument> document(std::string_view bytes, float width, float height,
                                      HRESULT* result = nullptr) {
        ComPtr<IStream> stream;
        // SHCreateMemStream copies the bytes into the stream, so the view need not outlive this
        // call; Attach takes the returned reference without adding another.
        stream.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                        static_cast<UINT>(bytes.size())));
        ComPtr<ID2D1SvgDocument> doc;
        // The size is the viewport the document is laid out in; on a failed parse doc stays null,
        // which is what the input tests compare against.
        const HRESULT hr = context->CreateSvgDocument(stream.Get(), D2D1::SizeF(width, height), &doc);
        if (result) *result = hr;
        return doc;
    }

    // Premultiplied pixels of `svg` drawn into a cleared width x height target.
    Image render(std::string_view svg, uint32_t width, uint32_t height) {
        ComPtr<ID2D1Bitmap1> target = bitmap(width, height, target_options);
        context->SetTarget(target.Get());
        context->BeginDraw();
        // Cleared to transparent so every pixel the document leaves alone reads as {0,0,0,0}.
        context->Clear(D2D1::ColorF(0, 0, 0, 0));
        HRESULT hr = E_FAIL;
        ComPtr<ID2D1SvgDocument> doc = document(svg, float(width), float(height), &hr);
        EXPECT_EQ(hr, S_OK) << svg;
        if (doc) context->DrawSvgDocument(doc.Get());
        EXPECT_EQ(context->EndDraw(), S_OK);
        context->SetTarget(nullptr);
        return read(target.Get(), width, height);
    }

    // Members are destroyed in reverse order: the context first, the Direct3D device last.
    ComPtr<ID3D11Device> d3d;
    ComPtr<ID2D1Factory1> factory;
    ComPtr<ID2D1Device> device;
    ComPtr<ID2D1DeviceContext5> context;
};

}  // namespace softd2d_test
