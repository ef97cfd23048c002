// The thumbnail's GDI section: sides a signed header cannot hold are refused
// before GDI is asked, and the row copy from a mapped bitmap writes exactly
// the section's bytes, whatever the mapped pitch.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/dib_section.h"
#include "support/iat_patch.h"

namespace tarnvik {
namespace {

int section_calls = 0;

HBITMAP WINAPI counting_create_dib_section(HDC, const BITMAPINFO*, UINT, void** bits, HANDLE,
                                           DWORD) {
    ++section_calls;
    *bits = nullptr;
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);  // and no huge allocation is tried
    return nullptr;
}

TEST(DibSection, SidesAboveIntMaxAreRefusedBeforeGdiIsAsked) {
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
        {0x80000000u, 1}, {1, 0x80000000u}, {UINT_MAX, UINT_MAX}};
    test::ScopedIatPatch patch(::GetModuleHandleW(nullptr), "gdi32.dll", "CreateDIBSection",
                               reinterpret_cast<void*>(&counting_create_dib_section));
    ASSERT_TRUE(patch.patched());
    for (const auto& [width, height] : sizes) {
        section_calls = 0;
        auto section = create_dib_section(width, height);
        ASSERT_FALSE(section.has_value());
        EXPECT_EQ(section.error().code(), E_INVALIDARG);
        EXPECT_EQ(section.error().message(), "Invalid bitmap dimensions");
        EXPECT_EQ(section_calls, 0) << width << "x" << height;
    }
    // The largest signed side still reaches GDI (which here refuses it).
    section_calls = 0;
    EXPECT_FALSE(create_dib_section(1, INT_MAX).has_value());
    EXPECT_EQ(section_calls, 1);
}

constexpr std::byte kGuard{0xCD};
constexpr std::size_t kGuardBytes = 64;

// Source byte i of row y: distinct everywhere, padding included.
std::byte source_byte(std::size_t y, std::size_t i) { return std::byte(y * 37 + i + 1); }

TEST(DibSection, RowCopyWritesExactlyTheSectionsBytes) {
    const struct {
        const char* name;
        std::uint32_t width, height;
        std::size_t pitch;
    } cases[] = {
        {"pitch equal to a row", 3, 4, 12},
        {"padded pitch", 3, 4, 12 + 20},
        {"pitch wider than two rows", 2, 3, 8 * 3},
        {"pitch short of a row", 3, 2, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t row = std::size_t{c.width} * 4;
        std::vector<std::byte> source(c.pitch * c.height);
        for (std::size_t y = 0; y < c.height; ++y) {
            for (std::size_t i = 0; i < c.pitch; ++i) source[y * c.pitch + i] = source_byte(y, i);
        }
        // Guard bytes after the section's bytes catch any write past its end.
        std::vector<std::byte> memory(row * c.height + kGuardBytes, kGuard);
        copy_pixel_rows(std::span(memory).first(row * c.height), source.data(), c.pitch, c.width,
                        c.height);

        for (std::size_t y = 0; y < c.height; ++y) {
            for (std::size_t i = 0; i < row; ++i) {
                const std::byte expected = i < c.pitch ? source_byte(y, i) : std::byte{0};
                ASSERT_EQ(memory[y * row + i], expected) << "row " << y << ", byte " << i;
            }
        }
        EXPECT_TRUE(std::all_of(memory.end() - kGuardBytes, memory.end(),
                                [](std::byte b) { return b == kGuard; }))
            << "written past the section";
    }
}

}  // namespace
}  // namespace tarnvik
