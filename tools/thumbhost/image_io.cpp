/*
 * Writes thumbnails as PNG files through WIC and lays several of them out on one labelled sheet.
 * PngWriter creates its WIC imaging factory on first use and keeps it for later writes, while
 * write_png makes a fresh writer for a single file. Each write step reports failure as text naming
 * the step and its HRESULT, and an empty string means the file was written. compose_sheet blends
 * the thumbnails over a checkerboard into a grid inside a GDI section, draws each label under its
 * cell with GDI text, and returns an opaque Thumbnail ready for writing.
 */
#include "image_io.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/unique_resource.h"

using Microsoft::WRL::ComPtr;

namespace thumbhost {
namespace {

std::string hr_text(const char* step, HRESULT hr) {
    char buffer[64];
    // The HRESULT prints as eight hex digits; the fixed 64-byte buffer cuts an overlong step name
    // short instead of overflowing.
    std::snprintf(buffer, sizeof(buffer), "%s failed with 0x%08lX", step, static_cast<unsigned long>(hr));
    return buffer;
}

// Height of the strip under each cell that holds its one-line label.
constexpr std::uint32_t kLabelHeight = 18;
// Margin around the sheet and space between cells.
constexpr std::uint32_t kGap = 8;

}  // namespace

std::string write_png(const std::filesystem::path& path, const Thumbnail& image) {
    // A PngWriter kept across calls reuses its factory; this makes a new one for each file.
    return PngWriter().write(path, image);
}

std::string PngWriter::write(const std::filesystem::path& path, const Thumbnail& image) {
    // The factory is made on first write and kept, so only a first call can fail here; COM must
    // already be initialized on the calling thread.
    if (!factory_) {
        if (HRESULT hr = ::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_PPV_ARGS(&factory_));
            FAILED(hr)) {
            return hr_text("WIC", hr);
        }
    }
    IWICImagingFactory* factory = factory_.Get();
    ComPtr<IWICStream> stream;
    if (HRESULT hr = factory->CreateStream(&stream); FAILED(hr)) return hr_text("CreateStream", hr);
    if (HRESULT hr = stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE); FAILED(hr)) {
        return hr_text("create file", hr);
    }
    ComPtr<IWICBitmapEncoder> encoder;
    if (HRESULT hr = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder); FAILED(hr)) {
        return hr_text("CreateEncoder", hr);
    }
    // WICBitmapEncoderNoCache sends the encoded data to the stream rather than caching it.
    if (HRESULT hr = encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache); FAILED(hr)) {
        return hr_text("encoder", hr);
    }
    ComPtr<IWICBitmapFrameEncode> frame;
    ComPtr<IPropertyBag2> options;
    if (HRESULT hr = encoder->CreateNewFrame(&frame, &options); FAILED(hr)) return hr_text("frame", hr);
    if (HRESULT hr = frame->Initialize(options.Get()); FAILED(hr)) return hr_text("frame", hr);
    if (HRESULT hr = frame->SetSize(image.width, image.height); FAILED(hr)) return hr_text("SetSize", hr);
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;  // straight alpha, kept as is
    if (HRESULT hr = frame->SetPixelFormat(&format); FAILED(hr)) return hr_text("SetPixelFormat", hr);
    // SetPixelFormat may swap in the nearest format the encoder supports, and BGRA bytes written
    // under another format would be misread, so any change is an error.
    if (format != GUID_WICPixelFormat32bppBGRA) return "PNG encoder refused 32-bit BGRA";
    // Rows are packed: a 16-pixel-wide image has a 64-byte stride, and the buffer holds height
    // such rows.
    const UINT stride = image.width * 4;
    if (HRESULT hr = frame->WritePixels(image.height, stride, static_cast<UINT>(image.bgra.size()),
                                        const_cast<BYTE*>(image.bgra.data()));
        FAILED(hr)) {
        return hr_text("WritePixels", hr);
    }
    // The frame is committed before the encoder; the encoder's commit is what finishes the file.
    if (HRESULT hr = frame->Commit(); FAILED(hr)) return hr_text("Commit", hr);
    if (HRESULT hr = encoder->Commit(); FAILED(hr)) return hr_text("Commit", hr);
    return {};
}

Thumbnail compose_sheet(const std::vector<SheetEntry>& entries, std::uint32_t cell) {
    // An empty list still gets one cell, so columns is never zero and the sheet is a blank cell
    // plus margins.
    const auto count = static_cast<std::uint32_t>(std::max<std::size_t>(entries.size(), 1));
    // Five entries give 3 columns and (5 + 2) / 3 = 2 rows; with cell 96, pitch_x is 104 and
    // pitch_y 122, so the sheet is 320 by 252 pixels.
    const auto columns = static_cast<std::uint32_t>(std::ceil(std::sqrt(double(count))));
    const std::uint32_t rows = (count + columns - 1) / columns;
    const std::uint32_t pitch_x = cell + kGap;
    const std::uint32_t pitch_y = cell + kLabelHeight + kGap;

    Thumbnail sheet;
    sheet.width = columns * pitch_x + kGap;
    sheet.height = rows * pitch_y + kGap;

    // Drawn into a GDI section so the labels can use the system's text output.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(sheet.width);
    // Negative height makes the section top-down, matching Thumbnail rows.
    info.bmiHeader.biHeight = -static_cast<LONG>(sheet.height);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // With DIB_RGB_COLORS no DC is needed; bits points into memory that lives only as long as
    // section.
    tarnvik::UniqueHbitmap section(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    // Failure gives an empty Thumbnail with zero width and height.
    if (!section || !bits) return {};
    auto* pixels = static_cast<std::uint8_t*>(bits);
    // White background, alpha bytes included.
    std::fill_n(pixels, std::size_t{sheet.width} * sheet.height * 4, std::uint8_t{0xFF});

    auto pixel = [&](std::uint32_t x, std::uint32_t y) {
        return pixels + (std::size_t{y} * sheet.width + x) * 4;
    };
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        const std::uint32_t left = kGap + (i % columns) * pitch_x;
        const std::uint32_t top = kGap + (i / columns) * pitch_y;
        const Thumbnail* thumb = entries[i].thumbnail;
        for (std::uint32_t y = 0; y < cell; ++y) {
            for (std::uint32_t x = 0; x < cell; ++x) {
                // Alternates 0x99 and 0xCC every 8 pixels in both directions, so transparent parts
                // show a checkerboard.
                const std::uint8_t check = ((x / 8 + y / 8) % 2) ? 0xCC : 0x99;
                std::uint8_t* out = pixel(left + x, top + y);
                std::uint8_t rgba[4] = {check, check, check, 0};
                // Pixels beyond the thumbnail's own size, or every pixel of an entry without one,
                // keep the bare check; a thumbnail larger than cell is cut at the cell's edge.
                if (thumb && x < thumb->width && y < thumb->height) {
                    const std::uint8_t* in = thumb->bgra.data() + (std::size_t{y} * thumb->width + x) * 4;
                    const unsigned a = in[3];
                    for (int c = 0; c < 3; ++c) {
                        // Straight alpha over the check with rounding: channel 255 at alpha 128
                        // over 0x99 gives (255 * 128 + 153 * 127 + 127) / 255 = 204.
                        rgba[c] = static_cast<std::uint8_t>((in[c] * a + check * (255 - a) + 127) / 255);
                    }
                }
                // Only the three colour bytes are written, in the input's BGRA order, so the
                // background's alpha stays as filled.
                std::memcpy(out, rgba, 3);
            }
        }
    }

    // Text needs the section selected into a memory DC; without one the sheet comes back
    // unlabelled.
    if (const tarnvik::UniqueHdc owner(::CreateCompatibleDC(nullptr)); owner) {
        HDC dc = owner.get();
        // The previous bitmap and font are put back before the DC is deleted, so neither stays
        // selected in it.
        HGDIOBJ old_bitmap = ::SelectObject(dc, section.get());
        HGDIOBJ old_font = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, RGB(0, 0, 0));
        for (std::uint32_t i = 0; i < entries.size(); ++i) {
            // The label box spans the cell's width, from 2 pixels below the cell to the bottom of
            // the label strip.
            RECT label{static_cast<LONG>(kGap + (i % columns) * pitch_x),
                       static_cast<LONG>(kGap + (i / columns) * pitch_y + cell + 2),
                       static_cast<LONG>(kGap + (i % columns) * pitch_x + cell),
                       static_cast<LONG>(kGap + (i / columns) * pitch_y + cell + kLabelHeight)};
            // One centred line, cut with an ellipsis when too wide, with & shown as is rather than
            // as a prefix.
            std::wstring text = entries[i].label;
            ::DrawTextW(dc, text.data(), static_cast<int>(text.size()), &label,
                        DT_CENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
        }
        ::GdiFlush();
        ::SelectObject(dc, old_font);
        ::SelectObject(dc, old_bitmap);
    }

    // GDI output is flushed before this copy, so the labels are already in the section's memory.
    sheet.bgra.assign(pixels, pixels + std::size_t{sheet.width} * sheet.height * 4);
    for (std::size_t i = 3; i < sheet.bgra.size(); i += 4) sheet.bgra[i] = 0xFF;  // GDI leaves alpha 0
    return sheet;
}

}  // namespace thumbhost
