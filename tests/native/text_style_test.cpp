#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rewrites/text/font_families.h"
#include "rewrites/text/text_style.h"

namespace tarnvik {
namespace {

std::vector<Declaration> declarations(std::initializer_list<std::pair<std::string_view, std::string_view>> list) {
    std::vector<Declaration> result;
    for (const auto& [name, value] : list) result.push_back({name, value});
    return result;
}

TEST(TextStyle, FontSizesAreNumbersUnitsRelativeSizesAndKeywords) {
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
    for (const auto& c : cases) {
        const auto size = parse_font_size(c.value, c.inherited);
        ASSERT_EQ(size.has_value(), c.size.has_value()) << c.value;
        if (size) {
            EXPECT_NEAR(*size, *c.size, 1e-9) << c.value;
        }
    }
}

TEST(TextStyle, WeightsAreKeywordsNumbersAndSteps) {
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

TEST(TextStyle, FamilyListsKeepOrderQuotesAndGenericKeywords) {
    const std::vector<FontFamily> expected = {
        {"Liberation Sans", false}, {"My Font", false}, {"serif", false}, {"sans-serif", true}, {"A,B", false}};
    EXPECT_EQ(parse_font_family("'Liberation Sans', My   Font,\"serif\", Sans-Serif, 'A,B'"), expected);
    EXPECT_EQ(parse_font_family("'unclosed, Arial"), std::nullopt);
    EXPECT_EQ(parse_font_family(" , Arial,"), (std::vector<FontFamily>{{"Arial", false}}));
}

TEST(TextStyle, TheStyleAttributeWinsOverPresentationAttributesAndEmIsOfTheParent) {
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

TEST(TextStyle, TheFontShorthandSetsFamilySizeWeightAndStyle) {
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

TEST(TextStyle, WritingModeXmlSpaceAndDisplay) {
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

TEST(TextStyle, StyleAttributesSplitIntoDeclarations) {
    const auto list = style_declarations(" fill : red ;font-family:'a;b', serif;;nonsense; :x; stroke:none");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "fill");
    EXPECT_EQ(list[0].value, "red");
    EXPECT_EQ(list[1].value, "'a;b', serif");
    EXPECT_EQ(list[2].name, "stroke");
}

TEST(TextStyle, PaintDeclarationsMergeOnePerPropertyTheLaterWinning) {
    PaintValues values;
    const SpanPaint outer =
        paint_declarations({}, declarations({{"fill", "red"}, {"font-size", "3"}, {"stroke", "blue"}}), values);
    EXPECT_EQ(paint_text(outer), "fill:red;stroke:blue");
    EXPECT_EQ(paint_text(paint_declarations(outer, declarations({{"fill", "url(#g)"}, {"opacity", "0.5"}}), values)),
              "stroke:blue;fill:url(#g)");
}

TEST(TextStyle, InheritedFamiliesAndPaintsAreSharedNotCopied) {
    // A long family list or paint is held once, however many spans inherit
    // it; a span that gives the same value as another shares it.
    const std::string long_value(100'000, 'x');
    const TextStyle parent = text_style_of({}, declarations({{"font-family", long_value}}));
    const TextStyle child = text_style_of(parent, declarations({{"font-size", "3"}}));
    ASSERT_TRUE(parent.families);
    EXPECT_EQ(child.families.get(), parent.families.get());
    EXPECT_EQ(child.family_list().front().name.size(), long_value.size());

    PaintValues values;
    const SpanPaint outer = paint_declarations({}, declarations({{"fill", long_value}}), values);
    const SpanPaint inner = paint_declarations(outer, declarations({{"stroke", "red"}}), values);
    ASSERT_EQ(inner.entries.size(), 2u);
    EXPECT_EQ(inner.entries[0].second, outer.entries[0].second);
    EXPECT_EQ(paint_declarations({}, declarations({{"fill", long_value}}), values), outer);
    EXPECT_NE(paint_declarations({}, declarations({{"fill", "blue"}}), values), outer);
}

TEST(FontFamilies, ListsExpandGenericsAndAliasesThenEndInSansSerif) {
    const auto candidates = [](std::vector<FontFamily> families) { return family_candidates(families); };
    const auto sans = candidates({{"sans-serif", true}});
    ASSERT_FALSE(sans.empty());
    EXPECT_EQ(sans.front(), "Arial");  // Windows first
    EXPECT_NE(std::find(sans.begin(), sans.end(), "DejaVu Sans"), sans.end());

    const auto times = candidates({{"Times", false}});
    EXPECT_EQ(std::vector<std::string>(times.begin(), times.begin() + 3),
              (std::vector<std::string>{"Times", "Times New Roman", "Liberation Serif"}));

    // An alias's substitutes come after what the list itself names.
    const auto helvetica = candidates({{"helvetica", false}, {"serif", true}});
    ASSERT_GE(helvetica.size(), 4u);
    EXPECT_EQ(helvetica[0], "helvetica");
    EXPECT_EQ(helvetica[1], "Times New Roman");  // serif's first
    const auto arial = std::find(helvetica.begin(), helvetica.end(), "Arial");
    const auto free_serif = std::find(helvetica.begin(), helvetica.end(), "FreeSerif");
    ASSERT_NE(arial, helvetica.end());
    EXPECT_EQ(arial - free_serif, 1);
    EXPECT_EQ(*(arial + 1), "Liberation Sans");

    // A quoted "serif" is a family of that name; Inkscape's "Sans" is sans-serif.
    EXPECT_EQ(candidates({{"serif", false}}).front(), "serif");
    EXPECT_EQ(candidates({{"Sans", false}}).front(), "Arial");

    // The initial value is Times New Roman; an unknown name falls to sans-serif.
    EXPECT_EQ(candidates({}).front(), "Times New Roman");
    const auto unknown = candidates({{"NoSuchFont", false}});
    EXPECT_EQ(unknown.front(), "NoSuchFont");
    EXPECT_EQ(unknown[1], "Arial");

    // No name twice, whatever its case.
    const auto repeated = candidates({{"arial", false}, {"Arial", false}, {"sans-serif", true}});
    EXPECT_EQ(std::count_if(repeated.begin(), repeated.end(), [](const std::string& n) {
                  return n == "arial" || n == "Arial";
              }), 1);
    EXPECT_FALSE(fallback_families().empty());
}

}  // namespace
}  // namespace tarnvik
