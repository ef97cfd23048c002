// Clips drawn through the whole render as browsers draw them: uses and text
// in a clip, clip-rule from the clip's own place, and the root's clip-path in
// its viewport.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/budgets.h"
#include "config/preferences.h"
#include "render_test_support.h"
#include "support/test_log.h"

namespace tarnvik {
namespace {

using test::Drawn;
using test::expect_pixels;
using test::logged;
using test::Pixel;

constexpr Pixel kClear{0, 0, 0, 0};
constexpr Pixel kRed{0, 0, 255, 255};

class ClipRewrite : public test::RenderTest {};

// 40 x 40 user units on 40 x 40 pixels, the body clipping a red square.
Drawn draw(std::string_view clip, std::string_view extra = "", std::string_view square_around = "") {
    const std::string square = "<rect width='40' height='40' fill='red' clip-path='url(#c)'/>";
    const std::string placed = square_around.empty()
                                   ? square
                                   : std::string(square_around).replace(square_around.find("{}"), 2, square);
    Drawn drawn = test::draw(test::svg_document("viewBox='0 0 40 40'", std::string(extra) + std::string(clip) + placed),
                             40, 40);
    EXPECT_TRUE(drawn.ok) << drawn.error;
    return drawn;
}

// A ring: the square 0..40 with the hole 10..30, which evenodd leaves out.
constexpr std::string_view kRing = "<path id='ring' d='M0 0H40V40H0Z M10 10H30V30H10Z'/>";
// U+2588 FULL BLOCK in Liberation Sans at 20: x 0..14, from above the
// ascent to below the baseline.
constexpr std::string_view kBlockText = "font-family='Liberation Sans' font-size='20'>\xE2\x96\x88</text>";

TEST_F(ClipRewrite, AUseInAClipBecomesACopyOfWhatItNames) {
    const struct {
        const char* what;
        std::string defs;
        std::string use;
        std::vector<test::Probe> probes;
    } cases[] = {
        {"a shape, moved by x", "<defs><rect id='r' width='10' height='40'/></defs>", "<use href='#r' x='20'/>",
         {{25, 20, kRed}, {5, 20, kClear}}},
        {"a shape, by the use's transform before its own",
         "<defs><rect id='r' width='10' height='10' transform='scale(2)'/></defs>",
         "<use xlink:href='#r' transform='translate(20 0)'/>", {{30, 10, kRed}, {10, 10, kClear}, {30, 30, kClear}}},
        {"text", "<defs><text id='t' " + std::string(kBlockText) + "</defs>", "<use href='#t' y='30'/>",
         {{5, 25, kRed}, {30, 25, kClear}}},
        {"the use's clip-rule passes on", "<defs>" + std::string(kRing) + "</defs>",
         "<use href='#ring' clip-rule='evenodd'/>", {{5, 5, kRed}, {20, 20, kClear}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Drawn drawn = draw("<clipPath id='c'>" + c.use + "</clipPath>", c.defs);
        expect_pixels(drawn, c.probes);
        EXPECT_TRUE(logged("rewrite_clip_uses: Put 1 copies in clips"));
        EXPECT_EQ(drawn.document.find("<use"), std::string::npos) << drawn.document;
    }
}

TEST_F(ClipRewrite, AUseWithAClipOfItsOwnIsLeftAsItIs) {
    const Drawn drawn = draw("<clipPath id='h'><rect width='40' height='20'/></clipPath>"
                             "<clipPath id='c'><use href='#r' clip-path='url(#h)'/></clipPath>",
                             "<defs><rect id='r' width='10' height='40'/></defs>");
    EXPECT_FALSE(logged("rewrite_clip_uses"));
    EXPECT_NE(drawn.document.find("<use"), std::string::npos);
}

// Glyph paths stand in the clip itself: a clip draws no groups.
TEST_F(ClipRewrite, TextInAClipClipsByItsGlyphs) {
    const Drawn drawn = draw("<clipPath id='c'><text id='label' x='0' y='30' clip-rule='evenodd' " +
                             std::string(kBlockText) + "</clipPath>");
    expect_pixels(drawn, {{5, 25, kRed}, {30, 25, kClear}, {5, 2, kClear}});
    const std::size_t path = drawn.document.find("<path");
    EXPECT_GT(path, drawn.document.find("<clipPath"));
    EXPECT_LT(path, drawn.document.find("</clipPath>")) << drawn.document;
    EXPECT_EQ(drawn.document.find("<g"), std::string::npos) << drawn.document;
}

TEST_F(ClipRewrite, ClipShapesTakeTheRuleOfTheClipsPlace) {
    const std::string clip = "<clipPath id='c'>" + std::string(kRing) + "</clipPath>";
    const struct {
        const char* what;
        std::string clip;
        std::string around;
        Pixel centre;
    } cases[] = {
        {"from the clip's ancestor", "<g clip-rule='evenodd'>" + clip + "</g>", "", kClear},
        {"not from the clipped element's", clip, "<g clip-rule='evenodd'>{}</g>", kRed},
        {"from the clip's style over its parent's",
         "<g clip-rule='nonzero'><clipPath id='c' style='clip-rule:evenodd'>" + std::string(kRing) + "</clipPath></g>",
         "<g clip-rule='nonzero'>{}</g>", kClear},
        {"the shape's own wins", "<g clip-rule='evenodd'><clipPath id='c'><path clip-rule='nonzero' "
                                 "d='M0 0H40V40H0Z M10 10H30V30H10Z'/></clipPath></g>", "", kRed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Drawn drawn = draw(c.clip, "", c.around);
        expect_pixels(drawn, {{5, 5, kRed}, {20, 20, c.centre}});
    }
}

// The root maps its viewBox of 20 units onto 40 pixels: its clip's 20 are
// pixels, the left half.
TEST_F(ClipRewrite, TheRootsClipPathIsInItsViewport) {
    for (const std::string_view how : {"clip-path='url(#c)'", "style='clip-path: url(#c)'"}) {
        SCOPED_TRACE(how);
        const Drawn drawn = test::draw(
            test::svg_document("width='40' height='40' viewBox='0 0 20 20' " + std::string(how),
                               "<clipPath id='c'><rect width='20' height='40'/></clipPath>"
                               "<rect width='20' height='20' fill='red'/>"),
            40, 40);
        ASSERT_TRUE(drawn.ok) << drawn.error;
        expect_pixels(drawn, {{10, 20, kRed}, {30, 20, kClear}});
        EXPECT_TRUE(logged("rewrite_root_clip: Moved the root's clip-path"));
    }
}

// Each rect carries a description of about 1.1 MB: seven copies fit in the
// budget, an eighth does not.
TEST_F(ClipRewrite, CopiesStopAtTheBudget) {
    constexpr std::size_t kContent = 1'100'000;
    static_assert(7 * kContent < MAX_CLIP_USE_COPY_BYTES && 8 * kContent > MAX_CLIP_USE_COPY_BYTES);
    const std::string defs = "<defs><rect id='r' width='4' height='4'><desc>" + std::string(kContent, 'x') +
                             "</desc></rect></defs>";
    std::string uses;
    for (int i = 0; i < 8; ++i) uses += "<use href='#r' x='" + std::to_string(5 * i) + "'/>";
    const Drawn drawn = draw("<clipPath id='c'>" + uses + "</clipPath>", defs);
    EXPECT_TRUE(logged("rewrite_clip_uses: Put 7 copies in clips"));
    EXPECT_TRUE(logged("Copy budget spent, 1 uses in clips left as they are"));
    expect_pixels(drawn, {{2, 2, kRed}, {37, 2, kRed}, {2, 10, kClear}});
}

TEST_F(ClipRewrite, DocumentsThatNeedNoneOfItKeepTheirBytes) {
    for (const std::string& document :
         {test::svg_document("viewBox='0 0 40 40'", "<rect width='10' height='10' fill='red'/>"),
          test::svg_document("viewBox='0 0 40 40'", "<clipPath id='c'><rect width='20' height='20'/></clipPath>"
                                                    "<rect width='40' height='40' fill='red' clip-path='url(#c)'/>")}) {
        const Drawn drawn = test::draw(document, 40, 40);
        ASSERT_TRUE(drawn.ok) << drawn.error;
        EXPECT_EQ(drawn.document, document);
    }
}

}  // namespace
}  // namespace tarnvik
