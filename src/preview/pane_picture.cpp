/*
 * Builds the preview pane's bitmap in two stages. render_for_pane draws the document once through
 * the SVG renderer at a size fitted to the pane and keeps the straight-alpha DIB, or nothing when
 * drawing fails. compose_pane_picture then makes a pane-sized DIB filled with the background
 * colour, and either blends that drawing into its centre or writes the failure line with GDI.
 * Because the stages are separate, a caller can compose again over new colours or a new pane size
 * without drawing the document again.
 */
#include "preview/pane_picture.h"

#include <algorithm>
#include <string>

#include "diagnostics/debug_log.h"
#include "preview/gdi_owners.h"
#include "render/render_pipeline.h"

namespace tarnvik {
namespace {

std::string size_text(PixelSize size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// COLORREF keeps red in its low byte, while a BGRA pixel read as a number keeps red in bits 16 to
// 23, so RGB(255,0,0) becomes 0xFFFF0000.
std::uint32_t opaque_bgra(COLORREF colour) noexcept {
    return 0xFF000000u | (std::uint32_t{GetRValue(colour)} << 16) |
           (std::uint32_t{GetGValue(colour)} << 8) | GetBValue(colour);
}

// Treats the DIB as top-down with 32 bits per pixel and rows of exactly width pixels.
std::span<std::uint32_t> pixels_of(const DibSection& dib, PixelSize size) noexcept {
    return {static_cast<std::uint32_t*>(dib.bits), std::size_t{size.width} * size.height};
}

// GDI writes text without alpha; the picture is opaque everywhere.
void make_opaque(std::span<std::uint32_t> pixels) noexcept {
    for (auto& pixel : pixels) pixel |= 0xFF000000u;
}

// Each selection is declared after the DC and the font, so it is undone first. The font and bitmap
// therefore leave the DC before the font is deleted and the DC destroyed. When the host gave no
// font, or creating it fails, the stock GUI font is used.
Result<void> draw_failure_line(const DibSection& picture, PixelSize pane, const PaneVisuals& visuals) {
    UniqueHdc dc(::CreateCompatibleDC(nullptr));
    if (!dc) return std::unexpected(ComError::from_last_error());
    const ScopedSelection bitmap(dc.get(), picture.bitmap.get());
    UniqueHfont font;
    if (visuals.font) font.reset(::CreateFontIndirectW(&*visuals.font));
    const ScopedSelection font_selection(
        dc.get(), font ? static_cast<HGDIOBJ>(font.get()) : ::GetStockObject(DEFAULT_GUI_FONT));
    ::SetBkMode(dc.get(), TRANSPARENT);
    ::SetTextColor(dc.get(), visuals.text);
    RECT area{0, 0, static_cast<LONG>(pane.width), static_cast<LONG>(pane.height)};
    ::DrawTextW(dc.get(), PANE_FAILURE_TEXT.data(), static_cast<int>(PANE_FAILURE_TEXT.size()), &area,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    ::GdiFlush();  // the text must be in the bits before they are read
    return {};
}

}  // namespace

PaneVisuals PaneVisuals::system_defaults() noexcept {
    // Starts from the system window and text colours; the font stays empty if the metrics query
    // fails, and the failure line then uses the stock GUI font.
    PaneVisuals visuals{::GetSysColor(COLOR_WINDOW), ::GetSysColor(COLOR_WINDOWTEXT), std::nullopt};
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
        visuals.font = metrics.lfMessageFont;
    }
    return visuals;
}

PixelSize fitted_picture_size(PixelSize pane) noexcept {
    const std::uint32_t longest = std::max(pane.width, pane.height);
    // A pane within the limit is drawn at its own size, one document pixel to each pane pixel.
    if (longest <= MAX_BITMAP_EDGE) return pane;
    // Scales each side by MAX_BITMAP_EDGE / longest, rounded to nearest, in 64 bits so the product
    // cannot overflow. The longest side comes out exactly MAX_BITMAP_EDGE, and a very thin side is
    // kept at least 1 pixel.
    const auto scaled = [&](std::uint32_t side) {
        const std::uint64_t exact = std::uint64_t{side} * MAX_BITMAP_EDGE;
        return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (exact + longest / 2) / longest));
    };
    return {scaled(pane.width), scaled(pane.height)};
}

std::uint32_t straight_alpha_over(std::uint32_t bgra, COLORREF background) noexcept {
    const std::uint32_t alpha = bgra >> 24;
    const auto channel = [&](int shift, std::uint32_t under) {
        const std::uint32_t over = (bgra >> shift) & 0xFF;
        // Adding 127 before dividing by 255 rounds to nearest: alpha 128 of 255 over 0 gives
        // (32640 + 127) / 255 = 128.
        return ((over * alpha + under * (255 - alpha) + 127) / 255) << shift;
    };
    return 0xFF000000u | channel(16, GetRValue(background)) | channel(8, GetGValue(background)) |
           channel(0, GetBValue(background));
}

RenderedDocument render_for_pane(std::span<const std::byte> bytes, PixelSize pane) {
    // The size is set even when drawing fails, so the result still records which pane size it was
    // made for.
    RenderedDocument rendered{fitted_picture_size(pane), std::nullopt};
    log_debug("preview_pane: Drawing the document at " + size_text(rendered.size) + " for a pane of " +
              size_text(pane));
    auto bitmap = render_svg_to_hbitmap(bytes, rendered.size.width, rendered.size.height);
    if (!bitmap) {
        log_debug("preview_pane: Error - The document could not be drawn, showing its line instead: " +
                  bitmap.error().debug_text());
        return rendered;
    }
    DIBSECTION section{};
    // GetObjectW fills a whole DIBSECTION only for a DIB section. A bitmap without readable bits
    // cannot be blended pixel by pixel, so it is treated as a failure.
    if (::GetObjectW(bitmap->get(), sizeof(section), &section) != sizeof(section) ||
        !section.dsBm.bmBits) {
        log_debug("preview_pane: Error - The drawn bitmap has no pixels, showing the line instead");
        return rendered;
    }
    rendered.straight = DibSection{std::move(*bitmap), section.dsBm.bmBits};
    return rendered;
}

Result<DibSection> compose_pane_picture(const RenderedDocument& rendered, PixelSize pane,
                                        const PaneVisuals& visuals) {
    auto picture = create_dib_section(pane.width, pane.height);
    if (!picture) return std::unexpected(std::move(picture.error()));
    const auto out = pixels_of(*picture, pane);
    // Filled first so the margins around a smaller drawing, and the background behind the failure
    // line, are the host's colour.
    std::ranges::fill(out, opaque_bgra(visuals.background));
    if (!rendered.straight) {
        if (auto drawn = draw_failure_line(*picture, pane, visuals); !drawn) {
            return std::unexpected(std::move(drawn.error()));
        }
        // Runs after the text so that the pixels GDI wrote become opaque too.
        make_opaque(out);
        return picture;
    }
    // Centred; smaller than the pane only past the largest edge, or while a
    // resize settles and the previous drawing stands in.
    const PixelSize size = rendered.size;
    // Crops or pads on each axis: a drawing 400 wide in a pane 300 wide skips 50 columns and
    // starts at x 0, while one 200 wide lands at x 50 with nothing skipped.
    const std::uint32_t columns = std::min(size.width, pane.width);
    const std::uint32_t rows = std::min(size.height, pane.height);
    const std::uint32_t left = (pane.width - columns) / 2;
    const std::uint32_t top = (pane.height - rows) / 2;
    const std::uint32_t skip_x = (size.width - columns) / 2;
    const std::uint32_t skip_y = (size.height - rows) / 2;
    const auto in = pixels_of(*rendered.straight, size);
    for (std::uint32_t y = 0; y < rows; ++y) {
        const std::size_t from = std::size_t{y + skip_y} * size.width + skip_x;
        const std::size_t to = std::size_t{y + top} * pane.width + left;
        for (std::uint32_t x = 0; x < columns; ++x) {
            out[to + x] = straight_alpha_over(in[from + x], visuals.background);
        }
    }
    return picture;
}

}  // namespace tarnvik
