/*
 * Turns a pattern's written attributes into a tile in pattern space plus two maps: content to
 * tile, and pattern space to the shape's user space. That layout then drives the other steps.
 * grid_covering maps the shape's box back into pattern space to count the cells it meets, and
 * tile_side_in_pixels measures a tile on the device. tile_share and blend_shares reduce the
 * content's paints to one colour. None of the functions throws: an unusable pattern comes back as
 * nullopt or 0.
 */
#include "rewrites/pattern/pattern_tiling.h"

#include <algorithm>
#include <cmath>

namespace tarnvik {
namespace {

// A coordinate of the tile: in bounding-box units a fraction of the box
// (a percentage is a hundredth), else a length of the viewport.
double tile_coordinate(const std::optional<std::string>& text, bool bounding_box, double box_origin,
                       double box_size, double percent_base) noexcept {
    // A missing or unreadable value puts the tile at the box's corner in bounding-box units, else
    // at 0. For a size the corner passed in is 0, so a missing width or height gives 0, which
    // layout_tiles rejects.
    if (!text) return bounding_box ? box_origin : 0;
    const auto length = parse_length(*text);
    if (!length) return bounding_box ? box_origin : 0;
    if (!bounding_box) return length->resolve(percent_base);
    // A percentage is divided by 100 here rather than resolved, so it becomes a fraction of the
    // box: "50%" on a box with x0 10 and width 200 gives 10 + 0.5 * 200 = 110.
    const double fraction = length->unit == LengthUnit::percent ? length->value / 100 : length->resolve(0);
    return box_origin + fraction * box_size;
}

double tile_size(const std::optional<std::string>& text, bool bounding_box, double box_size,
                 double percent_base) noexcept {
    // A size is a coordinate whose origin is 0: a width of 0.5 in bounding-box units on a 200-wide
    // box comes out as 100.
    return tile_coordinate(text, bounding_box, 0, box_size, percent_base);
}

// An unrecognised keyword falls back to the default, just as a missing one does.
bool is_bounding_box_units(const std::optional<std::string>& text, bool by_default) noexcept {
    if (!text) return by_default;
    const std::string_view value = trim_xml_space(*text);
    if (value == "userSpaceOnUse") return false;
    if (value == "objectBoundingBox") return true;
    return by_default;
}

double length_of(double x, double y) noexcept { return std::hypot(x, y); }

}  // namespace

std::optional<TileLayout> layout_tiles(const PatternAttributes& pattern, const Box& shape_box,
                                       const ViewportSize& viewport) noexcept {
    // The defaults differ: patternUnits defaults to the bounding box, patternContentUnits to user
    // space.
    const bool box_units = is_bounding_box_units(pattern.units, true);
    const bool box_content = is_bounding_box_units(pattern.content_units, false);
    const double bw = shape_box.width(), bh = shape_box.height();
    // The negated comparisons also reject NaN sizes, which `<= 0` would let through.
    if ((box_units || box_content) && (shape_box.empty || !(bw > 0) || !(bh > 0))) return std::nullopt;
    TileLayout layout;
    layout.x = tile_coordinate(pattern.x, box_units, shape_box.x0, bw, viewport.width);
    layout.y = tile_coordinate(pattern.y, box_units, shape_box.y0, bh, viewport.height);
    layout.width = tile_size(pattern.width, box_units, bw, viewport.width);
    layout.height = tile_size(pattern.height, box_units, bh, viewport.height);
    // The tile needs a positive, finite size and corner; a NaN width fails `> 0` as well.
    if (!(layout.width > 0) || !(layout.height > 0) || !std::isfinite(layout.width) ||
        !std::isfinite(layout.height) || !std::isfinite(layout.x) || !std::isfinite(layout.y)) {
        return std::nullopt;
    }
    // An unreadable patternTransform is ignored, leaving pattern_to_user default-constructed.
    if (pattern.transform) {
        if (const auto transform = parse_transform(*pattern.transform)) layout.pattern_to_user = *transform;
    }
    // A viewBox decides the content's units; without one, bounding-box content
    // is scaled by the box, not moved by its corner.
    const auto view_box = pattern.view_box ? parse_view_box(*pattern.view_box) : std::nullopt;
    if (view_box) {
        // A viewBox without area maps content to infinity, so the pattern paints nothing.
        if (!(view_box->width > 0) || !(view_box->height > 0)) return std::nullopt;
        const AspectRatio ratio = pattern.aspect_ratio ? parse_aspect_ratio(*pattern.aspect_ratio) : AspectRatio{};
        layout.content_to_tile = view_box_transform(*view_box, ratio, layout.width, layout.height);
    } else if (box_content) {
        // Content 0.5 wide on a 200-wide box becomes 100 tile units; the box corner is not added,
        // because the tile already starts there.
        layout.content_to_tile = Affine::scale(bw, bh);
    }
    // Catches a non-finite scale coming from view_box_transform or from a huge box.
    if (!layout.content_to_tile.is_finite()) return std::nullopt;
    return layout;
}

std::optional<TileGrid> grid_covering(const TileLayout& layout, const Box& shape_box) noexcept {
    // The shape's box is taken into pattern space, so that cells are counted along the pattern's
    // own axes even under a rotation.
    const auto to_pattern = layout.pattern_to_user.inverse();
    if (!to_pattern || shape_box.empty) return std::nullopt;
    const Box box = shape_box.transformed(*to_pattern);
    // Example: box x0 25, x1 95, layout x 10, width 20 gives first column floor(0.75) = 0 and end
    // column ceil(4.25) = 5, so 5 columns.
    const double first_column = std::floor((box.x0 - layout.x) / layout.width);
    const double first_row = std::floor((box.y0 - layout.y) / layout.height);
    const double end_column = std::ceil((box.x1 - layout.x) / layout.width);
    const double end_row = std::ceil((box.y1 - layout.y) / layout.height);
    // A box without width or height still gets one cell.
    TileGrid grid{first_column, first_row, std::max(1.0, end_column - first_column),
                  std::max(1.0, end_row - first_row)};
    // The count is checked as well as the corner, so a grid whose product overflows to infinity is
    // refused before anything is built.
    if (!std::isfinite(grid.first_column) || !std::isfinite(grid.first_row) || !std::isfinite(grid.count())) {
        return std::nullopt;
    }
    return grid;
}

double tile_side_in_pixels(const TileLayout& layout, const Affine& user_to_device) noexcept {
    const Affine map = user_to_device * layout.pattern_to_user;
    // The first and second columns of the combined map carry the pattern's x and y axes. Each tile
    // side is scaled by them and measured as a length, which holds under rotation and skew.
    const double across = length_of(map.a * layout.width, map.b * layout.width);
    const double down = length_of(map.c * layout.height, map.d * layout.height);
    return std::min(across, down);
}

double tile_share(const ShapeExtent& extent, const Affine& content_to_tile, double tile_width,
                  double tile_height, double stroke_width) noexcept {
    const double tile_area = tile_width * tile_height;
    if (!(tile_area > 0) || extent.box.empty) return 0;
    // The square root of the determinant is the map's mean linear scale; it scales lengths and
    // widths, and its square scales areas.
    const double scale = std::sqrt(std::abs(content_to_tile.a * content_to_tile.d -
                                            content_to_tile.b * content_to_tile.c));
    const bool stroke = stroke_width > 0;
    // A stroke counts as length times width. Example: length 40 and width 2 at scale 1 cover 80
    // square units, whatever the shape's own area.
    const double area = stroke ? extent.length * scale * stroke_width * scale : extent.area * scale * scale;
    Box box = extent.box.transformed(content_to_tile);
    if (stroke) {
        // A stroke reaches half its width beyond the geometry on each side.
        const double pad = stroke_width * scale / 2;
        box.include(Point{box.x0 - pad, box.y0 - pad});
        box.include(Point{box.x1 + pad, box.y1 + pad});
    }
    // What of the box lies inside the tile; a box without area counts whole
    // when it lies in the tile.
    const double inside_width = std::min(box.x1, tile_width) - std::max(box.x0, 0.0);
    const double inside_height = std::min(box.y1, tile_height) - std::max(box.y0, 0.0);
    // A box wholly outside the tile adds nothing.
    if (inside_width < 0 || inside_height < 0) return 0;
    const double box_area = box.width() * box.height();
    // Example: a 10 by 10 box with 5 by 10 inside the tile keeps half its area.
    const double inside = box_area > 0 ? inside_width * inside_height / box_area : 1;
    const double share = area * inside / tile_area;
    // A NaN or infinite share counts as nothing; others are held to 0..1.
    return std::isfinite(share) ? std::clamp(share, 0.0, 1.0) : 0;
}

Rgba blend_shares(std::span<const PaintShare> paints) noexcept {
    // Premultiplied, source over.
    double r = 0, g = 0, b = 0, a = 0;
    for (const PaintShare& paint : paints) {
        // A share of 0.25 on an opaque colour acts as a paint of alpha 0.25.
        const double alpha = std::clamp(paint.color.a, 0.0, 1.0) * std::clamp(paint.share, 0.0, 1.0);
        // Later paints lie over earlier ones. White at share 1 and then black at share 0.25 give r
        // = 0 * 0.25 + 1 * 0.75 = 0.75 with alpha 1.
        r = paint.color.r * alpha + r * (1 - alpha);
        g = paint.color.g * alpha + g * (1 - alpha);
        b = paint.color.b * alpha + b * (1 - alpha);
        a = alpha + a * (1 - alpha);
    }
    // With no paint, or only transparent ones, the result is a default Rgba.
    if (!(a > 0)) return {};
    // Dividing by the total alpha turns premultiplied sums back into straight colour.
    return {std::clamp(r / a, 0.0, 1.0), std::clamp(g / a, 0.0, 1.0), std::clamp(b / a, 0.0, 1.0), a};
}

}  // namespace tarnvik
