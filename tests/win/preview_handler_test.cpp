// The preview handler through the built DLL, called as the preview host calls
// it (Initialize, SetWindow, SetRect, DoPreview, SetRect xN, Unload) on an STA
// thread with a real parent window; the pane's pixels are read back with
// PrintWindow.
#include <gtest/gtest.h>

#include <windows.h>
#include <ocidl.h>
#include <oleidl.h>
#include <shlwapi.h>
#include <shobjidl.h>
#include <thumbcache.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "com/module.h"
#include "common/com_ptr.h"
#include "common/unique_resource.h"
#include "config_registry_redirect.h"
#include "dll_thumbnail_client.h"
#include "render_test_support.h"
#include "server_exports_dll.h"
#include "support/test_log.h"

using Microsoft::WRL::ComPtr;

namespace tarnvik {
namespace {

// The pane's background, given through IPreviewHandlerVisuals; it differs from every colour the
// documents draw, so a pixel that equals it can only be background.
constexpr COLORREF kBackground = RGB(30, 60, 90);
// The colour the host gives for text; only the fallback line for a document that cannot be drawn
// uses it.
constexpr COLORREF kText = RGB(250, 240, 10);

// Straight alpha over an opaque colour, rounded to nearest: the picture a pane
// must show for a thumbnail pixel.
std::uint32_t over(std::uint32_t bgra, COLORREF background) {
    // Blends each colour channel as value × alpha + background × (1 − alpha), alpha being the top
    // byte over 255. For example, red 255 at alpha 128 over a red of 30 gives 128.0 + 14.9 =
    // 142.9, rounded to 143. The result has no alpha byte, matching WindowPixels.
    const double alpha = (bgra >> 24) / 255.0;
    const auto channel = [&](int shift, int under) {
        const double value = ((bgra >> shift) & 0xFF) * alpha + under * (1.0 - alpha);
        return static_cast<std::uint32_t>(std::lround(value)) << shift;
    };
    return channel(16, GetRValue(background)) | channel(8, GetGValue(background)) |
           channel(0, GetBValue(background));
}

// COLORREF keeps red in its low byte; this reorders it to 0x00RRGGBB, the layout of a 32-bit DIB
// word. RGB(30, 60, 90) becomes 0x1E3C5A.
std::uint32_t rgb_of(COLORREF colour) {
    return (std::uint32_t{GetRValue(colour)} << 16) | (std::uint32_t{GetGValue(colour)} << 8) | GetBValue(colour);
}

// Row-major client-area pixels with the top row first; `rgb` stays empty when the window could not
// be read.
struct WindowPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;  // alpha masked off: a window has none
    // No bounds check: callers keep x and y inside width and height.
    std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

// Captures the client area into a top-down 32-bit DIB section. Width and height are set even when
// the capture fails, so callers that check only the width must also check that `rgb` is not empty.
WindowPixels read_window(HWND window) {
    WindowPixels pixels;
    RECT client{};
    ::GetClientRect(window, &client);
    pixels.width = client.right;
    pixels.height = client.bottom;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = pixels.width;
    // A negative height makes the DIB top-down, so row 0 of the bits is the window's top row.
    info.bmiHeader.biHeight = -pixels.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    UniqueHbitmap bitmap(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    UniqueHdc dc(::CreateCompatibleDC(nullptr));
    if (!bitmap || !dc) return pixels;
    // PrintWindow draws into whatever bitmap is selected into the DC, so the section must be
    // selected first. The DC's own bitmap is put back before the bits are read.
    const HGDIOBJ previous = ::SelectObject(dc.get(), bitmap.get());
    // PW_CLIENTONLY leaves out the frame, so the captured area has the size GetClientRect
    // reported.
    const BOOL printed = ::PrintWindow(window, dc.get(), PW_CLIENTONLY);
    ::SelectObject(dc.get(), previous);
    if (!printed) return pixels;
    const auto* words = static_cast<const std::uint32_t*>(bits);
    pixels.rgb.assign(words, words + static_cast<std::size_t>(pixels.width) * pixels.height);
    // The top byte of a captured word is not a colour, so it is cleared. Comparisons with rgb_of
    // and over, whose top byte is zero, then test colour alone.
    for (auto& p : pixels.rgb) p &= 0x00FFFFFF;
    return pixels;
}

// Dispatches what is queued (the host's message loop between two calls).
void pump() {
    // Drains only what is queued now and returns; there is no TranslateMessage, since no keyboard
    // input is expected.
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
}

// Runs the loop until `done` or the time is up.
template <typename Done>
bool pump_until(Done done, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    // `done` is checked before each round, so a condition that already holds returns true at once.
    // Passing a condition that never holds (see below) just runs the loop for `limit` and returns
    // false.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        pump();
        ::Sleep(5);
    }
    return true;
}

// Counts the pane's drawing lines in the whole log. SetUp deletes the log, so the count covers
// only the current test.
std::size_t drawings() {
    std::size_t count = 0;
    for (const auto& line : test::read_log_messages()) {
        if (line.starts_with("preview_pane: Drawing the document at")) ++count;
    }
    return count;
}

// A substring match anywhere in a line, not only at its start.
bool logged(std::string_view phrase) {
    const auto lines = test::read_log_messages();
    return std::ranges::any_of(lines, [&](const std::string& line) { return line.find(phrase) != std::string::npos; });
}

// The host's side of the site: counts the keys handed up to it.
class FakeFrame final : public IPreviewHandlerFrame {
public:
    // Clears *ppv before the interface check, so a refused interface leaves the out-parameter
    // null.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != __uuidof(IUnknown) && riid != __uuidof(IPreviewHandlerFrame)) return E_NOINTERFACE;
        *ppv = static_cast<IPreviewHandlerFrame*>(this);
        AddRef();
        return S_OK;
    }
    // The count never frees the object: it lives on the test's stack. It starts at 1 for that
    // owner, so a count of 1 after SetSite(nullptr) means the handler released every reference it
    // took.
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return --refs; }
    // A zeroed PREVIEWHANDLERFRAMEINFO tells the handler the frame has no accelerator table.
    HRESULT STDMETHODCALLTYPE GetWindowContext(PREVIEWHANDLERFRAMEINFO* info) noexcept override {
        if (info) *info = {};
        return S_OK;
    }
    // Accepts every key, so a handler with this site should answer S_OK.
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* message) noexcept override {
        ++keys;
        last_key = message ? message->wParam : 0;
        return S_OK;
    }
    ULONG refs = 1;
    int keys = 0;
    WPARAM last_key = 0;
};

// A half-transparent green fills the whole view box and an opaque orange circle sits at its
// centre, so every thumbnail pixel is partly or fully covered. The pane comparison therefore
// exercises the blend in `over`.
const std::string kDocument =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 100'>"
    "<rect width='100' height='100' fill='#00ff00' fill-opacity='0.5'/>"
    "<circle cx='50' cy='50' r='30' fill='#ff8000'/></svg>";
// An opaque square filling its view box.
const std::string kSquare =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 100'><rect width='100' height='100' "
    "fill='#ff0000'/></svg>";

class PreviewHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        registry_.set_dword(L".svg", L"tarnviks_enable_debug_log", 1);
        test::delete_log_file();
        softd2d_reset();
        // The DLL must be loaded before any COM call; the CoInitializeEx that follows puts this
        // thread in the STA the handler is called on.
        ASSERT_TRUE(server_.loaded());
        ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        WNDCLASSEXW host_class{};
        host_class.cbSize = sizeof(host_class);
        host_class.lpfnWndProc = ::DefWindowProcW;
        host_class.hInstance = ::GetModuleHandleW(nullptr);
        host_class.lpszClassName = L"PreviewTestHost";
        ::RegisterClassExW(&host_class);
        parent_ = ::CreateWindowExW(0, L"PreviewTestHost", L"host", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr,
                                    nullptr, host_class.hInstance, nullptr);
        ASSERT_NE(parent_, nullptr) << "no window: Wine needs its null display driver (cmake/wine-server.sh)";
        // Lets the messages queued by creating the parent be handled before the first handler
        // call.
        pump();
    }
    void TearDown() override {
        // The handlers' ComPtrs have been released when the test body ended; can_unload_now then
        // proves the DLL holds no live object.
        if (parent_) ::DestroyWindow(parent_);
        ::CoUninitialize();
        EXPECT_EQ(server_.can_unload_now(), S_OK);  // every object released
        test::delete_log_file();
    }

    // Created and initialised as the preview host does.
    ComPtr<IPreviewHandler> preview(std::string_view bytes) {
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(server_.get_class_object(PREVIEW_CLSID, IID_PPV_ARGS(&factory)), S_OK);
        if (!factory) return nullptr;
        ComPtr<IInitializeWithStream> initialize;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&initialize)), S_OK);
        if (!initialize) return nullptr;
        ComPtr<IStream> stream = adopt_com(::SHCreateMemStream(
            reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
        EXPECT_EQ(initialize->Initialize(stream.Get(), STGM_READ), S_OK);
        ComPtr<IPreviewHandler> handler;
        EXPECT_EQ(initialize.As(&handler), S_OK);
        return handler;
    }

    // Null when the object has no IOleWindow or GetWindow fails. The GetWindow result is ignored
    // because hwnd then stays null.
    static HWND pane_of(IPreviewHandler* handler) {
        ComPtr<IOleWindow> window;
        HWND hwnd = nullptr;
        if (SUCCEEDED(handler->QueryInterface(IID_PPV_ARGS(&window)))) (void)window->GetWindow(&hwnd);
        return hwnd;
    }

    static void set_background(IPreviewHandler* handler, COLORREF colour) {
        ComPtr<IPreviewHandlerVisuals> visuals;
        ASSERT_EQ(handler->QueryInterface(IID_PPV_ARGS(&visuals)), S_OK);
        ASSERT_EQ(visuals->SetBackgroundColor(colour), S_OK);
    }

    // The thumbnail of the same bytes at `edge`, from the same DLL.
    std::vector<std::uint32_t> thumbnail_pixels(std::string_view bytes, UINT edge) {
        const test::ThumbnailAnswer answer = test::thumbnail_through_exports(server_, bytes, edge);
        EXPECT_EQ(answer.hr, S_OK);
        const test::DibImage image = test::read_dib(answer.bitmap.get());
        std::vector<std::uint32_t> pixels;
        for (LONG y = 0; y < image.height; ++y) {
            for (LONG x = 0; x < image.width; ++x) {
                const test::Pixel p = image.at(x, y);
                pixels.push_back(std::uint32_t{p.a} << 24 | std::uint32_t{p.r} << 16 | std::uint32_t{p.g} << 8 | p.b);
            }
        }
        return pixels;
    }

    test::ScopedClassesRootRedirect registry_;
    test::LoadedServer server_;
    HWND parent_ = nullptr;
};

// A 200 × 200 rectangle at (10, 20) matches a thumbnail of edge 200 pixel for pixel, so every pane
// pixel must equal its thumbnail pixel blended over the background.
TEST_F(PreviewHandlerTest, PaneEqualsTheThumbnailOverTheBackground) {
    auto handler = preview(kDocument);
    ASSERT_TRUE(handler);
    set_background(handler.Get(), kBackground);
    const RECT rect{10, 20, 210, 220};
    ASSERT_EQ(handler->SetWindow(parent_, &rect), S_OK);
    ASSERT_EQ(handler->SetRect(&rect), S_OK);
    ASSERT_EQ(handler->DoPreview(), S_OK);
    const HWND pane = pane_of(handler.Get());
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(::GetParent(pane), parent_);
    RECT placed{};
    ::GetWindowRect(pane, &placed);
    ::MapWindowPoints(nullptr, parent_, reinterpret_cast<POINT*>(&placed), 2);
    EXPECT_EQ(placed.left, 10);
    EXPECT_EQ(placed.top, 20);

    const WindowPixels shown = read_window(pane);
    const auto thumbnail = thumbnail_pixels(kDocument, 200);
    ASSERT_EQ(shown.width, 200);
    ASSERT_EQ(shown.rgb.size(), thumbnail.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < thumbnail.size(); ++i) differing += shown.rgb[i] != over(thumbnail[i], kBackground);
    EXPECT_EQ(differing, 0u);
    // Not trivially equal: the document leaves no pixel plain background.
    EXPECT_NE(shown.at(100, 100), rgb_of(kBackground));
    EXPECT_EQ(handler->Unload(), S_OK);
}

// Fitting a square view box: in 300 × 150 the edge is 150, centred at (300 − 150) / 2 = 75; in 120
// × 240 the edge is 120, at top (240 − 120) / 2 = 60. SetWindow's rectangle alone sizes the pane
// here.
TEST_F(PreviewHandlerTest, TheDocumentIsFittedAndCentredInTheHostsRectangle) {
    const struct {
        RECT rect;
        int square_left, square_top, square_edge;
    } cases[] = {
        {{0, 0, 300, 150}, 75, 0, 150},
        {{5, 5, 125, 245}, 0, 60, 120},
    };
    for (const auto& c : cases) {
        auto handler = preview(kSquare);
        ASSERT_TRUE(handler);
        set_background(handler.Get(), kBackground);
        ASSERT_EQ(handler->SetWindow(parent_, &c.rect), S_OK);
        ASSERT_EQ(handler->DoPreview(), S_OK);
        const WindowPixels shown = read_window(pane_of(handler.Get()));
        ASSERT_EQ(shown.width, c.rect.right - c.rect.left);
        ASSERT_EQ(shown.height, c.rect.bottom - c.rect.top);
        const int mid_x = c.square_left + c.square_edge / 2, mid_y = c.square_top + c.square_edge / 2;
        EXPECT_EQ(shown.at(mid_x, mid_y), 0xFF0000u);
        // Samples one pixel inside each corner so that anti-aliased edges do not decide the
        // result.
        EXPECT_EQ(shown.at(c.square_left + 1, c.square_top + 1), 0xFF0000u);
        EXPECT_EQ(shown.at(c.square_left + c.square_edge - 2, c.square_top + c.square_edge - 2), 0xFF0000u);
        // Beside the square, on the long axis: the background.
        if (c.square_left > 0) {
            EXPECT_EQ(shown.at(c.square_left - 2, mid_y), rgb_of(kBackground));
            EXPECT_EQ(shown.at(c.square_left + c.square_edge + 1, mid_y), rgb_of(kBackground));
        } else {
            EXPECT_EQ(shown.at(mid_x, c.square_top - 2), rgb_of(kBackground));
            EXPECT_EQ(shown.at(mid_x, c.square_top + c.square_edge + 1), rgb_of(kBackground));
        }
        EXPECT_EQ(handler->Unload(), S_OK);
    }
}

// Dragging the pane's edge: twenty SetRect calls in a row, with the host's
// loop running between them, are drawn once the size settles.
TEST_F(PreviewHandlerTest, ManySetRectCallsAreFoldedIntoFewDrawings) {
    auto handler = preview(kSquare);
    ASSERT_TRUE(handler);
    set_background(handler.Get(), kBackground);
    RECT rect{0, 0, 200, 200};
    ASSERT_EQ(handler->SetWindow(parent_, &rect), S_OK);
    ASSERT_EQ(handler->DoPreview(), S_OK);
    pump();
    const std::size_t before = drawings();
    ASSERT_EQ(before, 1u);

    const auto start = std::chrono::steady_clock::now();
    for (int step = 1; step <= 20; ++step) {
        rect.right = 200 + step * 10;  // ends 400 x 200
        ASSERT_EQ(handler->SetRect(&rect), S_OK);
        pump();
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The new size must be drawn within three seconds; the extra 200 ms then lets a late drawing
    // show up in the count.
    ASSERT_TRUE(pump_until([&] { return drawings() > before; })) << "the new size was never drawn";
    pump_until([] { return false; }, std::chrono::milliseconds(200));  // anything late would show now
    const std::size_t folded = drawings() - before;
    EXPECT_GE(folded, 1u);
    EXPECT_LE(folded, 3u) << "20 SetRect calls in "
                          << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
    std::printf("20 SetRect calls in %lld ms: %zu drawing(s)\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()),
                folded);
    const WindowPixels shown = read_window(pane_of(handler.Get()));
    ASSERT_EQ(shown.width, 400);
    EXPECT_EQ(shown.at(200, 100), 0xFF0000u);
    // At width 200 the square filled x from 0 to 200; at 400 it is centred at 100 to 300. A
    // background pixel at x 50 proves the pane was drawn again.
    EXPECT_EQ(shown.at(50, 100), rgb_of(kBackground)) << "drawn again at the new size";
    EXPECT_EQ(handler->Unload(), S_OK);
}

// After Unload the object accepts a second Initialize (compare ERROR_ALREADY_INITIALIZED in the
// next test, where Unload has not run).
TEST_F(PreviewHandlerTest, UnloadFreesTheWindowAndTheBytes) {
    auto handler = preview(kSquare);
    ASSERT_TRUE(handler);
    const RECT rect{0, 0, 100, 100};
    ASSERT_EQ(handler->SetWindow(parent_, &rect), S_OK);
    ASSERT_EQ(handler->DoPreview(), S_OK);
    const HWND pane = pane_of(handler.Get());
    ASSERT_TRUE(::IsWindow(pane));
    EXPECT_EQ(handler->Unload(), S_OK);
    EXPECT_FALSE(::IsWindow(pane));
    EXPECT_EQ(pane_of(handler.Get()), nullptr);
    EXPECT_EQ(handler->DoPreview(), E_UNEXPECTED) << "no bytes left to draw";
    EXPECT_EQ(handler->Unload(), S_OK) << "twice is harmless";
    // The bytes are gone: the object takes a new file, as the host reuses it.
    ComPtr<IInitializeWithStream> initialize;
    ASSERT_EQ(handler.As(&initialize), S_OK);
    ComPtr<IStream> stream = adopt_com(::SHCreateMemStream(reinterpret_cast<const BYTE*>(kDocument.data()),
                                                           static_cast<UINT>(kDocument.size())));
    EXPECT_EQ(initialize->Initialize(stream.Get(), STGM_READ), S_OK);
    EXPECT_EQ(handler->DoPreview(), S_OK);
    EXPECT_TRUE(::IsWindow(pane_of(handler.Get())));
    EXPECT_EQ(handler->Unload(), S_OK);
}

// Each call made out of order must give a fixed HRESULT rather than fail in an undefined way.
TEST_F(PreviewHandlerTest, CallsInAWrongOrderGetDefinedAnswers) {
    auto handler = preview(kSquare);
    ASSERT_TRUE(handler);
    const RECT rect{0, 0, 120, 80};
    EXPECT_EQ(handler->Unload(), S_OK) << "before DoPreview";
    // Unload took the bytes: a fresh object for the rest.
    handler = preview(kSquare);
    ASSERT_TRUE(handler);
    EXPECT_EQ(handler->DoPreview(), E_UNEXPECTED) << "before SetWindow";
    EXPECT_TRUE(logged("DoPreview: Error - No window"));
    EXPECT_EQ(pane_of(handler.Get()), nullptr);
    EXPECT_EQ(handler->SetRect(nullptr), E_INVALIDARG);
    EXPECT_EQ(handler->SetWindow(nullptr, &rect), E_INVALIDARG);
    EXPECT_EQ(handler->SetWindow(parent_, nullptr), E_INVALIDARG);
    // A rectangle given before SetWindow is accepted, but the rectangle SetWindow passes replaces
    // it: the pane comes out 60 wide.
    EXPECT_EQ(handler->SetRect(&rect), S_OK) << "before SetWindow: kept";
    const RECT placed{0, 0, 60, 40};
    EXPECT_EQ(handler->SetWindow(parent_, &placed), S_OK);
    EXPECT_EQ(handler->DoPreview(), S_OK);
    const HWND pane = pane_of(handler.Get());
    RECT client{};
    ::GetClientRect(pane, &client);
    EXPECT_EQ(client.right, 60) << "the last rectangle given wins";
    EXPECT_EQ(handler->DoPreview(), S_OK) << "twice";
    EXPECT_EQ(pane_of(handler.Get()), pane) << "one window";

    ComPtr<IInitializeWithStream> initialize;
    ASSERT_EQ(handler.As(&initialize), S_OK);
    ComPtr<IStream> stream = adopt_com(::SHCreateMemStream(reinterpret_cast<const BYTE*>(kSquare.data()),
                                                           static_cast<UINT>(kSquare.size())));
    // A second Initialize without an Unload in between is refused.
    EXPECT_EQ(initialize->Initialize(stream.Get(), STGM_READ), HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED));
    ComPtr<IOleWindow> window;
    ASSERT_EQ(handler.As(&window), S_OK);
    EXPECT_EQ(window->GetWindow(nullptr), E_INVALIDARG);
    EXPECT_EQ(window->ContextSensitiveHelp(TRUE), E_NOTIMPL);
    EXPECT_EQ(handler->Unload(), S_OK);
    EXPECT_EQ(handler->SetRect(&rect), S_OK) << "after Unload";
    // A non-null marker proves that GetWindow writes null on failure rather than leaving the
    // out-parameter untouched.
    HWND window_handle = reinterpret_cast<HWND>(1);
    EXPECT_EQ(window->GetWindow(&window_handle), E_FAIL);
    EXPECT_EQ(window_handle, nullptr);

    auto fresh = preview(kSquare);
    ASSERT_TRUE(fresh);
    ComPtr<IUnknown> initialised_only;
    ASSERT_EQ(fresh.As(&initialised_only), S_OK);
    EXPECT_EQ(fresh->Unload(), S_OK);
    EXPECT_EQ(fresh->DoPreview(), E_UNEXPECTED) << "Unload then DoPreview: no bytes";
}

// A document that cannot be drawn shows a single centred line of text in the host's font and
// colours.
TEST_F(PreviewHandlerTest, ADocumentThatCannotBeDrawnShowsOneLineOfText) {
    auto handler = preview("this is not an SVG document <");
    ASSERT_TRUE(handler);
    ComPtr<IPreviewHandlerVisuals> visuals;
    ASSERT_EQ(handler.As(&visuals), S_OK);
    LOGFONTW font{};
    font.lfHeight = -16;
    // With anti-aliasing off, every pixel is either exactly the text colour or exactly the
    // background, so the two counts together must cover the pane.
    font.lfQuality = NONANTIALIASED_QUALITY;  // so the text's pixels are exactly its colour
    wcscpy(font.lfFaceName, L"Liberation Sans");
    ASSERT_EQ(visuals->SetFont(&font), S_OK);
    ASSERT_EQ(visuals->SetTextColor(kText), S_OK);
    ASSERT_EQ(visuals->SetBackgroundColor(kBackground), S_OK);
    const RECT rect{0, 0, 400, 120};
    ASSERT_EQ(handler->SetWindow(parent_, &rect), S_OK);
    EXPECT_EQ(handler->DoPreview(), S_OK);
    EXPECT_TRUE(logged("could not be drawn"));

    const WindowPixels shown = read_window(pane_of(handler.Get()));
    ASSERT_EQ(shown.width, 400);
    int text = 0, background = 0, other_rows_with_text = 0;
    for (int y = 0; y < shown.height; ++y) {
        bool row_has_text = false;
        for (int x = 0; x < shown.width; ++x) {
            const std::uint32_t p = shown.at(x, y);
            if (p == rgb_of(kText)) {
                ++text;
                row_has_text = true;
            } else if (p == rgb_of(kBackground)) {
                ++background;
            }
        }
        // One line, vertically centred: nothing in the top or bottom quarter.
        if (row_has_text && (y < shown.height / 4 || y > shown.height * 3 / 4)) ++other_rows_with_text;
    }
    EXPECT_GT(text, 100) << "the line is drawn in the host's text colour";
    EXPECT_EQ(text + background, shown.width * shown.height) << "text and background only: no red cross";
    EXPECT_EQ(other_rows_with_text, 0);
    EXPECT_EQ(handler->Unload(), S_OK);
}

// A key goes to the site's frame only while a site is set.
TEST_F(PreviewHandlerTest, KeysGoToTheFrameAndTheObjectStaysInItsApartment) {
    auto handler = preview(kSquare);
    ASSERT_TRUE(handler);
    ComPtr<IObjectWithSite> with_site;
    ASSERT_EQ(handler.As(&with_site), S_OK);
    MSG key{};
    key.message = WM_KEYDOWN;
    key.wParam = VK_F5;
    EXPECT_EQ(handler->TranslateAccelerator(&key), S_FALSE) << "no site: not ours";

    FakeFrame frame;
    ASSERT_EQ(with_site->SetSite(&frame), S_OK);
    EXPECT_EQ(handler->TranslateAccelerator(&key), S_OK);
    EXPECT_EQ(frame.keys, 1);
    EXPECT_EQ(frame.last_key, WPARAM{VK_F5});
    ComPtr<IPreviewHandlerFrame> site;
    EXPECT_EQ(with_site->GetSite(IID_PPV_ARGS(&site)), S_OK);
    EXPECT_EQ(site.Get(), &frame);
    // Drops the reference GetSite added, so the count checked after SetSite(nullptr) reflects only
    // the handler's references.
    site.Reset();
    ASSERT_EQ(with_site->SetSite(nullptr), S_OK);
    EXPECT_EQ(frame.refs, 1u) << "the site is let go";
    EXPECT_EQ(handler->TranslateAccelerator(&key), S_FALSE);
    EXPECT_EQ(frame.keys, 1);

    // Neither IAgileObject nor IMarshal is offered, so COM gives callers in other apartments a
    // proxy and calls run on this STA thread.
    ComPtr<IUnknown> agile, marshal;
    EXPECT_EQ(handler->QueryInterface(__uuidof(IAgileObject), reinterpret_cast<void**>(agile.GetAddressOf())),
              E_NOINTERFACE);
    EXPECT_EQ(handler->QueryInterface(__uuidof(IMarshal), reinterpret_cast<void**>(marshal.GetAddressOf())),
              E_NOINTERFACE);
}

// At low integrity the log file may not be writable: the pane is drawn all
// the same, and nothing fails.
TEST_F(PreviewHandlerTest, ALogFileThatCannotBeOpenedIsSkippedQuietly) {
    // A folder at the log's path makes opening the log file fail.
    const auto log = test::log_file_path();
    test::delete_log_file();
    std::filesystem::create_directory(log);  // a folder where the file would be: CreateFileW fails
    auto handler = preview(kSquare);
    ASSERT_TRUE(handler);
    set_background(handler.Get(), kBackground);
    const RECT rect{0, 0, 100, 100};
    ASSERT_EQ(handler->SetWindow(parent_, &rect), S_OK);
    EXPECT_EQ(handler->DoPreview(), S_OK);
    const WindowPixels shown = read_window(pane_of(handler.Get()));
    ASSERT_EQ(shown.width, 100);
    EXPECT_EQ(shown.at(50, 50), 0xFF0000u);
    EXPECT_EQ(handler->Unload(), S_OK);
    // The folder is still there: the handler neither replaced nor removed it. It is removed before
    // TearDown deletes the log.
    EXPECT_TRUE(std::filesystem::is_directory(log));
    std::filesystem::remove(log);
}

}  // namespace
}  // namespace tarnvik
