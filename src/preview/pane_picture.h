// The preview pane's picture: the document drawn by the thumbnail pipeline at
// the pane's size, composited over the host's background colour, or one line
// of text when the document cannot be drawn.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/com_error.h"
#include "render/dib_section.h"

namespace tarnvik {

// What the host gives through IPreviewHandlerVisuals; the system's window
// colours and message font until it does.
struct PaneVisuals {
    COLORREF background;
    COLORREF text;
    std::optional<LOGFONTW> font;

    static PaneVisuals system_defaults() noexcept;
};

// The line shown in place of a document that cannot be drawn.
inline constexpr std::wstring_view PANE_FAILURE_TEXT = L"This SVG image cannot be shown.";

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The size the document is drawn at for a pane of `pane`: the pane itself,
// scaled down (aspect kept) when its long side exceeds MAX_BITMAP_EDGE.
PixelSize fitted_picture_size(PixelSize pane) noexcept;

// One straight-alpha BGRA pixel over an opaque colour, rounded to nearest:
// the result is opaque BGRA.
std::uint32_t straight_alpha_over(std::uint32_t bgra, COLORREF background) noexcept;

// The document drawn at `size` through the thumbnail pipeline: a straight-alpha
// top-down DIB, or the pipeline's error.
struct RenderedDocument {
    PixelSize size;
    std::optional<DibSection> straight;  // none: the document could not be drawn
};
RenderedDocument render_for_pane(std::span<const std::byte> bytes, PixelSize pane);

// The pane's opaque picture: the rendered document centred over the background,
// or the failure line in the host's text colour and font.
Result<DibSection> compose_pane_picture(const RenderedDocument& rendered, PixelSize pane,
                                        const PaneVisuals& visuals);

}  // namespace tarnvik
