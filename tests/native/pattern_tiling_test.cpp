/*
 * Checks how pattern attributes become a tile layout and how that layout is used. layout_tiles
 * resolves the attribute strings against a shape box and a viewport. It returns a tile rectangle
 * plus two transforms: content_to_tile and pattern_to_user. grid_covering and tile_side_in_pixels
 * work from that layout, and tile_share with blend_shares averages what a tile paints into one
 * colour. The last two tests cover the root viewport: which viewBox a square bitmap shows, and the
 * user-to-pixel matrix.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "rewrites/pattern/pattern_tiling.h"
#include "svg/root_viewport.h"

namespace tarnvik {
namespace {

// Base for user-space percentages: "10%" of the height 100 is 10 and "25%" is 25.
const ViewportSize kViewport{200, 100};

TEST(PatternTiling, TileFollowsPatternUnits) {
    const Box shape = Box::of(10, 20, 100, 50);
    PatternAttributes user;
    user.units = "userSpaceOnUse";
    user.x = "5";
    user.y = "10%";
    user.width = "20";
    user.height = "25%";
    // In userSpaceOnUse plain numbers are taken as written and percentages come from the viewport,
    // so y = 10 and height = 25.
    const auto a = layout_tiles(user, shape, kViewport);
    ASSERT_TRUE(a);
    EXPECT_DOUBLE_EQ(a->x, 5);
    EXPECT_DOUBLE_EQ(a->y, 10);
    EXPECT_DOUBLE_EQ(a->width, 20);
    EXPECT_DOUBLE_EQ(a->height, 25);

    PatternAttributes box;  // objectBoundingBox by default
    box.x = "0.1";
    box.width = "25%";
    box.height = ".5";
    // With bounding-box units, fractions and percentages scale by the 100 x 50 shape and are
    // offset by its corner (10, 20). So x = 10 + 0.1 * 100 = 20, the unset y gives 20, width =
    // 0.25 * 100 = 25 and height = 0.5 * 50 = 25.
    const auto b = layout_tiles(box, shape, kViewport);
    ASSERT_TRUE(b);
    EXPECT_DOUBLE_EQ(b->x, 20);
    EXPECT_DOUBLE_EQ(b->y, 20);
    EXPECT_DOUBLE_EQ(b->width, 25);
    EXPECT_DOUBLE_EQ(b->height, 25);
    EXPECT_DOUBLE_EQ(b->content_to_tile.a, 1) << "content in user space by default";

    box.content_units = "objectBoundingBox";
    // Bounding-box content units put the box size on the diagonal (a = 100, d = 50) and leave the
    // translation e at zero.
    const auto c = layout_tiles(box, shape, kViewport);
    ASSERT_TRUE(c);
    // Scaled by the box, not moved by its corner.
    EXPECT_DOUBLE_EQ(c->content_to_tile.a, 100);
    EXPECT_DOUBLE_EQ(c->content_to_tile.d, 50);
    EXPECT_DOUBLE_EQ(c->content_to_tile.e, 0);
}

TEST(PatternTiling, ViewBoxAndTransform) {
    PatternAttributes p;
    p.units = "userSpaceOnUse";
    p.width = "10";
    p.height = "20";
    p.view_box = "0 0 1 1";
    p.content_units = "objectBoundingBox";  // ignored beside a viewBox
    p.transform = "rotate(45)";
    // The 1 x 1 viewBox fits a 10 x 20 tile by meet at scale min(10, 20) = 10. The 10 units of
    // spare height are split evenly, so f = 5. rotate(45) lands in pattern_to_user, where b = sin
    // 45°.
    const auto layout = layout_tiles(p, Box::of(0, 0, 100, 100), kViewport);
    ASSERT_TRUE(layout);
    EXPECT_DOUBLE_EQ(layout->content_to_tile.a, 10);
    EXPECT_DOUBLE_EQ(layout->content_to_tile.f, 5) << "meet centres the square in 10 x 20";
    EXPECT_NEAR(layout->pattern_to_user.b, std::sqrt(0.5), 1e-12);
    p.aspect_ratio = "none";
    // Without aspect preservation each axis scales on its own, and the y scale becomes 20 / 1.
    const auto stretched = layout_tiles(p, Box::of(0, 0, 100, 100), kViewport);
    ASSERT_TRUE(stretched);
    EXPECT_DOUBLE_EQ(stretched->content_to_tile.d, 20);
}

TEST(PatternTiling, PatternsThatPaintNothing) {
    PatternAttributes sized;
    sized.width = "1";
    sized.height = "1";
    // The four cases are zero width, negative height, a viewBox of zero width, and attributes left
    // entirely unset; none of them yields a layout.
    PatternAttributes cases[4] = {sized, sized, sized, {}};
    cases[0].width = "0";
    cases[1].height = "-1";
    cases[2].view_box = "0 0 0 1";
    for (const auto& p : cases) EXPECT_FALSE(layout_tiles(p, Box::of(0, 0, 10, 10), kViewport));
    // Bounding-box units on a shape without area.
    EXPECT_FALSE(layout_tiles(sized, Box::of(0, 0, 10, 0), kViewport));
    // User-space units do not depend on the shape box, so a shape of zero height still gets tiles.
    sized.units = "userSpaceOnUse";
    EXPECT_TRUE(layout_tiles(sized, Box::of(0, 0, 10, 0), kViewport));
}

TEST(PatternTiling, GridCoversTheBox) {
    TileLayout layout;
    layout.x = 3;
    layout.y = 0;
    layout.width = 10;
    layout.height = 10;
    // The tile starts at x = 3, so column -1 spans -7..3 and columns -1 to 2 reach 33, covering
    // 0..25. The single row 0..10 matches the box height.
    const auto grid = grid_covering(layout, Box::of(0, 0, 25, 10));
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->first_column, -1);
    EXPECT_EQ(grid->columns, 4) << "cells from -7 to 33 meet 0..25";
    EXPECT_EQ(grid->first_row, 0);
    EXPECT_EQ(grid->rows, 1);

    // Under scale(2) tiles are 20 x 20 and start at x = 6. Three columns (-14..46) and two rows
    // (0..40) cover the 40 x 40 box, giving 6 cells.
    layout.pattern_to_user = *parse_transform("scale(2)");
    const auto scaled = grid_covering(layout, Box::of(0, 0, 40, 40));
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->count(), 3 * 2);

    // A hostile grid is only counted.
    layout.pattern_to_user = {};
    // Tiles 0.001 wide over 10000 units make 10^7 cells per axis, about 10^14 in all; count()
    // reports this without listing any cell.
    layout.width = layout.height = 0.001;
    const auto huge = grid_covering(layout, Box::of(0, 0, 10000, 10000));
    ASSERT_TRUE(huge);
    EXPECT_GT(huge->count(), 1e13);
    // This matrix has determinant 1 - 1 = 0, so user points cannot be mapped back into pattern
    // space.
    layout.pattern_to_user = Affine{1, 1, 1, 1, 0, 0};
    EXPECT_FALSE(grid_covering(layout, Box::of(0, 0, 1, 1))) << "no inverse";
}

TEST(PatternTiling, TileSizeInPixels) {
    TileLayout layout;
    layout.width = 4;
    layout.height = 2;
    // The 4 x 2 tile becomes 1 x 0.5 pixels at scale 0.25, and the smaller side, 0.5, is returned.
    EXPECT_DOUBLE_EQ(tile_side_in_pixels(layout, Affine::scale(0.25, 0.25)), 0.5);
    layout.pattern_to_user = *parse_transform("rotate(90) scale(1 3)");
    // scale(1 3) makes the tile 4 x 6, and the rotation keeps those lengths, so the smaller side
    // is 4.
    EXPECT_NEAR(tile_side_in_pixels(layout, {}), 4, 1e-12);
}

TEST(PatternTiling, SharesAndTheirBlend) {
    ShapeExtent square;
    square.box = Box::of(0, 0, 5, 5);
    square.area = 25;
    square.length = 20;
    // A 5 x 5 shape covers 25 of a 10 x 10 tile's 100 units, a share of 0.25. Doubling it fills
    // the tile, and shifting it by 7.5 leaves 12.5 units inside.
    EXPECT_DOUBLE_EQ(tile_share(square, {}, 10, 10), 0.25);
    EXPECT_DOUBLE_EQ(tile_share(square, Affine::scale(2, 2), 10, 10), 1);
    EXPECT_DOUBLE_EQ(tile_share(square, Affine::translate(7.5, 0), 10, 10), 0.125) << "half outside";
    EXPECT_DOUBLE_EQ(tile_share(square, Affine::translate(20, 0), 10, 10), 0);
    // A stroke of width 1 paints length 20 times width 1 = 20 units, or 0.2 of the tile. The shift
    // keeps the widened box, 0.5..6.5, wholly inside.
    EXPECT_DOUBLE_EQ(tile_share(square, Affine::translate(1, 1), 10, 10, 1), 0.2)
        << "a stroke: length times width";
    // Unshifted, the stroke's box is -0.5..5.5 on each axis (36 units), of which 5.5 x 5.5 lies
    // inside the tile. The 0.2 is scaled by that fraction.
    EXPECT_NEAR(tile_share(square, {}, 10, 10, 1), 0.2 * 5.5 * 5.5 / 36, 1e-12)
        << "the stroke's half width outside the tile on two sides";

    // White covers the whole tile and black a quarter of it, so the red channel blends to 1 - 0.25
    // = 0.75.
    const PaintShare background{{1, 1, 1, 1}, 1};
    const PaintShare dots{{0, 0, 0, 1}, 0.25};
    const Rgba grey = blend_shares(std::vector{background, dots});
    EXPECT_DOUBLE_EQ(grey.r, 0.75);
    EXPECT_DOUBLE_EQ(grey.a, 1);
    // A share of 0.5 at alpha 0.5 gives alpha 0.25, while the colour channel stays at its
    // unpremultiplied value of 1.
    const Rgba faint = blend_shares(std::vector{PaintShare{{1, 0, 0, 0.5}, 0.5}});
    EXPECT_DOUBLE_EQ(faint.r, 1);
    EXPECT_DOUBLE_EQ(faint.a, 0.25);
    EXPECT_DOUBLE_EQ(blend_shares({}).a, 0);
}

TEST(RootViewport, ViewBoxOfWhatTheBitmapShows) {
    // An empty expected value means the bitmap shows the viewBox as it is. A 1000.9 : 1000
    // viewport differs from its box's shape by less than 0.1 %, and a box of zero width is also
    // reported as nullopt.
    const struct {
        const char* what;
        ViewBox box;
        double width, height;
        std::string_view ratio;
        double bitmap;
        std::optional<ViewBox> expected;
    } cases[] = {
        {"shapes agree", {0, 0, 640, 480}, 640, 480, "", 256, std::nullopt},
        {"within 0.1 %", {0, 0, 1000, 1000}, 1000.9, 1000, "", 256, std::nullopt},
        // A 640 x 480 viewport shows a 512 x 512 viewBox 480 tall, centred:
        // user x from -85.33 to 597.33; the square bitmap adds as much again
        // above and below.
        {"meet grows the narrow axis", {0, 0, 512, 512}, 640, 480, "", 256,
         ViewBox{-512.0 / 6, -512.0 / 6, 682.0 + 2.0 / 3, 682.0 + 2.0 / 3}},
        {"meet placed by its alignment", {0, 0, 512, 512}, 640, 480, "xMinYMid", 256,
         ViewBox{0, -512.0 / 6, 682.0 + 2.0 / 3, 682.0 + 2.0 / 3}},
        {"slice cuts", {0, 0, 512, 512}, 640, 480, "xMidYMid slice", 256,
         ViewBox{0, 0, 512, 512}},
        // none: 10 x 10 stretched to 200 x 100; the square shows 200 x 200
        // of viewport, 10 x 20 of user space.
        {"none stretches", {0, 0, 10, 10}, 200, 100, "none", 256, ViewBox{0, -5, 10, 20}},
        {"no area", {0, 0, 0, 10}, 200, 100, "", 256, std::nullopt},
    };
    for (const auto& c : cases) {
        // The same size is given for bitmap width and height, so each case is mapped into a square
        // bitmap.
        const auto shown =
            viewport_view_box(c.box, c.width, c.height, parse_aspect_ratio(c.ratio), c.bitmap, c.bitmap);
        ASSERT_EQ(shown.has_value(), c.expected.has_value()) << c.what;
        if (!shown) continue;
        EXPECT_NEAR(shown->x, c.expected->x, 1e-9) << c.what;
        EXPECT_NEAR(shown->y, c.expected->y, 1e-9) << c.what;
        EXPECT_NEAR(shown->width, c.expected->width, 1e-9) << c.what;
        EXPECT_NEAR(shown->height, c.expected->height, 1e-9) << c.what;
    }
}

// Default RootSize has nothing to fit, so the scale stays 1.
TEST(RootViewport, UserSpaceToPixels) {
    RootSize root;
    EXPECT_DOUBLE_EQ(root_user_to_pixels(root, 256, 256).a, 1) << "nothing to fit";
    root.width = 512;
    root.height = 256;
    // A 512 x 256 root in a 256 x 256 bitmap scales by 0.5 to 256 x 128. It is centred with (256 -
    // 128) / 2 = 64 spare pixels above.
    const Affine sized = root_user_to_pixels(root, 256, 256);
    EXPECT_DOUBLE_EQ(sized.a, 0.5);
    EXPECT_DOUBLE_EQ(sized.f, 64);
    root.view_box = ViewBox{0, 0, 10, 10};
    // The 10 x 10 viewBox meets the 512 x 256 viewport at 25.6, centred at x = 128. The bitmap's
    // 0.5 then gives a scale of 12.8 and an offset of 64.
    const Affine shaped = root_user_to_pixels(root, 256, 256);
    EXPECT_DOUBLE_EQ(shaped.a, 12.8) << "the 10 x 10 viewBox shows 256 x 256 in a 512 x 256 viewport";
    EXPECT_DOUBLE_EQ(shaped.e, 64);
}

}  // namespace
}  // namespace tarnvik
