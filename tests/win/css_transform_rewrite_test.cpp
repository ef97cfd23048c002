// The transform property and transform-origin drawn through the whole
// render: folded into the transform attribute, the only one Direct2D reads.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "config/preferences.h"
#include "render_test_support.h"
#include "support/test_log.h"

namespace tarnvik {
namespace {

using test::Drawn;
using test::expect_pixels;
using test::logged;
using test::Pixel;

// Probes compare exact components: `kClear` is all zero, meaning nothing was drawn there, and
// `kRed` is the colour the red square leaves.
constexpr Pixel kClear{0, 0, 0, 0};
constexpr Pixel kRed{0, 0, 255, 255};

class CssTransformRewrite : public test::RenderTest {};

// With a viewBox of 40 and a 40-pixel draw, one unit is one pixel. For example, the CSS translate
// of 10 beats the attribute's 30, so the square spans 10..20: (15,5) is red and (35,5) stays
// clear. Rotating 180 about (5,5) maps the 0..10 square onto itself. Scaling by 0.5 about the
// centre (20,20) maps 0..40 to 10..30, which leaves (5,5) and (35,35) clear.
TEST_F(CssTransformRewrite, TheCssFormsMoveTheShape) {
    const std::string square = "<rect width='10' height='10' fill='red' ";
    const struct {
        const char* what;
        std::string body;
        std::vector<test::Probe> probes;
    } cases[] = {
        {"a style declaration", square + "style='transform: translate(10px, 0)'/>", {{15, 5, kRed}, {5, 5, kClear}}},
        {"a stylesheet rule", "<style>.m { transform: translateX(20px) }</style>" + square + "class='m'/>",
         {{25, 5, kRed}, {5, 5, kClear}}},
        {"over the attribute", square + "transform='translate(30 0)' style='transform: translate(10px,0)'/>",
         {{15, 5, kRed}, {35, 5, kClear}}},
        {"none over the attribute", square + "transform='translate(30 0)' style='transform:none'/>",
         {{5, 5, kRed}, {35, 5, kClear}}},
        {"an unreadable one leaves the attribute",
         square + "transform='translate(30 0)' style='transform: translate(50%)'/>", {{35, 5, kRed}, {5, 5, kClear}}},
        {"about the origin attribute", square + "transform='rotate(180)' transform-origin='5 5'/>",
         {{5, 5, kRed}, {15, 15, kClear}}},
        {"about the centre of the viewBox",
         "<rect width='40' height='40' fill='red' style='transform: scale(0.5); transform-origin: center'/>",
         {{20, 20, kRed}, {5, 5, kClear}, {35, 35, kClear}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Drawn drawn = test::draw(test::svg_document("viewBox='0 0 40 40'", c.body), 40, 40);
        ASSERT_TRUE(drawn.ok) << drawn.error;
        expect_pixels(drawn, c.probes);
        // Every case counts exactly one folded element, including `transform:none` and the
        // unreadable `translate(50%)`, where the attribute's transform is left in force.
        EXPECT_TRUE(logged("rewrite_css_transforms: Folded the CSS transform or origin of 1 elements"));
    }
}

TEST_F(CssTransformRewrite, ADocumentWithOnlyTheAttributeKeepsItsBytes) {
    const std::string document = test::svg_document(
        "viewBox='0 0 40 40'", "<rect width='10' height='10' fill='red' transform='translate(10 0)'/>");
    const Drawn drawn = test::draw(document, 40, 40);
    ASSERT_TRUE(drawn.ok) << drawn.error;
    // With only the transform attribute present, no CSS needs folding, so the drawn document must
    // equal the input byte for byte.
    EXPECT_EQ(drawn.document, document);
}

}  // namespace
}  // namespace tarnvik
