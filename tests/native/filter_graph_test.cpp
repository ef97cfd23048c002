/*
 * Checks how build_filter_graph turns an ordered list of filter primitives into steps in pixel
 * space. Each step names its inputs either by the index of an earlier step or by one of the source
 * sentinels, and lengths are scaled by the FilterSpace's user-to-pixel transform. A graph ends as
 * built, undrawn or unsupported, and any outcome but built carries a reason.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "rewrites/effect/filter_graph.h"

namespace tarnvik {
namespace {

using Kind = EffectStep::Kind;
// Sentinel input values kept apart from step indices, so an inputs vector can mix earlier steps
// with the source image or its alpha.
constexpr int kSource = EffectStep::kSourceGraphic;
constexpr int kAlpha = EffectStep::kSourceAlpha;

// Attributes stay an ordered list of pairs; merge inputs are not attributes and have to be set on
// the result afterwards.
FilterPrimitive primitive(std::string name, std::vector<std::pair<std::string, std::string>> attributes) {
    FilterPrimitive p;
    p.name = std::move(name);
    p.attributes = std::move(attributes);
    return p;
}

// Uniform scale, and sRGB so that no colour conversion steps are added around the primitives,
// which keeps step indices equal to primitive positions.
FilterSpace srgb_at(double scale) {
    FilterSpace space;
    space.user_to_pixels = Affine::scale(scale, scale);
    space.linear_rgb = false;
    return space;
}

TEST(FilterGraph, AShadowChainBecomesBlurOffsetAndMergeInPixels) {
    FilterPrimitive merge = primitive("feMerge", {});
    // The empty name reads the previous primitive's output; here that is the offset at step 1.
    merge.merge_inputs = {"", "SourceGraphic"};
    const std::vector<FilterPrimitive> primitives = {
        primitive("feGaussianBlur", {{"in", "SourceAlpha"}, {"stdDeviation", "2"}, {"result", "b"}}),
        primitive("feOffset", {{"dx", "3"}, {"dy", "1"}}),
        merge,
    };
    // At a scale of 2 every length doubles.
    const FilterGraph graph = build_filter_graph(primitives, srgb_at(2));
    ASSERT_EQ(graph.outcome, FilterGraph::Outcome::built) << graph.reason;
    ASSERT_EQ(graph.steps.size(), 3u);
    EXPECT_EQ(graph.steps[0].kind, Kind::blur);
    // stdDeviation 2 in user units times the scale of 2 gives a sigma of 4 pixels.
    EXPECT_EQ(graph.steps[0].sigma, 4);
    EXPECT_EQ(graph.steps[0].inputs, std::vector<int>{kAlpha});
    EXPECT_EQ(graph.steps[1].kind, Kind::offset);
    // dx 3 and dy 1 doubled to 6 and 2 pixels.
    EXPECT_EQ(graph.steps[1].dx, 6);
    EXPECT_EQ(graph.steps[1].dy, 2);
    // The offset names no "in", so it reads the blur just before it rather than the "b" result by
    // name.
    EXPECT_EQ(graph.steps[1].inputs, std::vector<int>{0});
    EXPECT_EQ(graph.steps[2].kind, Kind::merge);
    EXPECT_EQ(graph.steps[2].inputs, (std::vector<int>{1, kSource}));
    // Reach adds 12 for the blur of sigma 4 to the length of the (6, 2) offset, about 6.32, giving
    // about 18.32 pixels.
    EXPECT_DOUBLE_EQ(graph.reach, 12 + std::hypot(6, 2));
}

// linearRGB, the default: the source goes in through a conversion and the
// result comes out through the one back.
TEST(FilterGraph, LinearRgbWrapsThePrimitivesInConversions) {
    // Scale 1, so only the conversions change the step list.
    FilterSpace space = srgb_at(1);
    space.linear_rgb = true;
    const std::vector<FilterPrimitive> primitives = {primitive("feGaussianBlur", {{"stdDeviation", "1"}})};
    const FilterGraph graph = build_filter_graph(primitives, space);
    ASSERT_EQ(graph.steps.size(), 3u);
    // Step 0 decodes the source to linear light before the blur sees it.
    EXPECT_EQ(graph.steps[0].kind, Kind::table);
    EXPECT_EQ(graph.steps[0].inputs, std::vector<int>{kSource});
    EXPECT_TRUE(graph.steps[0].tables[3].empty());  // alpha untouched
    // For channel value 128 the table holds the standard sRGB decoding, ((128/255 + 0.055) /
    // 1.055) raised to 2.4, which is about 0.216.
    EXPECT_NEAR(graph.steps[0].tables[0][128], std::pow((128 / 255.0 + 0.055) / 1.055, 2.4), 1e-6);
    EXPECT_EQ(graph.steps[1].kind, Kind::blur);
    EXPECT_EQ(graph.steps[1].inputs, std::vector<int>{0});
    // The closing table reads the blur at step 1 and becomes the layer's output.
    EXPECT_EQ(graph.steps[2].kind, Kind::table);
    EXPECT_EQ(graph.steps[2].inputs, std::vector<int>{1});
}

// The box is 50 by 20, so a fraction of it becomes user units before the scale of 2 applies.
TEST(FilterGraph, BoundingBoxUnitsScaleByTheBox) {
    FilterSpace space = srgb_at(2);
    space.bounding_box = Box::of(0, 0, 50, 20);
    space.bounding_box_units = true;
    const std::vector<FilterPrimitive> primitives = {primitive("feOffset", {{"dx", "0.1"}, {"dy", "0.5"}})};
    const FilterGraph graph = build_filter_graph(primitives, space);
    ASSERT_EQ(graph.steps.size(), 1u);
    // dx 0.1 of the width 50 is 5 user units, and 10 pixels at scale 2.
    EXPECT_DOUBLE_EQ(graph.steps[0].dx, 10);
    // dy 0.5 of the height 20 is 10 user units, and 20 pixels.
    EXPECT_DOUBLE_EQ(graph.steps[0].dy, 20);
}

// Invalid attributes give undrawn, which leaves the element out; primitives the builder cannot
// express give unsupported, which draws the element without the filter. A zero deviation is valid
// and builds.
TEST(FilterGraph, ErrorsLeaveTheElementOutAndTheUnknownDrawsItPlain) {
    const struct {
        const char* what;
        std::vector<FilterPrimitive> primitives;
        FilterGraph::Outcome outcome;
    } cases[] = {
        {"no primitives", {}, FilterGraph::Outcome::undrawn},
        {"negative deviation", {primitive("feGaussianBlur", {{"stdDeviation", "-1"}})}, FilterGraph::Outcome::undrawn},
        {"three deviations", {primitive("feGaussianBlur", {{"stdDeviation", "1 2 3"}})}, FilterGraph::Outcome::undrawn},
        {"an offset that is no number", {primitive("feOffset", {{"dx", "left"}})}, FilterGraph::Outcome::undrawn},
        {"an unknown matrix type", {primitive("feColorMatrix", {{"type", "spin"}})}, FilterGraph::Outcome::undrawn},
        {"turbulence", {primitive("feTurbulence", {})}, FilterGraph::Outcome::unsupported},
        {"arithmetic", {primitive("feComposite", {{"operator", "arithmetic"}})}, FilterGraph::Outcome::unsupported},
        {"different deviations", {primitive("feGaussianBlur", {{"stdDeviation", "1 2"}})},
         FilterGraph::Outcome::unsupported},
        {"a zero deviation", {primitive("feGaussianBlur", {{"stdDeviation", "0"}})}, FilterGraph::Outcome::built},
    };
    // Each case runs at scale 1 and sRGB.
    for (const auto& c : cases) {
        const FilterGraph graph = build_filter_graph(c.primitives, srgb_at(1));
        EXPECT_EQ(graph.outcome, c.outcome) << c.what;
        // The log says why.
        EXPECT_EQ(graph.reason.empty(), c.outcome == FilterGraph::Outcome::built) << c.what;
    }
}

// A deviation of a million pixels is clamped rather than refused.
TEST(FilterGraph, BlursPastTheLargestDeviationAreDrawnAtIt) {
    const std::vector<FilterPrimitive> primitives = {primitive("feGaussianBlur", {{"stdDeviation", "1e6"}})};
    const FilterGraph graph = build_filter_graph(primitives, srgb_at(1));
    ASSERT_EQ(graph.steps.size(), 1u);
    EXPECT_EQ(graph.steps[0].sigma, kMaxBlurPixels);
}

// An unknown result name reads the previous primitive's output; the last
// primitive's output is the layer even when it names an earlier step.
TEST(FilterGraph, ResultsAreFoundByNameAndTheLastOutputIsTheLayer) {
    // The merge reads "a", the flood at step 0.
    FilterPrimitive merge = primitive("feMerge", {});
    merge.merge_inputs = {"a"};
    const std::vector<FilterPrimitive> primitives = {
        primitive("feFlood", {{"result", "a"}}),
        primitive("feOffset", {{"in", "nowhere"}, {"dx", "1"}}),
        merge,
        primitive("feGaussianBlur", {{"in", "a"}, {"stdDeviation", "0"}}),
    };
    const FilterGraph graph = build_filter_graph(primitives, srgb_at(1));
    ASSERT_EQ(graph.steps.size(), 4u);
    // "nowhere" names no result, so the offset falls back to the flood just before it, step 0.
    EXPECT_EQ(graph.steps[1].inputs, std::vector<int>{0});
    EXPECT_EQ(graph.steps[2].inputs, std::vector<int>{0});
    // The last primitive is a zero-deviation blur of "a". It comes out as a one-input merge of
    // step 0, so the final step still exists to be the layer even though it only passes the flood
    // through.
    EXPECT_EQ(graph.steps[3].kind, Kind::merge);
    EXPECT_EQ(graph.steps[3].inputs, std::vector<int>{0});
}

}  // namespace
}  // namespace tarnvik
