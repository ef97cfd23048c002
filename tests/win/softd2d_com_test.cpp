// The stand-in's COM surface: device chain, bitmaps of the render table, drawing
// passes, the un-premultiply pass, read-back and the test controls.
#include <algorithm>

#include "softd2d_harness.h"

namespace softd2d_test {
namespace {

// Both the hardware and the WARP driver type must give a device that answers IDXGIDevice, and
// querying back for ID3D11Device must return the very same object.
TEST(SoftD2dDevice, HardwareAndWarpDevicesAnswerDxgiDevice) {
    for (D3D_DRIVER_TYPE type : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}) {
        ComPtr<ID3D11Device> device;
        ASSERT_EQ(D3D11CreateDevice(nullptr, type, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                    nullptr, 0, D3D11_SDK_VERSION, &device, nullptr, nullptr),
                  S_OK);
        ComPtr<IDXGIDevice> dxgi;
        EXPECT_EQ(device.As(&dxgi), S_OK);
        ComPtr<ID3D11Device> back;
        EXPECT_EQ(dxgi.As(&back), S_OK);
        EXPECT_EQ(back.Get(), device.Get());
    }
}

// Any other driver type fails with DXGI_ERROR_UNSUPPORTED and leaves the out pointer null.
TEST(SoftD2dDevice, OtherDriverTypesAreUnsupported) {
    ComPtr<ID3D11Device> device;
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_REFERENCE, nullptr, 0, nullptr, 0,
                                D3D11_SDK_VERSION, &device, nullptr, nullptr),
              DXGI_ERROR_UNSUPPORTED);
    EXPECT_EQ(device, nullptr);
}

// The context must also answer as the older ID2D1DeviceContext and ID2D1RenderTarget. GetFactory
// must hand back the factory the chain was built from.
TEST(SoftD2dContext, AnswersDeviceContextFiveAndItsBases) {
    Chain chain;
    ComPtr<ID2D1DeviceContext> base;
    EXPECT_EQ(chain.context.As(&base), S_OK);
    ComPtr<ID2D1RenderTarget> target;
    EXPECT_EQ(chain.context.As(&target), S_OK);
    ComPtr<ID2D1Factory> factory;
    chain.context->GetFactory(&factory);
    EXPECT_EQ(factory.Get(), static_cast<ID2D1Factory*>(chain.factory.Get()));
}

TEST(SoftD2dContext, MethodsOutsideTheContractAnswerNotImplemented) {
    Chain chain;
    ComPtr<ID2D1SolidColorBrush> brush;
    const D2D1_COLOR_F red{1, 0, 0, 1};
    EXPECT_EQ(chain.context->CreateSolidColorBrush(&red, nullptr, &brush), E_NOTIMPL);
    ComPtr<ID2D1CommandList> list;
    EXPECT_EQ(chain.context->CreateCommandList(&list), E_NOTIMPL);
}

// Each case is one CreateBitmap request: the pixel format, alpha mode, DPI and bitmap options to
// pass, and the HRESULT expected back.
struct BitmapCase {
    const char* what;
    DXGI_FORMAT format;
    D2D1_ALPHA_MODE alpha;
    float dpi;
    uint32_t options;
    HRESULT expected;
};

// Only the "target" and "staging" combinations succeed. Each other case changes one field away
// from them and must fail with E_INVALIDARG, leaving no bitmap.
TEST(SoftD2dBitmap, OnlyTheRenderTableCombinationsAreMade) {
    const BitmapCase cases[] = {
        {"target", DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED, 96, 1, S_OK},
        {"staging", DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED, 96, 6, S_OK},
        {"rgba", DXGI_FORMAT_R8G8B8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED, 96, 1, E_INVALIDARG},
        {"straight", DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_STRAIGHT, 96, 1, E_INVALIDARG},
        {"ignore", DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE, 96, 1, E_INVALIDARG},
        {"dpi 72", DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED, 72, 1, E_INVALIDARG},
        {"no options", DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED, 96, 0, E_INVALIDARG},
        {"cpu read alone", DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED, 96, 4,
         E_INVALIDARG},
    };
    Chain chain;
    for (const BitmapCase& c : cases) {
        // The options are set first and then the format, alpha and DPI are overwritten, so each
        // case changes only the fields it names.
        D2D1_BITMAP_PROPERTIES1 p = bitmap_properties(static_cast<D2D1_BITMAP_OPTIONS>(c.options));
        p.pixelFormat = {c.format, c.alpha};
        p.dpiX = p.dpiY = c.dpi;
        ComPtr<ID2D1Bitmap1> bitmap;
        EXPECT_EQ(chain.context->CreateBitmap(D2D1::SizeU(4, 4), nullptr, 0, &p, &bitmap), c.expected)
            << c.what;
        // A bitmap must come back exactly when the call succeeds, and never on a failure.
        EXPECT_EQ(bitmap != nullptr, c.expected == S_OK) << c.what;
    }
}

TEST(SoftD2dBitmap, ClearPremultipliesAndReadBackSeesIt) {
    Chain chain;
    auto target = chain.bitmap(3, 2, target_options);
    chain.context->SetTarget(target.Get());
    chain.context->BeginDraw();
    // The red at alpha 0.5 is stored premultiplied: red 0.5 of 255 rounds to 128 and alpha to 128,
    // so BGRA reads (0, 0, 128, 128) in every pixel.
    chain.context->Clear(D2D1::ColorF(1.0f, 0.0f, 0.0f, 0.5f));
    EXPECT_EQ(chain.context->EndDraw(), S_OK);
    const Image image = chain.read(target.Get(), 3, 2);
    EXPECT_EQ(image.at(0, 0), (Pixel{0, 0, 128, 128}));
    EXPECT_EQ(image.at(2, 1), (Pixel{0, 0, 128, 128}));
}

// The context reuses released bitmaps' pixels for new ones of the same size:
// a new bitmap is still transparent, and one that outlives its context keeps
// its pixels.
TEST(SoftD2dBitmap, ANewBitmapIsTransparentWhenItsPixelsAreReused) {
    Chain chain;
    // Leaving no target set at the end of each paint means the context keeps no hold on the bitmap
    // it just painted.
    const auto paint = [&](ID2D1Bitmap1* target, D2D1_COLOR_F colour) {
        chain.context->SetTarget(target);
        chain.context->BeginDraw();
        chain.context->Clear(colour);
        EXPECT_EQ(chain.context->EndDraw(), S_OK);
        chain.context->SetTarget(nullptr);
    };
    // The green target is a temporary released at the end of this statement, which leaves its
    // pixels free to be reused by the next bitmap of the same 3 x 2 size.
    paint(chain.bitmap(3, 2, target_options).Get(), D2D1::ColorF(0.0f, 1.0f, 0.0f, 1.0f));
    auto fresh = chain.bitmap(3, 2, staging_options);
    D2D1_MAPPED_RECT mapped{};
    ASSERT_EQ(fresh->Map(D2D1_MAP_OPTIONS_READ, &mapped), S_OK);
    for (uint32_t y = 0; y < 2; ++y) {
        const BYTE* row = mapped.bits + y * mapped.pitch;
        // Each row holds 3 pixels of 4 bytes, so all 12 bytes must be zero and none of the green
        // may remain.
        EXPECT_EQ(std::count(row, row + 3 * 4, BYTE{0}), 12) << "row " << y;
    }
    EXPECT_EQ(fresh->Unmap(), S_OK);

    auto kept = chain.bitmap(3, 2, target_options);
    paint(kept.Get(), D2D1::ColorF(0.0f, 0.0f, 1.0f, 1.0f));
    // The second chain is made before the first context is dropped, and then reads the kept
    // bitmap. The blue (255, 0, 0, 255) shows the pixels outlived the context that drew them.
    Chain other;
    chain.context.Reset();
    EXPECT_EQ(other.read(kept.Get(), 3, 2).at(2, 1), (Pixel{255, 0, 0, 255}));
}

TEST(SoftD2dBitmap, MapNeedsCpuReadAndUnmapNeedsMap) {
    Chain chain;
    auto target = chain.bitmap(2, 2, target_options);
    D2D1_MAPPED_RECT mapped{};
    // A target bitmap cannot be mapped; mapping is allowed only on the staging options.
    EXPECT_EQ(target->Map(D2D1_MAP_OPTIONS_READ, &mapped), E_INVALIDARG);
    auto staging = chain.bitmap(2, 2, staging_options);
    // Unmap before any Map is refused as D2DERR_WRONG_STATE.
    EXPECT_EQ(staging->Unmap(), D2DERR_WRONG_STATE);
    EXPECT_EQ(staging->Map(D2D1_MAP_OPTIONS_READ, &mapped), S_OK);
    // The pitch of 8 is two pixels of 4 bytes, with no padding unless padding is asked for.
    EXPECT_EQ(mapped.pitch, 8u);
    EXPECT_EQ(staging->Unmap(), S_OK);
}

TEST(SoftD2dBitmap, EndDrawWithoutBeginDrawIsWrongState) {
    Chain chain;
    EXPECT_EQ(chain.context->EndDraw(), D2DERR_WRONG_STATE);
}

// The renderer's un-premultiply pass, step by step.
TEST(SoftD2dEffect, UnpremultiplyThroughDrawImageSourceCopy) {
    Chain chain;
    auto source = chain.bitmap(2, 2, target_options);
    chain.context->SetTarget(source.Get());
    chain.context->BeginDraw();
    // Premultiplied, this colour is stored as red 128, green 64, blue 0 and alpha 128.
    chain.context->Clear(D2D1::ColorF(1.0f, 0.5f, 0.0f, 0.5f));
    EXPECT_EQ(chain.context->EndDraw(), S_OK);

    ComPtr<ID2D1Bitmap1> straight;
    chain.draw_unpremultiplied(source.Get(), 2, 2, straight);
    // draw_unpremultiplied can fail an ASSERT inside itself, which only returns from the helper,
    // so the test checks for a fatal failure before it goes on.
    if (HasFatalFailure()) return;
    chain.context->SetTarget(nullptr);

    const Image out = chain.read(straight.Get(), 2, 2);
    // Dividing by alpha 0.5 gives back straight red 255, green 128 and blue 0, with alpha kept at
    // 128.
    EXPECT_EQ(out.at(1, 1), (Pixel{0, 128, 255, 128}));
}

TEST(SoftD2dEffect, EffectsItDoesNotPlayAreRefused) {
    Chain chain;
    ComPtr<ID2D1Effect> effect;
    // CLSID_D2D1Turbulence.
    const CLSID other = {0xCF2BB6AE, 0x889A, 0x4AD7, {0xBA, 0x29, 0xA2, 0xFD, 0x73, 0x2C, 0x9F, 0xC9}};
    EXPECT_TRUE(FAILED(chain.context->CreateEffect(other, &effect)));
    // A refused effect must leave the out pointer null.
    EXPECT_EQ(effect, nullptr);
}

// The built-in effects, each checked against pixels worked out by hand from
// the formula its documentation gives.
class SoftD2dBuiltInEffect : public ::testing::Test {
protected:
    ComPtr<ID2D1Effect> make(REFCLSID clsid) {
        ComPtr<ID2D1Effect> effect;
        // Every effect made through this helper is expected to be created successfully.
        EXPECT_EQ(chain.context->CreateEffect(clsid, &effect), S_OK);
        return effect;
    }
    // A 7 x 7 bitmap, transparent but for one pixel of `color` at (3, 3).
    ComPtr<ID2D1Bitmap1> dot(const D2D1_COLOR_F& color) {
        // The single pixel is cleared to the colour first and then drawn at (3, 3) over
        // transparent with source-over. Over transparent it arrives unchanged.
        auto one = chain.bitmap(1, 1, target_options);
        chain.context->SetTarget(one.Get());
        chain.context->BeginDraw();
        chain.context->Clear(color);
        EXPECT_EQ(chain.context->EndDraw(), S_OK);
        auto canvas = chain.bitmap(7, 7, target_options);
        chain.context->SetTarget(canvas.Get());
        chain.context->BeginDraw();
        chain.context->Clear(D2D1::ColorF(0, 0, 0, 0));
        const D2D1_POINT_2F at{3, 3};
        chain.context->DrawImage(one.Get(), &at, nullptr, D2D1_INTERPOLATION_MODE_LINEAR,
                                 D2D1_COMPOSITE_MODE_SOURCE_OVER);
        EXPECT_EQ(chain.context->EndDraw(), S_OK);
        chain.context->SetTarget(nullptr);
        return canvas;
    }
    // The effect's output drawn into a cleared 7 x 7 target.
    Image draw(ID2D1Effect* effect) {
        auto target = chain.bitmap(7, 7, target_options);
        chain.context->SetTarget(target.Get());
        chain.context->BeginDraw();
        chain.context->Clear(D2D1::ColorF(0, 0, 0, 0));
        // A null offset draws the effect's output at the origin of the cleared target, so output
        // pixels and target pixels share coordinates.
        ComPtr<ID2D1Image> output;
        effect->GetOutput(&output);
        chain.context->DrawImage(output.Get(), nullptr, nullptr, D2D1_INTERPOLATION_MODE_LINEAR,
                                 D2D1_COMPOSITE_MODE_SOURCE_OVER);
        EXPECT_EQ(chain.context->EndDraw(), S_OK);
        chain.context->SetTarget(nullptr);
        return chain.read(target.Get(), 7, 7);
    }
    Chain chain;
};

constexpr CLSID blur_clsid = {0x1FEB6D69, 0x2FE6, 0x4AC9, {0x8C, 0x58, 0x1D, 0x7F, 0x93, 0xE7, 0xA6, 0xA5}};
constexpr CLSID flood_clsid = {0x61C23C20, 0xAE69, 0x4D8E, {0x94, 0xCF, 0x50, 0x07, 0x8D, 0xF6, 0x38, 0xF2}};
constexpr CLSID matrix_clsid = {0x921F03D6, 0x641C, 0x47DF, {0x85, 0x2D, 0xB4, 0xBB, 0x61, 0x53, 0xAE, 0x11}};
constexpr CLSID affine_clsid = {0x6AA97485, 0x6354, 0x4CFC, {0x90, 0x8C, 0xE4, 0xA7, 0x4F, 0x62, 0xC9, 0x6C}};
constexpr CLSID composite_clsid = {0x48FC9F51, 0xF6AC, 0x48F1, {0x8B, 0x58, 0x3B, 0x28, 0xAC, 0x46, 0xF7, 0x6D}};

TEST_F(SoftD2dBuiltInEffect, FloodPassesItsColourAsGiven) {
    auto flood = make(flood_clsid);
    const D2D1_VECTOR_4F color{0.5f, 0.0f, 0.0f, 0.5f};
    ASSERT_EQ(flood->SetValue(0, D2D1_PROPERTY_TYPE_VECTOR4, reinterpret_cast<const BYTE*>(&color), sizeof color), S_OK);
    const Image out = draw(flood.Get());
    // The vector's channels land unchanged, with 0.5 giving 128 for both red and alpha, and the
    // same value fills the whole target.
    EXPECT_EQ(out.at(0, 0), (Pixel{0, 0, 128, 128}));
    EXPECT_EQ(out.at(6, 6), (Pixel{0, 0, 128, 128}));
    // Flood makes its colour from nothing, so it has no inputs.
    EXPECT_EQ(flood->GetInputCount(), 0u);
}

TEST_F(SoftD2dBuiltInEffect, GaussianBlurSpreadsADotByTheNormalKernel) {
    auto blur = make(blur_clsid);
    blur->SetInput(0, dot(D2D1::ColorF(1, 1, 1, 1)).Get(), TRUE);
    const float sigma = 1.0f;
    // Sigma is property 0, given as a FLOAT of exactly 4 bytes.
    ASSERT_EQ(blur->SetValue(0, D2D1_PROPERTY_TYPE_FLOAT, reinterpret_cast<const BYTE*>(&sigma), sizeof sigma), S_OK);
    const Image out = draw(blur.Get());
    // Weights e^(-k^2/2) for k = -3..3 sum to 2.50595: the centre keeps
    // (1/2.50595)^2 of 255 = 40.6, its neighbour 0.60653 of that = 24.6, the
    // diagonal 0.60653^2 of it = 14.9.
    EXPECT_EQ(out.at(3, 3), (Pixel{41, 41, 41, 41}));
    EXPECT_EQ(out.at(4, 3), (Pixel{25, 25, 25, 25}));
    EXPECT_EQ(out.at(2, 2), (Pixel{15, 15, 15, 15}));
}

TEST_F(SoftD2dBuiltInEffect, ColorMatrixWorksOnStraightColourAndPremultipliesAgain) {
    auto matrix = make(matrix_clsid);
    matrix->SetInput(0, dot(D2D1::ColorF(1.0f, 0.5f, 0.0f, 0.5f)).Get(), TRUE);
    // Red and blue swapped, alpha halved.
    const float m[20] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0};
    ASSERT_EQ(matrix->SetValue(0, D2D1_PROPERTY_TYPE_MATRIX_5X4, reinterpret_cast<const BYTE*>(m), sizeof m), S_OK);
    const Image out = draw(matrix.Get());
    // Straight (1, 0.5, 0) at 0.5 becomes (0, 0.5, 1) at 0.25: premultiplied
    // 0, 32, 64 and alpha 64.
    EXPECT_EQ(out.at(3, 3), (Pixel{64, 32, 0, 64}));
    EXPECT_EQ(out.at(0, 0), (Pixel{0, 0, 0, 0}));
}

TEST_F(SoftD2dBuiltInEffect, AffineTransformMovesByWholePixelsExactly) {
    auto move = make(affine_clsid);
    move->SetInput(0, dot(D2D1::ColorF(0, 0, 1, 1)).Get(), TRUE);
    // This matrix is the identity with a shift of (2, -1), so the blue dot moves from (3, 3) to
    // (5, 2) and its old place is left transparent.
    const float m[6] = {1, 0, 0, 1, 2, -1};
    ASSERT_EQ(move->SetValue(2, D2D1_PROPERTY_TYPE_MATRIX_3X2, reinterpret_cast<const BYTE*>(m), sizeof m), S_OK);
    const Image out = draw(move.Get());
    EXPECT_EQ(out.at(5, 2), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(out.at(3, 3), (Pixel{0, 0, 0, 0}));
}

TEST_F(SoftD2dBuiltInEffect, TableTransferInterpolatesStraightChannels) {
    constexpr CLSID table_clsid = {0x5BF818C3, 0x5E43, 0x48CB, {0xB6, 0x31, 0x86, 0x83, 0x96, 0xD6, 0xA1, 0xD4}};
    auto table = make(table_clsid);
    table->SetInput(0, dot(D2D1::ColorF(1.0f, 0.5f, 0.0f, 0.5f)).Get(), TRUE);
    const float red[] = {0, 0.5f}, green[] = {1, 0}, alpha[] = {0, 1, 1};
    const BOOL off = TRUE;
    // The tables are set by property index. Both UNKNOWN and BLOB are accepted as the type for a
    // table, and the BOOL at index 5 is one more switch.
    ASSERT_EQ(table->SetValue(0, D2D1_PROPERTY_TYPE_UNKNOWN, reinterpret_cast<const BYTE*>(red), sizeof red), S_OK);
    ASSERT_EQ(table->SetValue(2, D2D1_PROPERTY_TYPE_BLOB, reinterpret_cast<const BYTE*>(green), sizeof green), S_OK);
    ASSERT_EQ(table->SetValue(5, D2D1_PROPERTY_TYPE_BOOL, reinterpret_cast<const BYTE*>(&off), sizeof off), S_OK);
    ASSERT_EQ(table->SetValue(6, D2D1_PROPERTY_TYPE_UNKNOWN, reinterpret_cast<const BYTE*>(alpha), sizeof alpha), S_OK);
    const Image out = draw(table.Get());
    // Straight (1, 0.5, 0) at alpha 0.502: red 0.5, green 1 - 0.5, blue
    // kept, alpha on the table's second segment (flat at 1).
    EXPECT_EQ(out.at(3, 3), (Pixel{0, 128, 128, 255}));
    // Transparent stays transparent: its alpha maps to 0.
    EXPECT_EQ(out.at(0, 0), (Pixel{0, 0, 0, 0}));
}

struct CompositeCase {
    const char* what;
    uint32_t mode;
    Pixel expected;
};

TEST_F(SoftD2dBuiltInEffect, CompositeModesFollowPorterDuff) {
    // Destination: blue at 0.5 (premultiplied 0.5); source: opaque red.
    const CompositeCase cases[] = {
        {"source over", 0, {0, 0, 255, 255}},
        {"destination over", 1, {128, 0, 127, 255}},
        {"source in", 2, {0, 0, 128, 128}},
        {"source out", 4, {0, 0, 127, 127}},
        {"destination out", 5, {0, 0, 0, 0}},
        {"source atop", 6, {0, 0, 128, 128}},
        {"xor", 8, {0, 0, 127, 127}},
    };
    for (const CompositeCase& c : cases) {
        // New flood effects are made on every pass, so no state carries over from one mode to the
        // next.
        auto destination = make(flood_clsid);
        const D2D1_VECTOR_4F blue{0, 0, 0.5f, 0.5f};
        destination->SetValue(0, D2D1_PROPERTY_TYPE_VECTOR4, reinterpret_cast<const BYTE*>(&blue), sizeof blue);
        auto source = make(flood_clsid);
        const D2D1_VECTOR_4F red{1, 0, 0, 1};
        source->SetValue(0, D2D1_PROPERTY_TYPE_VECTOR4, reinterpret_cast<const BYTE*>(&red), sizeof red);
        auto composite = make(composite_clsid);
        // Composite takes two inputs: index 0 is the destination below and index 1 is the source
        // on top.
        EXPECT_EQ(composite->GetInputCount(), 2u);
        ComPtr<ID2D1Image> bottom, top;
        destination->GetOutput(&bottom);
        source->GetOutput(&top);
        composite->SetInput(0, bottom.Get(), TRUE);
        composite->SetInput(1, top.Get(), TRUE);
        ASSERT_EQ(composite->SetValue(0, D2D1_PROPERTY_TYPE_ENUM, reinterpret_cast<const BYTE*>(&c.mode), sizeof c.mode),
                  S_OK);
        // Both floods fill the whole target, so any pixel shows the result; (1, 1) is the one
        // read.
        EXPECT_EQ(draw(composite.Get()).at(1, 1), c.expected) << c.what;
    }
}

TEST_F(SoftD2dBuiltInEffect, AValueOfTheWrongTypeOrSizeIsRefused) {
    auto blur = make(blur_clsid);
    const double sigma = 2;
    // An 8-byte double is refused for a FLOAT property because the size must match as well as the
    // type.
    EXPECT_EQ(blur->SetValue(0, D2D1_PROPERTY_TYPE_FLOAT, reinterpret_cast<const BYTE*>(&sigma), sizeof sigma),
              E_INVALIDARG);
    const float f = 2;
    EXPECT_EQ(blur->SetValue(0, D2D1_PROPERTY_TYPE_VECTOR4, reinterpret_cast<const BYTE*>(&f), sizeof f), E_INVALIDARG);
    // Index 9 is refused even though the type and size are right.
    EXPECT_EQ(blur->SetValue(9, D2D1_PROPERTY_TYPE_FLOAT, reinterpret_cast<const BYTE*>(&f), sizeof f), E_INVALIDARG);
}

TEST(SoftD2dControl, NthCallFailsWithTheGivenCode) {
    Chain chain;
    // Going by the loop below, the arguments arm the second EndDraw to fail once with the given
    // code; the third EndDraw succeeds again.
    softd2d_fail_calls(SOFTD2D_OP_END_DRAW, 2, 1, D2DERR_RECREATE_TARGET);
    auto target = chain.bitmap(1, 1, target_options);
    chain.context->SetTarget(target.Get());
    for (HRESULT expected : {S_OK, HRESULT(D2DERR_RECREATE_TARGET), S_OK}) {
        chain.context->BeginDraw();
        EXPECT_EQ(chain.context->EndDraw(), expected);
    }
}

TEST(SoftD2dControl, EveryArmedOperationCanFail) {
    Chain chain;
    const HRESULT code = E_OUTOFMEMORY;
    // Every create operation is armed to fail on its first call with E_OUTOFMEMORY.
    softd2d_fail_calls(SOFTD2D_OP_CREATE_BITMAP, 1, 0, code);
    softd2d_fail_calls(SOFTD2D_OP_CREATE_EFFECT, 1, 0, code);
    softd2d_fail_calls(SOFTD2D_OP_CREATE_SVG_DOCUMENT, 1, 0, code);
    softd2d_fail_calls(SOFTD2D_OP_CREATE_HARDWARE_DEVICE, 1, 0, code);

    ComPtr<ID2D1Bitmap1> bitmap;
    const auto props = bitmap_properties(target_options);
    EXPECT_EQ(chain.context->CreateBitmap(D2D1::SizeU(1, 1), nullptr, 0, &props, &bitmap), code);
    ComPtr<ID2D1Effect> effect;
    EXPECT_EQ(chain.context->CreateEffect(unpremultiply_clsid, &effect), code);
    HRESULT hr = S_OK;
    // A document that fails to be made comes back null, and its HRESULT is passed out through hr.
    EXPECT_EQ(chain.document("<svg xmlns='http://www.w3.org/2000/svg'/>", 1, 1, &hr), nullptr);
    EXPECT_EQ(hr, code);
    ComPtr<ID3D11Device> d3d;
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0x20, nullptr, 0, 7,
                                &d3d, nullptr, nullptr),
              code);
    // The WARP device is recorded as its own operation, so the failure armed for the hardware
    // device does not reach it.
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, 0x20, nullptr, 0, 7, &d3d,
                                nullptr, nullptr),
              S_OK);

    auto staging = [&] {
        softd2d_reset();
        return chain.bitmap(1, 1, staging_options);
    }();
    softd2d_fail_calls(SOFTD2D_OP_MAP, 1, 1, E_ACCESSDENIED);
    D2D1_MAPPED_RECT mapped{};
    EXPECT_EQ(staging->Map(D2D1_MAP_OPTIONS_READ, &mapped), E_ACCESSDENIED);
    // The Map failure was armed for one call only, so the second Map succeeds.
    EXPECT_EQ(staging->Map(D2D1_MAP_OPTIONS_READ, &mapped), S_OK);
    EXPECT_EQ(staging->Unmap(), S_OK);
}

TEST(SoftD2dControl, PaddedPitchKeepsEachRowsPixelsFirst) {
    Chain chain;
    auto target = chain.bitmap(3, 2, target_options);
    chain.context->SetTarget(target.Get());
    chain.context->BeginDraw();
    chain.context->Clear(D2D1::ColorF(0.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_EQ(chain.context->EndDraw(), S_OK);
    auto staging = chain.bitmap(3, 2, staging_options);
    ASSERT_EQ(staging->CopyFromBitmap(nullptr, target.Get(), nullptr), S_OK);
    // The padding is set after the copy and takes effect at the Map, which must report 3 x 4 + 20
    // = 32 bytes per row.
    softd2d_set_map_pitch_padding(20);
    D2D1_MAPPED_RECT mapped{};
    ASSERT_EQ(staging->Map(D2D1_MAP_OPTIONS_READ, &mapped), S_OK);
    EXPECT_EQ(mapped.pitch, 32u);
    // Row 1 starts at byte 32, its third pixel at byte 8 of the row, and blue is the first byte of
    // BGRA.
    EXPECT_EQ(mapped.bits[32 + 8], 255);      // second row, third pixel, blue
    // Byte 12 comes right after the first row's 12 bytes of pixels, so it lies in the padding,
    // which the copy did not fill.
    EXPECT_NE(mapped.bits[12], 255);          // padding after the first row
    EXPECT_EQ(staging->Unmap(), S_OK);
}

TEST(SoftD2dControl, LiveObjectsReturnToTheStartWhenAllIsReleased) {
    // The count is read before the chain exists, so the check compares against whatever was
    // already live.
    const long before = softd2d_live_objects();
    {
        Chain chain;
        auto target = chain.bitmap(1, 1, target_options);
        ComPtr<ID2D1Effect> effect;
        ASSERT_EQ(chain.context->CreateEffect(unpremultiply_clsid, &effect), S_OK);
        effect->SetInput(0, target.Get(), TRUE);
        auto doc = chain.document("<svg xmlns='http://www.w3.org/2000/svg'/>", 1, 1);
        ComPtr<ID2D1SvgElement> root;
        doc->GetRoot(&root);
        // Inside the scope, the chain, the target bitmap, the effect holding that bitmap as its
        // input, the document and its root are all live at once.
        EXPECT_GT(softd2d_live_objects(), before + 6);
    }
    // Once the scope has released everything, the live count is back where it began.
    EXPECT_EQ(softd2d_live_objects(), before);
}

TEST(SoftD2dControl, CallsAreRecordedWithTheirKeyArguments) {
    Chain chain;
    // The reset comes after the chain is built, so the device chain's calls are left out and the
    // staging bitmap is call 0.
    softd2d_reset();
    auto staging = chain.bitmap(7, 5, staging_options);
    ComPtr<ID2D1Bitmap1> target;
    chain.draw_unpremultiplied(staging.Get(), 7, 5, target);
    if (HasFatalFailure()) return;

    std::vector<softd2d_call> calls(softd2d_call_count());
    for (uint32_t i = 0; i < calls.size(); ++i) ASSERT_TRUE(softd2d_get_call(i, &calls[i]));
    // The eight calls are the staging bitmap, then the seven calls of draw_unpremultiplied.
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls[0].op, uint32_t(SOFTD2D_OP_CREATE_BITMAP));
    EXPECT_EQ(calls[0].width, 7u);
    EXPECT_EQ(calls[0].height, 5u);
    EXPECT_EQ(calls[0].format, uint32_t(DXGI_FORMAT_B8G8R8A8_UNORM));
    EXPECT_EQ(calls[0].alpha_mode, uint32_t(D2D1_ALPHA_MODE_PREMULTIPLIED));
    EXPECT_EQ(calls[0].options, 6u);
    EXPECT_EQ(calls[0].dpi_x, 96.0f);
    EXPECT_EQ(calls[1].op, uint32_t(SOFTD2D_OP_CREATE_EFFECT));
    EXPECT_EQ(calls[3].op, uint32_t(SOFTD2D_OP_SET_TARGET));
    // SetTarget names the bitmap made by call 2, SetInput names the staging bitmap from call 0,
    // and DrawImage draws the effect made by call 1.
    EXPECT_EQ(calls[3].object, calls[2].object);
    EXPECT_EQ(calls[5].op, uint32_t(SOFTD2D_OP_SET_INPUT));
    EXPECT_EQ(calls[5].other, calls[0].object);
    EXPECT_EQ(calls[6].op, uint32_t(SOFTD2D_OP_DRAW_IMAGE));
    EXPECT_EQ(calls[6].interpolation, uint32_t(D2D1_INTERPOLATION_MODE_LINEAR));
    EXPECT_EQ(calls[6].composite, uint32_t(D2D1_COMPOSITE_MODE_SOURCE_COPY));
    EXPECT_EQ(calls[6].object, calls[1].object);
    EXPECT_EQ(calls[7].op, uint32_t(SOFTD2D_OP_END_DRAW));
    EXPECT_EQ(calls[7].pointers, 0u);
    // Indexes past the end are refused, so index 8 gives false.
    EXPECT_FALSE(softd2d_get_call(8, &calls[0]));
}

TEST(SoftD2dControl, DeviceChainCallsAreRecorded) {
    Chain chain;  // resets the record first, then builds as the renderer does
    std::vector<softd2d_call> calls(softd2d_call_count());
    for (uint32_t i = 0; i < calls.size(); ++i) ASSERT_TRUE(softd2d_get_call(i, &calls[i]));
    // Building the chain takes exactly four calls, in order: WARP device, factory, Direct2D device
    // and device context.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].op, uint32_t(SOFTD2D_OP_CREATE_WARP_DEVICE));
    EXPECT_EQ(calls[0].driver_type, uint32_t(D3D_DRIVER_TYPE_WARP));
    EXPECT_EQ(calls[0].flags, uint32_t(D3D11_CREATE_DEVICE_BGRA_SUPPORT));
    EXPECT_EQ(calls[0].sdk_version, 7u);
    EXPECT_EQ(calls[0].feature_level_count, 0u);
    EXPECT_EQ(calls[0].pointers, 0u);
    EXPECT_EQ(calls[1].op, uint32_t(SOFTD2D_OP_CREATE_FACTORY));
    EXPECT_EQ(calls[1].options, uint32_t(D2D1_FACTORY_TYPE_SINGLE_THREADED));
    EXPECT_EQ(calls[1].debug_level, uint32_t(D2D1_DEBUG_LEVEL_NONE));
    EXPECT_EQ(calls[2].op, uint32_t(SOFTD2D_OP_CREATE_DEVICE));
    EXPECT_EQ(calls[3].op, uint32_t(SOFTD2D_OP_CREATE_DEVICE_CONTEXT));
    EXPECT_EQ(calls[3].options, uint32_t(D2D1_DEVICE_CONTEXT_OPTIONS_NONE));
}

TEST(SoftD2dControl, FailingGetRootDeliversNoRoot) {
    Chain chain;
    auto doc = chain.document("<svg xmlns='http://www.w3.org/2000/svg'/>", 1, 1);
    ASSERT_NE(doc, nullptr);
    softd2d_fail_calls(SOFTD2D_OP_GET_ROOT, 1, 1, E_FAIL);
    ComPtr<ID2D1SvgElement> root;
    // GetRoot returns nothing, so the failure shows only as a null root.
    doc->GetRoot(&root);
    EXPECT_EQ(root, nullptr);
    // The failure was armed for one call, so the next GetRoot delivers the root.
    doc->GetRoot(&root);
    EXPECT_NE(root, nullptr);
}

TEST(SoftD2dControl, CountedFailuresStopAfterTheirCount) {
    Chain chain;
    // Going by the loop below, this arms the second and third CreateEffect calls to fail; the
    // first and fourth succeed.
    softd2d_fail_calls(SOFTD2D_OP_CREATE_EFFECT, 2, 2, E_OUTOFMEMORY);
    for (HRESULT expected : {S_OK, E_OUTOFMEMORY, E_OUTOFMEMORY, S_OK}) {
        ComPtr<ID2D1Effect> effect;
        EXPECT_EQ(chain.context->CreateEffect(unpremultiply_clsid, &effect), expected);
    }
}

}  // namespace
}  // namespace softd2d_test
