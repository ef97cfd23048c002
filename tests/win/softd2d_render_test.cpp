// What the stand-in draws: shapes, paths, transforms, paints, clipping,
// viewports, strokes, properties, attributes, gzip and hostile input. Pixels
// are premultiplied BGRA, checked at chosen points.
#include <zlib.h>

#include <cstdlib>

#include "softd2d_harness.h"

namespace softd2d_test {
namespace {

// Left open after the namespace, so callers append attributes and then '>' or '/>'; tests that
// write their own root start from it too.
constexpr const char* svg_open = "<svg xmlns='http://www.w3.org/2000/svg' ";

// svg("", "<g/>") gives "<svg xmlns='...' ><g/></svg>"; XML allows the space before '>', so empty
// attributes need no special case.
std::string svg(std::string_view attributes, std::string_view body) {
    return std::string(svg_open) + std::string(attributes) + ">" + std::string(body) + "</svg>";
}

// x and y are pixel indices: pixel (x, y) covers [x, x+1) by [y, y+1), so a probe samples the
// square centred on (x+0.5, y+0.5).
struct Probe {
    uint32_t x, y;
    Pixel expected;
};

// Premultiplied BGRA, blue byte first; green is the SVG keyword at half intensity, 128.
constexpr Pixel clear{0, 0, 0, 0};
constexpr Pixel red{0, 0, 255, 255};
constexpr Pixel green{0, 128, 0, 255};
constexpr Pixel blue{255, 0, 0, 255};
constexpr Pixel black{0, 0, 0, 255};

// Each channel within `tolerance`.
::testing::AssertionResult close_to(const Pixel& actual, const Pixel& expected, int tolerance) {
    // Channels are promoted to int before subtracting, so differences may be negative and abs sees
    // them; BGRA(0,0,127,127) against (0,0,128,128) gives d = 1, within the default 2.
    const int d = std::max({std::abs(actual.b - expected.b), std::abs(actual.g - expected.g),
                            std::abs(actual.r - expected.r), std::abs(actual.a - expected.a)});
    if (d <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " is not within " << tolerance << " of " << expected;
}

// Every probe of a case is checked at its tolerance on a square canvas of size by size pixels.
struct RenderCase {
    const char* what;
    std::string document;
    uint32_t size;
    std::vector<Probe> probes;
    int tolerance = 2;
};

void run(const std::vector<RenderCase>& cases) {
    // One chain renders every case; the probes are non-fatal, so a failing case does not stop the
    // ones after it.
    Chain chain;
    for (const RenderCase& c : cases) {
        const Image image = chain.render(c.document, c.size, c.size);
        for (const Probe& p : c.probes)
            EXPECT_TRUE(close_to(image.at(p.x, p.y), p.expected, c.tolerance))
                << c.what << " at (" << p.x << "," << p.y << ")";
    }
}

TEST(SoftD2dRender, BasicShapes) {
    // A rect at x 2 of width 4 spans pixels 2 to 5, so 1 and 6 stay clear; rx 5 on a 10 x 10 rect
    // rounds it into a circle that misses corner pixel (0,0); the line's stroke of 2 about y 5
    // covers rows 4 and 5.
    run({
        {"rect", svg("", "<rect x='2' y='2' width='4' height='4' fill='red'/>"), 10,
         {{3, 3, red}, {1, 3, clear}, {6, 3, clear}}},
        {"rounded rect corner", svg("", "<rect width='10' height='10' rx='5' fill='red'/>"), 10,
         {{0, 0, clear}, {5, 5, red}, {5, 1, red}}},
        {"circle", svg("", "<circle cx='5' cy='5' r='4' fill='blue'/>"), 10,
         {{5, 5, blue}, {1, 1, clear}, {7, 5, blue}}},
        {"ellipse", svg("", "<ellipse cx='5' cy='5' rx='5' ry='2' fill='blue'/>"), 10,
         {{1, 5, blue}, {5, 2, clear}, {5, 8, clear}}},
        {"polygon", svg("", "<polygon points='0,0 10,0 0,10' fill='red'/>"), 10,
         {{1, 1, red}, {8, 8, clear}}},
        {"polyline filled", svg("", "<polyline points='0,0 10,0 10,10' fill='red'/>"), 10,
         {{8, 1, red}, {1, 8, clear}}},
        {"line stroked", svg("", "<line x1='0' y1='5' x2='10' y2='5' stroke='red' stroke-width='2'/>"), 10,
         {{5, 4, red}, {5, 5, red}, {5, 2, clear}}},
        {"zero size rect draws nothing", svg("", "<rect width='0' height='10' fill='red'/>"), 10,
         {{0, 0, clear}}},
        {"default fill is black", svg("", "<rect width='10' height='10'/>"), 10, {{5, 5, black}}},
    });
}

TEST(SoftD2dRender, PathCommands) {
    // Pairs after a moveto are linetos, and a fill closes the figure; in '0010 0' the flags read
    // as 0 and 0, then the relative point (10, 0), and sweep 0 puts the arc below the chord where
    // sweep 1 put it above; 'x' ends parsing but the square before it still fills.
    run({
        {"absolute lines", svg("", "<path d='M1 1 L9 1 L9 9 Z' fill='red'/>"), 10,
         {{8, 2, red}, {2, 8, clear}}},
        {"relative and h/v", svg("", "<path d='m1 1h8v8h-8z' fill='red'/>"), 10, {{5, 5, red}, {0, 0, clear}}},
        {"implicit lineto after moveto", svg("", "<path d='M0 0 10 0 10 10 0 10' fill='red'/>"), 10,
         {{5, 5, red}}},
        {"cubic", svg("", "<path d='M0 10 C0 0 10 0 10 10 Z' fill='red'/>"), 10, {{5, 8, red}, {0, 0, clear}}},
        {"smooth cubic", svg("", "<path d='M0 5 C0 0 5 0 5 5 S10 10 10 5 V10 H0Z' fill='red'/>"), 10,
         {{2, 8, red}}},
        {"quadratic and smooth", svg("", "<path d='M0 10 Q5 0 10 10 Z' fill='red'/>"), 10,
         {{5, 8, red}, {1, 1, clear}}},
        {"arc half disc", svg("", "<path d='M0 5 A5 5 0 0 1 10 5 Z' fill='red'/>"), 10,
         {{5, 2, red}, {5, 8, clear}}},
        {"arc flags without separators", svg("", "<path d='M0 5a5 5 0 0010 0z' fill='red'/>"), 10,
         {{5, 8, red}, {5, 2, clear}}},
        {"error keeps what came before", svg("", "<path d='M0 0 H10 V10 H0 Z M 5 x' fill='red'/>"), 10,
         {{5, 5, red}}},
        {"must start with moveto", svg("", "<path d='L0 0 10 0 10 10' fill='red'/>"), 10, {{8, 2, clear}}},
    });
}

TEST(SoftD2dRender, AntiAliasingIsExactAreaCoverage) {
    Chain chain;
    // The rect runs from x 0.5 to 5.5, half of pixels 0 and 5: 0.5 x 255 = 127.5, so alpha 128
    // within 1, while pixel 2 is fully covered.
    const Image half = chain.render(svg("", "<rect x='0.5' y='0' width='5' height='4' fill='black'/>"), 8, 8);
    EXPECT_TRUE(close_to(half.at(0, 1), (Pixel{0, 0, 0, 128}), 1));
    EXPECT_TRUE(close_to(half.at(5, 1), (Pixel{0, 0, 0, 128}), 1));
    EXPECT_EQ(half.at(2, 1), black);
    // The edge from (0,0) to (8,8) cuts pixel (3,3) through its diagonal, half inside.
    const Image diagonal = chain.render(svg("", "<path d='M0 0 L8 8 L0 8 Z'/>"), 8, 8);
    EXPECT_TRUE(close_to(diagonal.at(3, 3), (Pixel{0, 0, 0, 128}), 1));
    // The square starts at 1.5, so it covers a quarter of pixel (1,1): 0.25 x 255 = 63.75, read as
    // 64.
    const Image quarter = chain.render(svg("", "<rect x='1.5' y='1.5' width='4' height='4'/>"), 8, 8);
    EXPECT_TRUE(close_to(quarter.at(1, 1), (Pixel{0, 0, 0, 64}), 1));
}

TEST(SoftD2dRender, FillRules) {
    // Two squares wound the same way: the inner one is a hole only for evenodd.
    const std::string d = "M0 0H10V10H0Z M3 3H7V7H3Z";
    // Winding at (5,5): two squares drawn the same way give 2, filled for nonzero but even for
    // evenodd; a reversed inner square gives 1 - 1 = 0, a hole either way; (1,1) lies in the outer
    // square alone, winding 1.
    run({
        {"nonzero", svg("", "<path d='" + d + "' fill='red'/>"), 10, {{5, 5, red}, {1, 1, red}}},
        {"evenodd", svg("", "<path fill-rule='evenodd' d='" + d + "' fill='red'/>"), 10,
         {{5, 5, clear}, {1, 1, red}}},
        {"reversed inner is a hole for nonzero",
         svg("", "<path d='M0 0H10V10H0Z M3 3V7H7V3Z' fill='red'/>"), 10, {{5, 5, clear}, {1, 1, red}}},
    });
}

TEST(SoftD2dRender, Transforms) {
    const std::string unit = "<rect width='2' height='2' fill='red' transform='";
    // The unit rect is 2 x 2; rotate(90 5 5) sends (x, y) to (10 - y, x), so it lands on x 8..10,
    // y 0..2; in 'translate(4 0) scale(2)' the scale meets points first, giving x 4..8, y 0..4;
    // skewX(45) adds y to x, so at row 8 the rect spans x 8.5..10.5; the nested groups and the
    // rect add up to translate(4 4).
    run({
        {"translate", svg("", unit + "translate(6 6)'/>"), 10, {{7, 7, red}, {1, 1, clear}}},
        {"scale", svg("", unit + "scale(4)'/>"), 10, {{7, 7, red}, {9, 9, clear}}},
        {"rotate about a point", svg("", unit + "rotate(90 5 5)'/>"), 10, {{9, 1, red}, {1, 1, clear}}},
        {"matrix", svg("", unit + "matrix(1 0 0 1 4 0)'/>"), 10, {{5, 1, red}, {1, 1, clear}}},
        {"skewX", svg("", "<rect width='2' height='10' fill='red' transform='skewX(45)'/>"), 10,
         {{9, 8, red}, {0, 8, clear}}},
        {"list applies left to right", svg("", unit + "translate(4 0) scale(2)'/>"), 10,
         {{7, 3, red}, {3, 3, clear}}},
        {"nested groups", svg("", "<g transform='translate(2 0)'><g transform='translate(0 2)'>" + unit +
                                      "translate(2 2)'/></g></g>"),
         10, {{5, 5, red}, {3, 3, clear}}},
    });
}

TEST(SoftD2dRender, ViewBoxAlignments) {
    // A 10 x 20 red box in a square viewport: 128 x 256 when fitted.
    const std::string box = "<rect width='10' height='20' fill='red'/>";
    auto doc = [&](std::string_view par) {
        return svg("viewBox='0 0 10 20' preserveAspectRatio='" + std::string(par) + "'", box);
    };
    // Fitting 10 x 20 into 256 scales by 12.8: meet gives 128 x 256, centred at x 64..192, at the
    // left 0..128, at the right 128..256; slice scales by 25.6 and crops, and none stretches, both
    // covering every pixel; a viewBox of width 0 draws nothing; a root of 8 x 8 clips the 100 x
    // 100 rect at 8; 50% of the 10-unit viewBox is 5 units, 50 pixels; the nested svg scales its 1
    // x 1 viewBox by 4 into x 2..6 and clips there.
    run({
        {"default centres", svg("viewBox='0 0 10 20'", box), 256,
         {{63, 128, clear}, {64, 128, red}, {191, 128, red}, {192, 128, clear}}},
        {"xMinYMid", doc("xMinYMid"), 256, {{0, 10, red}, {127, 10, red}, {128, 10, clear}}},
        {"xMaxYMax", doc("xMaxYMax meet"), 256, {{127, 10, clear}, {128, 10, red}, {255, 10, red}}},
        {"slice fills and crops", doc("xMidYMid slice"), 256, {{0, 0, red}, {255, 255, red}}},
        {"none stretches", doc("none"), 256, {{0, 0, red}, {255, 255, red}}},
        {"zero viewBox disables", svg("viewBox='0 0 0 10'", box), 16, {{1, 1, clear}}},
        {"root size without viewBox", svg("width='8' height='8'", "<rect width='100' height='100' fill='red'/>"),
         16, {{7, 7, red}, {9, 9, clear}}},
        {"percent lengths use the viewBox", svg("viewBox='0 0 10 10'", "<rect width='50%' height='100%' fill='red'/>"),
         100, {{49, 50, red}, {51, 50, clear}}},
        {"nested svg clips to its viewport",
         svg("", "<svg x='2' y='2' width='4' height='4' viewBox='0 0 1 1'><rect width='9' height='9' fill='red'/></svg>"),
         10, {{3, 3, red}, {5, 5, red}, {7, 7, clear}, {1, 1, clear}}},
    });
}

TEST(SoftD2dRender, NestedViewportsClipUnlessOverflowIsVisible) {
    const auto nested = [](std::string_view overflow) {
        return svg("", "<svg x='2' y='2' width='4' height='4' " + std::string(overflow) +
                           "><rect width='7' height='7' fill='red'/></svg>");
    };
    // The rect of 7 placed at 2 reaches 9: clipped to the 4 x 4 viewport it ends at 6, so pixel 7
    // is clear; shown, pixel 7 is red and pixel 9 starts past its edge.
    const std::vector<Probe> clipped{{3, 3, red}, {7, 7, clear}};
    const std::vector<Probe> shown{{3, 3, red}, {7, 7, red}, {9, 9, clear}};
    // In the use cases the svg sits at (2, 6) and the rect at y -4 fills y 2..6, above the
    // viewport's top edge: only overflow='visible' shows it.
    run({
        {"no overflow: hidden", nested(""), 10, clipped},
        {"overflow hidden", nested("overflow='hidden'"), 10, clipped},
        {"overflow visible", nested("overflow='visible'"), 10, shown},
        {"overflow visible in style", nested("style='overflow:visible'"), 10, shown},
        {"overflow is not inherited",
         svg("", "<g overflow='visible'><svg x='2' y='2' width='4' height='4'><rect width='7' height='7' "
                 "fill='red'/></svg></g>"),
         10, clipped},
        // A glyph as cairo writes it: a symbol made svg, placed by a use with x and y only.
        {"a use of an svg that shows its overflow",
         svg("", "<defs><svg id='g' overflow='visible'><rect y='-4' width='3' height='4' fill='red'/></svg></defs>"
                 "<use href='#g' x='2' y='6'/>"),
         10, {{3, 3, red}, {3, 7, clear}}},
        {"a use of an svg that hides it",
         svg("", "<defs><svg id='g'><rect y='-4' width='3' height='4' fill='red'/></svg></defs>"
                 "<use href='#g' x='2' y='6'/>"),
         10, {{3, 3, clear}}},
    });
}

TEST(SoftD2dRender, GradientsAndTheirAttributes) {
    const std::string stops = "<stop offset='0' stop-color='red'/><stop offset='1' stop-color='blue'/>";
    // Red is (0,0,255) and blue (255,0,0) in BGR, so pixel 50, at t about 0.5, is near 127 in
    // both; a pad before x1 or past x2 holds the end colour; with x2 = 0.5, reflect runs back from
    // blue to red over 50..100 and repeat restarts red at 50; gradient b has no stops or
    // attributes and takes a's user space 0..10, so pixel 50 is past its end; one stop at half
    // opacity gives red 128 at alpha 128; currentColor on a stop resolves from the gradient's
    // ancestors, not from the rect that uses it.
    run({
        {"linear, bounding box units",
         svg("", "<defs><linearGradient id='g'>" + stops + "</linearGradient></defs>"
                 "<rect width='100' height='10' fill='url(#g)'/>"),
         100, {{0, 5, red}, {99, 5, blue}, {50, 5, Pixel{127, 0, 127, 255}}}, 4},
        {"linear, user space",
         svg("", "<linearGradient id='g' gradientUnits='userSpaceOnUse' x1='50' x2='100'>" + stops +
                     "</linearGradient><rect width='100' height='10' fill='url(#g)'/>"),
         100, {{20, 5, red}, {99, 5, blue}}, 4},
        {"gradientTransform rotates to vertical",
         svg("", "<linearGradient id='g' gradientTransform='rotate(90 .5 .5)'>" + stops +
                     "</linearGradient><rect width='100' height='100' fill='url(#g)'/>"),
         100, {{50, 0, red}, {50, 99, blue}}, 6},
        {"radial centre and rim",
         svg("", "<radialGradient id='g'>" + stops + "</radialGradient><rect width='100' height='100' fill='url(#g)'/>"),
         100, {{50, 50, red}, {99, 50, blue}, {0, 0, blue}}, 4},
        {"reflect spread",
         svg("", "<linearGradient id='g' x2='0.5' spreadMethod='reflect'>" + stops +
                     "</linearGradient><rect width='100' height='10' fill='url(#g)'/>"),
         100, {{0, 5, red}, {49, 5, blue}, {99, 5, red}}, 8},
        {"repeat spread",
         svg("", "<linearGradient id='g' x2='0.5' spreadMethod='repeat'>" + stops +
                     "</linearGradient><rect width='100' height='10' fill='url(#g)'/>"),
         100, {{1, 5, red}, {51, 5, red}, {48, 5, blue}}, 10},
        {"href inherits stops and attributes",
         svg("", "<linearGradient id='a' gradientUnits='userSpaceOnUse' x1='0' x2='10'>" + stops +
                     "</linearGradient><linearGradient id='b' href='#a'/><rect width='100' height='10' fill='url(#b)'/>"),
         100, {{0, 5, red}, {50, 5, blue}}, 16},
        {"stop-opacity and style on stops",
         svg("", "<linearGradient id='g'><stop offset='0' style='stop-color:red;stop-opacity:.5'/></linearGradient>"
                 "<rect width='10' height='10' fill='url(#g)'/>"),
         10, {{5, 5, Pixel{0, 0, 128, 128}}}},
        {"missing gradient uses the fallback", svg("", "<rect width='10' height='10' fill='url(#nope) blue'/>"), 10,
         {{5, 5, blue}}},
        {"several stops at the end: beyond them the last",
         svg("", "<linearGradient id='g' x2='0.5'><stop offset='0' stop-color='red'/>"
                 "<stop offset='1' stop-color='red'/><stop offset='1' stop-color='blue'/></linearGradient>"
                 "<rect width='100' height='10' fill='url(#g)'/>"),
         100, {{25, 5, red}, {60, 5, blue}, {99, 5, blue}}},
        {"several stops at the start: before them the first",
         svg("", "<linearGradient id='g' x1='0.5'><stop offset='0' stop-color='red'/>"
                 "<stop offset='0' stop-color='blue'/><stop offset='1' stop-color='blue'/></linearGradient>"
                 "<rect width='100' height='10' fill='url(#g)'/>"),
         100, {{10, 5, red}, {75, 5, blue}}},
        {"currentColor on a stop is the color of its own ancestors",
         svg("", "<g color='blue'><linearGradient id='g'><stop offset='0' stop-color='currentColor'/>"
                 "<stop offset='1' style='stop-color:currentColor'/></linearGradient></g>"
                 "<rect width='10' height='10' color='red' fill='url(#g)'/>"),
         10, {{1, 5, blue}, {8, 5, blue}}},
        {"a stop's own color, given after its stop-color",
         svg("", "<linearGradient id='g' color='red'><stop offset='0' stop-color='currentColor' color='blue'/>"
                 "</linearGradient><rect width='10' height='10' fill='url(#g)'/>"),
         10, {{5, 5, blue}}},
    });
}

TEST(SoftD2dRender, ClipPaths) {
    // The clip circle of radius 5 misses the corners; in bounding box units width .5 of the rect's
    // 2..10 is 2..6, so pixel 3 stays and 7 goes; the evenodd clip-rule cuts the hole 3..7 out of
    // the clip.
    run({
        {"circle clips a square",
         svg("", "<clipPath id='c'><circle cx='5' cy='5' r='5'/></clipPath>"
                 "<rect width='10' height='10' fill='red' clip-path='url(#c)'/>"),
         10, {{5, 5, red}, {0, 0, clear}, {9, 9, clear}}},
        {"clip on a group",
         svg("", "<clipPath id='c'><rect width='5' height='10'/></clipPath>"
                 "<g clip-path='url(#c)'><rect width='10' height='10' fill='red'/></g>"),
         10, {{2, 5, red}, {7, 5, clear}}},
        {"object bounding box units",
         svg("", "<clipPath id='c' clipPathUnits='objectBoundingBox'><rect width='.5' height='1'/></clipPath>"
                 "<rect x='2' width='8' height='10' fill='red' clip-path='url(#c)'/>"),
         10, {{3, 5, red}, {7, 5, clear}}},
        {"clip-rule evenodd",
         svg("", "<clipPath id='c'><path clip-rule='evenodd' d='M0 0H10V10H0Z M3 3H7V7H3Z'/></clipPath>"
                 "<rect width='10' height='10' fill='red' clip-path='url(#c)'/>"),
         10, {{1, 1, red}, {5, 5, clear}}},
    });
}

TEST(SoftD2dRender, StrokeJoinsCapsAndDashes) {
    // A right angle at (10,10) with a wide stroke: the miter reaches the corner
    // (13,7), a bevel cuts it off and a round join stays inside radius 3.
    auto corner = [](std::string_view join) {
        // The stroke of 6 puts the horizontal leg's outer edge at y 7 and the vertical leg's at x
        // 13; a bevel cuts the corner along x - y = 3, and pixel (12,7), centre (12.5, 7.5), has
        // 5, outside; a round join keeps within 3 of (10,10), and that centre is 3.54 away while
        // (11,8)'s is 2.12.
        return svg("", "<path d='M2 10 H10 V18' fill='none' stroke='red' stroke-width='6' stroke-linejoin='" +
                           std::string(join) + "'/>");
    };
    // Miter limit 1 is below the 1.414 a right angle needs, so the join bevels; square caps add 2
    // each way, 3..17; dashes 4 4 are on over 0..4 and 8..12, an offset of 4 starts in a gap;
    // zero-length dashes every 8 from x 2 sit at 2, 10 and 18, as dots of radius 2 or squares
    // spanning 0..4 and 16..20; scale(2) turns the default width 1 into 2 about y 10, rows 9 and
    // 10.
    run({
        {"miter", corner("miter"), 20, {{12, 7, red}, {10, 10, red}}},
        {"bevel", corner("bevel"), 20, {{12, 7, clear}, {11, 9, red}}},
        {"round", corner("round"), 20, {{12, 7, clear}, {11, 8, red}}, 8},
        {"miter limit falls back to bevel",
         svg("", "<path d='M2 10 H10 V18' fill='none' stroke='red' stroke-width='6' stroke-miterlimit='1'/>"),
         20, {{12, 7, clear}}},
        {"butt cap ends at the point",
         svg("", "<line x1='5' y1='10' x2='15' y2='10' stroke='red' stroke-width='4'/>"), 20,
         {{5, 10, red}, {4, 10, clear}, {15, 10, clear}}},
        {"square cap extends by half the width",
         svg("", "<line x1='5' y1='10' x2='15' y2='10' stroke='red' stroke-width='4' stroke-linecap='square'/>"),
         20, {{3, 10, red}, {16, 10, red}, {17, 10, clear}}},
        {"round cap", svg("", "<line x1='5' y1='10' x2='15' y2='10' stroke='red' stroke-width='4' stroke-linecap='round'/>"),
         20, {{4, 10, red}, {3, 7, clear}}},
        {"dashes leave gaps",
         svg("", "<line x1='0' y1='10' x2='20' y2='10' stroke='red' stroke-width='2' stroke-dasharray='4 4'/>"),
         20, {{1, 10, red}, {5, 10, clear}, {9, 10, red}, {13, 10, clear}}},
        {"dash offset shifts the pattern",
         svg("", "<line x1='0' y1='10' x2='20' y2='10' stroke='red' stroke-width='2' stroke-dasharray='4 4' "
                 "stroke-dashoffset='4'/>"),
         20, {{1, 10, clear}, {5, 10, red}}},
        {"dashes of length 0 with round caps are dots, at both ends too",
         svg("", "<line x1='2' y1='10' x2='18' y2='10' stroke='red' stroke-width='4' stroke-linecap='round' "
                 "stroke-dasharray='0 8'/>"),
         20, {{2, 10, red}, {10, 10, red}, {18, 10, red}, {6, 10, clear}, {14, 10, clear}}},
        {"dashes of length 0 with square caps are squares",
         svg("", "<line x1='2' y1='10' x2='18' y2='10' stroke='red' stroke-width='4' stroke-linecap='square' "
                 "stroke-dasharray='0,8'/>"),
         20, {{0, 8, red}, {19, 11, red}, {5, 10, clear}}},
        {"closed path joins at its start",
         svg("", "<rect x='5' y='5' width='10' height='10' fill='none' stroke='red' stroke-width='4'/>"), 20,
         {{3, 3, red}, {10, 10, clear}, {10, 5, red}}},
        {"stroke scales with the transform",
         svg("", "<line x1='0' y1='5' x2='5' y2='5' stroke='red' transform='scale(2)'/>"), 20,
         {{5, 9, red}, {5, 10, red}, {5, 12, clear}}},
    });
}

TEST(SoftD2dRender, OpacityComposesGroupsAsOne) {
    // One layer at 0.5 gives 128 in the overlap x 4..6 as in the rest, where two separate draws
    // would reach 1 - 0.5^2 = 0.75, about 191; red at half over opaque blue gives blue 127.5 read
    // as 127, red 128, alpha 255; the fill and its overlapping stroke are likewise made one layer
    // before the 0.5 is applied.
    run({
        {"group opacity: overlap not doubled",
         svg("", "<g opacity='0.5'><rect width='6' height='10' fill='red'/><rect x='4' width='6' height='10' fill='red'/></g>"),
         10, {{5, 5, Pixel{0, 0, 128, 128}}, {1, 5, Pixel{0, 0, 128, 128}}}},
        {"fill-opacity", svg("", "<rect width='10' height='10' fill='blue' fill-opacity='0.5'/>"), 10,
         {{5, 5, Pixel{128, 0, 0, 128}}}},
        {"source over",
         svg("", "<rect width='10' height='10' fill='blue'/><rect width='10' height='10' fill='red' opacity='.5'/>"),
         10, {{5, 5, Pixel{127, 0, 128, 255}}}},
        {"shape opacity with fill and stroke",
         svg("", "<rect x='2' y='2' width='6' height='6' fill='red' stroke='red' stroke-width='2' opacity='.5'/>"),
         10, {{2, 5, Pixel{0, 0, 128, 128}}}},
    });
}

TEST(SoftD2dRender, PropertiesAndInheritance) {
    // A style declaration beats the presentation attribute; the style element and class are
    // ignored, leaving red; a child's visibility='visible' overrides the inherited hidden, and its
    // missing fill makes it black; 1in is 96 pixels, so pixel 95 is red and 97 clear, while 1pt
    // (1.33 pixels) is tall enough to cover row 0.
    run({
        {"style attribute wins", svg("", "<rect width='10' height='10' fill='red' style='fill:blue'/>"), 10,
         {{5, 5, blue}}},
        {"inherited from the group", svg("", "<g fill='blue'><rect width='10' height='10'/></g>"), 10,
         {{5, 5, blue}}},
        {"currentColor", svg("", "<g color='blue'><rect width='10' height='10' fill='currentColor'/></g>"), 10,
         {{5, 5, blue}}},
        {"#rgb and rgb() percentages",
         svg("", "<rect width='5' height='10' fill='#f00'/><rect x='5' width='5' height='10' fill='rgb(0%,0%,100%)'/>"),
         10, {{2, 5, red}, {7, 5, blue}}},
        {"keyword colour", svg("", "<rect width='10' height='10' fill='green'/>"), 10, {{5, 5, green}}},
        {"display none hides children", svg("", "<g display='none'><rect width='10' height='10'/></g>"), 10,
         {{5, 5, clear}}},
        {"visibility can be turned back on",
         svg("", "<g visibility='hidden'><rect width='5' height='10'/><rect x='5' width='5' height='10' "
                 "visibility='visible'/></g>"),
         10, {{2, 5, clear}, {7, 5, black}}},
        {"!important is ignored in style", svg("", "<rect width='10' height='10' style='fill: blue !important'/>"), 10,
         {{5, 5, blue}}},
        {"class has no effect",
         svg("", "<style>.a{fill:blue}</style><rect class='a' width='10' height='10' fill='red'/>"), 10,
         {{5, 5, red}}},
        {"units", svg("", "<rect width='1in' height='1pt' fill='red'/>"), 100, {{95, 0, red}, {97, 0, clear}}},
        {"unsupported elements are skipped, siblings drawn",
         svg("", "<text>hi</text><mask id='m'/><symbol id='s'><rect width='10' height='10'/></symbol>"
                 "<rect width='10' height='10' fill='red'/>"),
         10, {{5, 5, red}}},
    });
}

TEST(SoftD2dRender, UseReferences) {
    // The use's x and y move the 4 x 4 rect to 5..9; a referenced rect with no fill takes it from
    // the use.
    run({
        {"use with offset", svg("", "<defs><rect id='r' width='4' height='4' fill='red'/></defs><use href='#r' x='5' y='5'/>"),
         10, {{7, 7, red}, {2, 2, clear}}},
        {"xlink:href and inherited fill",
         svg("xmlns:xlink='http://www.w3.org/1999/xlink'",
             "<defs><rect id='r' width='4' height='4'/></defs><use xlink:href='#r' fill='blue'/>"),
         10, {{2, 2, blue}}},
        {"use of a symbol draws nothing",
         svg("", "<symbol id='s'><rect width='10' height='10'/></symbol><use href='#s'/>"), 10, {{5, 5, clear}}},
    });
}

// A use of an svg: the use's width and height, where given, replace the svg's;
// the svg's own apply otherwise, and 100 % where it has none.
TEST(SoftD2dRender, UseOfAnSvgTakesTheUsesSize) {
    const std::string sized =
        "<defs><svg id='v' viewBox='0 0 1 1' width='2' height='2'><rect width='1' height='1' fill='red'/></svg></defs>";
    // The svg maps its 1 x 1 viewBox onto its viewport: given 4 x 4 at (2,2) it fills 2..6; its
    // own 2 x 2 fills 2..4; width 6 with height 2 keeps scale 2 and centres a 2 x 2 square at x
    // 2..4; with no size it fills 10 x 10; 50% of the 10-pixel canvas is 5, covering pixels 0..4.
    run({
        {"the use's size", svg("", sized + "<use href='#v' x='2' y='2' width='4' height='4'/>"), 10,
         {{2, 2, red}, {5, 5, red}, {6, 6, clear}, {1, 1, clear}}},
        {"the svg's own size", svg("", sized + "<use href='#v' x='2' y='2'/>"), 10,
         {{3, 3, red}, {4, 4, clear}}},
        {"the use's width alone: the svg's height stays", svg("", sized + "<use href='#v' width='6'/>"), 10,
         {{2, 1, red}, {3, 1, red}, {1, 1, clear}, {4, 1, clear}, {3, 2, clear}}},
        {"neither has a size: 100 %",
         svg("", "<defs><svg id='w' viewBox='0 0 1 1'><rect width='1' height='1' fill='red'/></svg></defs>"
                 "<use href='#w'/>"),
         10, {{0, 0, red}, {9, 9, red}}},
        {"a percentage on the use is of the viewport it stands in",
         svg("", sized + "<use href='#v' width='50%' height='50%'/>"), 10,
         {{4, 4, red}, {5, 5, clear}}},
    });
}

// A 2 x 2 opaque red PNG.
constexpr const char* red_png =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAEUlEQVR4nGP4z8DwH4QZYAwAR8oH+WdZbrcAAAAASUVORK5CYII=";

TEST(SoftD2dRender, ImagesOnlyFromDataUris) {
    const std::string data = std::string("data:image/png;base64,") + red_png;
    // Placed in a 5 x 10 box, the 2 x 2 image keeps its aspect: scale 2.5 gives 5 x 5 centred at y
    // 2.5..7.5, so (7,5) is red and (7,1) clear; a relative file name and a data URI whose type is
    // not PNG draw nothing.
    run({
        {"PNG data URI", svg("", "<image width='10' height='10' href='" + data + "'/>"), 10,
         {{1, 1, red}, {8, 8, red}}},
        {"placed and fitted", svg("", "<image x='5' width='5' height='10' href='" + data + "'/>"), 10,
         {{7, 5, red}, {7, 1, clear}, {2, 5, clear}}},
        {"opacity", svg("", "<image width='10' height='10' opacity='.5' href='" + data + "'/>"), 10,
         {{5, 5, Pixel{0, 0, 128, 128}}}},
        {"files are never read", svg("", "<image width='10' height='10' href='red.png'/>"), 10, {{5, 5, clear}}},
        {"other types are refused",
         svg("", "<image width='10' height='10' href='data:image/gif;base64," + std::string(red_png) + "'/>"), 10,
         {{5, 5, clear}}},
    });
}

std::string gzip(std::string_view text) {
    z_stream s{};
    // A windowBits of 16 + MAX_WBITS makes zlib write a gzip header and trailer, not a zlib one.
    EXPECT_EQ(deflateInit2(&s, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound plus a margin lets one Z_FINISH call write everything; total_out then trims the
    // unused tail.
    std::string out(deflateBound(&s, static_cast<uLong>(text.size())) + 32, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    s.avail_in = static_cast<uInt>(text.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

TEST(SoftD2dInput, GzipIsInflatedFirst) {
    const std::string plain = svg("", "<rect width='10' height='10' fill='red'/>");
    run({{"gzip", gzip(plain), 10, {{5, 5, red}}}});
    Chain chain;
    HRESULT hr = S_OK;
    const std::string packed = gzip(plain);
    // Half a gzip stream ends before its trailer, so parsing fails: the document is null and the
    // result a failure.
    EXPECT_EQ(chain.document(std::string_view(packed).substr(0, packed.size() / 2), 10, 10, &hr), nullptr);
    EXPECT_TRUE(FAILED(hr));
}

// Inflating stops at the intake limit: a small file of blanks that would grow
// past 105,906,176 bytes is refused.
TEST(SoftD2dInput, InflatedSizeIsCapped) {
    z_stream s{};
    ASSERT_EQ(deflateInit2(&s, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string packed;
    char out[65536];
    // Loops while deflate fills the whole 64 KiB buffer, since a full buffer may leave output
    // pending; with Z_FINISH the last pass also writes the trailer.
    auto feed = [&](std::string_view data, int flush) {
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        s.avail_in = static_cast<uInt>(data.size());
        do {
            s.next_out = reinterpret_cast<Bytef*>(out);
            s.avail_out = sizeof out;
            deflate(&s, flush);
            packed.append(out, sizeof out - s.avail_out);
        } while (s.avail_out == 0);
    };
    feed(std::string(svg_open) + ">", Z_NO_FLUSH);
    const std::string blanks(1 << 20, ' ');
    // 102 blocks of 1 MiB, 106,954,752 bytes of blanks, exceed the limit of 101 MiB by one MiB,
    // while the compressed stream must stay under 1 MiB.
    for (int i = 0; i < 102; ++i) feed(blanks, Z_NO_FLUSH);
    feed("</svg>", Z_FINISH);
    deflateEnd(&s);
    ASSERT_LT(packed.size(), 1u << 20);
    Chain chain;
    HRESULT hr = S_OK;
    EXPECT_EQ(chain.document(packed, 10, 10, &hr), nullptr);
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
}

// Tens of millions of tags fit in the inflated limit, and their nodes would
// take gigabytes: a document holds at most a million elements.
TEST(SoftD2dInput, ElementCountIsCapped) {
    Chain chain;
    // count elements in all: the root and count - 1 empty groups, so 1,000,000 is exactly the
    // limit and 1,000,001 one past it.
    auto elements = [](int count) {
        std::string text = std::string(svg_open) + ">";
        for (int i = 1; i < count; ++i) text += "<g/>";
        return text + "</svg>";
    };
    HRESULT hr = E_FAIL;
    EXPECT_NE(chain.document(elements(1'000'000), 10, 10, &hr), nullptr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(chain.document(elements(1'000'001), 10, 10, &hr), nullptr);
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
}

TEST(SoftD2dInput, EncodingsAndDeclarations) {
    const std::string body = "<rect width='10' height='10' fill='red'/>";
    std::string utf16 = "\xFF\xFE";
    // Each ASCII byte followed by a zero byte is UTF-16 little-endian, as the FF FE mark declares;
    // the trick works only because the text is ASCII.
    for (char c : svg("", body)) utf16 += c, utf16 += '\0';
    // The declared entities stay unexpanded, so the first rect's fill is no colour and it stays
    // black, while the character reference &#x72; does expand and makes the second fill 'red'.
    run({
        {"UTF-16 with a byte-order mark", utf16, 10, {{5, 5, red}}},
        {"UTF-8 byte-order mark and declaration", "\xEF\xBB\xBF<?xml version='1.0'?>" + svg("", body), 10,
         {{5, 5, red}}},
        {"SVG 1.1 doctype",
         "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
         "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">" + svg("", body),
         10, {{5, 5, red}}},
        {"entities are never expanded",
         "<!DOCTYPE svg [<!ENTITY a 'red'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>]>" +
             svg("", "<rect width='10' height='10' fill='&b;'/><rect width='5' height='5' fill='&#x72;ed' "
                     "stroke='&lt;'/>"),
         10, {{7, 7, black}, {2, 2, red}}},
        {"comments, CDATA and processing instructions",
         svg("", "<!-- <rect width='10' height='10'/> --><![CDATA[<rect/>]]><?pi x?>" + body), 10, {{5, 5, red}}},
    });
}

TEST(SoftD2dInput, MalformedDocumentsAreRefused) {
    // Each fails parsing: empty input, text that is not XML, an unclosed child, an unclosed root,
    // a repeated attribute, an unquoted value, two roots, a root that is not svg, a raw '<' in a
    // value, a NUL character reference with text after the root, and a gzip header before bytes
    // that do not inflate.
    const char* cases[] = {
        "",
        "not xml at all",
        "<svg xmlns='http://www.w3.org/2000/svg'><rect></svg>",
        "<svg xmlns='http://www.w3.org/2000/svg'>",
        "<svg xmlns='http://www.w3.org/2000/svg' width='1' width='2'/>",
        "<svg xmlns='http://www.w3.org/2000/svg' width=1/>",
        "<svg xmlns='http://www.w3.org/2000/svg'/><svg xmlns='http://www.w3.org/2000/svg'/>",
        "<html><svg xmlns='http://www.w3.org/2000/svg'/></html>",
        "<svg xmlns='http://www.w3.org/2000/svg'><rect fill='a<b'/></svg>",
        "<svg xmlns='http://www.w3.org/2000/svg'>&#0;</svg>x",
        "\x1F\x8Bgarbage",
    };
    Chain chain;
    for (const char* text : cases) {
        HRESULT hr = S_OK;
        EXPECT_EQ(chain.document(text, 10, 10, &hr), nullptr) << text;
        EXPECT_TRUE(FAILED(hr)) << text;
    }
}

// Hostile input finishes and draws what it can; none of these may hang or
// overflow the stack.
TEST(SoftD2dInput, HostileDocumentsAreBounded) {
    // 100,000 nested groups close before a red square that is checked at (2,2), so the depth must
    // not cost the siblings that follow it.
    std::string deep = std::string(svg_open) + ">";
    for (int i = 0; i < 100000; ++i) deep += "<g>";
    deep += "<rect width='10' height='10'/>";
    for (int i = 0; i < 100000; ++i) deep += "</g>";
    deep += "<rect width='5' height='5' fill='red'/></svg>";

    // Each level holds four uses of the one below, so u30 stands for 4^30, about 1.15e18, copies
    // of the unit square; only pixel (0,0) is probed.
    std::string chain_of_uses = "<rect id='u0' width='1' height='1' fill='red'/>";
    for (int level = 1; level <= 30; ++level) {
        chain_of_uses += "<g id='u" + std::to_string(level) + "'>";
        for (int k = 0; k < 4; ++k) chain_of_uses += "<use href='#u" + std::to_string(level - 1) + "'/>";
        chain_of_uses += "</g>";
    }

    std::string long_path = "<path fill='red' d='M0 0";
    // 300,000 repeats of four linetos: 1,200,000 segments, all tracing the same 10 x 10 square.
    for (int i = 0; i < 300000; ++i) long_path += " L10 0 L10 10 L0 10 L0 0";
    long_path += "'/>";

    std::string far_curves = "<path fill='red' stroke='red' stroke-width='1e6' stroke-linejoin='round' d='M0 0";
    for (int i = 0; i < 5000; ++i) far_curves += " C1e9 1e9 -1e9 1e9 5 5 L0 0";
    far_curves += "'/>";

    // In the use cycle a and b refer to each other and self to itself; the red square drawn after
    // them must still land at (1,1).
    run({
        {"deep nesting", deep, 10, {{2, 2, red}}},
        {"curves with far control points, huge round-joined stroke", svg("", far_curves), 10, {{5, 5, red}}},
        {"use cycle", svg("", "<g id='a'><use href='#b'/></g><g id='b'><use href='#a'/></g>"
                               "<use id='self' href='#self'/><rect width='2' height='2' fill='red'/>"),
         10, {{1, 1, red}}},
        {"exponential use chain", svg("", "<defs>" + chain_of_uses + "</defs><use href='#u30'/>"), 10,
         {{0, 0, red}}},
        {"long path data", svg("", long_path), 10, {{5, 5, red}}},
        // The pattern of dashes and gaps of 1e-300 is far below a pixel: the
        // stroke covers everything at half strength.
        {"absurd numbers", svg("", "<path d='M0 0 C1e300 1e300 -1e300 1e308 10 10 Z'/><rect width='1e999' height='2' "
                                   "fill='red' stroke-width='1e300' stroke='red' stroke-dasharray='1e-300'/>"),
         10, {{0, 9, {0, 0, 128, 128}}}},
    });
}

// The engine's work on one draw, from the call record of the last DrawSvgDocument.
struct DrawWork {
    // limit is the budget for the draw and spent what was used; exhausted is set from the record's
    // nonzero flag.
    uint64_t spent = 0, limit = 0;
    bool exhausted = false;
};

DrawWork last_draw_work() {
    DrawWork work;
    // Walks the call records from index 0 until softd2d_get_call reports no more, keeping the last
    // draw of an SVG document; with none the result is all zeros.
    softd2d_call call{};
    for (uint32_t i = 0; softd2d_get_call(i, &call); ++i)
        if (call.op == SOFTD2D_OP_DRAW_SVG_DOCUMENT) work = {call.work, call.work_limit, call.work_exhausted != 0};
    return work;
}

std::string repeated(std::string_view text, int times) {
    std::string out;
    // A count of 0 or less gives an empty string.
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// Dashes finer than a pixel are drawn as the solid stroke they look like, with
// the share of the pattern they cover; they are not cut one by one. A 0.001
// pattern on 4000 units of path would otherwise be 2,000,000 dashes per path,
// and its first 200,000 would reach only a tenth of the way.
TEST(SoftD2dWork, DashesFinerThanAPixelDrawAsAWeakerSolidStroke) {
    Chain chain;
    // With the viewBox of 4000 x 1000 on 40 x 10 pixels, 100 units make one pixel: the stroke of
    // 200 about y 500 covers rows 4 to 6, so row 5 is in it and row 8 clear.
    const std::string line = "<path d='M0 500 H4000' fill='none' stroke='red' stroke-width='200' "
                             "style='stroke-dasharray:0.001'/>";
    const Image image = chain.render(svg("viewBox='0 0 4000 1000'", repeated(line, 50)), 40, 10);
    const DrawWork work = last_draw_work();
    // 50 half-strength strokes on one another: 1 - 0.5^50 is opaque.
    EXPECT_TRUE(close_to(image.at(38, 5), red, 2));
    EXPECT_EQ(image.at(38, 8), clear);
    EXPECT_FALSE(work.exhausted);
    EXPECT_LT(work.spent, 1'000'000u) << "the dashes were cut one by one";

    const Image one = chain.render(svg("viewBox='0 0 4000 1000'", line), 40, 10);
    EXPECT_TRUE(close_to(one.at(38, 5), (Pixel{0, 0, 128, 128}), 2)) << "dash and gap of equal length";
    const Image capped = chain.render(
        svg("viewBox='0 0 4000 1000'", "<path d='M0 500 H4000' stroke='red' stroke-width='200' "
                                       "stroke-linecap='square' stroke-dasharray='0.001 0.5'/>"),
        40, 10);
    // Square caps add 100 units, half the width, to each end of every dash, far more than the 0.5
    // gap.
    EXPECT_TRUE(close_to(capped.at(38, 5), red, 2)) << "caps wider than the gaps close them";
}

// Dashes on the parts of a path that lie off the canvas are walked over, not
// cut: the pattern still lines up where the path comes back.
TEST(SoftD2dWork, DashesOffTheCanvasCostNothing) {
    Chain chain;
    // Fifty circles of radius 1e20 lie wholly off the 20 x 10 canvas, each around 6.3e20 units
    // long under a pattern of 1.
    const std::string far_circle = "<circle cx='5' cy='5' r='1e20' fill='none' stroke='blue' stroke-dasharray='1'/>";
    // Out 1e6 units and back: the pattern (4 on, 4 off) restarts in phase at x=0.
    const std::string out_and_back = "<path d='M0 5 H-1000000 H20' fill='none' stroke='red' stroke-width='2' "
                                     "stroke-dasharray='4 4'/>";
    const Image image = chain.render(svg("", repeated(far_circle, 50) + out_and_back), 20, 10);
    const DrawWork work = last_draw_work();
    EXPECT_FALSE(work.exhausted);
    EXPECT_LT(work.spent, 1'000'000u) << "dashes off the canvas were cut";
    EXPECT_EQ(image.at(1, 5), red);
    EXPECT_EQ(image.at(5, 5), clear);
    EXPECT_EQ(image.at(9, 5), red);
}

// Whatever a document asks for, one draw does a bounded amount of work; once
// that is spent it stops and keeps what it drew.
TEST(SoftD2dWork, EveryDrawStaysWithinItsBudget) {
    // A group of huge round-joined strokes through far control points, drawn
    // 20000 times through use: each instance alone makes about a million points.
    const std::string heavy =
        "<defs><g id='h'>" +
        repeated("<path fill='none' stroke='blue' stroke-width='1e10' stroke-linejoin='round' "
                 "d='M0 0 C1e20 1e20 -1e20 1e20 5 5 L0 0 C-1e20 1e20 1e20 -1e20 9 9'/>",
                 4) +
        "</g><g id='x'>" + repeated("<use href='#h'/>", 100) + "</g></defs>" +
        "<svg x='200' y='200' width='50' height='50'>" + repeated("<use href='#x'/>", 200) + "</svg>";
    // Group opacity makes a layer for each of 100000 groups, each covering
    // almost the whole canvas.
    const std::string layers =
        repeated("<g opacity='0.5'><rect x='4' width='252' height='256'/></g>", 100000);
    struct Case {
        const char* what;
        std::string body;
    };
    // Each case gets a fresh chain, so the call records read afterwards belong to its one draw.
    for (const Case& c : {Case{"use of heavy strokes", heavy}, Case{"layers", layers}}) {
        Chain chain;
        // The red square comes before the heavy body, so it is drawn before the budget runs out.
        const Image image = chain.render(svg("", "<rect width='3' height='3' fill='red'/>" + c.body), 256, 256);
        const DrawWork work = last_draw_work();
        EXPECT_TRUE(work.exhausted) << c.what;
        EXPECT_GT(work.limit, 0u) << c.what;
        // A step may finish what it began: at most one canvas or one shape more.
        EXPECT_LT(work.spent, work.limit + work.limit / 10) << c.what;
        EXPECT_EQ(image.at(1, 1), red) << c.what << ": what came first is drawn";
    }
}

// A layer costs the area its content touches: thousands of small clipped
// groups (the tiles of a pattern) are all drawn, far within the budget.
TEST(SoftD2dWork, SmallClippedGroupsCostTheirOwnArea) {
    // A clip of 1 x 1 in user space moves with each group's translation, so only the pixel at each
    // multiple of 4 remains of its 3 x 3 rect.
    std::string tiles = "<defs><clipPath id='c'><rect width='1' height='1'/></clipPath></defs>";
    // 64 x 64 = 4096 groups; the last is at 63 x 4 = 252 on each axis.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            tiles += "<g clip-path='url(#c)' transform='translate(" + std::to_string(x * 4) + " " +
                     std::to_string(y * 4) + ")'><rect width='3' height='3' fill='red'/></g>";
    Chain chain;
    const Image image = chain.render(svg("", tiles), 256, 256);
    const DrawWork work = last_draw_work();
    EXPECT_FALSE(work.exhausted);
    EXPECT_LT(work.spent, work.limit / 20);
    EXPECT_EQ(image.at(0, 0), red);
    EXPECT_EQ(image.at(1, 1), clear) << "clipped to 1 x 1";
    EXPECT_EQ(image.at(252, 252), red) << "the last of 4096 groups";
    EXPECT_EQ(image.at(253, 252), clear);
}

struct AttributeChain : Chain {
    // A failed parse gives a null document and so a null root, which each test asserts against.
    ComPtr<ID2D1SvgElement> root_of(std::string_view text) {
        auto doc = document(text, 10, 10);
        ComPtr<ID2D1SvgElement> root;
        if (doc) doc->GetRoot(&root);
        return root;
    }
};

TEST(SoftD2dAttributes, GetSucceedsOnlyWhenValueAndNulFit) {
    AttributeChain chain;
    auto root = chain.root_of(std::string(svg_open) + "width='12345'/>");
    ASSERT_NE(root, nullptr);
    wchar_t buffer[8] = {};
    // '12345' and its NUL need 6 characters, so a count of 6 succeeds and 5 fails; an attribute
    // the element lacks fails at any size.
    EXPECT_EQ(root->GetAttributeValueString(L"width", D2D1_SVG_ATTRIBUTE_STRING_TYPE_SVG, buffer, 6), S_OK);
    EXPECT_STREQ(buffer, L"12345");
    EXPECT_TRUE(FAILED(root->GetAttributeValueString(L"width", D2D1_SVG_ATTRIBUTE_STRING_TYPE_SVG, buffer, 5)));
    EXPECT_TRUE(FAILED(root->GetAttributeValueString(L"height", D2D1_SVG_ATTRIBUTE_STRING_TYPE_SVG, buffer, 8)));
}

TEST(SoftD2dAttributes, SetAndRemove) {
    AttributeChain chain;
    auto root = chain.root_of(std::string(svg_open) + "width='10cm' height='5cm'/>");
    ASSERT_NE(root, nullptr);
    wchar_t buffer[64] = {};
    EXPECT_EQ(root->SetAttributeValueString(L"viewBox", D2D1_SVG_ATTRIBUTE_STRING_TYPE_SVG, L"0 0 20 10"), S_OK);
    EXPECT_EQ(root->GetAttributeValueString(L"viewBox", D2D1_SVG_ATTRIBUTE_STRING_TYPE_SVG, buffer, 64), S_OK);
    EXPECT_STREQ(buffer, L"0 0 20 10");
    // A viewBox with units is not one the renderer accepts; the old one stays.
    EXPECT_TRUE(FAILED(root->SetAttributeValueString(L"viewBox", D2D1_SVG_ATTRIBUTE_STRING_TYPE_SVG, L"0 0 10cm 5cm")));
    EXPECT_EQ(root->GetAttributeValueString(L"viewBox", D2D1_SVG_ATTRIBUTE_STRING_TYPE_SVG, buffer, 64), S_OK);
    EXPECT_STREQ(buffer, L"0 0 20 10");
    EXPECT_EQ(root->RemoveAttribute(L"height"), S_OK);
    EXPECT_EQ(root->RemoveAttribute(L"width"), S_OK);
    EXPECT_TRUE(FAILED(root->GetAttributeValueString(L"width", D2D1_SVG_ATTRIBUTE_STRING_TYPE_SVG, buffer, 64)));
    // After the first removal nothing is left to remove, so the second call fails.
    EXPECT_TRUE(FAILED(root->RemoveAttribute(L"width")));
}

// The edit the renderer makes before drawing: the document's own size goes,
// the viewBox maps the drawing into the viewport.
TEST(SoftD2dAttributes, EditsChangeWhatIsDrawn) {
    AttributeChain chain;
    auto target = chain.bitmap(256, 256, target_options);
    auto doc = chain.document(std::string(svg_open) + "width='200' height='100'>"
                                                     "<rect width='200' height='100' fill='red'/></svg>",
                              256, 256);
    ASSERT_NE(doc, nullptr);
    ComPtr<ID2D1SvgElement> root;
    doc->GetRoot(&root);
    ASSERT_NE(root, nullptr);
    // Without width and height the root fills the 256 x 256 viewport: the 200 x 100 viewBox scales
    // by 1.28 to 256 x 128, centred at y 64..192, which the probes at rows 63, 64 and 192 check.
    EXPECT_EQ(root->SetAttributeValueString(L"viewBox", D2D1_SVG_ATTRIBUTE_STRING_TYPE_SVG, L"0 0 200 100"), S_OK);
    EXPECT_EQ(root->RemoveAttribute(L"height"), S_OK);
    EXPECT_EQ(root->RemoveAttribute(L"width"), S_OK);
    chain.context->SetTarget(target.Get());
    chain.context->BeginDraw();
    chain.context->DrawSvgDocument(doc.Get());
    EXPECT_EQ(chain.context->EndDraw(), S_OK);
    // The target is still set on the context when it is read; read copies it through a staging
    // bitmap either way.
    const Image image = chain.read(target.Get(), 256, 256);
    EXPECT_EQ(image.at(255, 128), red);
    EXPECT_EQ(image.at(128, 63), clear);
    EXPECT_EQ(image.at(128, 64), red);
    EXPECT_EQ(image.at(128, 192), clear);
}

}  // namespace
}  // namespace softd2d_test
