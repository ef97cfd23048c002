// libFuzzer target for the pure parts of the pattern rewrite and the size
// fitting: path data, point lists, lengths, transforms, viewBox and
// preserveAspectRatio, colours and style declarations, the tile layout and
// grid, and the viewport's viewBox. Any text is read without a fault, and
// what comes back holds its invariants (finite boxes in order, positive
// tiles, shares and alphas within 0..1, declarations inside their style).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "rewrites/pattern/pattern_tiling.h"
#include "svg/path_data.h"
#include "svg/root_viewport.h"
#include "svg/svg_paint.h"
#include "svg/svg_values.h"

namespace {

using namespace tarnvik;

// Aborts on a failed check, which libFuzzer reports as a crash for the current input.
void require(bool condition) {
    if (!condition) std::abort();
}

// A box passes only when it is not marked empty, all four corners are finite and the corners are
// ordered; a box of zero width or height still passes.
bool finite_box(const Box& box) {
    return !box.empty && std::isfinite(box.x0) && std::isfinite(box.y0) && std::isfinite(box.x1) &&
           std::isfinite(box.y1) && box.x0 <= box.x1 && box.y0 <= box.y1;
}

// No extent at all is accepted, since the parsers may refuse the text; a returned extent must have
// a finite, ordered box and a finite, non-negative length and area.
void check_extent(const std::optional<ShapeExtent>& extent) {
    if (!extent) return;
    require(finite_box(extent->box));
    require(std::isfinite(extent->length) && extent->length >= 0);
    require(std::isfinite(extent->area) && extent->area >= 0);
}

// Fields separated by '|', the missing ones empty.
std::vector<std::string_view> fields(std::string_view text, std::size_t count) {
    std::vector<std::string_view> out;
    // Stops one short of the count so that the last field takes the rest of the text, bars
    // included: "a|b|c" with a count of 2 gives "a" and "b|c".
    while (out.size() + 1 < count) {
        const std::size_t bar = text.find('|');
        if (bar == std::string_view::npos) break;
        out.push_back(text.substr(0, bar));
        text.remove_prefix(bar + 1);
    }
    out.push_back(text);
    // Pads with empty views when the text has too few bars: "a" with a count of 3 gives "a", "",
    // "".
    out.resize(count);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The same ten fields feed several parsers below, so one input exercises them together.
    const auto f = fields(text, 10);

    // The whole input, bars and all, is also read as path data.
    check_extent(path_data_extent(text));
    check_extent(points_extent(f[0], true));
    // Every attribute each shape asks for is answered with the same text, f[1], whatever its name,
    // in a viewport of 100 by 50.
    for (ShapeKind kind : {ShapeKind::rect, ShapeKind::circle, ShapeKind::ellipse, ShapeKind::line}) {
        check_extent(shape_extent(
            kind, [&](std::string_view) -> std::optional<std::string> { return std::string(f[1]); },
            ViewportSize{100, 50}));
    }

    (void)parse_aspect_ratio(f[2]);
    // A view box may be degenerate but never negative in size.
    if (const auto box = parse_view_box(f[3])) require(box->width >= 0 && box->height >= 0);
    if (const auto transform = parse_transform(f[4])) require(transform->is_finite());
    if (const auto color = parse_color(f[5])) {
        // Alpha stays within 0..1, and the colour is always written back as exactly seven
        // characters.
        require(color->a >= 0 && color->a <= 1 && color_text(*color).size() == 7);
    }
    if (const auto value = style_declaration(f[6], "fill")) require(value->size() <= f[6].size());
    // Every declaration lies inside the style, in order, its name and value inside its text.
    const auto inside = [](std::string_view part, std::string_view whole) {
        // Compares addresses, so a part passes only if it points into the very buffer of the
        // whole; an equal copy held elsewhere fails.
        return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
    };
    std::string_view rest = f[6];
    // Starts at the style's first byte; each declaration must begin at or after the end of the one
    // before, so declarations come in order and never overlap.
    const char* previous_end = f[6].data();
    while (const auto declaration = next_style_declaration(rest)) {
        require(inside(declaration->text, f[6]) && declaration->text.data() >= previous_end);
        require(inside(declaration->name, declaration->text) && !declaration->name.empty());
        require(inside(declaration->value, declaration->text));
        previous_end = declaration->text.data() + declaration->text.size();
    }
    // Moves the names of even length and keeps the others, an arbitrary rule that exercises both
    // sides of the split.
    const StyleParts parts = split_style(f[6], [](std::string_view name) { return name.size() % 2 == 0; });
    require(parts.kept.size() + parts.moved.size() <= 2 * f[6].size() + 1);
    if (const auto id = paint_reference(f[7])) require(!id->empty());
    if (const auto number = parse_number(f[8])) {
        const std::string written = number_text(*number);
        // Only values below 1e6 in magnitude must survive writing and reading back within 1e-6;
        // the written text must always parse again, since the result is dereferenced.
        if (std::abs(*number) < 1e6) require(std::abs(*parse_number(written) - *number) <= 1e-6);
    }

    // The pattern's attributes reuse fields that were already parsed alone above, so layout sees
    // the same values the single parsers saw.
    PatternAttributes pattern;
    pattern.x = std::string(f[0]);
    pattern.width = std::string(f[1]);
    pattern.height = std::string(f[8]);
    pattern.units = std::string(f[9]);
    pattern.aspect_ratio = std::string(f[2]);
    pattern.view_box = std::string(f[3]);
    pattern.transform = std::string(f[4]);
    const auto shape = path_data_extent(f[7]);
    // When f[7] is not path data, a 10 by 10 box at the origin stands in as the shape.
    const Box box = shape ? shape->box : Box::of(0, 0, 10, 10);
    if (const auto layout = layout_tiles(pattern, box, ViewportSize{100, 50})) {
        require(layout->width > 0 && layout->height > 0 && std::isfinite(layout->width));
        if (const auto grid = grid_covering(*layout, box)) {
            require(grid->columns >= 1 && grid->rows >= 1 && std::isfinite(grid->count()));
        }
        (void)tile_side_in_pixels(*layout, Affine::scale(2, 2));
        if (shape) {
            const double share = tile_share(*shape, layout->content_to_tile, layout->width, layout->height, 1);
            require(share >= 0 && share <= 1);
            // Two paints whose shares add up to 1; however the share falls, the blend's alpha must
            // stay within 0..1.
            const PaintShare paints[] = {{{1, 0.5, 0, 1}, share}, {{0, 0, 1, 0.5}, 1 - share}};
            const Rgba blended = blend_shares(paints);
            require(blended.a >= 0 && blended.a <= 1);
        }
    }
    if (const auto view_box = parse_view_box(f[3])) {
        const auto w = parse_number(f[0]), h = parse_number(f[1]);
        if (w && h) {
            // Needs a view box and numbers in both f[0] and f[1]; a shown box must have a positive
            // size and a finite x.
            if (const auto shown = viewport_view_box(*view_box, *w, *h, parse_aspect_ratio(f[2]), 256, 256)) {
                require(shown->width > 0 && shown->height > 0 && std::isfinite(shown->x));
            }
        }
    }
    return 0;
}
