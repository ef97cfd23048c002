/*
 * Implements the preview handler's COM interfaces over one PreviewWindow. Initialize takes the
 * file's bytes, SetWindow takes the parent and rectangle, and DoPreview, which needs both, creates
 * the child window on its first call and redraws it on later calls. SetRect, SetWindow and the
 * visuals setters work whether or not the window exists; each stores its value so that a window
 * created later starts with it. Unload drops the window and the bytes, after which Initialize may
 * be called again.
 */
#include "preview/preview_handler.h"

#include <string>

#include "diagnostics/debug_log.h"
#include "provider/entry_guard.h"
#include "provider/stream_intake.h"

namespace tarnvik {
namespace {

// Logs the detailed line and returns E_UNEXPECTED with a short message, for a call made out of
// order.
ComError unexpected_call(const char* line, const char* message) {
    log_debug(line);
    return ComError::with_message(E_UNEXPECTED, message);
}

}  // namespace

PreviewHandler::PreviewHandler() : visuals_(PaneVisuals::system_defaults()) {}

HRESULT STDMETHODCALLTYPE PreviewHandler::QueryInterface(REFIID riid, void** ppv) noexcept {
    // Refused before the base class answers, so these two interfaces are never handed out for this
    // object.
    if (ppv && !is_null_reference(riid) && (riid == __uuidof(IAgileObject) || riid == __uuidof(IMarshal))) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    return Base::QueryInterface(riid, ppv);
}

HRESULT STDMETHODCALLTYPE PreviewHandler::Initialize(IStream* stream, DWORD) noexcept {
    return guard_com_method([&]() -> Result<void> {
        // A second Initialize without Unload in between fails instead of replacing the document
        // under a live window.
        if (svg_data_) {
            log_debug("PreviewHandler::Initialize: Error - Already initialized");
            return std::unexpected(ComError::from_code(hresult_from_win32(ERROR_ALREADY_INITIALIZED)));
        }
        auto bytes = read_stream_intake(stream);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        svg_data_ = std::move(*bytes);
        return {};
    });
}

HRESULT STDMETHODCALLTYPE PreviewHandler::SetSite(IUnknown* site) noexcept {
    return guard_com_method([&]() -> Result<void> {
        // Cleared first so that a null site, or a site without a frame, leaves no frame from the
        // previous site.
        frame_.Reset();
        site_ = site;
        // Every key the pane does not use goes to the frame; without one they
        // are simply not ours.
        if (site_) (void)site_.As(&frame_);
        return {};
    });
}

HRESULT STDMETHODCALLTYPE PreviewHandler::GetSite(REFIID riid, void** site) noexcept {
    if (!site || is_null_reference(riid)) return E_POINTER;
    *site = nullptr;
    if (!site_) return E_FAIL;
    return site_->QueryInterface(riid, site);
}

HRESULT STDMETHODCALLTYPE PreviewHandler::GetWindow(HWND* window) noexcept {
    if (!window) return E_INVALIDARG;
    *window = window_ ? window_->handle() : nullptr;
    // E_FAIL until DoPreview has created the window.
    return *window ? S_OK : E_FAIL;
}

HRESULT STDMETHODCALLTYPE PreviewHandler::ContextSensitiveHelp(BOOL) noexcept { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE PreviewHandler::SetWindow(HWND parent, const RECT* rect) noexcept {
    return guard_com_method([&]() -> Result<void> {
        if (!parent || !rect) {
            log_debug("PreviewHandler::SetWindow: Error - Null window or rectangle");
            return std::unexpected(ComError::from_code(E_INVALIDARG));
        }
        // Stored even before DoPreview, and an existing window is moved under the new parent too.
        parent_ = parent;
        rect_ = *rect;
        if (window_) window_->move_to(parent_, rect_);
        return {};
    });
}

HRESULT STDMETHODCALLTYPE PreviewHandler::SetRect(const RECT* rect) noexcept {
    return guard_com_method([&]() -> Result<void> {
        if (!rect) {
            log_debug("PreviewHandler::SetRect: Error - Null rectangle");
            return std::unexpected(ComError::from_code(E_INVALIDARG));
        }
        rect_ = *rect;  // kept for DoPreview when no window exists yet
        if (window_) window_->move_to(rect_);
        return {};
    });
}

HRESULT STDMETHODCALLTYPE PreviewHandler::DoPreview() noexcept {
    return guard_com_method([&] { return do_preview(); });
}

Result<void> PreviewHandler::do_preview() {
    // Both Initialize and SetWindow must come before DoPreview; a call without either gets
    // E_UNEXPECTED.
    if (!svg_data_) {
        return std::unexpected(unexpected_call("PreviewHandler::DoPreview: Error - No document: Initialize first",
                                               "No document to preview"));
    }
    if (!parent_) {
        return std::unexpected(unexpected_call("PreviewHandler::DoPreview: Error - No window: SetWindow first",
                                               "No window to preview in"));
    }
    // A repeated DoPreview drops the cached drawing and paints again rather than creating a second
    // window.
    if (window_) {
        window_->redraw();
        return {};
    }
    // The rectangle as the host passed it, not the parent's client area: on
    // mixed-DPI monitors only the host knows the right one.
    auto window = PreviewWindow::create(parent_, rect_, svg_data_, visuals_);
    if (!window) {
        log_debug("PreviewHandler::DoPreview: Error - No window: " + window.error().debug_text());
        return std::unexpected(std::move(window.error()));
    }
    window_ = std::move(*window);
    // Paints synchronously, so the pane shows the document when DoPreview returns rather than at
    // the next pass of the message loop.
    window_->paint_now();
    return {};
}

HRESULT STDMETHODCALLTYPE PreviewHandler::Unload() noexcept {
    return guard_com_method([&]() -> Result<void> {
        // Harmless twice, or before DoPreview: both are already empty then.
        window_.reset();
        // With the bytes gone, a later Initialize succeeds again.
        svg_data_.reset();
        return {};
    });
}

HRESULT STDMETHODCALLTYPE PreviewHandler::SetFocus() noexcept {
    return guard_entry<HRESULT>(E_FAIL, [&]() -> HRESULT {
        // S_FALSE: there is no window yet to take the focus.
        if (!window_) return S_FALSE;
        ::SetFocus(window_->handle());
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE PreviewHandler::QueryFocus(HWND* window) noexcept {
    if (!window) return E_INVALIDARG;
    *window = ::GetFocus();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PreviewHandler::TranslateAccelerator(MSG* message) noexcept {
    return guard_entry<HRESULT>(E_FAIL, [&]() -> HRESULT {
        // The pane has no keys of its own. At low integrity the host's
        // accelerator table cannot be read, so every key goes to the frame.
        if (!frame_ || !message) return S_FALSE;
        // The frame's result is passed back unchanged.
        return frame_->TranslateAccelerator(message);
    });
}

HRESULT STDMETHODCALLTYPE PreviewHandler::SetBackgroundColor(COLORREF colour) noexcept {
    return guard_com_method([&]() -> Result<void> {
        // Stored even without a window, so that create receives it later.
        visuals_.background = colour;
        visuals_changed();
        return {};
    });
}

HRESULT STDMETHODCALLTYPE PreviewHandler::SetFont(const LOGFONTW* font) noexcept {
    return guard_com_method([&]() -> Result<void> {
        // A null font is rejected and the current font is kept.
        if (!font) return std::unexpected(ComError::from_code(E_INVALIDARG));
        visuals_.font = *font;
        visuals_changed();
        return {};
    });
}

HRESULT STDMETHODCALLTYPE PreviewHandler::SetTextColor(COLORREF colour) noexcept {
    return guard_com_method([&]() -> Result<void> {
        visuals_.text = colour;
        visuals_changed();
        return {};
    });
}

void PreviewHandler::visuals_changed() {
    // Without a window the values wait in visuals_ until DoPreview creates the window with them.
    if (window_) window_->set_visuals(visuals_);
}

}  // namespace tarnvik
