// The SVG engine of the stand-in: parsing into a document tree, attribute access
// and drawing into premultiplied BGRA pixels. Free of Windows so that the
// benchmark can build it natively too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace softd2d::engine {

struct Document;

enum class ParseError {
    none,
    malformed,      // not well-formed XML, or an undefined entity
    not_svg,        // the root element is not svg
    too_large,      // inflated data beyond the intake limit, or more elements than it takes
    bad_compressed  // gzip data that does not inflate
};

// Largest document accepted, also for the inflated form of gzip data.
inline constexpr std::size_t max_document_bytes = 105'906'176;

// Destroys a document; lets callers hold one through an incomplete type.
void destroy_document(Document* document) noexcept;

struct DocumentDeleter {
    void operator()(Document* document) const noexcept { destroy_document(document); }
};
using DocumentPtr = std::unique_ptr<Document, DocumentDeleter>;

struct ParseResult {
    DocumentPtr document;
    ParseError error = ParseError::none;
};

// Bytes of XML (UTF-8, or UTF-16 with a byte-order mark) or gzip data.
ParseResult parse_document(const uint8_t* bytes, std::size_t size) noexcept;

uint32_t root_node(const Document& document) noexcept;

// Attribute text as it stands (UTF-8), or null when not specified.
const std::string* attribute(const Document& document, uint32_t node,
                             std::string_view name) noexcept;
// False when the value is not acceptable for that attribute (the element keeps
// what it had) or memory ran out.
bool set_attribute(Document& document, uint32_t node, std::string_view name,
                   std::string_view value) noexcept;
// False when the attribute was not specified.
bool remove_attribute(Document& document, uint32_t node, std::string_view name) noexcept;

struct Canvas {
    uint8_t* pixels;     // premultiplied BGRA
    int width;
    int height;
    std::ptrdiff_t stride;  // bytes per row
};

// Decodes PNG or JPEG bytes into premultiplied BGRA rows of width * 4 bytes.
// The engine draws `image` elements only through one (and only from data:
// URIs); without a decoder they draw nothing.
using ImageDecoder = bool (*)(const uint8_t* bytes, std::size_t size, std::string& pixels,
                              int& width, int& height);
void set_image_decoder(ImageDecoder decoder) noexcept;

// The work a draw may do on a canvas of that size, in the engine's rough units
// (a point made, a dash cut, a raster row walked, a pixel blended): far more
// than any honest drawing needs, a few seconds for the most hostile.
uint64_t draw_work_limit(int canvas_width, int canvas_height) noexcept;

struct DrawWork {
    uint64_t spent = 0;
    uint64_t limit = 0;
    bool exhausted = false;  // drawing stopped early
};

// Draws the document source-over onto the canvas, its outermost viewport being
// viewport_width x viewport_height pixels at the top-left corner, and tells how
// much work that took.
DrawWork draw_document(const Document& document, float viewport_width, float viewport_height,
                       const Canvas& canvas) noexcept;

}  // namespace softd2d::engine
