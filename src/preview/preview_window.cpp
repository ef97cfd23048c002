/*
 * Implements the pane's child window and its two cached images. create registers the class, builds
 * the PreviewWindow and passes its address as the creation parameter. window_proc stores that
 * address in the window's user data, so later messages reach handle_message. paint keeps
 * rendered_, the document drawn at the size fitted to the pane, and picture_, that drawing
 * composed at the client size over the visuals. A resize keeps both until a settle timer fires,
 * set_visuals drops only picture_, and redraw drops both.
 */
#include "preview/preview_window.h"

#include <string>

#include "diagnostics/debug_log.h"

namespace tarnvik {
namespace {

constexpr wchar_t kWindowClass[] = L"TarnvikSvgPreviewPane";
// The timer id that move_to sets and WM_TIMER handles.
constexpr UINT_PTR kResizeTimer = 1;

// An inverted or empty rectangle gives 0, never a negative size.
int width_of(const RECT& rect) noexcept { return rect.right > rect.left ? rect.right - rect.left : 0; }
int height_of(const RECT& rect) noexcept { return rect.bottom > rect.top ? rect.bottom - rect.top : 0; }

// The module holding this code: the DLL, or a test executable linking it.
HMODULE own_module() noexcept {
    // Looks up the module by the address of this function without adding a reference, so nothing
    // needs releasing.
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&own_module), &module);
    return module;
}

class ScopedPaint {
public:
    // The destructor calls EndPaint however the paint case is left, including through an exception
    // thrown by paint.
    explicit ScopedPaint(HWND window) noexcept : window_(window), dc_(::BeginPaint(window, &paint_)) {}
    ScopedPaint(const ScopedPaint&) = delete;
    ScopedPaint& operator=(const ScopedPaint&) = delete;
    ~ScopedPaint() { ::EndPaint(window_, &paint_); }
    [[nodiscard]] HDC dc() const noexcept { return dc_; }

private:
    HWND window_;
    PAINTSTRUCT paint_{};
    HDC dc_;
};

}  // namespace

PreviewWindow::PreviewWindow(SharedBytes document, const PaneVisuals& visuals)
    : document_(std::move(document)), visuals_(visuals), module_(own_module()) {}

Result<std::unique_ptr<PreviewWindow>> PreviewWindow::create(HWND parent, const RECT& rect, SharedBytes document,
                                                             const PaneVisuals& visuals) {
    // The object exists before the window so that its address can be the creation parameter that
    // window_proc stores at WM_NCCREATE.
    std::unique_ptr<PreviewWindow> pane(new PreviewWindow(std::move(document), visuals));
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &PreviewWindow::window_proc;
    window_class.hInstance = pane->module_;
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = kWindowClass;
    // Registered while a pane exists; another pane of ours may have done it.
    if (!::RegisterClassExW(&window_class) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return std::unexpected(ComError::from_last_error());
    }
    HWND window = ::CreateWindowExW(0, kWindowClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, rect.left,
                                    rect.top, width_of(rect), height_of(rect), parent, nullptr, pane->module_,
                                    pane.get());
    if (!window) {
        auto error = ComError::from_last_error();
        ::UnregisterClassW(kWindowClass, pane->module_);
        return std::unexpected(std::move(error));
    }
    pane->window_.reset(window);
    return pane;
}

PreviewWindow::~PreviewWindow() {
    // The window goes first because a class cannot be unregistered while a window of it exists.
    window_.reset();
    // Fails quietly while another pane of ours still has a window.
    ::UnregisterClassW(kWindowClass, module_);
}

LRESULT CALLBACK PreviewWindow::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* pane = reinterpret_cast<PreviewWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Cleared at the window's last message, so nothing after it reaches the object.
    if (message == WM_NCDESTROY) ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    // Messages that arrive before WM_NCCREATE find no pointer and get default handling.
    if (!pane || message == WM_NCCREATE || message == WM_NCDESTROY) {
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
    try {
        return pane->handle_message(message, wparam, lparam);
    } catch (...) {
        // Nothing may unwind into the system's dispatch: the paint is skipped.
        return 0;
    }
}

LRESULT PreviewWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_ERASEBKGND:
            return 1;  // the picture covers every pixel
        case WM_PAINT: {
            const ScopedPaint painting(window_.get());
            if (painting.dc()) paint(painting.dc());
            return 0;
        }
        case WM_PRINTCLIENT:
            // Paints into the DC the sender supplies instead of the window's own.
            paint(reinterpret_cast<HDC>(wparam));
            return 0;
        case WM_TIMER:
            if (wparam != kResizeTimer) break;
            ::KillTimer(window_.get(), kResizeTimer);
            resize_pending_ = false;
            ::InvalidateRect(window_.get(), nullptr, FALSE);
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(window_.get(), message, wparam, lparam);
}

PixelSize PreviewWindow::client_size() const noexcept {
    RECT client{};
    ::GetClientRect(window_.get(), &client);
    return {static_cast<std::uint32_t>(width_of(client)), static_cast<std::uint32_t>(height_of(client))};
}

void PreviewWindow::paint(HDC dc) {
    const PixelSize pane = client_size();
    // A client area of zero width or height paints nothing.
    if (pane.width == 0 || pane.height == 0) return;
    // While a resize settles the last drawing stands in, centred: dragging the
    // pane's edge costs no drawing per step.
    const bool stale = !rendered_ || rendered_->size != fitted_picture_size(pane);
    // Draws again when there is no drawing, or when the size is wrong and no resize is pending.
    // For example, while a drag from 300x200 to 320x200 waits, the 300x200 drawing is composed at
    // 320x200; once the timer fires, it is replaced.
    if (stale && !(resize_pending_ && rendered_)) {
        rendered_ = render_for_pane(std::span(*document_), pane);
        // The old picture was composed from the old drawing, so it is dropped as well.
        picture_.reset();
    }
    // Composed again after a visuals change or a new client size, without drawing the document
    // again.
    if (!picture_ || picture_size_ != pane) {
        auto picture = compose_pane_picture(*rendered_, pane, visuals_);
        if (!picture) {
            log_debug("preview_pane: Error - No picture for the pane: " + picture.error().debug_text());
            // This paint leaves the window as it was, and the caches keep their state.
            return;
        }
        picture_ = std::move(*picture);
        picture_size_ = pane;
    }
    UniqueHdc source(::CreateCompatibleDC(dc));
    if (!source) return;
    const ScopedSelection selection(source.get(), picture_->bitmap.get());
    ::BitBlt(dc, 0, 0, static_cast<int>(pane.width), static_cast<int>(pane.height), source.get(), 0, 0, SRCCOPY);
}

void PreviewWindow::paint_now() noexcept { ::UpdateWindow(window_.get()); }

// Keeps the current parent.
void PreviewWindow::move_to(const RECT& rect) noexcept { move_to(::GetParent(window_.get()), rect); }

void PreviewWindow::move_to(HWND parent, const RECT& rect) noexcept {
    // Reparents only when the parent actually differs.
    if (parent && ::GetParent(window_.get()) != parent) ::SetParent(window_.get(), parent);
    const PixelSize before = client_size();
    ::SetWindowPos(window_.get(), nullptr, rect.left, rect.top, width_of(rect), height_of(rect),
                   SWP_NOZORDER | SWP_NOACTIVATE);
    // A move that keeps the client size leaves both caches alone and sets no timer.
    if (client_size() == before) return;
    // Each call restarts the wait: a drag's many steps end in one drawing.
    resize_pending_ = true;
    ::SetTimer(window_.get(), kResizeTimer, PREVIEW_RESIZE_SETTLE_MS, nullptr);
}

void PreviewWindow::set_visuals(const PaneVisuals& visuals) noexcept {
    visuals_ = visuals;
    picture_.reset();  // composed again over the new colours; not drawn again
    ::InvalidateRect(window_.get(), nullptr, FALSE);
}

void PreviewWindow::redraw() noexcept {
    // Drops both caches so that the next paint draws the document afresh, then paints at once
    // instead of waiting for WM_PAINT.
    rendered_.reset();
    picture_.reset();
    ::InvalidateRect(window_.get(), nullptr, FALSE);
    paint_now();
}

}  // namespace tarnvik
