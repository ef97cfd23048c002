// The GDI section every thumbnail is handed out in: 32 bits a pixel, blue,
// green, red, alpha, rows running top-down, no colour table.
#pragma once

#include <cstdint>

#include "common/com_error.h"
#include "common/unique_resource.h"

namespace tarnvik {

struct DibSection {
    UniqueHbitmap bitmap;
    void* bits = nullptr;  // width * 4 bytes a row, owned by the section
};

// Fails with the thread's last Win32 error.
Result<DibSection> create_dib_section(std::uint32_t width, std::uint32_t height);

}  // namespace tarnvik
