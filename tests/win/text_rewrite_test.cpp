// Text drawn as glyph outlines: what the renderer receives in place of each
// <text>, and the pixels it draws from it. The test prefix has exactly the
// fonts of Debian's fonts-liberation and fonts-dejavu-core (see
// cmake/wine-server.sh); the advances below are those fonts' design metrics.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <string_view>
#include <thread>

#include "common/com_apartment_scope.h"
#include "config/preferences.h"
#include "dom/dom_session.h"
#include "dom/msxml_document.h"
#include "render/render_pipeline.h"
#include "render_test_support.h"
#include "rewrites/text/text_rewrite.h"
#include "styles_vtable_patch.h"
#include "support/test_log.h"

namespace tarnvik {
namespace {

using test::bytes_of;
using test::DibImage;
using test::Pixel;
using test::read_dib;

constexpr Pixel kClear{0, 0, 0, 0};
constexpr Pixel kRed{0, 0, 255, 255};
constexpr Pixel kBlue{255, 0, 0, 255};

// U+2588 FULL BLOCK in Liberation Sans: a solid box from the origin to its
// advance, 1451/2048 of the em, from above the ascent to below the baseline.
constexpr std::string_view kBlock = "\xE2\x96\x88";
constexpr double kBlockAdvance = 1451.0 / 2048;
constexpr double kSpaceAdvance = 569.0 / 2048;  // Liberation Sans

using test::Drawn;
using test::logged;
using test::occurrences;

// A square drawing, which must succeed.
Drawn draw(const std::string& document, std::uint32_t size = 256) {
    Drawn drawn = test::draw(document, size, size);
    EXPECT_TRUE(drawn.ok) << drawn.error;
    return drawn;
}

std::string svg(std::string_view body, std::string_view view_box = "0 0 256 256") {
    return test::svg_document("viewBox='" + std::string(view_box) + "'", body);
}

std::string text(std::string_view attributes, std::string_view content) {
    return "<text " + std::string(attributes) + ">" + std::string(content) + "</text>";
}

std::string repeated(std::string_view piece, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += piece;
    return all;
}

// The extent of the pixels at least half covered, in rows [top, bottom):
// columns [left, right) and rows [first, last).
struct Ink {
    int left = 0, right = 0, first = 0, last = 0;
    [[nodiscard]] bool empty() const { return right <= left; }
    [[nodiscard]] int width() const { return right - left; }
};

Ink ink(const DibImage& image, int top = 0, int bottom = -1) {
    if (bottom < 0) bottom = image.height;
    Ink box{image.width, 0, image.height, 0};
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (image.at(x, y).a < 128) continue;
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x + 1);
            box.first = std::min(box.first, y);
            box.last = std::max(box.last, y + 1);
        }
    }
    if (box.right <= box.left) return {};
    return box;
}

class TextRewrite : public test::RenderTest {};

TEST_F(TextRewrite, EachTextBecomesAGroupOfGlyphPathsKeepingItsAttributes) {
    const Drawn drawn = draw(svg(
        "<style>.t{fill:#0000ff}</style>"
        "<text id='label' class='t' transform='translate(1 2)' opacity='0.9' x='10 20' y='60' dx='1' "
        "font-family='Liberation Sans' font-size='50' xml:space='default'>AB</text>"));
    const std::string& d = drawn.document;
    EXPECT_EQ(d.find("<text"), std::string::npos) << d;
    const std::size_t group = d.rfind("<g ", d.find("id=\"label\""));
    ASSERT_NE(group, std::string::npos) << d;
    const std::string tag = d.substr(group, d.find('>', group) - group);
    for (const char* kept : {"class=\"t\"", "transform=\"translate(1 2)\"", "opacity=\"0.9\"",
                             "style=\"fill:#0000ff;\"", "font-size=\"50\""}) {
        EXPECT_NE(tag.find(kept), std::string::npos) << kept << " in " << tag;
    }
    for (const char* dropped : {" x=", " y=", " dx=", "space="}) {
        EXPECT_EQ(tag.find(dropped), std::string::npos) << tag;
    }
    EXPECT_EQ(occurrences(d, "<path "), 1u) << d;
    EXPECT_NE(d.find("fill-rule=\"nonzero\""), std::string::npos) << d;
    EXPECT_TRUE(logged("rewrite_texts: Rewrote 1 <text> elements as <g> with 1 paths of 2 glyphs"));
    // Drawn in the stylesheet's blue.
    const Ink drawn_ink = ink(drawn.image);
    ASSERT_FALSE(drawn_ink.empty());
    const Pixel centre = drawn.image.at((drawn_ink.left + drawn_ink.right) / 2, (drawn_ink.first + drawn_ink.last) / 2);
    EXPECT_GT(centre.b, 200) << centre;
    EXPECT_LT(centre.r, 50) << centre;
}

TEST_F(TextRewrite, GlyphsAreDrawnInPlaceInTheirFillAndSize) {
    // A block of 100 at (20, 150): columns 20 to 90.85; one of 50 at (150, 150)
    // is half as wide.
    const Drawn drawn = draw(svg(text("x='20' y='150' font-family='Liberation Sans' font-size='100' fill='red'", kBlock) +
                                 text("x='150' y='150' font-family='Liberation Sans' font-size='50' fill='red'", kBlock)));
    const Ink big = ink(drawn.image, 0, 256);
    EXPECT_EQ(big.left, 20);
    const Ink left_half = [&] {
        DibImage copy = drawn.image;
        for (int y = 0; y < copy.height; ++y) {
            for (int x = 128; x < copy.width; ++x) copy.bytes[(y * copy.width + x) * 4 + 3] = 0;
        }
        return ink(copy);
    }();
    EXPECT_NEAR(left_half.right, 20 + 100 * kBlockAdvance, 1.0);
    EXPECT_NEAR(big.right, 150 + 50 * kBlockAdvance, 1.0);
    // Above the baseline by the ascent, below it by the descent.
    EXPECT_LT(left_half.first, 150 - 80);
    EXPECT_GT(left_half.last, 150 + 10);
    EXPECT_EQ(drawn.image.at(50, 120), kRed);
    EXPECT_EQ(drawn.image.at(170, 140), kRed);
    EXPECT_EQ(drawn.image.at(15, 120), kClear);
    EXPECT_EQ(drawn.image.at(100, 120), kClear);
}

// The advance of "M" (or "m") as the layout used it: ten in a row are nine
// advances wider than one.
double drawn_advance(const std::string& attributes, std::string_view letter = "M") {
    const Drawn drawn = draw(svg(text("x='10' y='60' font-size='40' " + attributes, letter) +
                                 text("x='10' y='160' font-size='40' " + attributes, repeated(letter, 10)),
                                 "0 0 512 512"),
                             512);
    const Ink one = ink(drawn.image, 0, 128);
    const Ink ten = ink(drawn.image, 128, 256);
    return (ten.width() - one.width()) / 9.0 / 40.0;
}

TEST_F(TextRewrite, FamiliesWeightsAndStylesPickTheirFonts) {
    const struct {
        std::string attributes;
        const char* letter;
        double advance;  // in units of 1/2048 em, from the font that should be chosen
    } cases[] = {
        {"font-family='Liberation Mono'", "M", 1229},
        {"font-family=\"'Liberation Sans'\"", "M", 1706},
        {"font-family='NoSuchFamily, \"DejaVu Sans\"'", "M", 1767},
        // Unknown alone: sans-serif, whose first free family here is DejaVu Sans.
        {"font-family='NoSuchFamily'", "M", 1767},
        {"font-family='Helvetica'", "M", 1706},   // alias: Liberation Sans
        {"font-family='Times'", "M", 1821},       // alias: Liberation Serif
        {"font-family='Times,serif'", "M", 2097},  // serif before the alias: DejaVu Serif
        {"font-family='serif'", "M", 2097},       // DejaVu Serif
        {"font-family='monospace'", "M", 1233},   // DejaVu Sans Mono
        {"", "M", 1821},                          // initial: Times New Roman, so Liberation Serif
        {"font-family='Liberation Sans'", "m", 1706},
        {"font-family='Liberation Sans' font-weight='bold'", "m", 1821},
        {"font-family='Liberation Sans' style='font-weight:700'", "m", 1821},
        {"font-family='Liberation Sans' font-weight='1000'", "m", 1821},
        {"font-family='Liberation Serif'", "m", 1593},
        {"font-family='Liberation Serif' font-style='italic'", "m", 1479},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(drawn_advance(c.attributes, c.letter), c.advance / 2048, 0.01) << c.attributes;
    }
}

TEST_F(TextRewrite, FontPropertiesComeFromAncestorsAndTheStylesheet) {
    // Liberation Mono from the outer group, 40 from the class rule, 150 % of
    // it on the text: 60. Letter M advances 0.6 em there: 36 per letter.
    const Drawn drawn = draw(svg("<style>.big{font-size:40px}</style>"
                                 "<g style=\"font-family:'Liberation Mono'\" font-size='10'><g class='big'>" +
                                     text("x='10' y='60' font-size='150%'", "M") +
                                     text("x='10' y='200' font-size='150%'", repeated("M", 10)) + "</g></g>",
                                 "0 0 512 512"),
                             512);
    const double advance = (ink(drawn.image, 128, 256).width() - ink(drawn.image, 0, 128).width()) / 9.0;
    EXPECT_NEAR(advance, 60 * 1229.0 / 2048, 0.4);
}

TEST_F(TextRewrite, AnchorsMoveEachChunkByItsWidth) {
    // Two blocks of 40 (56.7 wide) about x = 128, on three rows; then a text
    // whose tspans each start a chunk of their own, anchored at the end.
    const std::string blocks = repeated(kBlock, 2);
    const double width = 2 * 40 * kBlockAdvance;
    const Drawn drawn = draw(svg(text("x='128' y='40' font-family='Liberation Sans' font-size='40'", blocks) +
                                 text("x='128' y='100' font-family='Liberation Sans' font-size='40' "
                                      "text-anchor='middle'", blocks) +
                                 text("x='128' y='160' font-family='Liberation Sans' font-size='40' "
                                      "style='text-anchor:end'", blocks) +
                                 "<text font-family='Liberation Sans' font-size='20' text-anchor='end'>"
                                 "<tspan x='250' y='200'>" + std::string(kBlock) + "</tspan>"
                                 "<tspan x='250' y='240'>" + blocks + "</tspan></text>"));
    const Ink start = ink(drawn.image, 0, 50);
    const Ink middle = ink(drawn.image, 60, 110);
    const Ink end = ink(drawn.image, 120, 170);
    EXPECT_EQ(start.left, 128);
    EXPECT_NEAR(start.right, 128 + width, 1.0);
    EXPECT_NEAR(middle.left, 128 - width / 2, 1.0);
    EXPECT_NEAR(middle.right, 128 + width / 2, 1.0);
    EXPECT_NEAR(end.left, 128 - width, 1.0);
    EXPECT_EQ(end.right, 128);
    const Ink first_line = ink(drawn.image, 180, 205);
    const Ink second_line = ink(drawn.image, 220, 245);
    EXPECT_EQ(first_line.right, 250);
    EXPECT_EQ(second_line.right, 250);
    EXPECT_NEAR(first_line.left, 250 - 20 * kBlockAdvance, 1.0);
    EXPECT_NEAR(second_line.left, 250 - 40 * kBlockAdvance, 1.0);
}

TEST_F(TextRewrite, ATspansOwnPaintGoesOntoItsGlyphs) {
    const Drawn drawn = draw(
        svg("<defs><linearGradient id='g'><stop offset='0' stop-color='#00ff00'/>"
            "<stop offset='1' stop-color='#00ff00'/></linearGradient></defs>"
            "<text x='10' y='100' font-family='Liberation Sans' font-size='40' fill='red'>" +
            std::string(kBlock) + "<tspan fill='#0000ff'>" + std::string(kBlock) + "<tspan style='fill:url(#g)'>" +
            std::string(kBlock) + "</tspan></tspan>" + std::string(kBlock) + "</text>"));
    const double step = 40 * kBlockAdvance;
    const auto at_block = [&](int index) { return drawn.image.at(static_cast<int>(10 + step * (index + 0.5)), 90); };
    EXPECT_EQ(at_block(0), kRed);
    EXPECT_EQ(at_block(1), kBlue);
    EXPECT_EQ(at_block(2), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(at_block(3), kRed);
    // Four runs: the tspans' paint on their paths, the text's on the group.
    EXPECT_EQ(occurrences(drawn.document, "<path "), 4u) << drawn.document;
    EXPECT_NE(drawn.document.find("style=\"fill:#0000ff\""), std::string::npos) << drawn.document;
    EXPECT_NE(drawn.document.find("style=\"fill:url(#g)\""), std::string::npos) << drawn.document;
    EXPECT_LT(drawn.document.find(" fill=\"red\">"), drawn.document.find("<path")) << drawn.document;
}

TEST_F(TextRewrite, TextInALinkAndALinkInTextAreDrawn) {
    // The link rewrite runs first: a link around text becomes a group, and a
    // link inside text a group that the text takes as a span.
    const std::string font = "font-family='Liberation Sans' font-size='40' ";
    const Drawn drawn = draw(svg(
        "<a href='#a'>" + text(font + "x='10' y='60' fill='red'", kBlock) + "</a>" +
        text(font + "x='10' y='160' fill='red'",
             std::string(kBlock) + "<a href='#b' fill='#0000ff'>" + std::string(kBlock) + "</a>")));
    EXPECT_EQ(drawn.image.at(20, 50), kRed);
    EXPECT_EQ(drawn.image.at(20, 150), kRed);
    EXPECT_EQ(drawn.image.at(static_cast<int>(10 + 40 * kBlockAdvance * 1.5), 150), kBlue);
    EXPECT_EQ(drawn.document.find("<a"), std::string::npos) << drawn.document;
    EXPECT_EQ(drawn.document.find("<text"), std::string::npos) << drawn.document;
}

TEST_F(TextRewrite, WhiteSpaceSpacingAndPositionListsMoveTheGlyphs) {
    // Each row: a block at x = 10, then a second one; where the second starts
    // shows what stood between them.
    const std::string b(kBlock);
    const std::string font = "font-family='Liberation Sans' font-size='20' ";
    const Drawn drawn = draw(svg(
        text(font + "x='10' y='20'", b + "  \n  " + b) +                      // collapsed to one blank
        text(font + "x='10' y='50' xml:space='preserve'", b + "  " + b) +    // two blanks
        text(font + "x='10' y='80'", "<tspan>" + b + "</tspan> <tspan>" + b + "</tspan>") +  // one blank
        text(font + "x='10' y='110' letter-spacing='5'", b + b) +
        text(font + "x='10' y='140' word-spacing='7'", b + " " + b) +
        text(font + "x='10 100' y='170' dx='0 3'", b + b) +
        text(font + "x='10' y='230' dy='0 -10'", b + b)));
    const double block = 20 * kBlockAdvance, space = 20 * kSpaceAdvance;
    const auto second_start = [&](int baseline) {
        // The first block ends at 10 + block; look right of it.
        DibImage copy = drawn.image;
        const int cut = static_cast<int>(10 + block) + 1;
        for (int y = 0; y < copy.height; ++y) {
            for (int x = 0; x < cut; ++x) copy.bytes[(y * copy.width + x) * 4 + 3] = 0;
        }
        return ink(copy, baseline - 19, baseline + 7).left;
    };
    EXPECT_NEAR(second_start(20), 10 + block + space, 1.0);
    EXPECT_NEAR(second_start(50), 10 + block + 2 * space, 1.0);
    EXPECT_NEAR(second_start(80), 10 + block + space, 1.0);
    EXPECT_NEAR(second_start(110), 10 + block + 5, 1.0);
    EXPECT_NEAR(second_start(140), 10 + block + space + 7, 1.0);
    EXPECT_NEAR(second_start(170), 103, 1.0);
    // dy lifts the second block by 10.
    EXPECT_EQ(drawn.image.at(static_cast<int>(10 + block * 1.5), 232), kClear);
    EXPECT_NE(drawn.image.at(static_cast<int>(10 + block * 0.5), 232), kClear);
}

TEST_F(TextRewrite, ACharacterThatNoFontHasIsNotDrawnAndOthersFallBack) {
    // U+10FFFD is in no font; U+28FF (braille) is not in Liberation Sans but
    // in DejaVu Sans, further down the fallback chain.
    const std::string font = "font-family='Liberation Sans' font-size='40' fill='red' ";
    const Drawn drawn = draw(svg(text(font + "x='10' y='60'", "&#x10FFFD;") +
                                 text(font + "x='10' y='160'", "&#x28FF;")));
    EXPECT_TRUE(ink(drawn.image, 0, 100).empty());
    EXPECT_FALSE(ink(drawn.image, 100, 256).empty());
    EXPECT_TRUE(logged("rewrite_texts: No font has 1 of the characters; nothing drawn for them"));
    EXPECT_TRUE(logged("rewrite_texts: Rewrote 2 <text> elements as <g> with 1 paths of 1 glyphs"));
}

TEST_F(TextRewrite, EmptyTextBecomesAnEmptyGroup) {
    const Drawn drawn = draw(svg("<text id='a' x='1' y='1'/><text id='b'>  \n </text>"
                                 "<text id='c'><tspan/></text><rect width='1' height='1' fill='red'/>"));
    for (const char* id : {"a", "b", "c"}) {
        EXPECT_NE(drawn.document.find(std::string(" id=\"") + id + "\"/>"), std::string::npos) << drawn.document;
    }
    EXPECT_EQ(drawn.document.find("<path"), std::string::npos) << drawn.document;
    EXPECT_TRUE(logged("rewrite_texts: Rewrote 3 <text> elements as <g> with 0 paths of 0 glyphs"));
    EXPECT_EQ(ink(drawn.image).right, 1);
}

TEST_F(TextRewrite, WhatDirect2DLeavesUndrawnStaysSo) {
    const std::string font = "font-family='Liberation Sans' font-size='40' ";
    const Drawn drawn = draw(svg(
        "<path id='p' d='M0 100H256'/>" +
        text(font + "x='10' y='50' style='writing-mode:tb-rl'", "vertical") +
        text(font + "x='10' y='50' display='none'", "hidden") +
        text(font + "x='10' y='150'", "<textPath href='#p'>on a path</textPath>")));
    EXPECT_EQ(occurrences(drawn.document, "<text "), 2u) << drawn.document;
    EXPECT_EQ(drawn.document.find("textPath"), std::string::npos) << drawn.document;
    EXPECT_TRUE(ink(drawn.image).empty());
    EXPECT_TRUE(logged("rewrite_texts: Rewrote 1 <text> elements as <g> with 0 paths of 0 glyphs"));
    EXPECT_TRUE(logged("rewrite_texts: Left 2 <text> elements as they are"));
}

// The ink of one text drawn alone, in Liberation Sans at 40.
Ink ink_of(const std::string& attributes, const std::string& content) {
    const Drawn drawn = draw(svg(text("font-family='Liberation Sans' font-size='40' fill='red' " + attributes, content)));
    return ink(drawn.image);
}

TEST_F(TextRewrite, TextLengthSpacesOrStretchesTheTextToItsLength) {
    // Two blocks of 40 are 56.7 wide; asked to take 100 about x = 128, as
    // mscgen writes its labels.
    const std::string blocks = repeated(kBlock, 2);
    const std::string centred = "x='128' y='100' text-anchor='middle' textLength='100' ";
    const Ink spaced = ink_of(centred, blocks);
    EXPECT_NEAR(spaced.left, 78, 1.0);
    EXPECT_NEAR(spaced.right, 178, 1.0);
    const Drawn both = draw(svg(text("font-family='Liberation Sans' font-size='40' " + centred, blocks) +
                                text("font-family='Liberation Sans' font-size='40' x='128' y='200' "
                                     "text-anchor='middle' textLength='100' lengthAdjust='spacingAndGlyphs'",
                                     blocks)));
    // Spaced, the gap between the blocks shows; stretched, the blocks meet.
    EXPECT_EQ(both.image.at(128, 90), kClear);
    EXPECT_NE(both.image.at(128, 190), kClear);
    const Ink stretched = ink(both.image, 150, 256);
    EXPECT_NEAR(stretched.left, 78, 1.0);
    EXPECT_NEAR(stretched.right, 178, 1.0);
    // A span's length moves the text after it; a percentage is of the width.
    const Ink after = ink_of("x='10' y='100'", "<tspan textLength='20%'>" + blocks + "</tspan>" + std::string(kBlock));
    EXPECT_NEAR(after.right, 10 + 256 * 0.2 + 40 * kBlockAdvance, 1.0);
    EXPECT_TRUE(logged("rewrite_texts: Rewrote 1 <text> elements"));
}

TEST_F(TextRewrite, BaselinesComeFromTheFontsMetrics) {
    // Liberation Sans: ascent 1854, descent 434 and x-height 1082 of 2048.
    constexpr double em = 40.0 / 2048;
    const struct {
        std::string_view value;
        double below;  // how far the block moves down from the alphabetic baseline
    } cases[] = {
        {"alphabetic", 0},
        {"middle", 1082 * em / 2},
        {"central", 40.0 * (1854 - 434) / (1854 + 434) / 2},
        {"hanging", 0.8 * 1854 * em},
        {"mathematical", 0.5 * 1854 * em},
        {"text-before-edge", 1854 * em},
        {"ideographic", -434 * em},
        {"text-after-edge", -434 * em},
    };
    const Ink alphabetic = ink_of("x='10' y='100'", std::string(kBlock));
    for (const auto& c : cases) {
        const std::string value(c.value);
        EXPECT_NEAR(ink_of("x='10' y='100' dominant-baseline='" + value + "'", std::string(kBlock)).first,
                    alphabetic.first + c.below, 1.0)
            << c.value;
        // A span of half the size aligns that baseline of its own with the
        // same baseline of its text: it moves half as far, the other way.
        const std::string half = "<tspan font-size='20'";
        const Ink plain = ink_of("x='10' y='100'", half + ">" + std::string(kBlock) + "</tspan>");
        const Ink aligned = ink_of("x='10' y='100'", half + " alignment-baseline='" + value + "'>" +
                                                         std::string(kBlock) + "</tspan>");
        EXPECT_NEAR(aligned.first, plain.first - c.below / 2, 1.0) << c.value;
        // Its dominant baseline, inherited, does the same.
        const Ink dominant = ink_of("x='10' y='100' dominant-baseline='" + value + "'",
                                    half + ">" + std::string(kBlock) + "</tspan>");
        EXPECT_NEAR(dominant.first, plain.first + c.below / 2, 1.0) << c.value;
    }
}

TEST_F(TextRewrite, BaselineShiftMovesASpanAndWhatItHolds) {
    // Liberation Sans's subscript and superscript offsets: 283 and 977 of 2048.
    const struct {
        std::string_view value;
        double below;
    } cases[] = {
        {"sub", 283 * 40.0 / 2048}, {"super", -977 * 40.0 / 2048}, {"10", -10}, {"-50%", 20}, {"baseline", 0},
    };
    const Ink alphabetic = ink_of("x='10' y='100'", std::string(kBlock));
    for (const auto& c : cases) {
        const Ink shifted = ink_of("x='10' y='100'", "<tspan baseline-shift='" + std::string(c.value) +
                                                         "'><tspan>" + std::string(kBlock) + "</tspan></tspan>");
        EXPECT_NEAR(shifted.first, alphabetic.first + c.below, 1.0) << c.value;
    }
    // Shifts add up down the tree.
    const Ink twice = ink_of("x='10' y='100'", "<tspan baseline-shift='5'><tspan baseline-shift='7'>" +
                                                   std::string(kBlock) + "</tspan></tspan>");
    EXPECT_NEAR(twice.first, alphabetic.first - 12, 1.0);
}

TEST_F(TextRewrite, DecorationsAreDrawnInThePaintOfTheElementThatDeclaresThem) {
    // Three preserved blanks draw nothing but their lines: 3 × 569 / 2048 of
    // the em wide, from x = 10.
    const double width = 3 * 40 * kSpaceAdvance;
    const std::string blanks = "x='10' y='100' xml:space='preserve' text-decoration=";
    const Ink under = ink_of(blanks + "'underline'", "   ");
    EXPECT_EQ(under.left, 10);
    EXPECT_NEAR(under.right, 10 + width, 1.0);
    EXPECT_GE(under.first, 100);  // below the baseline
    EXPECT_LE(under.last, 100 + 8);
    EXPECT_NEAR(under.last - under.first, 150 * 40.0 / 2048, 1.0);
    const Ink over = ink_of(blanks + "'overline'", "   ");
    EXPECT_NEAR(over.first, 100 - 1854 * 40.0 / 2048, 1.0);  // at the ascent
    const Ink through = ink_of(blanks + "'line-through'", "   ");
    EXPECT_LT(through.last, 100);
    EXPECT_GT(through.first, 100 - 1082 * 40.0 / 2048);  // inside the x-height
    EXPECT_TRUE(ink_of(blanks + "'none'", "   ").empty());

    // The text's underline stays blue under a red span; a span's line
    // through is red over the blue text, drawn after the glyphs.
    const std::string b(kBlock);
    const Drawn drawn = draw(svg(
        "<text x='10' y='80' font-family='Liberation Sans' font-size='40' fill='#0000ff' xml:space='preserve' "
        "text-decoration='underline'><tspan fill='red'>   </tspan></text>"
        "<text x='10' y='180' font-family='Liberation Sans' font-size='40' fill='#0000ff'>" + b +
        "<tspan fill='red' style='text-decoration:line-through'><tspan fill='#0000ff'>" + b + "</tspan></tspan></text>"));
    const Ink line = ink(drawn.image, 0, 128);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(drawn.image.at(20, (line.first + line.last) / 2), kBlue);
    const int second = static_cast<int>(10 + 40 * kBlockAdvance * 1.5);
    int red_rows = 0;
    for (int y = 150; y < 180; ++y) red_rows += drawn.image.at(second, y) == kRed;
    EXPECT_GE(red_rows, 1);
    EXPECT_EQ(drawn.image.at(second, 150), kBlue);
    EXPECT_EQ(drawn.image.at(static_cast<int>(10 + 40 * kBlockAdvance * 0.5), 170), kBlue);
}

TEST_F(TextRewrite, RotateTurnsEachGlyphAboutItsOrigin) {
    // Turned a quarter clockwise, a block hangs below its baseline, as tall
    // as it was wide; the second keeps the list's last value.
    const double block = 40 * kBlockAdvance;
    const Ink one = ink_of("x='100' y='100' rotate='90'", std::string(kBlock));
    EXPECT_NEAR(one.first, 100, 1.0);
    EXPECT_NEAR(one.last, 100 + block, 1.0);
    EXPECT_LT(one.right, 100 + 40);
    const Ink two = ink_of("x='50' y='100' rotate='0 90'", repeated(kBlock, 2));
    EXPECT_LT(two.first, 80);                  // the first stands upright
    EXPECT_NEAR(two.last, 100 + block, 1.0);  // the second hangs
    const Drawn three = draw(svg(text("font-family='Liberation Sans' font-size='40' x='20' y='100' rotate='0 90'",
                                      repeated(kBlock, 3))));
    // The last hangs too, to the right of its origin.
    EXPECT_NE(three.image.at(static_cast<int>(20 + 2 * block + 5), static_cast<int>(100 + block / 2)), kClear);
}

TEST_F(TextRewrite, TheGlyphBudgetLeavesTheRestOut) {
    // The first text takes all but 5 of the budget, the second the 5 and
    // loses 3, the third gets nothing and stays as it is.
    const std::string font = "font-family='Liberation Sans' font-size='1' ";
    const Drawn drawn = draw(svg(text(font + "x='0' y='10'", repeated(".", GLYPH_BUDGET - 5)) +
                                 text(font + "x='0' y='20'", "12345678") + text(font + "x='0' y='30'", "left")));
    EXPECT_TRUE(logged("rewrite_texts: Glyph budget of 20000 spent; left out 7 characters"));
    EXPECT_TRUE(logged("rewrite_texts: Rewrote 2 <text> elements as <g> with 2 paths of 20000 glyphs"));
    EXPECT_EQ(occurrences(drawn.document, "<text "), 1u);
    EXPECT_NE(drawn.document.find(">left</text>"), std::string::npos);

    // A million characters are read, but only the budget's worth laid out.
    draw(svg(text(font, repeated("ab ", 333334))));
    EXPECT_TRUE(logged("rewrite_texts: Glyph budget of 20000 spent; left out 980001 characters"));
}

TEST_F(TextRewrite, FontSizeAdjustSizesTheTextByTheFontsXHeight) {
    // Liberation Sans's x-height is 1082/2048 of the em: asked for 0.5 of the
    // size, the text is drawn at 0.5 × 2048/1082 of it.
    const double plain = drawn_advance("font-family='Liberation Sans'");
    EXPECT_NEAR(drawn_advance("font-family='Liberation Sans' font-size-adjust='0.5'") / plain, 0.5 * 2048 / 1082,
                0.01);
    EXPECT_NEAR(drawn_advance("font-family='Liberation Sans' style='font-size-adjust:0.3'") / plain, 0.3 * 2048 / 1082,
                0.01);
    // The font shorthand sets it back to none.
    EXPECT_NEAR(drawn_advance("font-size-adjust='0.5' style='font:40px Liberation Sans'") / plain, 1.0, 0.01);
}

TEST_F(TextRewrite, HiddenSpansKeepTheirRoomAndSpansNotDisplayedHaveNone) {
    const std::string b(kBlock);
    const std::string font = "font-family='Liberation Sans' font-size='40' fill='red' ";
    const Drawn drawn = draw(svg(text(font + "x='10' y='60'", b + "<tspan visibility='hidden'>" + b + "</tspan>" + b) +
                                 text(font + "x='10' y='160'", b + "<tspan display='none'>" + b + "</tspan>" + b)));
    const double block = 40 * kBlockAdvance;
    const auto at = [&](double blocks, int y) { return drawn.image.at(static_cast<int>(10 + block * blocks), y); };
    EXPECT_EQ(at(0.5, 50), kRed);
    EXPECT_EQ(at(1.5, 50), kClear);
    EXPECT_EQ(at(2.5, 50), kRed);
    EXPECT_EQ(at(1.5, 150), kRed);
    EXPECT_EQ(at(2.5, 150), kClear);
}

TEST_F(TextRewrite, DecorationLinesCountAgainstTheGlyphBudget) {
    // Each line is a glyph more: at the limit the underline is drawn, past
    // it the line is left out and the characters are drawn.
    const std::string font = "font-family='Liberation Sans' font-size='1' text-decoration='underline' ";
    const Drawn at_limit = draw(svg(text(font + "x='0' y='10'", repeated(".", GLYPH_BUDGET - 1))));
    EXPECT_FALSE(logged("text decoration lines"));
    EXPECT_EQ(occurrences(at_limit.document, "<path "), 2u);
    const Drawn past = draw(svg(text(font + "x='0' y='10'", repeated(".", GLYPH_BUDGET))));
    EXPECT_TRUE(logged("rewrite_texts: Glyph budget of 20000 spent; left out 1 text decoration lines"));
    EXPECT_EQ(occurrences(past.document, "<path "), 1u);
}

TEST_F(TextRewrite, PathDataIsWrittenInPlaceEvenWhenTheDocumentMimicsItsPlaceholder) {
    // Path data is put into the serialised text in place of a placeholder;
    // a document that holds the placeholder's text gets the data through
    // MSXML instead, and keeps its own text.
    const std::string mimic = "#tarnvik-value-0#";
    const std::string font = "font-family='Liberation Sans' font-size='40' fill='red' ";
    for (const std::string& desc : {std::string("a description"), mimic}) {
        const Drawn drawn = draw(svg("<desc>" + desc + "</desc>" + text(font + "x='10' y='100'", kBlock)));
        EXPECT_NE(drawn.document.find("<desc>" + desc + "</desc>"), std::string::npos) << drawn.document;
        EXPECT_NE(drawn.document.find(" d=\"m"), std::string::npos) << drawn.document;
        EXPECT_EQ(occurrences(drawn.document, "#tarnvik-value-"), desc == mimic ? 1u : 0u) << drawn.document;
        EXPECT_EQ(drawn.image.at(20, 90), kRed);
    }
}

TEST_F(TextRewrite, ADocumentThatOnlyMentionsTextIsUnchanged) {
    // The scan finds "<text" in a comment; the DOM pass finds no <text> and
    // the document goes on byte for byte, white space and all.
    const std::string document =
        "<svg xmlns='http://www.w3.org/2000/svg'  viewBox='0 0 1 1'>\n"
        "  <!-- <text> -->\n  <rect width='1' height='1' fill='red'/>\n</svg>\n";
    const Drawn drawn = draw(document, 8);
    EXPECT_EQ(drawn.document, document);
    EXPECT_EQ(drawn.image.at(4, 4), kRed);
    EXPECT_FALSE(std::ranges::any_of(test::read_log_messages(),
                                     [](const std::string& m) { return m.starts_with("rewrite_texts"); }));
}

TEST_F(TextRewrite, EachUseOfTextCountsItsCharactersAgainstTheBudget) {
    // A quarter of the budget in a symbol: the text and three uses of it (one
    // through another use) take the whole budget; the next uses of it are left
    // out, a use of something without text is not counted.
    const std::string font = "font-family='Liberation Sans' font-size='1' ";
    const Drawn drawn = draw(svg("<defs><symbol id='s'>" + text(font + "y='10'", repeated(".", GLYPH_BUDGET / 4)) +
                                 "</symbol><rect id='r' width='9' height='9' fill='red'/></defs>"
                                 "<use id='u1' href='#s'/><use id='u2' href='#u1'/><use id='u3' href='#s'/>"
                                 "<use id='u4' href='#u1'/><use id='u5' href='#s'/><use id='u6' href='#r'/>"));
    EXPECT_TRUE(logged("rewrite_texts: Glyph budget of 20000 spent; left out 2 <use> elements that would draw "
                       "text again"));
    for (const char* kept : {"u1", "u2", "u3", "u6"}) {
        EXPECT_NE(drawn.document.find(std::string("id=\"") + kept + "\""), std::string::npos) << kept;
    }
    for (const char* left_out : {"u4", "u5"}) {
        EXPECT_EQ(drawn.document.find(std::string("id=\"") + left_out + "\""), std::string::npos) << left_out;
    }
    EXPECT_EQ(drawn.image.at(4, 4), kRed);
}

TEST_F(TextRewrite, AUseOfItselfOrOfTextBelowTheBudgetIsKept) {
    // A use inside what it refers to draws nothing more; uses within the
    // budget stay.
    const std::string font = "font-family='Liberation Sans' font-size='40' fill='red' ";
    const Drawn drawn = draw(svg("<g id='g'>" + text(font + "x='10' y='60'", kBlock) + "<use href='#g'/></g>" +
                                 repeated("<use href='#g' y='100'/>", 100)));
    EXPECT_EQ(occurrences(drawn.document, "<use "), 101u);
    EXPECT_FALSE(std::ranges::any_of(test::read_log_messages(),
                                     [](const std::string& m) { return m.find("<use>") != std::string::npos; }));
    EXPECT_EQ(drawn.image.at(20, 150), kRed);
}

TEST_F(TextRewrite, PaintWrittenAgainOnEachRunIsHeldToItsBudget) {
    // A long value on a span whose children alternate their fill: every run
    // carries it. Runs past the budget are drawn in the text's own paint.
    const std::string long_value(100'000, 'c');
    const std::string blocks = repeated("<tspan fill='#0000ff'>" + std::string(kBlock) + "</tspan><tspan fill='#00ff00'>" +
                                            std::string(kBlock) + "</tspan>",
                                        50);
    const Drawn drawn = draw(svg("<text x='0' y='100' font-family='Liberation Sans' font-size='2' fill='red'>"
                                 "<tspan color='" + long_value + "'>" + blocks + "</tspan></text>"));
    const std::size_t run_paint = std::string("color:;fill:#0000ff").size() + long_value.size();
    const std::size_t kept = MAX_TEXT_PAINT_BYTES / run_paint;
    ASSERT_LT(kept, 100u);
    EXPECT_EQ(occurrences(drawn.document, "style=\"color:"), kept);
    EXPECT_EQ(occurrences(drawn.document, "<path "), 100u);
    EXPECT_TRUE(std::ranges::any_of(test::read_log_messages(), [&](const std::string& m) {
        return m.find("Paint budget") != std::string::npos &&
               m.find("; " + std::to_string(100 - kept) + " glyph paths") != std::string::npos;
    }));
}

std::atomic<int> attribute_items_read{0};
void* original_get_item = nullptr;

HRESULT STDMETHODCALLTYPE counting_get_item(IXMLDOMNamedNodeMap* map, long index, IXMLDOMNode** item) {
    ++attribute_items_read;
    using GetItem = HRESULT(STDMETHODCALLTYPE*)(IXMLDOMNamedNodeMap*, long, IXMLDOMNode**);
    return reinterpret_cast<GetItem>(original_get_item)(map, index, item);
}

TEST_F(TextRewrite, AGroupsAttributesAreReadOnceForAllItsTextsAndOnlyByNameWhenMany) {
    // Reading attributes one by one walks the list (msxml3): a group's are
    // read once for the 16 texts under it, and not one by one when it has many.
    constexpr int kTexts = 16;
    const struct {
        int attributes;
        int most_items_read;  // the group's, and a few for the root and each text
    } cases[] = {{20, 20 + 8 + 3 * kTexts}, {200, 8 + 3 * kTexts}};
    for (const auto& c : cases) {
        std::string group = "<g font-family='Liberation Sans'";
        for (int i = 1; i < c.attributes; ++i) group += " a" + std::to_string(i) + "='1'";
        const std::string document = svg(group + ">" + repeated("<text y='10'>A</text>", kTexts) + "</g>");
        // In an apartment of its own, as the DOM pass runs: under Wine, the
        // test process hung at exit after a thread used the multithreaded
        // apartment.
        std::thread([&] {
            const auto scope = ComApartmentScope::enter();
            ASSERT_TRUE(scope.has_value());
            {
                auto loaded = load_msxml_document(bytes_of(document), "unused");
                ASSERT_TRUE(loaded && loaded->loaded);
                Microsoft::WRL::ComPtr<IXMLDOMElement> root;
                Microsoft::WRL::ComPtr<IXMLDOMNamedNodeMap> map;
                ASSERT_EQ(loaded->document->get_documentElement(&root), S_OK);
                ASSERT_EQ(root->get_attributes(&map), S_OK);
                test::ScopedVtablePatch patch(map.Get(), test::vtable_slot(&IXMLDOMNamedNodeMap::get_item),
                                              reinterpret_cast<void*>(&counting_get_item));
                original_get_item = patch.original();
                attribute_items_read = 0;
                DomSession session(loaded->document.Get(), nullptr);
                const auto rewritten = rewrite_texts(session, RewriteContext{});
                ASSERT_TRUE(rewritten);
                EXPECT_EQ(*rewritten, kTexts);
                EXPECT_LE(attribute_items_read.load(), c.most_items_read) << c.attributes << " attributes";
            }
        }).join();
    }
}

}  // namespace
}  // namespace tarnvik
