#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rewrites/text/font_families.h"
#include "rewrites/text/text_style.h"
#include "support/declaration_list.h"

namespace tarnvik {
namespace {

using test::declarations;

TEST(TextStyle, PaintDeclarationsMergeOnePerPropertyTheLaterWinning) {
    PaintValues values;
    const SpanPaint outer =
        paint_declarations({}, declarations({{"fill", "red"}, {"font-size", "3"}, {"stroke", "blue"}}), values);
    EXPECT_EQ(paint_text(outer), "fill:red;stroke:blue");
    EXPECT_EQ(paint_text(paint_declarations(outer, declarations({{"fill", "url(#g)"}, {"opacity", "0.5"}}), values)),
              "stroke:blue;fill:url(#g)");
}

TEST(TextStyle, InheritedPaintsAreSharedNotCopied) {
    // A long paint is held once, however many spans inherit it; a span that
    // gives the same value as another shares it.
    const std::string long_value(100'000, 'x');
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
