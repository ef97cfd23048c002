// Shapes that Direct2D reads as SVG 1.1 does, drawn through the whole render
// as SVG 2 draws them.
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

constexpr Pixel kClear{0, 0, 0, 0};
constexpr Pixel kRed{0, 0, 255, 255};

class ShapeRewrite : public test::RenderTest {};

// An ellipse at (20, 20) with one radius of 10 given: drawn as a circle of 10
// (in at (20, 12), out at (20, 5)), or not at all.
TEST_F(ShapeRewrite, AnEllipseRadiusThatIsMissingTakesTheOther) {
    const struct {
        const char* what;
        std::string radii;
        bool drawn;
    } cases[] = {
        {"rx missing", "ry='10'", true},
        {"ry auto", "rx='10' ry='auto'", true},
        {"rx negative", "rx='-3' ry='10'", true},
        {"rx in percent of the viewBox's width", "rx='25%'", true},
        {"both missing", "", false},
        {"both negative", "rx='-1' ry='-2'", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Drawn drawn = test::draw(
            test::svg_document("viewBox='0 0 40 40'", "<ellipse cx='20' cy='20' fill='red' " + c.radii + "/>"), 40, 40);
        ASSERT_TRUE(drawn.ok) << drawn.error;
        expect_pixels(drawn, {{20, 12, c.drawn ? kRed : kClear}, {12, 20, c.drawn ? kRed : kClear}, {20, 5, kClear}});
    }
    EXPECT_TRUE(logged("rewrite_ellipse_radii: Gave 1 ellipses the radius"));
}

TEST_F(ShapeRewrite, AnEllipseWithBothRadiiKeepsItsBytes) {
    const std::string document =
        test::svg_document("viewBox='0 0 40 40'", "<ellipse cx='20' cy='20' rx='10' ry='5' fill='red'/>");
    const Drawn drawn = test::draw(document, 40, 40);
    ASSERT_TRUE(drawn.ok) << drawn.error;
    EXPECT_EQ(drawn.document, document);
}

}  // namespace
}  // namespace tarnvik
