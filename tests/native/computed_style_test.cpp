/*
 * Tests the cascade that turns an element's declarations, plus its parent's ComputedStyle, into
 * its own computed style. It also tests the value parsers the cascade relies on: font sizes,
 * weights, styles, spacing, family lists, baselines, shifts, decorations, font-size-adjust,
 * markers and paint-order. The helper styled builds the declaration list in the DOM reader's
 * order, presentation attributes first and style declarations after, so later ones win. Styles are
 * built parent first. Each child is computed from a finished parent, and em and percentage values
 * resolve against that parent or the element's own size. value_of turns chosen properties into
 * text for the table test.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "svg/computed_style.h"
#include "support/declaration_list.h"
#include "svg/svg_values.h"

namespace tarnvik {
namespace {

using test::declarations;

// An element's computed style from its parent's and its own: presentation
// attributes, then a style attribute, as the DOM reader hands them on.
ComputedStyle styled(const ComputedStyle& parent, std::initializer_list<std::pair<std::string_view, std::string_view>>
                     presentation, std::string_view style, std::optional<std::string_view> xml_space = {}) {
    // Order matters. Presentation attributes go first so that style-attribute declarations
    // appended after them override them, as the first table row expects.
    std::vector<Declaration> all = declarations(presentation);
    for (const Declaration& d : style_declarations(style)) all.push_back(d);
    // When xml_space is left empty, the child keeps the parent's setting, as the "xml:space
    // inherited" row shows.
    return computed_style(parent, all, xml_space);
}

// One property of a computed style as text, for the table below.
std::string value_of(const ComputedStyle& style, std::string_view property) {
    // Inherited paint properties are stored as text in the paint array and returned as they stand.
    // The other properties come from their own fields below.
    if (const auto index = InheritedProperties::index_of(property)) {
        return style.paint[static_cast<Inherited>(*index)];
    }
    if (property == "font-size") return number_text(style.text.font_size);
    if (property == "font-weight") return std::to_string(style.text.font_weight);
    if (property == "font-family") {
        std::string names;
        // Names are joined with '|' because a family name can itself hold commas or ';', as the
        // quoted-family row shows.
        for (const FontFamily& family : style.text.family_list()) names += (names.empty() ? "" : "|") + family.name;
        return names;
    }
    if (property == "display") return style.display_none ? "none" : "shown";
    if (property == "xml:space") return style.text.preserve_space ? "preserve" : "default";
    // Returns "?" for a property with no branch, so a misspelled property in the table fails
    // rather than matching.
    return "?";
}

TEST(ComputedStyle, CascadeInheritanceAndInvalidValues) {
    // The parent sets fill, stroke-width, color, a 20 font size, Arial, display none and xml:space
    // preserve. The rows check which of these a child inherits and how relative values use them.
    // For example, font-size:2em gives 2 × 20 = 40.
    const ComputedStyle parent = styled({}, {{"fill", "green"}, {"stroke-width", "3"}, {"color", "red"}},
                                        "font-size:20;font-family:Arial;display:none", "preserve");
    const struct {
        std::string_view what;
        std::initializer_list<std::pair<std::string_view, std::string_view>> presentation;
        std::string_view style;
        std::string_view property;
        std::string_view expected;
    } cases[] = {
        {"the style attribute over the presentation attribute", {{"fill", "red"}}, "fill:blue", "fill", "blue"},
        {"the later declaration of a style", {}, "fill:blue; fill : red ", "fill", "red"},
        {"a presentation attribute alone", {{"stroke", "navy"}}, "", "stroke", "navy"},
        {"the parent's value when nothing is declared", {}, "", "stroke-width", "3"},
        {"inherit over a presentation attribute", {{"fill", "red"}}, "fill:inherit", "fill", "green"},
        {"inherit of a text property", {{"font-size", "8"}}, "font-size:inherit", "font-size", "20"},
        {"em of the parent's size", {}, "font-size:2em", "font-size", "40"},
        {"an invalid paint left out", {{"fill", "red"}}, "fill:", "fill", "red"},
        {"a paint that would end a declaration left out", {{"fill", "red"}}, "fill:\"a;b\"", "fill", "red"},
        {"an invalid size left out", {{"font-size", "12"}}, "font-size:-1", "font-size", "12"},
        {"an invalid weight left out", {}, "font-weight:bolder;font-weight:heavy", "font-weight", "700"},
        {"property names of a style ignoring case", {}, "FILL:blue", "fill", "blue"},
        {"a quoted ';' inside a family", {}, "font-family:'a;fill:url(#p)'", "font-family", "a;fill:url(#p)"},
        {"no paint from a quoted ';'", {}, "font-family:'a;fill:url(#p)'", "fill", "green"},
        {"no paint from an escaped ';'", {}, "font-family:a\\;fill:blue", "fill", "green"},
        {"color: currentColor is the parent's colour", {{"color", "blue"}}, "color:currentColor", "color", "red"},
        {"currentColor kept as a paint for descendants", {}, "fill:currentColor", "fill", "currentColor"},
        {"display not inherited", {}, "", "display", "shown"},
        {"display: none of its own", {}, "display:inline;display:none", "display", "none"},
        {"xml:space inherited", {}, "", "xml:space", "preserve"},
    };
    // Each row computes a fresh child of the same parent, so rows cannot affect one another. In
    // the weight row, the parent's weight is 400, so bolder gives 700. The later "heavy" is
    // invalid and dropped, so bolder stands.
    for (const auto& c : cases) {
        EXPECT_EQ(value_of(styled(parent, c.presentation, c.style), c.property), c.expected) << c.what;
    }
    // A child's own xml:space="default" overrides the preserve it would otherwise inherit.
    EXPECT_EQ(value_of(styled(parent, {}, "", "default"), "xml:space"), "default");
}

// The outer element's fill stays the text "currentColor". The inner element inherits that text and
// resolves it against its own color. So the inner fill is blue (#0000ff), not the outer green.
TEST(ComputedStyle, CurrentColorPaintsInTheColourOfTheElementThatUsesIt) {
    const ComputedStyle outer = styled({}, {{"fill", "currentColor"}}, "color:#00ff00");
    const ComputedStyle inner = styled(outer, {}, "color:blue");
    const auto rgba = [](const ComputedStyle& style) {
        return paint_rgba(style.paint[Inherited::fill], style.paint[Inherited::color]);
    };
    ASSERT_TRUE(rgba(outer));
    EXPECT_EQ(color_text(*rgba(outer)), "#00ff00");
    ASSERT_TRUE(rgba(inner));
    EXPECT_EQ(color_text(*rgba(inner)), "#0000ff");
    // paint_rgba gives no colour for none or for a url reference. White space around a hex colour
    // is accepted.
    EXPECT_FALSE(paint_rgba("none", "red"));
    EXPECT_FALSE(paint_rgba("url(#p)", "red"));
    EXPECT_EQ(color_text(*paint_rgba(" #123456 ", "red")), "#123456");
}

// Worked values: 9pt is 9 × 96/72 = 12 px. 1ex is half the inherited size (10 gives 5). xx-small
// is 3/5 of medium's 16, so 9.6. larger multiplies by 1.2 (10 gives 12) and smaller divides by it
// (12 gives 10). Absolute keywords ignore the inherited size, so medium with 30 inherited is still
// 16.
TEST(ComputedStyle, FontSizesAreNumbersUnitsRelativeSizesAndKeywords) {
    const struct {
        std::string_view value;
        double inherited;
        std::optional<double> size;
    } cases[] = {
        {"12", 16, 12},
        {"12px", 16, 12},
        {"9pt", 16, 12},
        {"1in", 16, 96},
        {"2em", 10, 20},
        {"1ex", 10, 5},
        {"150%", 10, 15},
        {"medium", 30, 16},
        {"xx-small", 30, 9.6},
        {"x-large", 30, 24},
        {"LARGER", 10, 12},
        {"smaller", 12, 10},
        {"-1", 16, std::nullopt},
        {"12 px", 16, std::nullopt},
        {"big", 16, std::nullopt},
    };
    // The ASSERT stops the row before an empty optional is dereferenced.
    for (const auto& c : cases) {
        const auto size = parse_font_size(c.value, c.inherited);
        ASSERT_EQ(size.has_value(), c.size.has_value()) << c.value;
        if (size) {
            EXPECT_NEAR(*size, *c.size, 1e-9) << c.value;
        }
    }
}

// bolder steps 300 to 400, 400 to 700, and 700 to 900. lighter steps 700 to 400 and 400 to 100.
// Weights outside 1 to 1000, and weights with units, are rejected. parse_spacing gives 0 for
// normal and takes em of the size passed (0.5em of 10 is 5); percentages are rejected.
TEST(ComputedStyle, WeightsAreKeywordsNumbersAndSteps) {
    EXPECT_EQ(parse_font_weight("bold", 400), 700);
    EXPECT_EQ(parse_font_weight("normal", 700), 400);
    EXPECT_EQ(parse_font_weight("300", 400), 300);
    EXPECT_EQ(parse_font_weight("bolder", 300), 400);
    EXPECT_EQ(parse_font_weight("bolder", 400), 700);
    EXPECT_EQ(parse_font_weight("bolder", 700), 900);
    EXPECT_EQ(parse_font_weight("lighter", 700), 400);
    EXPECT_EQ(parse_font_weight("lighter", 400), 100);
    EXPECT_EQ(parse_font_weight("0", 400), std::nullopt);
    EXPECT_EQ(parse_font_weight("1001", 400), std::nullopt);
    EXPECT_EQ(parse_font_weight("700px", 400), std::nullopt);
    EXPECT_EQ(parse_font_style("italic"), FontStyle::italic);
    EXPECT_EQ(parse_font_style("oblique 10deg"), FontStyle::oblique);
    EXPECT_EQ(parse_font_style("obliquely"), std::nullopt);
    EXPECT_EQ(parse_spacing("normal", 10), 0.0);
    EXPECT_EQ(parse_spacing("0.5em", 10), 5.0);
    EXPECT_EQ(parse_spacing("2", 10), 2.0);
    EXPECT_EQ(parse_spacing("10%", 10), std::nullopt);
}

// A quoted name is never generic, even "serif". Unquoted generic keywords match without regard to
// case and are lowered, so Sans-Serif becomes sans-serif. Runs of spaces collapse to one. Empty
// entries are dropped, and an unclosed quote makes the whole list invalid.
TEST(ComputedStyle, FamilyListsKeepOrderQuotesAndGenericKeywords) {
    const std::vector<FontFamily> expected = {
        {"Liberation Sans", false}, {"My Font", false}, {"serif", false}, {"sans-serif", true}, {"A,B", false}};
    EXPECT_EQ(parse_font_family("'Liberation Sans', My   Font,\"serif\", Sans-Serif, 'A,B'"), expected);
    EXPECT_EQ(parse_font_family("'unclosed, Arial"), std::nullopt);
    EXPECT_EQ(parse_font_family(" , Arial,"), (std::vector<FontFamily>{{"Arial", false}}));
}

// Later declarations win. font-size 30 is replaced by 2em, which is 2 × the parent's 10 = 20, not
// 2 × 30. letter-spacing 0.1em then uses the element's new 20, giving 2. lighter from the parent's
// 700 gives 400.
TEST(ComputedStyle, TheStyleAttributeWinsOverPresentationAttributesAndEmIsOfTheParent) {
    TextStyle parent;
    parent.font_size = 10;
    parent.font_weight = 700;
    // As the DOM reader hands them on: presentation attributes, then style.
    const auto own = declarations({{"font-size", "30"},
                                   {"font-family", "Arial"},
                                   {"font-size", "2em"},
                                   {"letter-spacing", "0.1em"},
                                   {"text-anchor", "middle"},
                                   {"font-weight", "lighter"},
                                   {"font-style", "nonsense"}});
    const TextStyle style = text_style_of(parent, own);
    EXPECT_EQ(style.font_size, 20);
    EXPECT_EQ(*style.families, (std::vector<FontFamily>{{"Arial", false}}));
    EXPECT_NEAR(style.letter_spacing, 2, 1e-9);  // of the element's own size
    EXPECT_EQ(style.text_anchor, TextAnchor::middle);
    EXPECT_EQ(style.font_weight, 400);
    EXPECT_EQ(style.font_style, FontStyle::normal);  // invalid: inherited

    // Children inherit computed values, and "inherit" asks for them.
    const TextStyle child = text_style_of(style, declarations({{"font-size", "50%"}, {"text-anchor", "inherit"}}));
    EXPECT_EQ(child.font_size, 10);
    EXPECT_NEAR(child.letter_spacing, 2, 1e-9);
    EXPECT_EQ(child.text_anchor, TextAnchor::middle);
    EXPECT_EQ(TextStyle{}.font_size, 16);
}

// The "/1.5" line-height part is accepted. The parent's weight of 700 shows which parts reset and
// which invalid shorthands change nothing.
TEST(ComputedStyle, TheFontShorthandSetsFamilySizeWeightAndStyle) {
    TextStyle parent;
    parent.font_weight = 700;
    const TextStyle style = text_style_of(parent, declarations({{"font", "italic 600 12px/1.5 'DejaVu Sans', serif"}}));
    EXPECT_EQ(style.font_style, FontStyle::italic);
    EXPECT_EQ(style.font_weight, 600);
    EXPECT_EQ(style.font_size, 12);
    EXPECT_EQ(*style.families, (std::vector<FontFamily>{{"DejaVu Sans", false}, {"serif", true}}));
    // What it leaves out goes back to normal.
    EXPECT_EQ(text_style_of(parent, declarations({{"font", "20px Arial"}})).font_weight, 400);
    // Without a size or a family it is invalid, and nothing changes.
    EXPECT_EQ(text_style_of(parent, declarations({{"font", "bold Arial"}})).font_weight, 700);
    EXPECT_EQ(text_style_of(parent, declarations({{"font", "bold 12px"}})).font_weight, 700);
}

// lr-tb is horizontal, while tb-rl and vertical-rl are vertical; the property name is matched
// without regard to case. apply_xml_space clears preserve only for "default": an absent or unknown
// value leaves it set. is_display_none follows the last display declaration, trimmed.
TEST(ComputedStyle, WritingModeXmlSpaceAndDisplay) {
    TextStyle style = text_style_of({}, declarations({{"writing-mode", "lr-tb"}}));
    EXPECT_FALSE(style.vertical);
    EXPECT_TRUE(text_style_of({}, declarations({{"writing-mode", "tb-rl"}})).vertical);
    EXPECT_TRUE(text_style_of({}, declarations({{"WRITING-MODE", "vertical-rl"}})).vertical);
    apply_xml_space(style, "preserve");
    EXPECT_TRUE(style.preserve_space);
    apply_xml_space(style, std::nullopt);
    EXPECT_TRUE(style.preserve_space);
    apply_xml_space(style, "something");
    EXPECT_TRUE(style.preserve_space);
    apply_xml_space(style, "default");
    EXPECT_FALSE(style.preserve_space);
    EXPECT_TRUE(is_display_none(declarations({{"display", "inline"}, {"display", " none "}})));
    EXPECT_FALSE(is_display_none(declarations({{"display", "none"}, {"display", "inline"}})));
}

// Baseline keywords are trimmed and matched without regard to case. text-top maps to
// text_before_edge, after-edge to text_after_edge, and baseline to automatic. Shift lengths use
// the 20 passed in: -0.5em gives -10 and 50% gives 10. Decoration line keywords combine as bit
// flags, and style, colour and thickness words are skipped. "none" with a line is invalid.
TEST(ComputedStyle, BaselinesShiftsAndDecorations) {
    const struct {
        std::string_view value;
        std::optional<Baseline> baseline;
    } baselines[] = {
        {"middle", Baseline::middle},          {" Central ", Baseline::central},
        {"text-top", Baseline::text_before_edge}, {"after-edge", Baseline::text_after_edge},
        {"baseline", Baseline::automatic},     {"hanging", Baseline::hanging},
        {"top", std::nullopt},                 {"", std::nullopt},
    };
    for (const auto& c : baselines) EXPECT_EQ(parse_baseline(c.value), c.baseline) << c.value;

    using Kind = BaselineShift::Kind;
    const struct {
        std::string_view value;
        std::optional<BaselineShift> shift;
    } shifts[] = {
        {"sub", BaselineShift{Kind::sub, 0}}, {"super", BaselineShift{Kind::super, 0}},
        {"4", BaselineShift{Kind::length, 4}}, {"-0.5em", BaselineShift{Kind::length, -10}},
        {"50%", BaselineShift{Kind::length, 10}}, {"baseline", BaselineShift{}},
        {"high", std::nullopt},
    };
    for (const auto& c : shifts) EXPECT_EQ(parse_baseline_shift(c.value, 20), c.shift) << c.value;

    const struct {
        std::string_view value;
        std::optional<std::uint8_t> lines;
    } decorations[] = {
        {"underline", kUnderline},
        {"overline line-through", kOverline | kLineThrough},
        {"underline wavy red 2px", kUnderline},
        {"none", 0},
        {"underline none", std::nullopt},
        {"sideline", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : decorations) EXPECT_EQ(parse_text_decoration(c.value), c.lines) << c.value;
}

// dominant-baseline is inherited. alignment-baseline, baseline-shift and decoration return to
// defaults on a child, which is why passes_on_unchanged is false on text and true on span. The
// percentage shift uses the element's own size: -50% of 30 is -15.
TEST(ComputedStyle, DominantBaselineIsInheritedButShiftsAlignmentAndDecorationsAreNot) {
    ComputedStyle text = styled({}, {{"dominant-baseline", "middle"}, {"alignment-baseline", "hanging"},
                                     {"baseline-shift", "super"}, {"text-decoration", "underline"}},
                                "font-size:10");
    EXPECT_EQ(text.text.dominant_baseline, Baseline::middle);
    EXPECT_EQ(text.text.alignment_baseline, Baseline::hanging);
    EXPECT_EQ(text.text.decoration, kUnderline);
    EXPECT_FALSE(text.text.passes_on_unchanged());
    const ComputedStyle span = styled(text, {{"fill", "red"}}, "");
    EXPECT_EQ(span.text.dominant_baseline, Baseline::middle);
    EXPECT_EQ(span.text.alignment_baseline, Baseline::automatic);
    EXPECT_EQ(span.text.baseline_shift, BaselineShift{});
    EXPECT_EQ(span.text.decoration, 0);
    EXPECT_TRUE(span.text.passes_on_unchanged());
    // A shift in % is of the element's own size.
    const ComputedStyle shifted = styled(text, {{"baseline-shift", "-50%"}}, "font-size:30");
    EXPECT_EQ(shifted.text.baseline_shift, (BaselineShift{BaselineShift::Kind::length, -15}));
    EXPECT_EQ(styled(text, {{"text-decoration", "inherit"}}, "").text.decoration, kUnderline);
}

// An unknown unicode-bidi keyword leaves the declaration out. The property is not inherited, so it
// falls back to normal. An invalid direction, such as "up", keeps the inherited rtl.
TEST(ComputedStyle, DirectionIsInheritedAndUnicodeBidiIsNot) {
    const ComputedStyle text = styled({}, {{"direction", "rtl"}, {"unicode-bidi", "bidi-override"}}, "");
    EXPECT_EQ(text.text.direction, Direction::rtl);
    EXPECT_EQ(text.text.unicode_bidi, UnicodeBidi::bidi_override);
    EXPECT_FALSE(text.text.passes_on_unchanged());
    const ComputedStyle span = styled(text, {{"fill", "red"}}, "");
    EXPECT_EQ(span.text.direction, Direction::rtl);
    EXPECT_EQ(span.text.unicode_bidi, UnicodeBidi::normal);
    const struct {
        std::string_view value;
        UnicodeBidi expected;
    } cases[] = {{"embed", UnicodeBidi::embed},           {"ISOLATE", UnicodeBidi::isolate},
                 {"isolate-override", UnicodeBidi::isolate_override}, {"plaintext", UnicodeBidi::plaintext},
                 {"sideways", UnicodeBidi::normal},      {"inherit", UnicodeBidi::bidi_override}};
    for (const auto& c : cases) {
        EXPECT_EQ(styled(text, {}, "unicode-bidi:" + std::string(c.value)).text.unicode_bidi, c.expected) << c.value;
    }
    EXPECT_EQ(styled(text, {{"direction", "up"}}, "").text.direction, Direction::rtl);
    EXPECT_EQ(styled(text, {}, "direction:ltr").text.direction, Direction::ltr);
}

// The result is a nested optional: the outer one is empty for an invalid value, and the inner one
// is empty for none. An "ex-height" prefix is accepted. Both the font shorthand and a system font
// keyword reset the adjust value, and caption gives a 12 size and the family the test expects.
TEST(ComputedStyle, FontSizeAdjustIsANumberOrNoneAndTheShorthandResetsIt) {
    EXPECT_EQ(parse_font_size_adjust("0.5"), std::optional<double>(0.5));
    EXPECT_EQ(parse_font_size_adjust(" ex-height 0.6 "), std::optional<double>(0.6));
    const auto none = parse_font_size_adjust("none");
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*none, std::nullopt);
    EXPECT_EQ(parse_font_size_adjust("-1"), std::nullopt);
    EXPECT_EQ(parse_font_size_adjust("1px"), std::nullopt);
    const ComputedStyle adjusted = styled({}, {{"font-size-adjust", "0.5"}}, "");
    EXPECT_EQ(adjusted.text.font_size_adjust, 0.5);
    EXPECT_EQ(styled(adjusted, {}, "fill:red").text.font_size_adjust, 0.5);  // inherited
    EXPECT_EQ(styled(adjusted, {}, "font:12px serif").text.font_size_adjust, std::nullopt);
    // A system font is the system's message font.
    const ComputedStyle caption = styled(adjusted, {}, "font:caption");
    EXPECT_EQ(caption.text.font_size, 12);
    ASSERT_FALSE(caption.text.family_list().empty());
    EXPECT_EQ(caption.text.family_list().front().name, "Segoe UI");
    EXPECT_EQ(caption.text.font_size_adjust, std::nullopt);
}

// The marker shorthand sets start, mid and end. A value without url() is invalid and leaves the
// inherited value in place. inherit copies the parent's value, which is "none" for mid here.
TEST(ComputedStyle, MarkersAreInheritedAndTheShorthandSetsAllThree) {
    const ComputedStyle root;
    EXPECT_EQ(root.markers.start, "none");
    const ComputedStyle all = styled(root, {{"marker", "url(#m)"}}, "");
    EXPECT_EQ(all.markers.start, "url(#m)");
    EXPECT_EQ(all.markers.mid, "url(#m)");
    EXPECT_EQ(all.markers.end, "url(#m)");
    // Inherited; a longhand after the shorthand wins, the style attribute last.
    const ComputedStyle child = styled(all, {{"marker-mid", "none"}}, "marker-end: url('#e')");
    EXPECT_EQ(child.markers.start, "url(#m)");
    EXPECT_EQ(child.markers.mid, "none");
    EXPECT_EQ(child.markers.end, "url('#e')");
    // An invalid value is ignored; inherit takes the parent's.
    const ComputedStyle invalid = styled(child, {{"marker-start", "#m"}, {"marker-mid", "inherit"}}, "");
    EXPECT_EQ(invalid.markers.start, "url(#m)");
    EXPECT_EQ(invalid.markers.mid, "none");
    EXPECT_TRUE(is_style_property("marker-end"));
    EXPECT_TRUE(is_style_property("marker"));
}

// The result is true only when stroke comes before fill, with omitted keywords following in their
// usual order. So "stroke" alone and "markers stroke" put the stroke first, while "fill stroke"
// does not. A repeated or unknown keyword is invalid and gives false. On an element, an invalid
// value keeps the inherited setting.
TEST(ComputedStyle, PaintOrderPutsTheStrokeUnderTheFillAndIsInherited) {
    EXPECT_EQ(paints_stroke_first("normal"), false);
    EXPECT_EQ(paints_stroke_first("stroke"), true);
    EXPECT_EQ(paints_stroke_first("markers stroke"), true);
    EXPECT_EQ(paints_stroke_first("stroke fill markers"), true);
    EXPECT_EQ(paints_stroke_first("fill"), false);
    EXPECT_EQ(paints_stroke_first("markers"), false);
    EXPECT_EQ(paints_stroke_first("fill stroke"), false);
    EXPECT_FALSE(paints_stroke_first("stroke stroke"));
    EXPECT_FALSE(paints_stroke_first("halo"));
    EXPECT_FALSE(paints_stroke_first(""));
    const ComputedStyle root;
    const ComputedStyle halo = styled(root, {{"paint-order", "stroke"}}, "");
    EXPECT_TRUE(halo.stroke_under_fill);
    EXPECT_TRUE(styled(halo, {}, "paint-order: bogus").stroke_under_fill);  // invalid: inherited
    EXPECT_FALSE(styled(halo, {}, "paint-order: normal").stroke_under_fill);
}

// Splits on ';' outside quotes and trims names and values. It drops empty entries, entries without
// ':', and entries with an empty name. Of the seven pieces here, only fill, font-family and stroke
// remain.
TEST(ComputedStyle, StyleAttributesSplitIntoDeclarations) {
    const auto list = style_declarations(" fill : red ;font-family:'a;b', serif;;nonsense; :x; stroke:none");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "fill");
    EXPECT_EQ(list[0].value, "red");
    EXPECT_EQ(list[1].value, "'a;b', serif");
    EXPECT_EQ(list[2].name, "stroke");
}

// A child with no font-family declaration points at its parent's family list rather than holding a
// copy of it.
TEST(ComputedStyle, InheritedFamilyListsAreSharedNotCopied) {
    // A long family list is held once, however many elements inherit it.
    const std::string long_value(100'000, 'x');
    const TextStyle parent = text_style_of({}, declarations({{"font-family", long_value}}));
    const TextStyle child = text_style_of(parent, declarations({{"font-size", "3"}}));
    ASSERT_TRUE(parent.families);
    EXPECT_EQ(child.families.get(), parent.families.get());
    EXPECT_EQ(child.family_list().front().name.size(), long_value.size());
}

}  // namespace
}  // namespace tarnvik
