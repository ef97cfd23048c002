// Writing thumbnails as PNG files (WIC's encoder, alpha kept) and composing the
// contact sheet.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "handler.h"

namespace thumbhost {

// Returns an empty string on success, else what went wrong.
std::string write_png(const std::filesystem::path& path, const Thumbnail& image);

struct SheetEntry {
    std::wstring label;
    const Thumbnail* thumbnail;  // null: an empty cell with its label
};

// Every thumbnail on a checkerboard, its label underneath, in a grid; opaque.
Thumbnail compose_sheet(const std::vector<SheetEntry>& entries, std::uint32_t cell);

}  // namespace thumbhost
