#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "svg/path_data_writer.h"

namespace tarnvik {
namespace {

// A unit square at the em's origin, above the baseline, drawn with lines.
GlyphOutline square() {
    GlyphOutline o;
    o.verbs = {OutlineVerb::move, OutlineVerb::line, OutlineVerb::line, OutlineVerb::line, OutlineVerb::close};
    o.points = {{0, 0}, {1, 0}, {1, -1}, {0, -1}};
    return o;
}

TEST(PathDataWriter, WritesRelativeCommandsOnAGridAndLeavesRepeatsOut) {
    PathDataWriter writer(2);
    ASSERT_TRUE(writer.append(square(), 10, 5.5, 20));
    EXPECT_EQ(writer.text(), "m5.5 20h10v-10h-10z");
    // A second glyph starts from where the first closed.
    ASSERT_TRUE(writer.append(square(), 0.5, 16, 20));
    EXPECT_EQ(writer.text(), "m5.5 20h10v-10h-10zm10.5 0h.5v-.5h-.5z");
}

TEST(PathDataWriter, RoundingNeverAddsUpAlongThePath) {
    // Many small steps of a third: each position is rounded itself, so the
    // last lands where it should, not 100 rounding errors away.
    GlyphOutline steps;
    steps.verbs.push_back(OutlineVerb::move);
    steps.points.push_back({0, 0});
    for (int i = 1; i <= 100; ++i) {
        steps.verbs.push_back(OutlineVerb::line);
        steps.points.push_back({i / 3.0f, (i % 2) / 3.0f});
    }
    PathDataWriter writer(1);
    ASSERT_TRUE(writer.append(steps, 1, 0, 0));
    // "m0 0l" and then pairs of relative steps: sum the x steps back up.
    const std::string& d = writer.text();
    ASSERT_EQ(d.substr(0, 5), "m0 0l");
    std::vector<double> numbers;
    for (std::size_t i = 5; i < d.size();) {
        std::size_t used = 0;
        numbers.push_back(std::stod(d.substr(i), &used));
        i += used;
        while (i < d.size() && d[i] == ' ') ++i;
    }
    ASSERT_EQ(numbers.size(), 200u);
    double x = 0;
    for (std::size_t i = 0; i < numbers.size(); i += 2) x += numbers[i];
    EXPECT_NEAR(x, 33.3, 1e-9);
}

TEST(PathDataWriter, ARaisedQuadraticIsWrittenAsOneAndOtherCubicsStay) {
    // The quadratic from (0,0) over (3,-3) to (6,0), raised to a cubic.
    GlyphOutline curve;
    curve.verbs = {OutlineVerb::move, OutlineVerb::cubic, OutlineVerb::cubic};
    curve.points = {{0, 0}, {2, -2}, {4, -2}, {6, 0},
                    // a true cubic
                    {7, -1}, {8, 3}, {9, 0}};
    PathDataWriter writer(0);
    ASSERT_TRUE(writer.append(curve, 1, 0, 0));
    EXPECT_EQ(writer.text(), "m0 0q3-3 6 0c1-1 2 3 3 0");
}

TEST(PathDataWriter, LeavesOutWhatItCannotWriteWhole) {
    PathDataWriter writer(2);
    GlyphOutline bad = square();
    bad.points.pop_back();  // fewer points than the verbs take
    EXPECT_FALSE(writer.append(bad, 1, 0, 0));
    GlyphOutline no_move = square();
    no_move.verbs.front() = OutlineVerb::line;
    EXPECT_FALSE(writer.append(no_move, 1, 0, 0));
    EXPECT_FALSE(writer.append(square(), 1, 1e300, 0));
    EXPECT_FALSE(writer.append(square(), std::numeric_limits<double>::quiet_NaN(), 0, 0));
    EXPECT_EQ(writer.text(), "");
    // A figure left open is fine: the fill closes it.
    GlyphOutline open = square();
    open.verbs.pop_back();
    EXPECT_TRUE(writer.append(open, 1, 0, 0));
    EXPECT_EQ(writer.text(), "m0 0h1v-1h-1");
}

TEST(PathDataWriter, SmoothQuadraticsLeaveTheirControlOut) {
    // From (0,0) over (3,-3) to (6,0), then over the reflection (9,3) to
    // (12,0): a "t". Then over (15,0), not the reflection (15,-3): a "q".
    GlyphOutline curve;
    curve.verbs = {OutlineVerb::move, OutlineVerb::cubic, OutlineVerb::cubic, OutlineVerb::cubic,
                   OutlineVerb::line, OutlineVerb::cubic};
    curve.points = {{0, 0}, {2, -2}, {4, -2}, {6, 0}, {8, 2}, {10, 2}, {12, 0}, {14, 0}, {16, 0}, {18, 0},
                    // After a line a quadratic is written whole, even with the
                    // control that reflecting the last one would give.
                    {20, 0}, {70.0f / 3, 0}, {80.0f / 3, 0}, {30, 0}};
    PathDataWriter writer(0);
    ASSERT_TRUE(writer.append(curve, 1, 0, 0));
    EXPECT_EQ(writer.text(), "m0 0q3-3 6 0t6 0q3 0 6 0h2q5 0 10 0");
}

TEST(PathDataWriter, TheGridIsAtMostAThousandthOfTheEm) {
    EXPECT_EQ(path_decimals(16), 2);
    EXPECT_EQ(path_decimals(100), 2);
    EXPECT_EQ(path_decimals(1024), 0);
    EXPECT_EQ(path_decimals(5000), 0);
    EXPECT_EQ(path_decimals(0.01), 6);
    EXPECT_EQ(path_decimals(0), 0);
    EXPECT_EQ(path_decimals(1e-30), 9);
    for (double size : {0.3, 1.0, 7.0, 16.0, 300.0}) {
        EXPECT_LE(std::pow(10.0, -path_decimals(size)), size / 1024) << size;
    }
}

}  // namespace
}  // namespace tarnvik
