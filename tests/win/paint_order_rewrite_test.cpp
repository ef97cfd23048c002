// paint-order drawn through the whole render: a shape whose stroke comes
// first is a stroked copy under the filled shape.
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

constexpr Pixel kRed{0, 0, 255, 255};
constexpr Pixel kBlue{255, 0, 0, 255};

class PaintOrderRewrite : public test::RenderTest {};

Drawn draw(std::string_view body) {
    Drawn drawn = test::draw(test::svg_document("viewBox='0 0 40 20'", body), 40, 20);
    EXPECT_TRUE(drawn.ok) << drawn.error;
    return drawn;
}

// A red square with a blue stroke 4 wide: the stroke's inner half at x 10..12
// shows the fill when the stroke is drawn first.
TEST_F(PaintOrderRewrite, TheStrokeGoesUnderTheFillWhenItComesFirst) {
    const auto shape = [](std::string_view order) {
        return "<rect x='10' y='4' width='20' height='12' fill='red' stroke='blue' stroke-width='4' " +
               std::string(order) + "/>";
    };
    const struct {
        const char* what;
        std::string body;
        Pixel inner;
        bool reordered;
    } cases[] = {
        {"normal", shape("paint-order='normal'"), kBlue, false},
        {"stroke", shape("paint-order='stroke'"), kRed, true},
        {"markers stroke, in the style", shape("style='paint-order: markers stroke'"), kRed, true},
        {"fill stroke", shape("paint-order='fill stroke markers'"), kBlue, false},
        {"inherited", "<g paint-order='stroke'>" + shape("") + "</g>", kRed, true},
        {"an invalid value keeps the order", shape("paint-order='stroke stroke'"), kBlue, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Drawn drawn = draw(c.body);
        expect_pixels(drawn, {{11, 10, c.inner}, {9, 10, kBlue}, {20, 10, kRed}});
        EXPECT_EQ(logged("rewrite_paint_order: Drew 1 shapes stroke first"), c.reordered);
    }
}

// Each square carries a description of about 1.1 MB: seven copies fit in the
// budget, an eighth does not.
TEST_F(PaintOrderRewrite, CopiesStopAtTheBudget) {
    constexpr std::size_t kContent = 1'100'000;
    static_assert(7 * kContent < MAX_PAINT_ORDER_COPY_BYTES && 8 * kContent > MAX_PAINT_ORDER_COPY_BYTES);
    const std::string description = "<desc>" + std::string(kContent, 'x') + "</desc>";
    const auto squares = [&](int count) {
        std::string out = "<g paint-order='stroke' fill='red' stroke='blue' stroke-width='2'>";
        for (int i = 0; i < count; ++i) {
            out += "<rect x='" + std::to_string(4 * i + 1) + "' y='2' width='2' height='6'>" + description + "</rect>";
        }
        return out + "</g>";
    };
    draw(squares(7));
    EXPECT_TRUE(logged("rewrite_paint_order: Drew 7 shapes stroke first"));
    EXPECT_FALSE(logged("Copy budget spent"));
    draw(squares(8));
    EXPECT_TRUE(logged("rewrite_paint_order: Drew 7 shapes stroke first"));
    EXPECT_TRUE(logged("Copy budget spent, 1 shapes keep the fill under the stroke"));
}

TEST_F(PaintOrderRewrite, ADocumentWithoutPaintOrderKeepsItsBytes) {
    const std::string document =
        test::svg_document("viewBox='0 0 40 20'", "<rect width='10' height='10' fill='red' stroke='blue'/>");
    const Drawn drawn = test::draw(document, 40, 20);
    ASSERT_TRUE(drawn.ok) << drawn.error;
    EXPECT_EQ(drawn.document, document);
}

}  // namespace
}  // namespace tarnvik
