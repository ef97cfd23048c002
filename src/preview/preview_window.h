// The child window the preview handler draws the pane's picture in, on the
// preview host's STA thread. Resizes are folded: a new size is drawn once the
// host has stopped moving the pane's edge for a moment.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>

#include "common/com_error.h"
#include "preview/gdi_owners.h"
#include "preview/pane_picture.h"
#include "provider/shared_bytes.h"

namespace tarnvik {

// How long the pane's size must stay put before it is drawn again.
inline constexpr UINT PREVIEW_RESIZE_SETTLE_MS = 60;

class PreviewWindow {
public:
    // Creates the window as a visible child of `parent` at `rect` (in the
    // parent's client coordinates, as the host passed it).
    static Result<std::unique_ptr<PreviewWindow>> create(HWND parent, const RECT& rect,
                                                         SharedBytes document, const PaneVisuals& visuals);
    ~PreviewWindow();
    PreviewWindow(const PreviewWindow&) = delete;
    PreviewWindow& operator=(const PreviewWindow&) = delete;

    [[nodiscard]] HWND handle() const noexcept { return window_.get(); }

    // Paints now when the window is shown (the first picture of DoPreview).
    void paint_now() noexcept;
    // Moves the window; a new size is drawn once it has settled.
    void move_to(const RECT& rect) noexcept;
    void move_to(HWND parent, const RECT& rect) noexcept;
    void set_visuals(const PaneVisuals& visuals) noexcept;
    // Draws the document again at the current size (DoPreview on a shown pane).
    void redraw() noexcept;

private:
    PreviewWindow(SharedBytes document, const PaneVisuals& visuals);

    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
    void paint(HDC dc);
    PixelSize client_size() const noexcept;

    SharedBytes document_;
    PaneVisuals visuals_;
    std::optional<RenderedDocument> rendered_;
    std::optional<DibSection> picture_;  // for picture_size_ and visuals_
    PixelSize picture_size_;
    bool resize_pending_ = false;
    HMODULE module_ = nullptr;
    UniqueHwnd window_;  // last: destroyed first, while the state it reads is alive
};

}  // namespace tarnvik
