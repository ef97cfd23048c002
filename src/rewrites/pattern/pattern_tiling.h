// The arithmetic of drawing a pattern as tiles: where its tile lies and how its
// content maps into it (patternUnits, patternContentUnits, viewBox with
// preserveAspectRatio, patternTransform), which cells of its grid cover a
// shape's box, how large a tile comes out in device pixels, and one colour
// that stands in for a pattern where tiles cannot be drawn. No Windows in it:
// built, tested and fuzzed natively.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "svg/path_data.h"
#include "svg/svg_paint.h"
#include "svg/svg_values.h"

namespace tarnvik {

// A pattern's attributes as its href chain gives them (the first element of
// the chain that has each one), as written.
struct PatternAttributes {
    std::optional<std::string> x, y, width, height;
    std::optional<std::string> units;          // patternUnits
    std::optional<std::string> content_units;  // patternContentUnits
    std::optional<std::string> view_box;
    std::optional<std::string> aspect_ratio;   // preserveAspectRatio
    std::optional<std::string> transform;      // patternTransform
};

struct TileLayout {
    // The tile at the grid's origin, in pattern space.
    double x = 0, y = 0, width = 0, height = 0;
    // Pattern space to the painted shape's user space.
    Affine pattern_to_user;
    // The content's coordinates to the tile's, whose corner is at 0,0.
    Affine content_to_tile;
};

// Nothing when the pattern paints nothing: a tile or viewBox without area,
// or bounding-box units on a shape whose box has none. `shape_box` is the
// painted shape's box in its user space; percentages of user-space units are
// of `viewport`.
[[nodiscard]] std::optional<TileLayout> layout_tiles(const PatternAttributes& pattern, const Box& shape_box,
                                                     const ViewportSize& viewport) noexcept;

// The cells of the pattern's grid that meet a box: columns and rows counted
// from the origin tile, as whole numbers held in doubles so that a hostile
// grid is measured before anything is made for it.
struct TileGrid {
    double first_column = 0, first_row = 0;
    double columns = 0, rows = 0;
    [[nodiscard]] double count() const noexcept { return columns * rows; }
};

// Nothing when the pattern's transform cannot be inverted or the grid is not
// finite.
[[nodiscard]] std::optional<TileGrid> grid_covering(const TileLayout& layout, const Box& shape_box) noexcept;

// The shorter side of a tile in device pixels, with `user_to_device` the map
// from the painted shape's user space to the bitmap.
[[nodiscard]] double tile_side_in_pixels(const TileLayout& layout, const Affine& user_to_device) noexcept;

// One paint of a pattern's content: its colour (alpha holding every opacity
// that applies) and the share of the tile it covers, 0..1.
struct PaintShare {
    Rgba color;
    double share = 0;
};

// The share of a tile that a shape of the content covers: its area (a stroke:
// its length times `stroke_width`) in tile units, less what of its box lies
// outside the tile, over the tile's area.
[[nodiscard]] double tile_share(const ShapeExtent& extent, const Affine& content_to_tile, double tile_width,
                                double tile_height, double stroke_width = 0) noexcept;

// The colour that stands in for the whole tile: the paints laid over one
// another in paint order, each weakened by its share. A background that
// fills the tile, with motifs on it, comes out as their average.
[[nodiscard]] Rgba blend_shares(std::span<const PaintShare> paints) noexcept;

}  // namespace tarnvik
