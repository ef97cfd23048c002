/*
 * Drives a preview handler the way a host would. It creates the handler, gives it a read-only
 * stream of the file, attaches it to a visible popup window the size of the pane, times DoPreview,
 * then copies the handler's window into a 32-bit top-down DIB. A failing step returns an outcome
 * naming that step with its HRESULT, and later steps run only after earlier ones succeed. Once
 * DoPreview has been called, Unload is called on both the failure and the success path.
 */
#include "preview_host.h"

#include <objbase.h>
#include <shlwapi.h>
#include <shobjidl.h>

#include <chrono>

#include "com/module.h"
#include "common/com_ptr.h"
#include "common/unique_resource.h"

using Microsoft::WRL::ComPtr;

namespace thumbhost {
namespace {

// Destroys the parent window on every return from preview_file, including the early failures after
// it is created.
struct WindowOwner {
    HWND window = nullptr;
    ~WindowOwner() {
        if (window) ::DestroyWindow(window);
    }
};

// With no DLL, COM resolves the registered class. Otherwise the DLL is loaded and its
// DllGetClassObject is called directly, so no registration is needed. `module` is the caller's, so
// the DLL stays loaded while the handler lives.
HRESULT create_handler(const std::filesystem::path& dll, tarnvik::UniqueHmodule& module,
                       ComPtr<IPreviewHandler>& handler) {
    if (dll.empty()) {
        return ::CoCreateInstance(tarnvik::PREVIEW_CLSID, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&handler));
    }
    module.reset(::LoadLibraryW(dll.c_str()));
    if (!module) return HRESULT_FROM_WIN32(::GetLastError());
    using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    const auto get = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(::GetProcAddress(module.get(), "DllGetClassObject")));
    if (!get) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    ComPtr<IClassFactory> factory;
    if (const HRESULT hr = get(tarnvik::PREVIEW_CLSID, IID_PPV_ARGS(&factory)); FAILED(hr)) return hr;
    return factory->CreateInstance(nullptr, IID_PPV_ARGS(&handler));
}

PreviewOutcome failed(const char* step, HRESULT hr) {
    PreviewOutcome outcome;
    outcome.hr = hr;
    outcome.failed_step = step;
    return outcome;
}

}  // namespace

PreviewOutcome preview_file(const std::filesystem::path& dll, const std::filesystem::path& file,
                            std::uint32_t width, std::uint32_t height) {
    tarnvik::UniqueHmodule module;  // outlives the handler: declared first
    ComPtr<IPreviewHandler> handler;
    if (const HRESULT hr = create_handler(dll, module, handler); FAILED(hr)) return failed("create", hr);

    WNDCLASSEXW host_class{};
    host_class.cbSize = sizeof(host_class);
    host_class.lpfnWndProc = ::DefWindowProcW;
    host_class.hInstance = ::GetModuleHandleW(nullptr);
    host_class.lpszClassName = L"ThumbhostPreviewPane";
    ::RegisterClassExW(&host_class);
    WindowOwner parent{::CreateWindowExW(0, host_class.lpszClassName, L"preview", WS_POPUP | WS_VISIBLE, 0, 0,
                                         static_cast<int>(width), static_cast<int>(height), nullptr, nullptr,
                                         host_class.hInstance, nullptr)};
    if (!parent.window) return failed("window (under Wine: the null display driver)", HRESULT_FROM_WIN32(::GetLastError()));

    ComPtr<IStream> stream;
    if (const HRESULT hr = ::SHCreateStreamOnFileEx(file.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, 0, FALSE,
                                                    nullptr, &stream);
        FAILED(hr)) {
        return failed("open", hr);
    }
    ComPtr<IInitializeWithStream> initialize;
    if (const HRESULT hr = handler.As(&initialize); FAILED(hr)) return failed("IInitializeWithStream", hr);
    if (const HRESULT hr = initialize->Initialize(stream.Get(), STGM_READ); FAILED(hr)) return failed("Initialize", hr);
    stream.Reset();
    const RECT rect{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    // The same rectangle, the whole client area of the parent, is given both as the initial bounds
    // and as the current rect.
    if (const HRESULT hr = handler->SetWindow(parent.window, &rect); FAILED(hr)) return failed("SetWindow", hr);
    if (const HRESULT hr = handler->SetRect(&rect); FAILED(hr)) return failed("SetRect", hr);

    // The pane is shown, so DoPreview paints before it returns.
    const auto start = std::chrono::steady_clock::now();
    const HRESULT shown = handler->DoPreview();
    PreviewOutcome outcome;
    outcome.hr = shown;
    outcome.first_paint_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (FAILED(shown)) {
        handler->Unload();
        return failed("DoPreview", shown);
    }
    ComPtr<IOleWindow> ole_window;
    HWND pane = nullptr;
    // The pane is the handler's own window, if the handler exposes IOleWindow. If it does not,
    // `pane` stays null, the capture is skipped and the outcome reports "read back".
    if (SUCCEEDED(handler.As(&ole_window))) (void)ole_window->GetWindow(&pane);

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(width);
    // A negative height makes the DIB top-down, so the first row in memory is the top of the pane.
    info.bmiHeader.biHeight = -static_cast<LONG>(height);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    tarnvik::UniqueHbitmap bitmap(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    tarnvik::UniqueHdc dc(::CreateCompatibleDC(nullptr));
    if (pane && bitmap && dc) {
        const HGDIOBJ previous = ::SelectObject(dc.get(), bitmap.get());
        const BOOL printed = ::PrintWindow(pane, dc.get(), PW_CLIENTONLY);
        ::SelectObject(dc.get(), previous);
        if (printed) {
            Thumbnail picture{width, height, {}};
            const auto* bytes = static_cast<const std::uint8_t*>(bits);
            // The size is computed in size_t, so 800x600 copies 800*600*4 = 1,920,000 bytes
            // without 32-bit overflow.
            picture.bgra.assign(bytes, bytes + std::size_t{width} * height * 4);
            // GDI drawing does not reliably set the alpha byte, so every fourth byte of each BGRA
            // pixel is forced to 0xFF, keeping the picture opaque.
            for (std::size_t i = 3; i < picture.bgra.size(); i += 4) picture.bgra[i] = 0xFF;
            outcome.picture = std::move(picture);
        }
    }
    handler->Unload();
    // `hr` still holds DoPreview's success code when only the capture failed.
    if (!outcome.picture) outcome.failed_step = "read back";
    return outcome;
}

}  // namespace thumbhost
