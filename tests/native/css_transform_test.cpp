/*
 * Checks CSS transform and transform-origin parsing: each text must either be rejected or give the
 * expected affine map or point. Maps are compared coefficient by coefficient within 1e-9, and
 * origins coordinate by coordinate against a 200 by 100 box.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "svg/css_transform.h"
#include "svg/svg_values.h"

namespace tarnvik {
namespace {

// tan 30°, the shear that skewX(30deg) puts into c and skew(30deg, 30deg) puts into both b and c.
constexpr double kTan30 = 0.57735026918962573;

// Lengths convert at 96 pixels per inch, so translate(1in) moves 96. Functions compose left to
// right, so translate(10px,0) scale(2) keeps the translation at 10 and scales by 2. Function names
// ignore case, and 0.25turn and 100grad both equal 90deg.
TEST(CssTransform, FunctionsWithUnitsAndCommasBecomeOneMap) {
    const struct {
        const char* text;
        std::optional<Affine> expected;
    } cases[] = {
        {"none", Affine{}},
        {"translate(10px, 5px)", Affine::translate(10, 5)},
        {"translate(1in)", Affine::translate(96, 0)},
        {"translateX(3px) translateY(4px)", Affine::translate(3, 4)},
        {"scale(2)", Affine::scale(2, 2)},
        {"scale(2, 3)", Affine::scale(2, 3)},
        {"scaleX(2) scaleY(3)", Affine::scale(2, 3)},
        {"rotate(90deg)", Affine{0, 1, -1, 0, 0, 0}},
        {"rotate(0.25turn)", Affine{0, 1, -1, 0, 0, 0}},
        {"rotate(100grad)", Affine{0, 1, -1, 0, 0, 0}},
        {"ROTATE(1.5707963267948966rad)", Affine{0, 1, -1, 0, 0, 0}},
        {"skewX(30deg)", Affine{1, 0, kTan30, 1, 0, 0}},
        {"skew(30deg, 30deg)", Affine{1, kTan30, kTan30, 1, 0, 0}},
        {"matrix(1, 2, 3, 4, 5, 6)", Affine{1, 2, 3, 4, 5, 6}},
        {"translate(10px,0) scale(2)", Affine{2, 0, 0, 2, 10, 0}},
        // Browsers drop these declarations.
        {"translate(50%)", std::nullopt},
        {"translate3d(1px, 2px, 3px)", std::nullopt},
        {"rotate(45deg", std::nullopt},
        {"translate(1px,, 2px)", std::nullopt},
        {"scale(2px)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = parse_css_transform(c.text);
        // On a rejection mismatch ASSERT_EQ returns from the whole test, so the cases after it go
        // unchecked.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got) continue;
        // The coefficients are copied into arrays in a to f order so that a failure message names
        // the index that differs.
        const double g[] = {got->a, got->b, got->c, got->d, got->e, got->f};
        const double w[] = {c.expected->a, c.expected->b, c.expected->c, c.expected->d, c.expected->e, c.expected->f};
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(g[i], w[i], 1e-9) << i;
    }
}

TEST(CssTransform, OriginsByKeywordLengthAndShareOfTheBox) {
    // In this box center is (100, 50); a lone bottom keeps x centred at 100; right 25% gives x 200
    // and y 25; a bare number counts as pixels.
    const ViewportSize box{200, 100};
    const struct {
        const char* text;
        std::optional<Point> expected;
    } cases[] = {
        {"center", Point{100, 50}},
        {"10px 20px", Point{10, 20}},
        {"10 20", Point{10, 20}},
        {"10px", Point{10, 50}},
        {"left top", Point{0, 0}},
        {"top left", Point{0, 0}},
        {"bottom", Point{100, 100}},
        {"right 25%", Point{200, 25}},
        {"50% 50% 0", Point{100, 50}},
        {"1in 0", Point{96, 0}},
        {"left right", std::nullopt},
        {"10px 10px 5px", std::nullopt},
        {"middle", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = parse_transform_origin(c.text, box);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got) continue;
        EXPECT_NEAR(got->x, c.expected->x, 1e-9);
        EXPECT_NEAR(got->y, c.expected->y, 1e-9);
    }
}

}  // namespace
}  // namespace tarnvik
