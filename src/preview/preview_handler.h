// The COM object Explorer's preview host creates for one selected file: it
// takes the file's bytes through IInitializeWithStream and shows the document
// in a child window of the host's pane, drawn as the thumbnails are.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <oleidl.h>
#include <propsys.h>
#include <shobjidl.h>

#include <memory>

#include "com/com_object.h"
#include "common/com_error.h"
#include "preview/pane_picture.h"
#include "preview/preview_window.h"
#include "provider/shared_bytes.h"

namespace tarnvik {

// Not agile: it holds the host's site and a window, which belong to the host's
// STA thread, so it answers neither IAgileObject nor IMarshal.
class PreviewHandler final
    : public ComObject<PreviewHandler, IInitializeWithStream, IObjectWithSite, IOleWindow, IPreviewHandler,
                       IPreviewHandlerVisuals> {
public:
    static constexpr const char* kClassName = "PreviewHandler";

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override;

    // IInitializeWithStream: copies the whole stream, as the thumbnail provider does.
    HRESULT STDMETHODCALLTYPE Initialize(IStream* stream, DWORD grfMode) noexcept override;

    // IObjectWithSite
    HRESULT STDMETHODCALLTYPE SetSite(IUnknown* site) noexcept override;
    HRESULT STDMETHODCALLTYPE GetSite(REFIID riid, void** site) noexcept override;

    // IOleWindow
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) noexcept override;
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL enter) noexcept override;

    // IPreviewHandler
    HRESULT STDMETHODCALLTYPE SetWindow(HWND parent, const RECT* rect) noexcept override;
    HRESULT STDMETHODCALLTYPE SetRect(const RECT* rect) noexcept override;
    HRESULT STDMETHODCALLTYPE DoPreview() noexcept override;
    HRESULT STDMETHODCALLTYPE Unload() noexcept override;
    HRESULT STDMETHODCALLTYPE SetFocus() noexcept override;
    HRESULT STDMETHODCALLTYPE QueryFocus(HWND* window) noexcept override;
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* message) noexcept override;

    // IPreviewHandlerVisuals
    HRESULT STDMETHODCALLTYPE SetBackgroundColor(COLORREF colour) noexcept override;
    HRESULT STDMETHODCALLTYPE SetFont(const LOGFONTW* font) noexcept override;
    HRESULT STDMETHODCALLTYPE SetTextColor(COLORREF colour) noexcept override;

private:
    using Base = ComObject<PreviewHandler, IInitializeWithStream, IObjectWithSite, IOleWindow, IPreviewHandler,
                           IPreviewHandlerVisuals>;
    friend Base;

    PreviewHandler();
    ~PreviewHandler() = default;

    Result<void> do_preview();
    void visuals_changed();

    SharedBytes svg_data_;  // null while not initialised, and after Unload
    Microsoft::WRL::ComPtr<IUnknown> site_;
    Microsoft::WRL::ComPtr<IPreviewHandlerFrame> frame_;
    HWND parent_ = nullptr;
    RECT rect_{};
    PaneVisuals visuals_;
    std::unique_ptr<PreviewWindow> window_;  // last: goes before the rest
};

}  // namespace tarnvik
