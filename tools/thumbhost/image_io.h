// Writing thumbnails as PNG files (WIC's encoder, alpha kept) and composing the
// contact sheet.
#pragma once

#include <wincodec.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/com_ptr.h"
#include "handler.h"

namespace thumbhost {

// Writes PNG files through one WIC factory, made once per thread that writes
// rather than once per file: under Wine each creation is a round of registry
// requests to the one wineserver, which every rendering thread waits on.
class PngWriter {
public:
    // Empty string on success, else what went wrong.
    std::string write(const std::filesystem::path& path, const Thumbnail& image);

private:
    Microsoft::WRL::ComPtr<IWICImagingFactory> factory_;
};

// One file through a writer of its own.
std::string write_png(const std::filesystem::path& path, const Thumbnail& image);

struct SheetEntry {
    std::wstring label;
    const Thumbnail* thumbnail;  // null: an empty cell with its label
};

// Every thumbnail on a checkerboard, its label underneath, in a grid; opaque.
Thumbnail compose_sheet(const std::vector<SheetEntry>& entries, std::uint32_t cell);

}  // namespace thumbhost
