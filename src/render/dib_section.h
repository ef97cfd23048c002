// The GDI section every thumbnail is handed out in: 32 bits a pixel, blue,
// green, red, alpha, rows running top-down, no colour table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/com_error.h"
#include "common/unique_resource.h"

namespace tarnvik {

struct DibSection {
    UniqueHbitmap bitmap;
    void* bits = nullptr;  // width * 4 bytes a row, owned by the section
};

// Fails with the thread's last Win32 error, or with E_INVALIDARG for a side
// that a signed GDI size cannot hold.
Result<DibSection> create_dib_section(std::uint32_t width, std::uint32_t height);

// Copies `height` rows of `width` pixels from a mapped bitmap whose rows lie
// `pitch` bytes apart into `destination`, whose rows are exactly width * 4
// bytes (a section's layout). Writes only `destination`, which must hold
// width * 4 * height bytes, and reads at most height * pitch bytes of `source`.
void copy_pixel_rows(std::span<std::byte> destination, const std::byte* source, std::size_t pitch,
                     std::uint32_t width, std::uint32_t height) noexcept;

}  // namespace tarnvik
