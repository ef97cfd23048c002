/*
 * Tests render_svg_to_hbitmap, which turns SVG bytes into a 32-bit DIB section, and the per-thread
 * Direct2D bundle it builds through get_d2d_resources. Most tests run their body through
 * on_render_thread, render a small document, and read the result back with read_dib. They then
 * check pixels, the error code and message, log lines, and the softd2d record of Direct2D calls.
 * Failures are injected with softd2d_fail_calls, by replacing CreateDIBSection in the import
 * table, or by replacing a bitmap's Map slot. State shared across calls is the
 * HARDWARE_ACCELERATION_ENABLED preference, the thread's COM apartment and the bundle, whose
 * poisoned and com_initialized flags later tests follow across rebuilds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "common/unique_resource.h"
#include "config/preferences.h"
#include "render/d2d_resource_cache.h"
#include "render/render_pipeline.h"
#include "render_test_support.h"
#include "styles_vtable_patch.h"
#include "support/iat_patch.h"
#include "support/test_log.h"

namespace tarnvik {
namespace {

using test::bytes_of;
using test::last_document;
using test::on_render_thread;
using test::Pixel;
using test::read_dib;
using Messages = std::vector<std::string>;

// Expected pixels are compared whole against read_dib results; kClear is what every undrawn part
// must read as, since the pass clears to all-zero colour.
constexpr Pixel kClear{0, 0, 0, 0};
constexpr Pixel kRed{0, 0, 255, 255};

// Empty fixture: setup and teardown come entirely from test::RenderTest.
class RenderPipeline : public test::RenderTest {};

using test::logged;

// Zero in either dimension, or anything above 4096 (4097 is the first size over), must fail with
// E_INVALIDARG and a log line naming the size.
TEST_F(RenderPipeline, RefusesSizesOutsideOneTo4096BeforeTouchingDirect2D) {
    on_render_thread([] {
        const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{0, 16}, {16, 0}, {4097, 16}, {5000, 256}};
        for (const auto& [w, h] : sizes) {
            auto result = render_svg_to_hbitmap(bytes_of("<svg/>"), w, h);
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().code(), E_INVALIDARG);
            EXPECT_EQ(result.error().message(), "Invalid bitmap dimensions");
            EXPECT_TRUE(logged("render_svg_to_hbitmap: Invalid dimensions: " + std::to_string(w) +
                               "x" + std::to_string(h)));
        }
        // A call count of zero shows the size check returns before the bundle is even built, and
        // no Direct2D object is left alive.
        EXPECT_EQ(softd2d_call_count(), 0u);
        EXPECT_EQ(softd2d_live_objects(), 0);
    });
}

// Both ends of the accepted range render; the one-unit red square must cover the bitmap edge to
// edge, so the first and the last pixel are both red.
TEST_F(RenderPipeline, AcceptsTheSmallestAndLargestSizes) {
    on_render_thread([] {
        for (std::uint32_t edge : {1u, 4096u}) {
            auto result = render_svg_to_hbitmap(
                bytes_of("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1 1'>"
                         "<rect width='1' height='1' fill='red'/></svg>"),
                edge, edge);
            ASSERT_TRUE(result.has_value()) << result.error().debug_text();
            const auto image = read_dib(result->get());
            EXPECT_EQ(image.width, static_cast<LONG>(edge));
            EXPECT_EQ(image.bits_per_pixel, 32);
            EXPECT_EQ(image.at(0, 0), kRed);
            EXPECT_EQ(image.at(edge - 1, edge - 1), kRed);
        }
    });
}

TEST_F(RenderPipeline, PaintsNothingAsAllZeroBytes) {
    on_render_thread([] {
        auto result = render_svg_to_hbitmap(bytes_of("<svg xmlns='http://www.w3.org/2000/svg'/>"), 32, 24);
        ASSERT_TRUE(result.has_value()) << result.error().debug_text();
        const auto image = read_dib(result->get());
        // 32 x 24 pixels at 4 bytes each is 3072 bytes, with no padding between rows.
        ASSERT_EQ(image.bytes.size(), 32u * 24 * 4);
        EXPECT_TRUE(std::all_of(image.bytes.begin(), image.bytes.end(), [](auto b) { return b == 0; }));
        // The document string is 41 characters long, which is the byte count the start line must
        // report.
        EXPECT_TRUE(logged("render_svg_to_hbitmap: Starting render for 32x24 size, 41 bytes of data"));
        EXPECT_TRUE(logged("render_svg_to_hbitmap: Successfully completed rendering"));
    });
}

// Half-opaque red must read back with red at 255 and alpha near 128, not with the premultiplied
// red near 128; the tolerance of 2 covers rounding of 0.5 x 255.
TEST_F(RenderPipeline, ColoursComeOutWithStraightAlpha) {
    on_render_thread([] {
        auto result = render_svg_to_hbitmap(
            bytes_of("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 4 4'>"
                     "<rect width='4' height='4' fill='#ff0000' fill-opacity='0.5'/></svg>"),
            16, 16);
        ASSERT_TRUE(result.has_value()) << result.error().debug_text();
        const Pixel p = read_dib(result->get()).at(8, 8);
        EXPECT_NEAR(p.r, 255, 2);
        EXPECT_NEAR(p.a, 128, 2);
        EXPECT_EQ(p.g, 0);
        EXPECT_EQ(p.b, 0);
    });
}

TEST_F(RenderPipeline, FitsTheDocumentIntoTheBitmap) {
    on_render_thread([] {
        // viewBox kept, width and height dropped: 10 x 20 scales to 128 x 256,
        // centred; as well when its numbers are written long.
        const std::string zeros(40, '0');
        // For the 10 x 20 viewBox in 256 x 256, the scale is the smaller of 256/10 and 256/20,
        // which is 12.8. The picture is then 128 wide, running from x 64 to 192, so x 60 and 196
        // fall outside and 68 and 187 inside. The second viewBox has the same values written with
        // forty trailing zeros each.
        for (const std::string& view_box : {std::string("0 0 10 20"),
                                           "0." + zeros + " 0 10." + zeros + " 20." + zeros}) {
            SCOPED_TRACE(view_box);
            auto tall = render_svg_to_hbitmap(
                bytes_of("<svg xmlns='http://www.w3.org/2000/svg' viewBox='" + view_box +
                         "' width='100' height='200'><rect width='10' height='20' fill='red'/></svg>"),
                256, 256);
            ASSERT_TRUE(tall.has_value()) << tall.error().debug_text();
            const auto image = read_dib(tall->get());
            EXPECT_EQ(image.at(60, 128), kClear);
            EXPECT_EQ(image.at(68, 128), kRed);
            EXPECT_EQ(image.at(187, 5), kRed);
            EXPECT_EQ(image.at(196, 128), kClear);
        }

        // A 100 x 50 viewport of another shape than its viewBox: it fills the
        // width, 128 tall, and shows the viewBox 2.5 times, centred in it.
        auto shaped = render_svg_to_hbitmap(
            bytes_of("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 20' width='100' height='50'>"
                     "<rect width='10' height='20' fill='red'/></svg>"),
            256, 256);
        ASSERT_TRUE(shaped.has_value()) << shaped.error().debug_text();
        const auto viewport = read_dib(shaped->get());
        // The 100 x 50 viewport scales by 2.56 to 256 x 128, rows 64 to 192. Inside it, the
        // viewBox is centred from 37.5 to 62.5 viewport units, which is x 96 to 160 in pixels. So
        // x 94 and 161 are clear, 97 and 158 red, and rows 62 and 193 lie outside the viewport.
        EXPECT_EQ(viewport.at(94, 128), kClear);
        EXPECT_EQ(viewport.at(97, 65), kRed);
        EXPECT_EQ(viewport.at(158, 190), kRed);
        EXPECT_EQ(viewport.at(161, 128), kClear);
        EXPECT_EQ(viewport.at(128, 62), kClear);
        EXPECT_EQ(viewport.at(128, 193), kClear);

        // viewBox made from width and height: full width, centred vertically.
        auto wide = render_svg_to_hbitmap(
            bytes_of("<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100'>"
                     "<rect width='200' height='100' fill='red'/></svg>"),
            256, 256);
        ASSERT_TRUE(wide.has_value()) << wide.error().debug_text();
        const auto fitted = read_dib(wide->get());
        // 200 x 100 scales by 1.28 to 256 x 128, so rows 64 to 192 are red across the whole width
        // while rows 60 and 196 stay clear.
        EXPECT_EQ(fitted.at(128, 60), kClear);
        EXPECT_EQ(fitted.at(1, 68), kRed);
        EXPECT_EQ(fitted.at(254, 187), kRed);
        EXPECT_EQ(fitted.at(128, 196), kClear);
    });
}

// With each mapped row padded by 20 bytes, the pitch becomes 3 x 4 + 20 = 32, yet the bitmap must
// hold the same 36 bytes as the unpadded render. The copy has to step through the source by pitch
// but take only 12 bytes from each row. The red column and lone blue pixel make a row read from
// the wrong offset visible.
TEST_F(RenderPipeline, PaddedPitchCopiesExactlyOneRowOfPixels) {
    const std::string_view document =
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 3 3'>"
        "<rect width='1' height='3' fill='red'/><rect x='2' width='1' height='1' fill='blue'/></svg>";
    std::vector<std::uint8_t> plain, padded;
    on_render_thread([&] {
        auto result = render_svg_to_hbitmap(bytes_of(document), 3, 3);
        ASSERT_TRUE(result.has_value()) << result.error().debug_text();
        plain = read_dib(result->get()).bytes;
        softd2d_set_map_pitch_padding(20);
        result = render_svg_to_hbitmap(bytes_of(document), 3, 3);
        ASSERT_TRUE(result.has_value()) << result.error().debug_text();
        padded = read_dib(result->get()).bytes;
        const auto calls = test::recorded_calls();
        // The last map call belongs to the second render, so its recorded pitch is the padded one.
        const auto map = std::ranges::find_if(calls.rbegin(), calls.rend(),
                                              [](const softd2d_call& c) { return c.op == SOFTD2D_OP_MAP; });
        ASSERT_NE(map, calls.rend());
        EXPECT_EQ(map->pitch, 3u * 4 + 20);
    });
    ASSERT_EQ(plain.size(), 3u * 3 * 4);
    EXPECT_EQ(padded, plain);
}

// Sections made over a mapping of our own that holds guard bytes after the
// section's pixels, so that a write past the section's end shows.
constexpr std::size_t kGuardBytes = 256;
// Fill value of the guard area; any guard byte that differs afterwards was written by the render.
constexpr std::uint8_t kGuard = 0xCD;
// Set from the import-table patch before rendering, so create_guarded_section can pass through to
// the real CreateDIBSection.
HBITMAP(WINAPI* original_create_section)(HDC, const BITMAPINFO*, UINT, void**, HANDLE, DWORD) = nullptr;
// Written by create_guarded_section and read by the test afterwards, which maps the same handle
// again to inspect the guard bytes.
HANDLE guarded_mapping = nullptr;
std::size_t guarded_size = 0;

// Sizes the pixels as width x 4 x |height| bytes, which is exact for 32-bit rows: 5 x 3 gives 60
// bytes, then 256 guard bytes. It fills the guard through a temporary view, then creates the
// section over this mapping at offset 0. The caller's section handle and offset are ignored, so
// the pixels end exactly where the guard begins.
HBITMAP WINAPI create_guarded_section(HDC dc, const BITMAPINFO* info, UINT usage, void** bits,
                                      HANDLE, DWORD) {
    guarded_size = static_cast<std::size_t>(info->bmiHeader.biWidth) * 4 *
                   static_cast<std::size_t>(std::abs(info->bmiHeader.biHeight));
    guarded_mapping = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                           static_cast<DWORD>(guarded_size + kGuardBytes), nullptr);
    if (!guarded_mapping) return nullptr;
    auto* view = static_cast<std::uint8_t*>(
        ::MapViewOfFile(guarded_mapping, FILE_MAP_ALL_ACCESS, 0, 0, guarded_size + kGuardBytes));
    std::fill(view + guarded_size, view + guarded_size + kGuardBytes, kGuard);
    ::UnmapViewOfFile(view);
    return original_create_section(dc, info, usage, bits, guarded_mapping, 0);
}

// A 5-pixel row is 20 bytes, but the map reports a pitch of 60 after 40 bytes of padding. Copying
// whole pitches would write the last row from offset 40 to 100, past the 60-byte section and into
// the guard. The guard must read unchanged while the corners still come out red.
TEST_F(RenderPipeline, PaddedPitchWritesNothingPastTheSection) {
    test::ScopedIatPatch patch(::GetModuleHandleW(nullptr), "gdi32.dll", "CreateDIBSection",
                               reinterpret_cast<void*>(&create_guarded_section));
    ASSERT_TRUE(patch.patched());
    original_create_section = reinterpret_cast<decltype(original_create_section)>(patch.original());
    on_render_thread([] {
        softd2d_set_map_pitch_padding(40);
        auto result = render_svg_to_hbitmap(
            bytes_of("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 5 3'>"
                     "<rect width='5' height='3' fill='red'/></svg>"),
            5, 3);
        ASSERT_TRUE(result.has_value()) << result.error().debug_text();
        // The render went through the replacement, so the mapping exists; UniqueHandle takes it
        // over and closes it when the lambda ends.
        ASSERT_NE(guarded_mapping, nullptr);
        const UniqueHandle mapping(guarded_mapping);
        auto* view = static_cast<const std::uint8_t*>(
            ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, guarded_size + kGuardBytes));
        ASSERT_NE(view, nullptr);
        const auto image = read_dib(result->get());
        EXPECT_EQ(image.at(0, 0), kRed);
        EXPECT_EQ(image.at(4, 2), kRed);
        EXPECT_TRUE(std::all_of(view + guarded_size, view + guarded_size + kGuardBytes,
                                [](std::uint8_t b) { return b == kGuard; }))
            << "written past the end of the section";
        ::UnmapViewOfFile(view);
        // Releases the bitmap explicitly: locals are destroyed in reverse order, so otherwise the
        // mapping handle would close before the section built over it is deleted.
        result->reset();
    });
}

// Read back as a consumer of the handle sees it (top row first): a picture
// that differs in every quadrant shows a section stored upside down or
// mirrored.
TEST_F(RenderPipeline, PictureComesOutInDisplayOrder) {
    on_render_thread([] {
        auto result = render_svg_to_hbitmap(
            bytes_of("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 2 2'>"
                     "<rect width='1' height='1' fill='red'/>"
                     "<rect x='1' width='1' height='1' fill='blue'/>"
                     "<rect y='1' width='1' height='1' fill='#00ff00'/></svg>"),
            8, 8);
        ASSERT_TRUE(result.has_value()) << result.error().debug_text();
        const auto image = read_dib(result->get());
        // In the 8 x 8 bitmap each viewBox unit is 4 pixels. The samples land in the top-left red
        // rect, the top-right blue rect, the bottom-left green rect and the empty bottom-right
        // quarter.
        EXPECT_EQ(image.at(1, 1), kRed);
        EXPECT_EQ(image.at(6, 1), (Pixel{255, 0, 0, 255}));
        EXPECT_EQ(image.at(1, 6), (Pixel{0, 255, 0, 255}));
        EXPECT_EQ(image.at(6, 6), kClear);
    });
}

// Set from the vtable patch before rendering, so map_without_bits can call through to the real
// Map.
HRESULT(STDMETHODCALLTYPE* original_map)(ID2D1Bitmap1*, D2D1_MAP_OPTIONS, D2D1_MAPPED_RECT*) = nullptr;

// Maps for real (so the unmap that follows is sound), then hands out no pixels.
HRESULT STDMETHODCALLTYPE map_without_bits(ID2D1Bitmap1* self, D2D1_MAP_OPTIONS options,
                                           D2D1_MAPPED_RECT* rect) {
    const HRESULT hr = original_map(self, options, rect);
    // Only the pointer is cleared while the real HRESULT is returned, so the render sees a
    // successful map that yields no pixels.
    rect->bits = nullptr;
    return hr;
}

// A successful map with no pixels must become E_POINTER, and the bitmap must still be unmapped
// exactly once.
TEST_F(RenderPipeline, MapWithoutPixelsIsAnError) {
    on_render_thread([] {
        // The bundle is fetched first so the 1 x 1 bitmap is made on the same device context the
        // following render reuses.
        auto resources = get_d2d_resources();
        ASSERT_TRUE(resources.has_value());
        // Every stand-in bitmap shares one table: patch it through any of them.
        Microsoft::WRL::ComPtr<ID2D1Bitmap1> any;
        D2D1_BITMAP_PROPERTIES1 properties{};
        properties.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
        properties.dpiX = properties.dpiY = 96.0f;
        properties.bitmapOptions = D2D1_BITMAP_OPTIONS_TARGET;
        ASSERT_EQ(resources->context->CreateBitmap(D2D1_SIZE_U{1, 1}, nullptr, 0, &properties, &any),
                  S_OK);
        test::ScopedVtablePatch patch(any.Get(), test::vtable_slot(&ID2D1Bitmap1::Map),
                                      reinterpret_cast<void*>(&map_without_bits));
        original_map = reinterpret_cast<decltype(original_map)>(patch.original());
        // Releasing this bitmap does not undo the patch; the patch object stays alive for the
        // render below.
        any.Reset();

        auto result = render_svg_to_hbitmap(bytes_of("<svg xmlns='http://www.w3.org/2000/svg'/>"), 4, 4);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code(), E_POINTER);
        EXPECT_EQ(result.error().message(), "Mapped bitmap has no pixels");
        const auto unmaps = std::ranges::count(test::recorded_ops(), SOFTD2D_OP_UNMAP);
        EXPECT_EQ(unmaps, 1);
    });
}

// Uses a 40 x 30 size so that a swapped width and height would show in the recorded calls.
TEST_F(RenderPipeline, CallsDirect2DWithTheDocumentedArguments) {
    on_render_thread([] {
        ASSERT_TRUE(render_svg_to_hbitmap(bytes_of("<svg xmlns='http://www.w3.org/2000/svg'/>"), 40, 30));
        const auto calls = test::recorded_calls();
        std::vector<softd2d_call> bitmaps;
        for (const auto& c : calls) {
            if (c.op == SOFTD2D_OP_CREATE_BITMAP) bitmaps.push_back(c);
        }
        // Exactly three bitmaps per render, in this order, each 40 x 30 at 96 DPI, with no initial
        // data pointer and no colour context.
        ASSERT_EQ(bitmaps.size(), 3u);
        const std::uint32_t options[] = {1, 1, 6};  // target, un-premultiplied target, staging
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(bitmaps[i].width, 40u);
            EXPECT_EQ(bitmaps[i].height, 30u);
            EXPECT_EQ(bitmaps[i].pitch, 0u);
            EXPECT_EQ(bitmaps[i].format, 87u);
            EXPECT_EQ(bitmaps[i].alpha_mode, 1u);
            EXPECT_EQ(bitmaps[i].dpi_x, 96.0f);
            EXPECT_EQ(bitmaps[i].dpi_y, 96.0f);
            EXPECT_EQ(bitmaps[i].options, options[i]);
            EXPECT_EQ(bitmaps[i].pointers & (SOFTD2D_PTR_DATA | SOFTD2D_PTR_COLOR_CONTEXT), 0u);
        }
        for (const auto& c : calls) {
            switch (c.op) {
                case SOFTD2D_OP_CREATE_HARDWARE_DEVICE:
                    ADD_FAILURE() << "no hardware device with the preference off";
                    break;
                case SOFTD2D_OP_CREATE_WARP_DEVICE:
                    EXPECT_EQ(c.flags, 0x20u);
                    EXPECT_EQ(c.sdk_version, 7u);
                    EXPECT_EQ(c.feature_level_count, 0u);
                    EXPECT_EQ(c.pointers & (SOFTD2D_PTR_ADAPTER | SOFTD2D_PTR_IMMEDIATE_CONTEXT |
                                            SOFTD2D_PTR_REACHED_LEVEL | SOFTD2D_PTR_SOFTWARE_MODULE),
                              0u);
                    break;
                case SOFTD2D_OP_CREATE_FACTORY:
                    EXPECT_EQ(c.options, 0u);  // single-threaded
                    EXPECT_EQ(c.debug_level, 0u);
                    break;
                case SOFTD2D_OP_CLEAR:
                    EXPECT_EQ(std::vector<float>(c.color, c.color + 4), (std::vector<float>{0, 0, 0, 0}));
                    break;
                case SOFTD2D_OP_END_DRAW:
                    EXPECT_EQ(c.pointers & (SOFTD2D_PTR_TAG1 | SOFTD2D_PTR_TAG2), 0u);
                    break;
                case SOFTD2D_OP_CREATE_SVG_DOCUMENT:
                    EXPECT_EQ(c.viewport_width, 40.0f);
                    EXPECT_EQ(c.viewport_height, 30.0f);
                    break;
                case SOFTD2D_OP_SET_INPUT:
                    EXPECT_EQ(c.index, 0u);
                    // The effect's only input is the first bitmap, the one the document was drawn
                    // into.
                    EXPECT_EQ(c.other, bitmaps[0].object);  // the render target
                    EXPECT_EQ(c.count, 1u);                 // invalidate
                    break;
                case SOFTD2D_OP_DRAW_IMAGE:
                    EXPECT_EQ(c.interpolation, 1u);  // linear
                    EXPECT_EQ(c.composite, 10u);     // source copy
                    EXPECT_EQ(c.pointers & (SOFTD2D_PTR_OFFSET | SOFTD2D_PTR_RECT), 0u);
                    break;
                case SOFTD2D_OP_COPY_FROM_BITMAP:
                    // The staging bitmap is filled from the un-premultiplied target, and with
                    // neither a point nor a rectangle given, the whole bitmap is copied.
                    EXPECT_EQ(c.object, bitmaps[2].object);
                    EXPECT_EQ(c.other, bitmaps[1].object);
                    EXPECT_EQ(c.pointers & (SOFTD2D_PTR_POINT | SOFTD2D_PTR_RECT), 0u);
                    break;
                case SOFTD2D_OP_MAP:
                    EXPECT_EQ(c.options, 1u);  // read
                    break;
                default:
                    break;
            }
        }
        // Both passes end with the target set back to none.
        std::vector<std::uint32_t> targets;
        for (const auto& c : calls) {
            if (c.op == SOFTD2D_OP_SET_TARGET) targets.push_back(c.object);
        }
        // The first pass draws into the target bitmap and the second into the un-premultiplied
        // one, each followed by clearing the target.
        EXPECT_EQ(targets, (std::vector<std::uint32_t>{bitmaps[0].object, 0, bitmaps[1].object, 0}));
    });
}

// Of two renders on one thread, only the first builds the bundle; the second adds a single reuse
// line, so the filtered log holds exactly four lines.
TEST_F(RenderPipeline, BundleIsBuiltOnceAndReused) {
    on_render_thread([] {
        const auto document = bytes_of("<svg xmlns='http://www.w3.org/2000/svg'/>");
        ASSERT_TRUE(render_svg_to_hbitmap(document, 8, 8));
        ASSERT_TRUE(render_svg_to_hbitmap(document, 8, 8));
        const auto messages = test::read_log_messages();
        const Messages cache_lines = [&] {
            Messages lines;
            for (const auto& m : messages) {
                if (m.starts_with("get_d2d_resources")) lines.push_back(m);
            }
            return lines;
        }();
        EXPECT_EQ(cache_lines, (Messages{"get_d2d_resources: Creating new D2D resources",
                                         "get_d2d_resources: Using WARP (software rendering) as configured",
                                         "get_d2d_resources: Successfully created all D2D resources",
                                         "get_d2d_resources: Reusing existing D2D resources"}));
    });
}

TEST_F(RenderPipeline, HardwarePreferenceFallsBackToWarpSilently) {
    // The preference is a global, set before the render thread runs and cleared after both passes.
    HARDWARE_ACCELERATION_ENABLED = true;
    on_render_thread([] {
        // The first hardware device creation fails, so the bundle must fall back to WARP, with
        // exactly one attempt of each kind.
        softd2d_fail_calls(SOFTD2D_OP_CREATE_HARDWARE_DEVICE, 1, 0, static_cast<HRESULT>(0x887A0004));
        ASSERT_TRUE(render_svg_to_hbitmap(bytes_of("<svg xmlns='http://www.w3.org/2000/svg'/>"), 8, 8));
        EXPECT_TRUE(logged("get_d2d_resources: Hardware acceleration failed, falling back to WARP"));
        const auto ops = test::recorded_ops();
        EXPECT_EQ(std::ranges::count(ops, SOFTD2D_OP_CREATE_HARDWARE_DEVICE), 1);
        EXPECT_EQ(std::ranges::count(ops, SOFTD2D_OP_CREATE_WARP_DEVICE), 1);
    });
    // The second pass builds its bundle with failures cleared by softd2d_reset, so the hardware
    // device succeeds and WARP is never created.
    on_render_thread([] {
        softd2d_reset();
        ASSERT_TRUE(render_svg_to_hbitmap(bytes_of("<svg xmlns='http://www.w3.org/2000/svg'/>"), 8, 8));
        EXPECT_TRUE(logged("get_d2d_resources: Hardware acceleration succeeded"));
        EXPECT_EQ(std::ranges::count(test::recorded_ops(), SOFTD2D_OP_CREATE_WARP_DEVICE), 0);
    });
    // An ASSERT failing inside a lambda only leaves the lambda, so this reset still runs after a
    // failed check.
    HARDWARE_ACCELERATION_ENABLED = false;
}

// A device loss reported by EndDraw does not fail the render that saw it; it only marks the bundle
// poisoned, and the next render builds a new one.
TEST_F(RenderPipeline, DeviceLossAtEndDrawMarksTheBundleAndTheNextRenderRebuildsIt) {
    on_render_thread([] {
        const auto document = bytes_of("<svg xmlns='http://www.w3.org/2000/svg'/>");
        ASSERT_TRUE(render_svg_to_hbitmap(document, 8, 8));
        softd2d_fail_calls(SOFTD2D_OP_END_DRAW, 1, 1, kDeviceLost);
        EXPECT_TRUE(render_svg_to_hbitmap(document, 8, 8).has_value());  // the render goes on
        ASSERT_NE(current_d2d_resources(), nullptr);
        EXPECT_TRUE(current_d2d_resources()->poisoned);
        // Clearing the log makes the creation line checked below come from the rebuild rather than
        // from the first render.
        test::delete_log_file();
        ASSERT_TRUE(render_svg_to_hbitmap(document, 8, 8));
        EXPECT_TRUE(logged("get_d2d_resources: Creating new D2D resources"));
        EXPECT_FALSE(current_d2d_resources()->poisoned);
    });
}

// A step failing with kDeviceLost returns that code unchanged, logs the device-lost line instead
// of the generic error line, and poisons the bundle.
TEST_F(RenderPipeline, DeviceLossAsTheRendersErrorIsLoggedAsSuch) {
    on_render_thread([] {
        softd2d_fail_calls(SOFTD2D_OP_CREATE_SVG_DOCUMENT, 1, 1, kDeviceLost);
        auto result = render_svg_to_hbitmap(bytes_of("<svg xmlns='http://www.w3.org/2000/svg'/>"), 8, 8);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code(), kDeviceLost);
        EXPECT_TRUE(logged("render_svg_to_hbitmap: D2D device lost, marking resources as poisoned for recreation"));
        EXPECT_FALSE(std::ranges::any_of(test::read_log_messages(), [](const std::string& m) {
            return m.starts_with("render_svg_to_hbitmap: Error occurred");
        }));
        EXPECT_TRUE(current_d2d_resources()->poisoned);
    });
}

// An unfinished document fails, and the generic error line carries the error's debug text. Every
// BeginDraw still has its EndDraw, and a failure that is not a device loss leaves the bundle in
// use.
TEST_F(RenderPipeline, RejectedDocumentEndsThePassAndKeepsTheBundle) {
    on_render_thread([] {
        auto result = render_svg_to_hbitmap(bytes_of("<svg xmlns='http://www.w3.org/2000/svg'><rect"), 8, 8);
        ASSERT_FALSE(result.has_value());
        const auto messages = test::read_log_messages();
        EXPECT_TRUE(std::ranges::any_of(messages, [&](const std::string& m) {
            return m == "render_svg_to_hbitmap: Error occurred: " + result.error().debug_text();
        }));
        const auto ops = test::recorded_ops();
        EXPECT_EQ(std::ranges::count(ops, SOFTD2D_OP_BEGIN_DRAW), std::ranges::count(ops, SOFTD2D_OP_END_DRAW));
        test::delete_log_file();
        ASSERT_TRUE(render_svg_to_hbitmap(bytes_of("<svg xmlns='http://www.w3.org/2000/svg'/>"), 8, 8));
        EXPECT_TRUE(logged("get_d2d_resources: Reusing existing D2D resources"));
    });
}

// Each case fails one call with E_OUTOFMEMORY, and nth picks which occurrence, so the three bitmap
// cases hit the target, un-premultiplied target and staging creations in turn. The code must come
// back unchanged, with BeginDraw and EndDraw balanced.
TEST_F(RenderPipeline, FailuresOfEachStepAreReturned) {
    struct Case {
        std::uint32_t op;
        std::uint32_t nth;
    };
    // Target, un-premultiplied target and staging bitmaps; copy; map.
    const Case cases[] = {{SOFTD2D_OP_CREATE_BITMAP, 1}, {SOFTD2D_OP_CREATE_BITMAP, 2},
                          {SOFTD2D_OP_CREATE_BITMAP, 3}, {SOFTD2D_OP_COPY_FROM_BITMAP, 1},
                          {SOFTD2D_OP_MAP, 1}, {SOFTD2D_OP_CREATE_FACTORY, 1},
                          {SOFTD2D_OP_CREATE_WARP_DEVICE, 1}, {SOFTD2D_OP_CREATE_DEVICE_CONTEXT, 1}};
    for (const auto& c : cases) {
        on_render_thread([&] {
            softd2d_reset();
            softd2d_fail_calls(c.op, c.nth, 1, E_OUTOFMEMORY);
            auto result = render_svg_to_hbitmap(bytes_of("<svg xmlns='http://www.w3.org/2000/svg'/>"), 8, 8);
            ASSERT_FALSE(result.has_value()) << "op " << c.op;
            EXPECT_EQ(result.error().code(), E_OUTOFMEMORY) << "op " << c.op;
            const auto ops = test::recorded_ops();
            EXPECT_EQ(std::ranges::count(ops, SOFTD2D_OP_BEGIN_DRAW), std::ranges::count(ops, SOFTD2D_OP_END_DRAW));
        });
    }
}

// With effect creation failing the render still succeeds, but the pixels stay premultiplied:
// half-opaque red reads near 0.5 x 255 = 128 in red as well as in alpha.
TEST_F(RenderPipeline, WithoutTheEffectTheReadBackIsPremultiplied) {
    on_render_thread([] {
        softd2d_fail_calls(SOFTD2D_OP_CREATE_EFFECT, 1, 1, E_NOTIMPL);
        auto result = render_svg_to_hbitmap(
            bytes_of("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1 1'>"
                     "<rect width='1' height='1' fill='red' fill-opacity='0.5'/></svg>"),
            4, 4);
        ASSERT_TRUE(result.has_value()) << result.error().debug_text();
        const Pixel p = read_dib(result->get()).at(2, 2);
        EXPECT_NEAR(p.r, 128, 2);
        EXPECT_NEAR(p.a, 128, 2);
    });
}

// Replacement for CreateDIBSection that fails after setting a last error.
HBITMAP WINAPI failing_create_dib_section(HDC, const BITMAPINFO*, UINT, void**, HANDLE, DWORD) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

// The failed section must surface as the HRESULT form of the Win32 error set by the replacement,
// and every map must still be matched by an unmap.
TEST_F(RenderPipeline, DibSectionFailureGivesTheLastWin32Error) {
    test::ScopedIatPatch patch(::GetModuleHandleW(nullptr), "gdi32.dll", "CreateDIBSection",
                               reinterpret_cast<void*>(&failing_create_dib_section));
    ASSERT_TRUE(patch.patched());
    on_render_thread([] {
        auto result = render_svg_to_hbitmap(bytes_of("<svg xmlns='http://www.w3.org/2000/svg'/>"), 8, 8);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code(), static_cast<HRESULT>(0x80070008));
        const auto ops = test::recorded_ops();
        EXPECT_EQ(std::ranges::count(ops, SOFTD2D_OP_MAP), std::ranges::count(ops, SOFTD2D_OP_UNMAP));
    });
}

// A thread already in the multithreaded apartment cannot get the apartment the renderer asks COM
// for. The render fails with RPC_E_CHANGED_MODE and keeps no bundle; the test's own CoUninitialize
// balances its CoInitializeEx.
TEST_F(RenderPipeline, MultithreadedApartmentCannotRender) {
    on_render_thread([] {
        ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        auto result = render_svg_to_hbitmap(bytes_of("<svg xmlns='http://www.w3.org/2000/svg'/>"), 8, 8);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code(), RPC_E_CHANGED_MODE);
        EXPECT_EQ(result.error().message(), "Failed to initialize COM");
        EXPECT_EQ(current_d2d_resources(), nullptr);
        ::CoUninitialize();
    });
}

// Follows a rebuild that fails: the poisoned bundle stays current and poisoned, and the next
// render replaces it. com_initialized marks a bundle whose build initialised COM itself.
TEST_F(RenderPipeline, FailedRebuildKeepsThePoisonedBundleAndRetries) {
    on_render_thread([] {
        const auto document = bytes_of("<svg xmlns='http://www.w3.org/2000/svg'/>");
        ASSERT_TRUE(render_svg_to_hbitmap(document, 8, 8));
        D2dResources* first = current_d2d_resources();
        EXPECT_TRUE(first->com_initialized);
        mark_d2d_resources_poisoned();
        softd2d_fail_calls(SOFTD2D_OP_CREATE_FACTORY, 1, 1, E_OUTOFMEMORY);
        EXPECT_FALSE(render_svg_to_hbitmap(document, 8, 8).has_value());
        EXPECT_EQ(current_d2d_resources(), first);
        EXPECT_TRUE(first->poisoned);
        ASSERT_TRUE(render_svg_to_hbitmap(document, 8, 8));
        ASSERT_NE(current_d2d_resources(), nullptr);
        EXPECT_FALSE(current_d2d_resources()->poisoned);
        // COM stays initialised for the new bundle although the old one, which
        // brought it, is gone: the new bundle took that count over.
        EXPECT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        EXPECT_TRUE(current_d2d_resources()->com_initialized);
        // It is the only count left: the failed build and the new bundle's own
        // initialisation gave theirs back.
        discard_d2d_resources();
        // S_OK after the discard shows no COM count is left on the thread; the CoUninitialize
        // after it gives back the count this check just took.
        EXPECT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        ::CoUninitialize();
    });
}

// A thread the host initialised apartment-threaded renders, and the host
// uninitialises once: COM is then gone from the thread, however often a bundle
// was built or rebuilt on it meanwhile, and whether or not its bundle is still
// there (the bundle keeps no count of the host's apartment).
TEST_F(RenderPipeline, HostInitialisedThreadIsLeftAsTheHostLeavesIt) {
    const auto document = bytes_of("<svg xmlns='http://www.w3.org/2000/svg'/>");
    const struct {
        const char* name;
        int rebuilds;        // device losses after the first render, each rebuilt
        int failed_builds;   // rebuilds that fail before one succeeds
        bool discarded;      // the bundle is gone before the host uninitialises
    } cases[] = {
        {"one bundle, discarded", 0, 0, true},
        {"one bundle, kept", 0, 0, false},
        {"rebuilt twice", 2, 0, true},
        {"two failed rebuilds", 1, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        on_render_thread([&] {
            // The host's initialisation: bundles built on this thread must not claim it, so
            // com_initialized stays false for them.
            ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
            ASSERT_TRUE(render_svg_to_hbitmap(document, 8, 8));
            for (int i = 0; i < c.rebuilds; ++i) {
                mark_d2d_resources_poisoned();
                if (c.failed_builds > 0) {
                    // The loop below then expects exactly failed_builds failed renders before one
                    // succeeds.
                    softd2d_fail_calls(SOFTD2D_OP_CREATE_FACTORY, 1, c.failed_builds, E_OUTOFMEMORY);
                }
                for (int f = 0; f < c.failed_builds; ++f) {
                    EXPECT_FALSE(render_svg_to_hbitmap(document, 8, 8).has_value());
                }
                ASSERT_TRUE(render_svg_to_hbitmap(document, 8, 8));
                ASSERT_FALSE(current_d2d_resources()->poisoned);
            }
            ASSERT_NE(current_d2d_resources(), nullptr);
            EXPECT_FALSE(current_d2d_resources()->com_initialized);
            if (c.discarded) discard_d2d_resources();
            ::CoUninitialize();
            // S_OK for the multithreaded mode shows that the host's single CoUninitialize left no
            // COM count behind.
            EXPECT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
            ::CoUninitialize();
        });
    }
}

// Three plain threads, not on_render_thread, each render four times, and every one of the twelve
// renders must succeed.
TEST_F(RenderPipeline, ThreadsBuildTheirOwnBundles) {
    constexpr int kThreads = 3;
    std::vector<std::thread> threads;
    std::atomic<int> succeeded{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 4; ++i) {
                if (render_svg_to_hbitmap(
                        bytes_of("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1 1'>"
                                 "<rect width='1' height='1' fill='red'/></svg>"),
                        16, 16)) {
                    ++succeeded;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(succeeded.load(), kThreads * 4);
    // One bundle per thread, reused for its other renders. Counted from the
    // stand-in's call record: under Wine, lines appended by several threads at
    // once are sometimes torn, so the log cannot be counted here.
    const auto ops = test::recorded_ops();
    // Three factories, one per thread, but twelve SVG documents, since each render makes its own
    // document.
    EXPECT_EQ(std::ranges::count(ops, SOFTD2D_OP_CREATE_FACTORY), kThreads);
    EXPECT_EQ(std::ranges::count(ops, SOFTD2D_OP_CREATE_SVG_DOCUMENT), kThreads * 4);
    // After the joins every thread has ended, and zero live objects shows each thread's bundle was
    // released by then.
    EXPECT_EQ(softd2d_live_objects(), 0);
}

}  // namespace
}  // namespace tarnvik
