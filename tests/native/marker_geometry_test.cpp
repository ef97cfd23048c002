/*
 * Checks read_marker_box, which parses marker attributes against a viewport into an optional box
 * that is absent when the marker draws nothing, and place_marker, which turns that box into
 * transforms for one vertex. The outer transform puts the reference point on the vertex, turned by
 * orient and scaled by the stroke width in the default units. The inner transform fits a viewBox
 * into the box.
 */
#include <gtest/gtest.h>

#include "rewrites/marker/marker_geometry.h"

namespace tarnvik {
namespace {

// Compares within 1e-9 and labels each failure with what.
void expect_point(Point got, double x, double y, const char* what) {
    EXPECT_NEAR(got.x, x, 1e-9) << what;
    EXPECT_NEAR(got.y, y, 1e-9) << what;
}

// Resolves percentages in marker attributes; every length in these tests is absolute or a keyword.
constexpr ViewportSize kViewport{100, 100};

TEST(MarkerGeometry, TheReferencePointLandsOnTheVertexScaledByTheStrokeWidth) {
    MarkerAttributes a;
    a.width = "10";
    a.height = "6";
    a.ref_x = "10";
    a.ref_y = "3";
    const auto box = read_marker_box(a, kViewport);
    ASSERT_TRUE(box);
    // At vertex (50, 20), path angle 0, not the start of the path, with a stroke width of 2.
    const MarkerPlacement p = place_marker(*box, {50, 20}, 0, false, 2);
    expect_point(p.outer.apply({10, 3}), 50, 20, "reference on the vertex");
    // The point (0, 3) is 10 units left of the reference; doubled by the stroke it lands 20 left,
    // at x 30.
    expect_point(p.outer.apply({0, 3}), 30, 20, "twice the box with a stroke of 2");
    // userSpaceOnUse ignores the stroke.
    a.units = "userSpaceOnUse";
    const MarkerPlacement user = place_marker(*read_marker_box(a, kViewport), {50, 20}, 0, false, 2);
    // Unscaled, the same point lands 10 left of the vertex, at x 40.
    expect_point(user.outer.apply({0, 3}), 40, 20, "user space");
}

TEST(MarkerGeometry, OrientTurnsTheBox) {
    MarkerAttributes a;
    a.orient = "auto";
    const auto automatic = read_marker_box(a, kViewport);
    // With a path angle of 90 and y pointing down, (1, 0) turns to (0, 1).
    expect_point(place_marker(*automatic, {0, 0}, 90, false, 1).outer.apply({1, 0}), 0, 1, "auto follows the path");
    a.orient = "auto-start-reverse";
    const auto reverse = read_marker_box(a, kViewport);
    // At the start the reverse variant adds half a turn, sending (1, 0) to (-1, 0).
    expect_point(place_marker(*reverse, {0, 0}, 0, true, 1).outer.apply({1, 0}), -1, 0, "reversed at the start");
    expect_point(place_marker(*reverse, {0, 0}, 0, false, 1).outer.apply({1, 0}), 1, 0, "not elsewhere");
    a.orient = "0.25turn";
    const auto angle = read_marker_box(a, kViewport);
    // A quarter turn is 90 degrees whatever the path angle, so 45 is ignored.
    expect_point(place_marker(*angle, {0, 0}, 45, false, 1).outer.apply({1, 0}), 0, 1, "a fixed angle ignores the path");
    // 100 grad is 90 degrees, and pi radians is 180.
    EXPECT_NEAR(*parse_angle("100grad"), 90, 1e-9);
    EXPECT_NEAR(*parse_angle("3.14159265358979rad"), 180, 1e-9);
    EXPECT_FALSE(parse_angle("90px"));
}

TEST(MarkerGeometry, TheViewBoxIsFittedIntoTheBox) {
    MarkerAttributes a;
    a.width = "4";
    a.height = "4";
    a.view_box = "0 0 10 20";  // meet: scaled by 0.2, centred horizontally
    // "center" resolves to the middle of the viewBox, x 5.
    a.ref_x = "center";
    a.ref_y = "20";
    const auto box = read_marker_box(a, kViewport);
    ASSERT_TRUE(box);
    // With these attributes, overflow left unset, the box clips.
    EXPECT_TRUE(box->clips);
    const MarkerPlacement p = place_marker(*box, {5, 5}, 0, false, 1);
    // The reference (5, 20) in viewBox units goes through the inner and then the outer transform
    // onto the vertex (5, 5).
    expect_point(p.outer.apply(p.inner.apply({5, 20})), 5, 5, "the reference in viewBox units");
    // At a scale of 0.2 the 10-wide viewBox fills 2 of the 4 units, leaving 1 on each side, so its
    // origin maps to (1, 0).
    expect_point(p.inner.apply({0, 0}), 1, 0, "centred");
}

TEST(MarkerGeometry, MarkersThatDrawNothingAndOverflow) {
    MarkerAttributes a;
    a.width = "0";
    // A zero width draws nothing, so there is no box.
    EXPECT_FALSE(read_marker_box(a, kViewport));
    a.width = "3";
    a.view_box = "0 0 0 5";
    // A viewBox of zero width also draws nothing.
    EXPECT_FALSE(read_marker_box(a, kViewport));
    a.view_box.reset();
    a.overflow = "visible";
    // Neither "visible" nor "auto" clips, but "scroll" does.
    EXPECT_FALSE(read_marker_box(a, kViewport)->clips);
    a.overflow = "auto";
    EXPECT_FALSE(read_marker_box(a, kViewport)->clips);
    a.overflow = "scroll";
    EXPECT_TRUE(read_marker_box(a, kViewport)->clips);
}

}  // namespace
}  // namespace tarnvik
