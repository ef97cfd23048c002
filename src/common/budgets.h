// Every budget of the handler, one line each: what a file may make it do.
// Each counts the work that multiplies (bytes copied, glyphs, tiles drawn,
// depth), mostly as a multiple of the input's size with a floor, so that time
// and memory are bounded by the file. Past a rewrite's budget the document is
// drawn without that rewrite's effect, with a log line; only the intake limit,
// the inflation, the entities and the style pass refuse a document.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnvik {

// --- intake and byte-level preparation -------------------------------------

// Largest stream accepted (101 MiB); a stream of exactly this size is accepted.
// Inflated gzip data is held to the same limit.
inline constexpr std::uint64_t MAX_FILE_SIZE = 105'906'176;

// gzip data may inflate to this many times its size, with a floor (small files
// compress better). Real .svgz reach 13, a drawing gzipped by hand 46
// (scripts/bench-budgets.sh).
inline constexpr std::uint64_t INFLATION_FACTOR = 64;
inline constexpr std::uint64_t INFLATION_FLOOR = 1024 * 1024;

// Entity expansion may insert at most this much into one document (and never
// more than the document's own size), through at most this many levels of
// entities within entities, the one the document names included.
inline constexpr std::size_t MAX_ENTITY_EXPANSION = 1024 * 1024;
inline constexpr int MAX_ENTITY_DEPTH = 64;

// --- the DOM pass ------------------------------------------------------------

// MSXML's work grows with the document it loads (under Wine about 2 s and
// 40 bytes of memory per byte), and so does every rewrite's. Inflated data
// past this many times the file's size, with a floor, goes to the renderer as
// it is, without the style pass or the rewrites. Real .svgz inflate by at most
// 13 (scripts/bench-budgets.sh).
inline constexpr std::uint64_t DOM_PASS_FACTOR = 16;
inline constexpr std::uint64_t DOM_PASS_FLOOR = 4 * 1024 * 1024;
// MSXML checks each attribute of an element against the ones before it, so an
// element's attributes cost it quadratically (under Wine 40,000 on one element
// take seconds to load). A document with an element of more attributes than
// this is drawn without the DOM pass. Real elements have a few dozen.
inline constexpr std::size_t MAX_DOM_PASS_ATTRIBUTES = 4096;

// The stylesheet rules may write this many times the prepared document's size
// in declarations (serialised, with escapes), with a floor, never above the
// intake limit. Real styled files write at most 0.17 times their size.
inline constexpr std::uint64_t STYLE_WRITE_FACTOR = 8;
inline constexpr std::uint64_t STYLE_WRITE_FLOOR = 1024 * 1024;
inline constexpr std::uint64_t STYLE_WRITE_BUDGET = MAX_FILE_SIZE;
// Selector checks (a compound tried on an element, a simple test, 64 bytes of
// an attribute value searched) the stylesheet may cost: this many per byte of
// the prepared document, with a floor and a ceiling. Past them the stylesheet
// is not applied. Every selector costs at most a fixed number of checks per
// element and part; stylesheets of hundreds of rules need a few per byte.
inline constexpr std::uint64_t STYLE_MATCH_FACTOR = 4;
inline constexpr std::uint64_t STYLE_MATCH_FLOOR = 4 * 1024 * 1024;
inline constexpr std::uint64_t STYLE_MATCH_BUDGET = 1024 * 1024 * 1024;

// --- text ----------------------------------------------------------------------

// Characters laid out as glyphs in one document, each <use> that draws text
// again counting its characters again; the rest of its text (or the uses) is
// left out.
inline constexpr std::size_t GLYPH_BUDGET = 20000;
// Marks stacked on one character that are shaped and drawn; the rest are
// left out. Unicode's stream-safe text allows 30 in a row.
inline constexpr std::size_t MAX_STACKED_MARKS = 30;
// Bytes of a <tspan>'s paint written onto its glyph paths, in one document;
// past them the further paths take their text's paint.
inline constexpr std::size_t MAX_TEXT_PAINT_BYTES = 4u << 20;
// Families of one font-family list that are tried.
inline constexpr std::size_t MAX_FONT_FAMILIES = 32;
// Bytes of a font family name that is looked up: no font's name is longer.
inline constexpr std::size_t MAX_FONT_FAMILY_NAME = 1024;
// What the font catalog keeps: glyph outlines, in bytes of path data, and
// entries of its caches (outlines and lookups); past either it keeps nothing
// more (a document lays out the rest of its text without keeping outlines)
// and is renewed before the next document.
inline constexpr std::size_t MAX_OUTLINE_BYTES = 32u << 20;
inline constexpr std::size_t MAX_OUTLINES = 1u << 16;

// --- patterns ------------------------------------------------------------------

// Tiles drawn for one shape and for the whole document, every <use> of a tiled
// shape counted again.
inline constexpr double MAX_TILES_PER_SHAPE = 2000;
inline constexpr double MAX_TILES_PER_DOCUMENT = 20000;
// Bytes of pattern content copied into further tile groups (serialised size).
inline constexpr std::size_t MAX_PATTERN_COPY_BYTES = 4 * 1024 * 1024;
// Bytes of pattern content drawn, each tile counting its content's serialised
// size: the renderer reads and draws a tile's content once per tile drawn.
inline constexpr double MAX_PATTERN_DRAWN_BYTES = 64.0 * 1024 * 1024;
// Links of a pattern's or a gradient's href chain that are followed.
inline constexpr int MAX_HREF_CHAIN = 16;
// Patterns painted inside pattern content, each with the next: the colour
// that stands in for one is weighed at most this deep.
inline constexpr int MAX_PATTERN_PAINT_DEPTH = 16;
// Nesting inside a pattern's content, and <use> inside <use>, while weighing it.
inline constexpr int MAX_PATTERN_CONTENT_DEPTH = 16;
inline constexpr int MAX_PATTERN_USE_DEPTH = 8;
// Shapes weighed, and elements visited, per pattern for its stand-in colour.
inline constexpr std::size_t MAX_PATTERN_CONTENT_SHAPES = 1000;
inline constexpr std::size_t MAX_PATTERN_WEIGHED = 10000;
// Elements of one tile group's content fixed up.
inline constexpr std::size_t MAX_PATTERN_CONTENT_ELEMENTS = 100000;

// --- markers -------------------------------------------------------------------

// Bytes of marker content copied to the vertices of one document: each
// instance counts its marker's serialised size and a little for its groups,
// again for each <use> that draws its shape. Past it, the further shapes are
// drawn without their markers.
inline constexpr std::size_t MAX_MARKER_COPY_BYTES = 8u << 20;

// --- paint order ---------------------------------------------------------------

// Bytes of shapes copied so that their stroke is drawn under their fill, in
// one document (serialised size); past it the further shapes keep Direct2D's
// order, fill under stroke.
inline constexpr std::size_t MAX_PAINT_ORDER_COPY_BYTES = 8u << 20;

// --- layers (filters) -------------------------------------------------------

// Pixels of all the layers of one document, as a multiple of the square of
// the thumbnail's longer side; layers per document and layers inside layers.
// Past any of them the element is drawn without its filter.
inline constexpr double LAYER_PIXELS_PER_SQUARED_EDGE = 16;
inline constexpr int MAX_LAYERS_PER_DOCUMENT = 256;
inline constexpr int MAX_LAYER_NESTING = 8;
// Primitives of one filter, and the elements one layer's references bring
// into its document.
inline constexpr std::size_t MAX_FILTER_PRIMITIVES = 64;
inline constexpr std::size_t MAX_LAYER_REFERENCES = 1000;
// Bytes of document handed to the painter for one request's layers
// (each layer's own document counted).
inline constexpr std::size_t MAX_LAYER_DOCUMENT_BYTES = 64u << 20;

// --- clips ---------------------------------------------------------------------

// Bytes of shapes and texts copied into clips in place of the <use> elements
// that name them, in one document (serialised size); past it the further
// uses stay as they are.
inline constexpr std::size_t MAX_CLIP_USE_COPY_BYTES = 8u << 20;

}  // namespace tarnvik
