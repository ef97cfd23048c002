#include "render/dib_section.h"

namespace tarnvik {

Result<DibSection> create_dib_section(std::uint32_t width, std::uint32_t height) {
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

}  // namespace tarnvik
