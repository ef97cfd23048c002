// GetThumbnail through the real DLL, as the Shell calls it: factory, provider,
// Initialize from a memory stream, GetThumbnail.
#include <gtest/gtest.h>

#include <d2d1_1.h>
#include <shlwapi.h>
#include <thumbcache.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "com/module.h"
#include "common/com_error.h"
#include "common/com_ptr.h"
#include "common/text.h"
#include "common/unique_resource.h"
#include "config_registry_redirect.h"
#include "render/d2d_resources.h"
#include "render_test_support.h"
#include "server_exports_dll.h"
#include "support/error_info.h"
#include "support/iat_patch.h"
#include "support/test_log.h"

using Microsoft::WRL::ComPtr;

namespace tarnvik {
namespace {

using test::Pixel;
using test::gzip_of;
using test::read_dib;
using Messages = std::vector<std::string>;

// All four channels zero, so it only matches pixels where nothing was drawn; an opaque black pixel
// would not match.
constexpr Pixel kClear{0, 0, 0, 0};

struct Thumbnail {
    // Starts as a failure, so a result the provider never writes cannot pass as success.
    HRESULT hr = E_FAIL;
    UniqueHbitmap bitmap;
    // Starts at -1, which no test expects, so each check on alpha shows that GetThumbnail itself
    // wrote WTSAT_ARGB or WTSAT_UNKNOWN.
    WTS_ALPHATYPE alpha = static_cast<WTS_ALPHATYPE>(-1);
};

// Each test gets a redirected classes root with the debug log switched on, an empty log file,
// reset software D2D state and the loaded server DLL; after the test body, TearDown requires that
// the DLL can unload.
class ThumbnailTest : public ::testing::Test {
protected:
    void SetUp() override {
        registry_.set_dword(L".svg", L"tarnviks_enable_debug_log", 1);
        // Emptied so each test reads back only the messages its own calls logged.
        test::delete_log_file();
        // Clears the software D2D state that tests arm or count, such as the failures set by
        // softd2d_fail_calls and the count read by softd2d_call_count.
        softd2d_reset();
        ASSERT_TRUE(server_.loaded());
    }
    void TearDown() override {
        // Runs after the whole test body, so a provider or factory still held by a test fails
        // here.
        EXPECT_EQ(server_.can_unload_now(), S_OK);  // every object released
        test::delete_log_file();
    }

    // Follows the Shell's order: class object, instance asked for IInitializeWithStream,
    // Initialize with a read-only memory stream of the bytes, then a query for IThumbnailProvider
    // on the same object. The checks are EXPECTs, so a failing step is reported but the test goes
    // on.
    ComPtr<IThumbnailProvider> provider(std::string_view bytes) {
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(server_.get_class_object(PROVIDER_CLSID, IID_PPV_ARGS(&factory)), S_OK);
        ComPtr<IInitializeWithStream> initialize;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&initialize)), S_OK);
        // The size is cast to UINT; the documents given here are all small.
        ComPtr<IStream> stream = adopt_com(::SHCreateMemStream(
            reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
        EXPECT_EQ(initialize->Initialize(stream.Get(), STGM_READ), S_OK);
        ComPtr<IThumbnailProvider> result;
        EXPECT_EQ(initialize.As(&result), S_OK);
        return result;
    }

    // Static, and passes the bitmap's put() slot together with alpha, so it can be called from any
    // thread body and keeps all three results.
    static Thumbnail thumbnail(IThumbnailProvider* provider, UINT cx) {
        Thumbnail t;
        t.hr = provider->GetThumbnail(cx, t.bitmap.put(), &t.alpha);
        return t;
    }

    // On a thread of its own, in a single-threaded apartment like Explorer's.
    template <typename Body>
    static void on_shell_thread(Body body) {
        // Capturing by reference works because join() waits for the thread. An ASSERT failing
        // inside body only returns from body, so CoUninitialize still runs.
        std::thread([&] {
            ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            body();
            ::CoUninitialize();
        }).join();
    }

    // Tests compare the result with an empty Messages to show that a call logged nothing under
    // that prefix.
    static Messages log_lines_starting(std::string_view prefix) {
        Messages lines;
        for (auto& m : test::read_log_messages()) {
            if (m.starts_with(prefix)) lines.push_back(m);
        }
        return lines;
    }

    test::ScopedClassesRootRedirect registry_;
    test::LoadedServer server_;
};

// The red cross: two red diagonals on a transparent square.
void expect_red_cross(const test::DibImage& image, LONG edge) {
    // Only the width is checked; stopping here keeps the samples below from reading past a
    // narrower image.
    ASSERT_EQ(image.width, edge);
    // Samples three points on each diagonal. At edge 96 these are i = 12, 38 and 84, and the
    // anti-diagonal points are at x = 83, 57 and 11.
    for (LONG i : {edge / 8, edge / 2 - 10, edge - edge / 8}) {
        const Pixel on_main = image.at(i, i);
        const Pixel on_anti = image.at(edge - 1 - i, i);
        for (const Pixel& p : {on_main, on_anti}) {
            // Thresholds rather than exact values leave room for the edges of the strokes; green
            // must still be exactly zero.
            EXPECT_GT(p.r, 200) << p;
            EXPECT_GT(p.a, 100) << p;
            EXPECT_EQ(p.g, 0) << p;
        }
    }
    // Three points away from both diagonals, at edge 96 (48, 12), (12, 48) and (94, 48), must be
    // fully transparent.
    EXPECT_EQ(image.at(edge / 2, edge / 8), kClear);
    EXPECT_EQ(image.at(edge / 8, edge / 2), kClear);
    EXPECT_EQ(image.at(edge - 2, edge / 2), kClear);
}

TEST_F(ThumbnailTest, DrawsTheDocumentWithStraightAlpha) {
    on_shell_thread([&] {
        // The viewBox is 2 by 2 and the rectangle fills its top half, so at 64 pixels row 2 lies
        // inside it and row 60 lies below it.
        auto p = provider("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 2 2'>"
                          "<rect width='2' height='1' fill='#00ff00'/></svg>");
        auto t = thumbnail(p.Get(), 64);
        ASSERT_EQ(t.hr, S_OK);
        EXPECT_EQ(t.alpha, WTSAT_ARGB);
        const auto image = read_dib(t.bitmap.get());
        EXPECT_EQ(image.width, 64);
        EXPECT_EQ(image.bits_per_pixel, 32);
        EXPECT_EQ(image.at(10, 2), (Pixel{0, 255, 0, 255}));  // rows run top-down
        EXPECT_EQ(image.at(10, 60), kClear);
        // Drawn again on request, into a new bitmap.
        auto again = thumbnail(p.Get(), 64);
        ASSERT_EQ(again.hr, S_OK);
        // Different handles show that the second call made a bitmap of its own rather than handing
        // back the first.
        EXPECT_NE(again.bitmap.get(), t.bitmap.get());
        // A successful draw logs nothing that starts with GetThumbnail.
        EXPECT_EQ(log_lines_starting("GetThumbnail"), Messages{});
    });
}

TEST_F(ThumbnailTest, UninitialisedProviderAnswersUnexpected) {
    on_shell_thread([&] {
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(server_.get_class_object(PROVIDER_CLSID, IID_PPV_ARGS(&factory)), S_OK);
        ComPtr<IThumbnailProvider> p;
        // Created but never given a stream through Initialize.
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&p)), S_OK);
        // The out parameters start as a non-null handle and ARGB, so the checks below prove the
        // failing call overwrites them.
        HBITMAP bitmap = reinterpret_cast<HBITMAP>(0x1);
        WTS_ALPHATYPE alpha = WTSAT_ARGB;
        EXPECT_EQ(p->GetThumbnail(32, &bitmap, &alpha), E_UNEXPECTED);
        EXPECT_EQ(bitmap, nullptr);
        EXPECT_EQ(alpha, WTSAT_UNKNOWN);
        EXPECT_EQ(log_lines_starting("GetThumbnail"),
                  Messages{"GetThumbnail: Error - SVG data was not initialized."});
        EXPECT_EQ(test::error_description(), "SVG data not initialized");
        // A null bitmap pointer is refused with E_POINTER, even on a provider that was never
        // initialized.
        EXPECT_EQ(p->GetThumbnail(32, nullptr, &alpha), E_POINTER);
    });
}

// Entities nested nine deep, each ten times: 3 GB if expanded.
std::string billion_laughs() {
    // lol0 is three bytes, and each lolN is ten references to lolN-1: lol1 is 30 bytes, lol2 is
    // 300, and lol9 is 10^9 copies of lol0.
    std::string document = "<!DOCTYPE lolz [<!ENTITY lol0 \"lol\">";
    for (int n = 1; n <= 9; ++n) {
        document += "<!ENTITY lol" + std::to_string(n) + " \"";
        for (int k = 0; k < 10; ++k) document += "&lol" + std::to_string(n - 1) + ";";
        document += "\">";
    }
    // Referenced once, inside text content, where an expanding parser would have to build all of
    // it.
    return document + "]><svg xmlns=\"http://www.w3.org/2000/svg\"><text>&lol9;</text></svg>";
}

TEST_F(ThumbnailTest, StyledSvgzAndDoctypeDocumentsAreDrawnWithTheirStyles) {
    const std::string styled =
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1 1'>"
        "<style>.a{fill:#0000ff}</style><rect class='a' width='1' height='1' fill='red'/></svg>";
    // A DOCTYPE naming an external DTD, which the test expects to be drawn normally and without
    // any GetThumbnail message.
    const std::string svg11 =
        "<?xml version='1.0'?>\n<!DOCTYPE svg PUBLIC '-//W3C//DTD SVG 1.1//EN' "
        "'http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd'>\n";
    on_shell_thread([&] {
        // Three inputs: the styled document gzipped, with the DOCTYPE in front, and with the
        // DOCTYPE gzipped.
        for (const std::string& bytes : {gzip_of(styled), svg11 + styled, gzip_of(svg11 + styled)}) {
            softd2d_reset();
            auto t = thumbnail(provider(bytes).Get(), 32);
            ASSERT_EQ(t.hr, S_OK);
            // The centre of the 32-pixel bitmap must show the colour of the class rule, not the
            // red of the fill attribute it overrides.
            EXPECT_EQ(read_dib(t.bitmap.get()).at(16, 16), (Pixel{255, 0, 0, 255}));
            EXPECT_EQ(log_lines_starting("GetThumbnail"), Messages{});
        }
    });
}

TEST_F(ThumbnailTest, UnreadableDocumentsGetTheRedCross) {
    const std::string laughs = billion_laughs();
    // The first 20 bytes of a gzip stream: the stream starts well but ends early.
    const std::string truncated = gzip_of("<svg xmlns='http://www.w3.org/2000/svg'/>").substr(0, 20);
    on_shell_thread([&] {
        // Five inputs that cannot be read: an unfinished tag, no bytes, gzip's first two bytes
        // followed by text, the cut gzip stream and the nested entities.
        for (std::string_view bytes : {std::string_view("<svg"), std::string_view(""),
                                       std::string_view("\x1F\x8B not really gzip"), std::string_view(truncated),
                                       std::string_view(laughs)}) {
            // Emptied for each input, so the counts of exactly two and one log lines apply to that
            // input alone.
            test::delete_log_file();
            auto t = thumbnail(provider(bytes).Get(), 96);
            ASSERT_EQ(t.hr, S_OK);
            EXPECT_EQ(t.alpha, WTSAT_ARGB);
            expect_red_cross(read_dib(t.bitmap.get()), 96);
            const Messages lines = log_lines_starting("GetThumbnail");
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_TRUE(lines[0].starts_with("GetThumbnail: render_svg_to_hbitmap failed with error: Error { code: "));
            EXPECT_EQ(lines[1], "GetThumbnail: Created fallback thumbnail for invalid SVG.");
            EXPECT_EQ(log_lines_starting("create_fallback_thumbnail"),
                      Messages{"create_fallback_thumbnail: Successfully created SVG-based fallback"});
        }
    });
}

// Above the largest size nothing is drawn, the red cross neither: no bitmap
// (a black one would take 4 GiB at 32,767 and be cached as the thumbnail).
TEST_F(ThumbnailTest, EdgeLengthAboveTheLimitGetsNoBitmap) {
    on_shell_thread([&] {
        const auto p = provider("<svg xmlns='http://www.w3.org/2000/svg'/>");
        // 4097 is one pixel above the limit, and 0xFFFFFFFF is the largest UINT.
        for (const UINT cx : {4097u, 5000u, 32767u, 0xFFFF'FFFFu}) {
            test::delete_log_file();
            // After the reset, a call count of 0 shows the refusal came before any drawing call.
            softd2d_reset();
            auto t = thumbnail(p.Get(), cx);
            EXPECT_EQ(t.hr, E_INVALIDARG);
            EXPECT_FALSE(t.bitmap);
            EXPECT_EQ(t.alpha, WTSAT_UNKNOWN);
            EXPECT_EQ(softd2d_call_count(), 0u);
            // The whole log must be this one message, naming the size that was asked for.
            EXPECT_EQ(test::read_log_messages(),
                      Messages{"GetThumbnail: Error - Size " + std::to_string(cx) +
                               " is above the largest thumbnail, 4096 pixels: no thumbnail"});
        }
        // Nor at 0: both renders refuse the size, and no section of it can be made.
        auto none = thumbnail(p.Get(), 0);
        EXPECT_EQ(none.hr, E_INVALIDARG);
        EXPECT_FALSE(none.bitmap);
        EXPECT_EQ(none.alpha, WTSAT_UNKNOWN);
        // 4096 itself is accepted, so the limit includes the largest size.
        auto largest = thumbnail(p.Get(), 4096);
        ASSERT_EQ(largest.hr, S_OK);
        EXPECT_EQ(read_dib(largest.bitmap.get()).width, 4096);
    });
}

// Patched in for CreateDIBSection. ERROR_NOT_ENOUGH_MEMORY is Win32 error 8, which
// HRESULT_FROM_WIN32 turns into 0x80070008, the code the first case expects.
HBITMAP WINAPI failing_create_dib_section(HDC, const BITMAPINFO*, UINT, void**, HANDLE, DWORD) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

// Fails with a last error of 0, so there is no code to report: the case expects S_OK in both log
// lines and E_FAIL returned.
HBITMAP WINAPI create_dib_section_failing_without_a_code(HDC, const BITMAPINFO*, UINT, void**,
                                                         HANDLE, DWORD) {
    ::SetLastError(ERROR_SUCCESS);
    return nullptr;
}

// Reports success but hands back no factory, so the first render has no error code of its own to
// report.
HRESULT WINAPI factory_success_without_an_object(D2D1_FACTORY_TYPE, REFIID,
                                                 const D2D1_FACTORY_OPTIONS*, void** factory) {
    *factory = nullptr;
    return S_OK;
}

// When no bitmap at all can be made, the first render's error goes back, and
// always as a failure: also when its code reports none, as for a call that
// succeeds without its object or a failed call that leaves a last error of 0.
TEST_F(ThumbnailTest, WithoutAnyBitmapTheFirstErrorIsReturnedAsAFailure) {
    // Each case gives the patches to install, the codes the two log lines must name, and what
    // GetThumbnail must return.
    const struct {
        const char* name;
        UINT edge;
        void* create_dib_section;
        bool factory_without_object;
        HRESULT first_error;
        HRESULT fallback_error;
        HRESULT result;
    } cases[] = {
        {"no section of any size", 96, reinterpret_cast<void*>(&failing_create_dib_section), false,
         HRESULT(0x80070008), HRESULT(0x80070008), HRESULT(0x80070008)},
        {"last error 0", 32, reinterpret_cast<void*>(&create_dib_section_failing_without_a_code),
         false, S_OK, S_OK, E_FAIL},
        {"success without an object", 32, reinterpret_cast<void*>(&failing_create_dib_section), true,
         S_OK, HRESULT(0x80070008), E_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::delete_log_file();
        // The patch is made in the loaded DLL's import table, which every thread of the process
        // uses, so it reaches calls made on the shell thread below.
        test::ScopedIatPatch dib(server_.module, "gdi32.dll", "CreateDIBSection", c.create_dib_section);
        ASSERT_TRUE(dib.patched());
        // Only the third case also patches D2D1CreateFactory; its fallback still meets the failing
        // CreateDIBSection and logs 0x80070008, while the first render logs S_OK.
        std::optional<test::ScopedIatPatch> factory;
        if (c.factory_without_object) {
            factory.emplace(server_.module, "d2d1.dll", "D2D1CreateFactory",
                            reinterpret_cast<void*>(&factory_success_without_an_object));
            ASSERT_TRUE(factory->patched());
        }
        on_shell_thread([&] {
            auto p = provider("<svg xmlns='http://www.w3.org/2000/svg'/>");
            HBITMAP bitmap = reinterpret_cast<HBITMAP>(0x1);
            WTS_ALPHATYPE alpha = WTSAT_ARGB;
            EXPECT_EQ(p->GetThumbnail(c.edge, &bitmap, &alpha), c.result);
            EXPECT_EQ(bitmap, nullptr);
            EXPECT_EQ(alpha, WTSAT_UNKNOWN);
            const Messages lines = log_lines_starting("GetThumbnail");
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_TRUE(lines[0].starts_with("GetThumbnail: render_svg_to_hbitmap failed with error: "
                                             "Error { code: " + hresult_text(c.first_error)))
                << lines[0];
            // The fallback's line names its code and the system's message for that code.
            EXPECT_EQ(lines[1], "GetThumbnail: Failed to create fallback thumbnail: Error { code: " +
                                    hresult_text(c.fallback_error) + ", message: \"" +
                                    system_message(c.fallback_error) + "\" }");
        });
    }
}

TEST_F(ThumbnailTest, DeviceLossInTheFirstRenderDrawsTheCrossOnNewResources) {
    on_shell_thread([&] {
        auto p = provider("<svg xmlns='http://www.w3.org/2000/svg'/>");
        // Arms a device-lost failure for the render's SVG document creation.
        softd2d_fail_calls(SOFTD2D_OP_CREATE_SVG_DOCUMENT, 1, 1, kDeviceLost);
        auto t = thumbnail(p.Get(), 64);
        ASSERT_EQ(t.hr, S_OK);
        expect_red_cross(read_dib(t.bitmap.get()), 64);
        const Messages lines = log_lines_starting("get_d2d_resources: Creating");
        EXPECT_EQ(lines.size(), 2u);  // the first render's bundle, then the fallback's
        // The device loss is logged exactly once.
        EXPECT_EQ(log_lines_starting("render_svg_to_hbitmap: D2D device lost").size(), 1u);
    });
}

TEST_F(ThumbnailTest, RejectedDocumentReusesTheBundleForTheCross) {
    on_shell_thread([&] {
        // The unclosed g makes the document rejected. Unlike a lost device, this keeps the
        // resources: the log shows one set created and then reused for the cross.
        auto t = thumbnail(provider("<svg xmlns='http://www.w3.org/2000/svg'><g>").Get(), 48);
        ASSERT_EQ(t.hr, S_OK);
        expect_red_cross(read_dib(t.bitmap.get()), 48);
        EXPECT_EQ(log_lines_starting("get_d2d_resources"),
                  (Messages{"get_d2d_resources: Creating new D2D resources",
                            "get_d2d_resources: Using WARP (software rendering) as configured",
                            "get_d2d_resources: Successfully created all D2D resources",
                            "get_d2d_resources: Reusing existing D2D resources"}));
    });
}

// A file that cannot be drawn gets the red cross on a thread in a
// single-threaded apartment or outside COM. In the multithreaded apartment
// nothing can be drawn: the caller gets the apartment's failure and no bitmap,
// so that no black square is cached for the file.
TEST_F(ThumbnailTest, MultithreadedCallerGetsTheApartmentsFailureAndNoBitmap) {
    const struct {
        const char* name;
        // Each case varies how the calling thread joined COM, so it runs on its own thread rather
        // than through on_shell_thread.
        std::optional<DWORD> apartment;  // none: COM not initialised
        HRESULT result;
    } cases[] = {
        {"single-threaded apartment", COINIT_APARTMENTTHREADED, S_OK},
        {"no COM", std::nullopt, S_OK},
        {"multithreaded apartment", COINIT_MULTITHREADED, RPC_E_CHANGED_MODE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::delete_log_file();
        std::thread([&] {
            if (c.apartment) {
                // A failed ASSERT here only ends this thread's lambda.
                ASSERT_EQ(::CoInitializeEx(nullptr, *c.apartment), S_OK);
            }
            // The document cannot be read, so the apartment alone decides between the cross and a
            // failure.
            auto p = provider("<svg");
            auto t = thumbnail(p.Get(), 64);
            // RPC_E_CHANGED_MODE is what CoInitializeEx returns when a thread already in one
            // apartment asks for another.
            EXPECT_EQ(t.hr, c.result);
            if (c.result == S_OK) {
                EXPECT_EQ(t.alpha, WTSAT_ARGB);
                expect_red_cross(read_dib(t.bitmap.get()), 64);
            } else {
                EXPECT_EQ(test::error_description(), "Failed to initialize COM");
                EXPECT_EQ(t.bitmap.get(), nullptr);
                EXPECT_EQ(t.alpha, WTSAT_UNKNOWN);
                EXPECT_TRUE(log_lines_starting("create_fallback_thumbnail").empty());
                EXPECT_EQ(log_lines_starting("GetThumbnail: Error"),
                          Messages{"GetThumbnail: Error - Cannot render in a multithreaded "
                                   "apartment, no fallback thumbnail"});
            }
            // Released while COM is still initialised on this thread, before CoUninitialize, so
            // TearDown's unload check sees the provider gone.
            p.Reset();
            if (c.apartment) ::CoUninitialize();
        }).join();
    }
}

// Three single-threaded apartment threads each draw their own provider three times, so 9 matching
// draws are expected.
TEST_F(ThumbnailTest, ThreadsRenderConcurrentlyAndLeaveNothingAlive) {
    std::vector<std::thread> threads;
    // Atomic because the three threads increment it at the same time.
    std::atomic<int> drawn{0};
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            auto p = provider("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1 1'>"
                              "<rect width='1' height='1' fill='blue'/></svg>");
            for (int i = 0; i < 3; ++i) {
                auto result = thumbnail(p.Get(), 32);
                if (result.hr == S_OK && read_dib(result.bitmap.get()).at(16, 16) == Pixel{255, 0, 0, 255}) {
                    ++drawn;
                }
            }
            p.Reset();
            ::CoUninitialize();
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(drawn.load(), 9);
    // Resources are created three times, once per thread, so each thread's three draws share one
    // set.
    EXPECT_EQ(log_lines_starting("get_d2d_resources: Creating").size(), 3u);
    // No software D2D objects may outlive the threads.
    EXPECT_EQ(softd2d_live_objects(), 0);
}

}  // namespace
}  // namespace tarnvik
