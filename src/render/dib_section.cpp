#include "render/dib_section.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace tarnvik {

Result<DibSection> create_dib_section(std::uint32_t width, std::uint32_t height) {
    // The header's sides are signed and the height is negated: refuse what a
    // LONG cannot hold before any signed arithmetic.
    if (width > INT_MAX || height > INT_MAX) {
        return std::unexpected(ComError::with_message(E_INVALIDARG, "Invalid bitmap dimensions"));
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(width);
    info.bmiHeader.biHeight = -static_cast<LONG>(height);  // negative: rows run top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    DibSection section;
    HBITMAP handle = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &section.bits, nullptr, 0);
    if (!handle || handle == INVALID_HANDLE_VALUE) return std::unexpected(ComError::from_last_error());
    section.bitmap.reset(handle);
    return section;
}

void copy_pixel_rows(std::span<std::byte> destination, const std::byte* source, std::size_t pitch,
                     std::uint32_t width, std::uint32_t height) noexcept {
    const std::size_t row = std::size_t{width} * 4;
    if (pitch == row) {
        std::memcpy(destination.data(), source, row * height);
        return;
    }
    // A padded pitch holds more than a row: only the row's bytes are ours. A
    // pitch shorter than a row leaves the rest of the row zero. Each byte is
    // written once, as the section's fresh pages are touched first here.
    const std::size_t length = std::min(pitch, row);
    for (std::size_t y = 0; y < height; ++y) {
        std::byte* out = destination.data() + y * row;
        std::memcpy(out, source + y * pitch, length);
        std::fill(out + length, out + row, std::byte{0});
    }
}

}  // namespace tarnvik
