// Test-only helpers for rendering tests: reading a DIB section back, the
// stand-in's recorded calls, and a drawing through the whole render pipeline
// with what the renderer was given, the log it wrote and probes of its pixels.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/preferences.h"
#include "render/render_pipeline.h"
#include "softd2d/control.h"
#include "support/gzip.h"
#include "support/test_log.h"

namespace tarnvik::test {

struct Pixel {
    std::uint8_t b, g, r, a;
    bool operator==(const Pixel&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Pixel& p) {
    return os << "BGRA(" << int(p.b) << "," << int(p.g) << "," << int(p.r) << "," << int(p.a) << ")";
}

// The pixels of a 32-bit DIB section in display order (row 0 is the top row,
// whichever way the section stores them), with its header facts.
struct DibImage {
    LONG width = 0;
    LONG height = 0;
    WORD bits_per_pixel = 0;
    std::vector<std::uint8_t> bytes;
    Pixel at(LONG x, LONG y) const {
        const std::uint8_t* p = &bytes[(static_cast<std::size_t>(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

// Reads through GetDIBits with a top-down header, as a consumer of the handle
// sees the picture: a section stored bottom-up comes out upside down relative
// to its memory.
inline DibImage read_dib(HBITMAP bitmap) {
    DibImage image;
    DIBSECTION section{};
    if (::GetObjectW(bitmap, sizeof(section), &section) != sizeof(section)) return image;
    image.width = section.dsBm.bmWidth;
    image.height = section.dsBm.bmHeight;
    image.bits_per_pixel = section.dsBm.bmBitsPixel;

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = image.width;
    info.bmiHeader.biHeight = -image.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(image.width) * 4 * image.height);
    const HDC dc = ::CreateCompatibleDC(nullptr);
    const int rows = ::GetDIBits(dc, bitmap, 0, static_cast<UINT>(image.height), pixels.data(),
                                 &info, DIB_RGB_COLORS);
    ::DeleteDC(dc);
    if (rows == image.height) image.bytes = std::move(pixels);
    return image;
}

inline std::vector<softd2d_call> recorded_calls() {
    std::vector<softd2d_call> calls(softd2d_call_count());
    for (std::uint32_t i = 0; i < calls.size(); ++i) softd2d_get_call(i, &calls[i]);
    return calls;
}

inline std::vector<std::uint32_t> recorded_ops() {
    std::vector<std::uint32_t> ops;
    for (const auto& call : recorded_calls()) ops.push_back(call.op);
    return ops;
}

// What the stand-in's CreateSvgDocument was last given.
inline std::string last_document() {
    std::string bytes(softd2d_last_document_bytes(nullptr, 0), '\0');
    softd2d_last_document_bytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return bytes;
}

inline std::span<const std::byte> bytes_of(std::string_view text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

// Runs a render on a thread of its own, so it builds its own bundle, and
// checks that the bundle is gone (with every stand-in object) once the thread
// has ended.
template <typename Body>
void on_render_thread(Body body) {
    std::thread(body).join();
    EXPECT_EQ(softd2d_live_objects(), 0);
}

// The fixture of a drawing test: the stand-in's counters reset, drawing in
// software as the default preference has it, and the debug log captured.
class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        softd2d_reset();
        HARDWARE_ACCELERATION_ENABLED = false;
    }
    ScopedLogCapture log_;
};

// A document whose root has these attributes besides the SVG and xlink
// namespaces.
inline std::string svg_document(std::string_view attributes, std::string_view body) {
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' " +
           std::string(attributes) + ">" + std::string(body) + "</svg>";
}

// One drawing through render_svg_to_hbitmap on a thread of its own, with the
// debug log on (the caller holds a ScopedLogCapture).
struct Drawn {
    bool ok = false;
    std::string error;       // the failure's debug text, when not ok
    DibImage image;
    std::string document;    // what the renderer was given
    std::vector<std::string> log;
};

inline Drawn draw(const std::string& document, std::uint32_t width, std::uint32_t height) {
    Drawn drawn;
    on_render_thread([&] {
        delete_log_file();
        softd2d_reset();
        auto bitmap = render_svg_to_hbitmap(bytes_of(document), width, height);
        drawn.ok = bitmap.has_value();
        if (bitmap) {
            drawn.image = read_dib(bitmap->get());
        } else {
            drawn.error = bitmap.error().debug_text();
        }
        drawn.document = last_document();
        drawn.log = read_log_messages();
    });
    return drawn;
}

// Some line of the log holds this phrase: tests decide on a key phrase, so
// that a log line may say more.
inline bool logged(std::string_view phrase) {
    const auto messages = read_log_messages();
    return std::ranges::any_of(messages, [&](const std::string& m) { return m.find(phrase) != std::string::npos; });
}

inline std::size_t occurrences(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A pixel expected at a place of the drawing.
struct Probe {
    LONG x, y;
    Pixel expected;
};

inline void expect_pixels(const Drawn& drawn, const std::vector<Probe>& probes) {
    for (const Probe& p : probes) {
        EXPECT_EQ(drawn.image.at(p.x, p.y), p.expected) << "at (" << p.x << "," << p.y << ")\n" << drawn.document;
    }
}

}  // namespace tarnvik::test
