// Filters drawn through the whole render: a filtered element becomes a
// picture of its layer with the effects run on it, placed back pixel for
// pixel; what cannot be drawn is left out or drawn plain, as the log says.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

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

constexpr Pixel kRed{0, 0, 255, 255};
constexpr Pixel kNone{0, 0, 0, 0};

class FilterRewrite : public test::RenderTest {};

Drawn draw(std::string_view body, std::string_view root = "viewBox='0 0 40 20'") {
    Drawn drawn = test::draw(test::svg_document(root, body), 40, 20);
    EXPECT_TRUE(drawn.ok) << drawn.error;
    return drawn;
}

constexpr std::string_view kMove =
    "<filter id='move' filterUnits='userSpaceOnUse' x='0' y='0' width='40' height='20'>"
    "<feOffset dx='6' dy='2'/></filter>";

// The offset filter, then `body`.
std::string with_move(std::string_view body) {
    std::string out;
    out.append(kMove);
    out.append(body);
    return out;
}

// A red 4 x 4 square moved by (6, 2) user units: wherever the element sits
// under transforms and the root's scale, the picture lands where the moved
// square would be drawn.
TEST_F(FilterRewrite, TheLayerLandsPixelForPixel) {
    const struct {
        const char* what;
        std::string body;
        std::string root;
        std::vector<test::Probe> probes;
    } cases[] = {
        {"plain", with_move("<rect x='2' y='2' width='4' height='4' fill='red' filter='url(#move)'/>"),
         "viewBox='0 0 40 20'", {{9, 5, kRed}, {3, 3, kNone}, {12, 5, kNone}}},
        {"in a moved group", with_move("<g transform='translate(10 5)'><rect x='2' y='2' width='4' height='4' fill='red' filter='url(#move)'/></g>"),
         "viewBox='0 0 40 20'", {{19, 10, kRed}, {13, 8, kNone}}},
        {"its own transform", with_move("<rect x='1' y='1' width='2' height='2' fill='red' transform='scale(2)' filter='url(#move)'/>"),
         "viewBox='0 0 40 20'", {{15, 7, kRed}, {3, 3, kNone}}},
        {"the root's scale", with_move("<rect x='1' y='1' width='2' height='2' fill='red' filter='url(#move)'/>"),
         "viewBox='0 0 20 10'", {{15, 7, kRed}, {3, 3, kNone}}},
        {"a use, its box from what it draws",
         "<defs><rect id='r' x='1' y='1' width='4' height='4' fill='red'/></defs>"
         "<filter id='box' x='0' y='0' width='3' height='2'><feOffset dx='6' dy='2'/></filter>"
         "<use href='#r' x='1' y='1' filter='url(#box)'/>",
         "viewBox='0 0 40 20'", {{9, 5, kRed}, {3, 3, kNone}}},
        {"in the style, with the fill inherited",
         with_move("<g fill='red'><rect x='2' y='2' width='4' height='4' style='filter:url(#move)'/></g>"),
         "viewBox='0 0 40 20'", {{9, 5, kRed}, {3, 3, kNone}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Drawn drawn = draw(c.body, c.root);
        expect_pixels(drawn, c.probes);
        EXPECT_TRUE(logged("rewrite_filters: Drew 1 filtered elements as layers"));
        EXPECT_NE(drawn.document.find("data:image/png;base64,"), std::string::npos);
    }
}

// Opacity and clipping apply to the filtered picture, after the filter.
TEST_F(FilterRewrite, OpacityAndClippingApplyAfterTheFilter) {
    const Drawn drawn = draw(with_move("<clipPath id='left'><rect x='0' y='0' width='10' height='20'/></clipPath>"
                             "<rect x='2' y='2' width='4' height='4' fill='red' opacity='0.5' clip-path='url(#left)' "
                             "filter='url(#move)'/>"
                             "<rect x='8' y='10' width='8' height='4' fill='red' clip-path='url(#left)' filter='url(#move)'/>"));
    // The moved square lies inside the clip, at half opacity; the second
    // shape is cut where the clip, not the moved picture, ends.
    EXPECT_EQ(drawn.image.at(9, 5).a, 128);
    expect_pixels(drawn, {{15, 13, kNone}, {3, 3, kNone}});
}

TEST_F(FilterRewrite, ABlurSpreadsTheEdgeAndKeepsTheMiddle) {
    const Drawn drawn = draw(
        "<filter id='soft'><feGaussianBlur stdDeviation='1'/></filter>"
        "<rect x='10' y='4' width='20' height='12' fill='red' filter='url(#soft)'/>");
    EXPECT_EQ(drawn.image.at(20, 10), kRed);
    // Half the edge's column lies outside: its neighbour outside gets a share.
    const std::uint8_t outside = drawn.image.at(9, 10).a;
    EXPECT_GT(outside, 20);
    EXPECT_LT(outside, 128);
    EXPECT_EQ(drawn.image.at(2, 10), kNone);
}

TEST_F(FilterRewrite, FloodsCompositesAndColourMatricesRecolour) {
    const struct {
        const char* what;
        std::string filter;
        Pixel expected;
    } cases[] = {
        {"flood in the source", "<feFlood flood-color='#0000ff'/><feComposite in2='SourceGraphic' operator='in'/>",
         {255, 0, 0, 255}},
        {"flood at half opacity (the bitmap is straight)", "<feFlood flood-color='lime' flood-opacity='0.5'/>",
         {0, 255, 0, 128}},
        {"source alpha", "<feMerge><feMergeNode in='SourceAlpha'/></feMerge>", {0, 0, 0, 255}},
        {"colour matrix swapping red and blue",
         "<feColorMatrix values='0 0 1 0 0  0 1 0 0 0  1 0 0 0 0  0 0 0 1 0'/>", {255, 0, 0, 255}},
        // Red halved in sRGB is 128; halved in linearRGB (the default), 188.
        {"a transfer function in sRGB",
         "<feComponentTransfer color-interpolation-filters='sRGB'><feFuncR type='linear' slope='0.5'/></feComponentTransfer>",
         {0, 0, 128, 255}},
        {"a transfer function in linearRGB",
         "<feComponentTransfer><feFuncR type='table' tableValues='0 0.5'/></feComponentTransfer>", {0, 0, 188, 255}},
        {"discrete and gamma",
         "<feComponentTransfer color-interpolation-filters='sRGB'><feFuncR type='discrete' tableValues='0.2 0.6'/>"
         "<feFuncG type='gamma' amplitude='0' offset='1'/></feComponentTransfer>",
         {0, 255, 153, 255}},
        {"a named result", "<feFlood flood-color='lime' result='a'/><feOffset in='SourceGraphic'/><feMerge><feMergeNode in='a'/></feMerge>",
         {0, 255, 0, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Drawn drawn = draw("<filter id='f' x='0' y='0' width='1' height='1'>" + c.filter +
                                 "</filter><rect x='10' y='4' width='20' height='12' fill='red' filter='url(#f)'/>");
        expect_pixels(drawn, {{20, 10, c.expected}, {5, 10, kNone}});
    }
}

// A reference to nothing, and a filter with no primitives, leave the
// element out; a primitive not drawn yet leaves it plain.
TEST_F(FilterRewrite, WhatCannotBeDrawnIsLeftOutOrDrawnPlain) {
    const struct {
        const char* what;
        std::string body;
        Pixel expected;
        const char* phrase;
    } cases[] = {
        {"unresolved", "<rect x='10' y='4' width='20' height='12' fill='red' filter='url(#nowhere)'/>", kNone,
         "does not resolve"},
        {"not a filter", "<rect id='r' width='1' height='1'/><rect x='10' y='4' width='20' height='12' fill='red' filter='url(#r)'/>",
         kNone, "does not resolve"},
        {"empty", "<filter id='f'/><rect x='10' y='4' width='20' height='12' fill='red' filter='url(#f)'/>", kNone,
         "draws nothing"},
        {"a negative deviation",
         "<filter id='f'><feGaussianBlur stdDeviation='-1'/></filter><rect x='10' y='4' width='20' height='12' fill='red' filter='url(#f)'/>",
         kNone, "draws nothing"},
        {"turbulence", "<filter id='f'><feTurbulence baseFrequency='0.1'/></filter>"
                       "<rect x='10' y='4' width='20' height='12' fill='red' filter='url(#f)'/>",
         kRed, "drawn without it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Drawn drawn = draw(c.body);
        expect_pixels(drawn, {{20, 10, c.expected}});
        EXPECT_TRUE(logged(c.phrase));
    }
}

// The inner filter runs first and the outer one on its result.
TEST_F(FilterRewrite, NestedFiltersRunInnermostFirst) {
    const Drawn drawn = draw(
        "<filter id='blue' x='0' y='0' width='1' height='1'><feFlood flood-color='blue'/>"
        "<feComposite in2='SourceGraphic' operator='in'/></filter>"
        "<filter id='right' filterUnits='userSpaceOnUse' x='0' y='0' width='40' height='20'><feOffset dx='10'/></filter>"
        "<g filter='url(#right)'><rect x='2' y='2' width='4' height='4' fill='red' filter='url(#blue)'/></g>");
    expect_pixels(drawn, {{14, 4, {255, 0, 0, 255}}, {4, 4, kNone}});
    EXPECT_TRUE(logged("rewrite_filters: Drew 2 filtered elements as layers"));
}

// The words alone send the document through the DOM pass, which gives the
// same bytes back.
TEST_F(FilterRewrite, ADocumentWithoutFiltersKeepsItsBytes) {
    for (std::string_view word : {"filter", "mask"}) {
        const std::string document = test::svg_document(
            "viewBox='0 0 40 20'", "<desc>" + std::string(word) + "</desc><rect width='10' height='10' fill='red'/>");
        const Drawn drawn = test::draw(document, 40, 20);
        EXPECT_EQ(drawn.document, document);
    }
}

std::string moved_squares(int count) {
    std::string body = with_move("");
    for (int i = 0; i < count; ++i) body += "<rect width='1' height='1' fill='red' filter='url(#move)'/>";
    return body;
}

// Each layer of kMove covers the whole 40 x 20 bitmap: 800 pixels.
TEST_F(FilterRewrite, LayersStopAtTheBudgets) {
    const int fit = int(LAYER_PIXELS_PER_SQUARED_EDGE * 40 * 40 / 800);
    static_assert(MAX_LAYERS_PER_DOCUMENT > 32);
    draw(moved_squares(fit));
    EXPECT_TRUE(logged("Drew " + std::to_string(fit) + " filtered elements"));
    EXPECT_FALSE(logged("Layer budget spent"));
    draw(moved_squares(fit + 1));
    EXPECT_TRUE(logged("Drew " + std::to_string(fit) + " filtered elements"));
    EXPECT_TRUE(logged("Layer budget spent (layer pixels"));
}

TEST_F(FilterRewrite, NestingStopsAtTheBudget) {
    const auto nested = [](int depth) {
        std::string body = "<filter id='f' x='0' y='0' width='1' height='1'><feOffset/></filter>";
        for (int i = 0; i < depth; ++i) body += "<g filter='url(#f)'>";
        body += "<rect width='1' height='1' fill='red'/>";
        for (int i = 0; i < depth; ++i) body += "</g>";
        return body;
    };
    draw(nested(MAX_LAYER_NESTING));
    EXPECT_FALSE(logged("Layer budget spent"));
    draw(nested(MAX_LAYER_NESTING + 1));
    EXPECT_TRUE(logged("Layer budget spent (filters nest deeper"));
    // Hostile: a hundred levels answer as the budget allows.
    draw(nested(100));
    EXPECT_TRUE(logged("Layer budget spent (filters nest deeper"));
}

TEST_F(FilterRewrite, HostileFiltersAreBounded) {
    // A deviation of a million draws at the largest deviation.
    const Drawn blurred = draw("<filter id='f'><feGaussianBlur stdDeviation='1000000'/></filter>"
                               "<rect x='10' y='4' width='20' height='12' fill='red' filter='url(#f)'/>");
    EXPECT_TRUE(logged("Drew 1 filtered elements"));
    // Ten thousand filtered elements: the layer count budget answers first.
    std::string many = "<filter id='f' x='0' y='0' width='1' height='1'><feOffset/></filter>";
    for (int i = 0; i < 10000; ++i) many += "<rect width='0.01' height='0.01' fill='red' filter='url(#f)'/>";
    draw(many);
    EXPECT_TRUE(logged("Layer budget spent (more than " + std::to_string(MAX_LAYERS_PER_DOCUMENT)));
}

// A mask keeps the drawing by its content's luminance (or alpha), in the
// element's user space, inside the mask's region.
TEST_F(FilterRewrite, MasksKeepTheDrawingWhereTheyShow) {
    const auto masked = [](std::string_view mask_attributes, std::string_view content) {
        return "<mask id='m' maskUnits='userSpaceOnUse' x='0' y='0' width='40' height='20' " + std::string(mask_attributes) +
               ">" + std::string(content) + "</mask><rect width='40' height='20' fill='red' mask='url(#m)'/>";
    };
    const struct {
        const char* what;
        std::string body;
        Pixel inside;
    } cases[] = {
        {"white", masked("", "<rect width='20' height='20' fill='white'/>"), kRed},
        {"grey by its luminance", masked("", "<rect width='20' height='20' fill='#808080'/>"), {0, 0, 255, 128}},
        {"grey in linearRGB", masked("color-interpolation='linearRGB'", "<rect width='20' height='20' fill='#808080'/>"),
         {0, 0, 255, 55}},
        {"alpha", masked("style='mask-type:alpha'", "<rect width='20' height='20' fill='black' fill-opacity='0.5'/>"),
         {0, 0, 255, 128}},
        {"content in box units", "<mask id='m' maskContentUnits='objectBoundingBox'><rect width='0.5' height='1' fill='white'/></mask>"
                                 "<rect width='40' height='20' fill='red' mask='url(#m)'/>",
         kRed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Drawn drawn = draw(c.body);
        expect_pixels(drawn, {{10, 10, c.inside}, {30, 10, kNone}});
        EXPECT_TRUE(logged("rewrite_filters: Drew 1 filtered elements as layers"));
    }
}

TEST_F(FilterRewrite, AMaskThatNamesNothingHidesTheElement) {
    const Drawn drawn = draw("<rect width='40' height='20' fill='red' mask='url(#nowhere)'/>");
    expect_pixels(drawn, {{10, 10, kNone}});
    EXPECT_TRUE(logged("does not resolve"));
}

// The filter runs first, the mask cuts its result: the blur's spread above
// the mask's edge stays, below it is gone.
TEST_F(FilterRewrite, AFilterAndAMaskTogether) {
    const Drawn drawn = draw(
        "<filter id='f' filterUnits='userSpaceOnUse' x='0' y='0' width='40' height='20'><feOffset dy='5'/></filter>"
        "<mask id='m' maskUnits='userSpaceOnUse' x='0' y='0' width='40' height='20'>"
        "<rect width='40' height='10' fill='white'/></mask>"
        "<rect x='10' y='2' width='10' height='6' fill='red' filter='url(#f)' mask='url(#m)'/>");
    expect_pixels(drawn, {{15, 8, kRed}, {15, 12, kNone}, {15, 3, kNone}});
}

}  // namespace
}  // namespace tarnvik
