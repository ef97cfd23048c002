/*
 * Checks the value parsers of the SVG layer and the text they write. Numbers, lengths, viewBox,
 * preserveAspectRatio and transform lists are read, and Affine inverses and Box transforms are
 * exercised. The paint helpers cover style declarations, url() references, colour parsing, and the
 * colours and declarations written for the renderer. Each case table lists input text with its
 * expected result, and nullopt means rejected.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "svg/svg_paint.h"
#include "svg/svg_values.h"

namespace tarnvik {
namespace {

// Compares all six matrix coefficients within 1e-9 and names the failing index in the message.
void expect_affine(const Affine& actual, const Affine& expected, const std::string& what) {
    const double got[] = {actual.a, actual.b, actual.c, actual.d, actual.e, actual.f};
    const double want[] = {expected.a, expected.b, expected.c, expected.d, expected.e, expected.f};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << what << " [" << i << "]";
}

// A trailing dot ("1.") is accepted; exponents without digits, a second dot, hex notation and
// numbers past the double range are rejected.
TEST(SvgValues, NumbersAsSvgWritesThem) {
    const struct {
        std::string_view text;
        std::optional<double> value;
    } cases[] = {
        {"12", 12},      {" -3.5e2 ", -350}, {"+.5", 0.5}, {"1.", 1},   {"1e", std::nullopt},
        {"1.5.5", std::nullopt}, {"", std::nullopt}, {"e5", std::nullopt}, {"1e999", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_number(c.text), c.value) << c.text;
    // An 'e' without digits after it is not part of the number, so "1em" reads just "1" while
    // "1e2m" reads "1e2". Reading stops at the second dot of "-.5.5".
    EXPECT_EQ(number_length("1em"), 1u);
    EXPECT_EQ(number_length("1e2m"), 3u);
    EXPECT_EQ(number_length("-.5.5"), 3u);
}

TEST(SvgValues, LengthsFoldAbsoluteUnits) {
    const struct {
        std::string_view text;
        std::optional<double> user;  // resolved with 200 as the percent base
    } cases[] = {
        {"10", 10}, {"1in", 96}, {"72pt", 96}, {"6PC", 96}, {"25.4mm", 96}, {"2.54cm", 96},
        {"50%", 100}, {"2em", 32}, {"2ex", 16}, {" 3px ", 3}, {"3 px", std::nullopt},
        {"3furlong", std::nullopt}, {"px", std::nullopt},
    };
    // resolve(200) uses 200 as the percent base, so "50%" is 100. The table also shows em
    // resolving as 16 and ex as 8 user units.
    for (const auto& c : cases) {
        const auto length = parse_length(c.text);
        ASSERT_EQ(length.has_value(), c.user.has_value()) << c.text;
        if (length) {
            EXPECT_DOUBLE_EQ(length->resolve(200), *c.user) << c.text;
        }
    }
    // absolute_length accepts only units with a fixed size: 0.5 * 96 = 48, while percent and em
    // give nullopt.
    EXPECT_EQ(absolute_length("50%"), std::nullopt);
    EXPECT_EQ(absolute_length("1em"), std::nullopt);
    EXPECT_EQ(absolute_length("0.5in"), 48);
}

TEST(SvgValues, ViewBoxAndAspectRatio) {
    // Commas and white space both separate the four numbers. A negative width, or a count other
    // than four, is rejected.
    const auto box = parse_view_box(" -5,-5 10\t20 ");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->x, -5);
    EXPECT_EQ(box->height, 20);
    EXPECT_FALSE(parse_view_box("0 0 10"));
    EXPECT_FALSE(parse_view_box("0 0 -1 10"));
    EXPECT_FALSE(parse_view_box("0 0 1 1 1"));

    // A leading "defer" and a trailing "meet" are skipped. Wrong case, a missing space or half an
    // alignment falls back to xMidYMid meet.
    const struct {
        std::string_view text;
        Align x, y;
        bool none, slice;
    } cases[] = {
        {"", Align::mid, Align::mid, false, false},
        {"xMinYMax", Align::min, Align::max, false, false},
        {" xMaxYMin  slice ", Align::max, Align::min, false, true},
        {"defer xMidYMin meet", Align::mid, Align::min, false, false},
        {"none", Align::mid, Align::mid, true, false},
        {"xMinYmax", Align::mid, Align::mid, false, false},     // case matters: the default
        {"xMinYMaxslice", Align::mid, Align::mid, false, false},  // no space: the default
        {"xMid", Align::mid, Align::mid, false, false},
    };
    for (const auto& c : cases) {
        const AspectRatio r = parse_aspect_ratio(c.text);
        EXPECT_EQ(r.x, c.x) << c.text;
        EXPECT_EQ(r.y, c.y) << c.text;
        EXPECT_EQ(r.none, c.none) << c.text;
        EXPECT_EQ(r.slice, c.slice) << c.text;
    }
}

TEST(SvgValues, ViewBoxMapping) {
    const ViewBox tall{0, 0, 10, 20};
    // A 10 x 20 box meets 100 x 100 at scale min(10, 5) = 5, giving 50 x 100. The spare 50 of
    // width is split to e = 25, or all put first (e = 50) for xMax.
    expect_affine(view_box_transform(tall, {}, 100, 100), {5, 0, 0, 5, 25, 0}, "meet centres");
    expect_affine(view_box_transform(tall, parse_aspect_ratio("xMaxYMax"), 100, 100), {5, 0, 0, 5, 50, 0},
                  "meet at the end");
    // Slice uses max(10, 5) = 10. The 100 x 200 result fills the width exactly, and yMin keeps f =
    // 0.
    expect_affine(view_box_transform(tall, parse_aspect_ratio("xMidYMin slice"), 100, 100),
                  {10, 0, 0, 10, 0, 0}, "slice from the top");
    // none scales x by 100 / 10 and y by 100 / 20. The origin (2, 4) moves to -2 * 10 = -20 and -4
    // * 5 = -20.
    expect_affine(view_box_transform({2, 4, 10, 20}, parse_aspect_ratio("none"), 100, 100),
                  {10, 0, 0, 5, -20, -20}, "none stretches");
}

// Transforms in a list compose left to right, so a later scale also scales an earlier translate's
// offset. rotate(90 10 10) turns about (10, 10), giving e = 10 + 10 = 20 and f = 10 - 10 = 0.
TEST(SvgValues, TransformLists) {
    const struct {
        std::string_view text;
        Affine expected;
    } cases[] = {
        {"translate(10)", {1, 0, 0, 1, 10, 0}},
        {"translate(10,20) scale(2)", {2, 0, 0, 2, 10, 20}},
        {"scale(2 3)", {2, 0, 0, 3, 0, 0}},
        {"matrix(1 2 3 4 5 6)", {1, 2, 3, 4, 5, 6}},
        {"rotate(90)", {0, 1, -1, 0, 0, 0}},
        {"rotate(90 10 10)", {0, 1, -1, 0, 20, 0}},
        {"skewX(45)", {1, 0, 1, 1, 0, 0}},
        {" scale ( 2 ) , translate(1 1) ", {2, 0, 0, 2, 2, 2}},
        {"", {}},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_transform(c.text);
        ASSERT_TRUE(parsed) << c.text;
        expect_affine(*parsed, c.expected, std::string(c.text));
    }
    // Wrong argument counts, unknown names and unclosed lists are rejected. So is a product that
    // overflows, such as 1e308 squared.
    for (std::string_view bad : {"scale(1 2 3)", "rotate(1 2)", "translate(1", "shift(1)", "scale()",
                                 "matrix(1 2 3 4 5 6 7)", "scale(1e308) scale(1e308)"}) {
        EXPECT_FALSE(parse_transform(bad)) << bad;
    }
}

TEST(SvgValues, AffineInverseAndBoxes) {
    const Affine m{2, 0, 0, 4, 10, 20};
    const auto inverse = m.inverse();
    ASSERT_TRUE(inverse);
    // Composing the inverse with m must give back the point it started from.
    const Point p = (*inverse * m).apply({3, 7});
    EXPECT_NEAR(p.x, 3, 1e-12);
    EXPECT_NEAR(p.y, 7, 1e-12);
    // Determinant 1 * 4 - 2 * 2 = 0, so no inverse exists.
    EXPECT_FALSE((Affine{1, 2, 2, 4, 0, 0}.inverse()));
    // rotate(90) maps (x, y) to (-y, x), so the 10 x 20 box covers x from -20 to 0 and y from 0 to
    // 10.
    const Box turned = Box::of(0, 0, 10, 20).transformed(*parse_transform("rotate(90)"));
    EXPECT_NEAR(turned.x0, -20, 1e-9);
    EXPECT_NEAR(turned.x1, 0, 1e-9);
    EXPECT_NEAR(turned.y1, 10, 1e-9);
}

TEST(SvgPaint, StyleDeclarations) {
    // The last declaration of a property wins, and names match without case ("FILL"). "!important"
    // is dropped. An empty value returns "" and an absent one nullopt; text without a colon is no
    // declaration.
    const std::string_view style = " fill : red ; stroke:url(#p) !important;FILL:blue;opacity:";
    EXPECT_EQ(style_declaration(style, "fill"), "blue");
    EXPECT_EQ(style_declaration(style, "stroke"), "url(#p)");
    EXPECT_EQ(style_declaration(style, "opacity"), "");
    EXPECT_EQ(style_declaration(style, "stroke-width"), std::nullopt);
    EXPECT_EQ(style_declaration("fill", "fill"), std::nullopt);

    // A ';' in quotes, in parentheses or escaped does not end a declaration.
    const struct {
        std::string_view style;
        std::string_view property;
        std::optional<std::string_view> value;
    } cases[] = {
        {"font-family:'x;fill:url(#p)'", "fill", std::nullopt},
        {"font-family:'x;fill:url(#p)'", "font-family", "'x;fill:url(#p)'"},
        {"font-family:\"a\\\";fill:red\";fill:blue", "fill", "blue"},
        {"fill:url(data:image/png;base64,AA==) red;stroke:none", "fill", "url(data:image/png;base64,AA==) red"},
        {"font-family:a\\;fill:red", "fill", std::nullopt},
        {"fill:red!IMPORTANT", "fill", "red"},
        {"font-family:Wow!", "font-family", "Wow!"},
        {"font-family:'unclosed;fill:red", "fill", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(style_declaration(c.style, c.property), c.value) << c.style;

    // Declarations the predicate accepts go to moved and the rest stay in kept. Each is trimmed
    // and ends in ';'; empty declarations and the colonless "x" appear in neither.
    const StyleParts parts = split_style("opacity:.5; fill:url(#p);clip-path:url(#c) ;;x",
                                         [](std::string_view name) { return name != "fill"; });
    EXPECT_EQ(parts.kept, "fill:url(#p);");
    EXPECT_EQ(parts.moved, "opacity:.5;clip-path:url(#c);");
}

TEST(SvgPaint, PaintReferences) {
    // Only same-document references count: a '#' with a non-empty id, optional quotes and a URL
    // keyword in any case. Text after the closing parenthesis is allowed.
    const struct {
        std::string_view paint;
        std::optional<std::string_view> id;
    } cases[] = {
        {"url(#p)", "p"}, {" URL( '#p-1' ) red", "p-1"}, {"url(\"#q\") none", "q"},
        {"url(p)", std::nullopt}, {"url(#)", std::nullopt}, {"red", std::nullopt}, {"url(#p", std::nullopt},
        {"url(other.svg#p)", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(paint_reference(c.paint), c.id) << c.paint;
}

TEST(SvgPaint, Colours) {
    // Hex takes 3, 4, 6 or 8 digits, with 4 and 8 adding alpha; names match without case. hsl
    // needs its saturation and lightness as percentages. currentColor is not resolved here.
    const struct {
        std::string_view text;
        std::optional<std::string> hex;
        double alpha;
    } cases[] = {
        {"#f00", "#ff0000", 1},          {"#00FF7f", "#00ff7f", 1},   {"Red", "#ff0000", 1},
        {"green", "#008000", 1},         {"rebeccapurple", "#663399", 1},
        {"rgb(0, 0, 255)", "#0000ff", 1}, {"rgb(100%,20%,0%)", "#ff3300", 1},
        {"rgba(255,0,0,0.5)", "#ff0000", 0.5}, {"rgb(255 0 0 / 25%)", "#ff0000", 0.25},
        {"transparent", "#000000", 0},   {"#ff", std::nullopt, 0},    {"notacolour", std::nullopt, 0},
        {"hsl(0,0%,0%)", "#000000", 1},  {"hsl(120, 100%, 25%)", "#008000", 1},
        {"HSLA(240,100%,50%,.5)", "#0000ff", 0.5}, {"hsl(-120deg 100% 50%)", "#0000ff", 1},
        {"hsl(0,100,50)", std::nullopt, 0}, {"#f008", "#ff0000", 0x88 / 255.0},
        {"#0000ff80", "#0000ff", 0x80 / 255.0}, {"#fffff", std::nullopt, 0},
        {"rgb(1,2)", std::nullopt, 0}, {"currentColor", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const auto color = parse_color(c.text);
        ASSERT_EQ(color.has_value(), c.hex.has_value()) << c.text;
        if (!color) continue;
        EXPECT_EQ(color_text(*color), *c.hex) << c.text;
        EXPECT_DOUBLE_EQ(color->a, c.alpha) << c.text;
    }
    // Opacity accepts percentages and is clamped into 0..1.
    EXPECT_EQ(parse_opacity("50%"), 0.5);
    EXPECT_EQ(parse_opacity("2"), 1);
    EXPECT_EQ(parse_opacity("-1"), 0);
    EXPECT_EQ(parse_opacity("half"), std::nullopt);
}

TEST(SvgPaint, ColoursForTheRenderer) {
    // renderer_color gives nullopt for text the renderer can take unchanged, such as lowercase
    // names, hex and integer rgb, and for text that is no colour. It rewrites mixed case,
    // transparent, alpha forms, percentages and hsl. A fractional channel is rounded: 10.5 becomes
    // 0x0b.
    const struct {
        std::string_view text;
        std::optional<std::string> hex;  // nothing: read as it is
        double alpha;
    } cases[] = {
        {"#f00", std::nullopt, 1},          {"#00ff7f", std::nullopt, 1},       {"red", std::nullopt, 1},
        {"rgb(0, 0, 255)", std::nullopt, 1}, {"rgb(100%,20%,0%)", std::nullopt, 1},
        {"Red", "#ff0000", 1},              {"RED", "#ff0000", 1},              {"transparent", "#000000", 0},
        {"rgba(255,0,0,0.5)", "#ff0000", 0.5}, {"rgb(255 0 0)", "#ff0000", 1}, {"rgb(100%,0,0)", "#ff0000", 1},
        {"rgb(10.5,0,0)", "#0b0000", 1},    {"hsl(120,100%,25%)", "#008000", 1},
        {"hsla(120,100%,25%,0.2)", "#008000", 0.2}, {"#f008", "#ff0000", 0x88 / 255.0},
        {"#0000ff80", "#0000ff", 0x80 / 255.0}, {"notacolour", std::nullopt, 1}, {"none", std::nullopt, 1},
    };
    for (const auto& c : cases) {
        const auto color = renderer_color(c.text);
        ASSERT_EQ(color.has_value(), c.hex.has_value()) << c.text;
        if (!color) continue;
        EXPECT_EQ(color->text, *c.hex) << c.text;
        EXPECT_DOUBLE_EQ(color->alpha, c.alpha) << c.text;
    }
}

TEST(SvgPaint, DeclarationsWritten) {
    // A ';' is added only when the existing text does not already end with one; trailing white
    // space is kept.
    EXPECT_EQ(append_declarations("", "fill:none;"), "fill:none;");
    EXPECT_EQ(append_declarations("stroke:red", "fill:none;"), "stroke:red;fill:none;");
    EXPECT_EQ(append_declarations("stroke:red; ", "fill:none;"), "stroke:red; fill:none;");
    // The colour's alpha is multiplied by the opacity: 0.5 * 0.5 = 0.25. A fully transparent or
    // missing colour is written as "none".
    EXPECT_EQ(color_declarations("fill", Rgba{1, 0, 0, 0.5}, 0.5), "fill:#ff0000;fill-opacity:0.25;");
    EXPECT_EQ(color_declarations("stroke", Rgba{0, 0, 1, 0}, 1), "stroke:none;");
    EXPECT_EQ(color_declarations("stroke", std::nullopt, 1), "stroke:none;");
    EXPECT_EQ(transform_text({1, 0, 0, 1, 2.5, -3}), "matrix(1 0 0 1 2.5 -3)");
}

TEST(SvgPaint, NumberTexts) {
    // Up to six digits follow the point. Values that round to zero print as "0" without a sign,
    // NaN prints "0", and large values print without an exponent.
    EXPECT_EQ(number_text(12), "12");
    EXPECT_EQ(number_text(0.5), "0.5");
    EXPECT_EQ(number_text(-3.25), "-3.25");
    EXPECT_EQ(number_text(1e-9), "0");
    EXPECT_EQ(number_text(-1e-9), "0");
    EXPECT_EQ(number_text(1.0 / 3), "0.333333");
    EXPECT_EQ(number_text(1e20), "100000000000000000000");
    EXPECT_EQ(number_text(std::nan("")), "0");
}

}  // namespace
}  // namespace tarnvik
