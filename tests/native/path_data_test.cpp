/*
 * Checks path_data_extent, points_extent and shape_extent. They parse path data, point lists and
 * basic shape attributes into an optional ShapeExtent: the box of the control points, with arcs
 * counted by their ellipse, plus the length and area of the control polygon. The extent is absent
 * when nothing is drawn, and shape_kind maps element names to the shapes it handles.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <string>

#include "svg/path_data.h"

namespace tarnvik {
namespace {

// The data string doubles as the failure label, and is left empty for basic shapes.
struct BoxCase {
    std::string_view data;
    double x0, y0, x1, y1;
};

// ASSERT_TRUE returns from the helper, so an absent extent skips the corner checks.
void expect_box(const std::optional<ShapeExtent>& extent, const BoxCase& c) {
    ASSERT_TRUE(extent) << c.data;
    EXPECT_NEAR(extent->box.x0, c.x0, 1e-9) << c.data;
    EXPECT_NEAR(extent->box.y0, c.y0, 1e-9) << c.data;
    EXPECT_NEAR(extent->box.x1, c.x1, 1e-9) << c.data;
    EXPECT_NEAR(extent->box.y1, c.y1, 1e-9) << c.data;
}

TEST(PathData, BoxOfTheControlPoints) {
    // Two worked cases. In the T case, the Q control (5, -10) reflects about (10, 10) to (15, 30),
    // which sets y1 to 30. In the grown arc, a radius of 1 cannot span a chord of 10, so it grows
    // to 5 and the ellipse reaches y -5 to 5.
    const BoxCase cases[] = {
        {"M1 1 L9 1 L9 9 Z", 1, 1, 9, 9},
        {"m1 1h8v8h-8z", 1, 1, 9, 9},
        {"M0 0 10 0 10 10", 0, 0, 10, 10},                        // pairs after M are linetos
        {"M0 10 C0 -10 10 -10 10 10", 0, -10, 10, 10},            // control points count
        {"M0 5 C0 0 5 0 5 5 S10 10 10 5", 0, 0, 10, 10},          // S reflects the last control point
        {"M0 10 Q5 -10 10 10 T20 10", 0, -10, 20, 30},            // T reflects Q's
        {"M0 0 S5 5 10 0", 0, 0, 10, 5},                          // S without a curve before
        {"M0 0 L5 5 M20 20 l1 1", 0, 0, 21, 21},
        {"M0 0 L10 0 Z l0 5", 0, 0, 10, 5},                       // after Z from the subpath's start
        {"M-1e-3,2e1L.5.5", -1e-3, 0.5, 0.5, 20},                 // numbers run together
        {"M0 0 H10 V10 H0 Z M 5 x", 0, 0, 10, 10},                // an error keeps what came before
        {"M0 5 A5 5 0 0 1 10 5", 0, 0, 10, 10},                   // an arc counts with its ellipse
        {"M0 0 a5 5 0 0010 0", 0, -5, 10, 5},                     // flags without separators
        {"M0 0 A1 1 0 0 1 10 0", 0, -5, 10, 5},                   // radii too small are grown
        {"M0 0 A0 5 0 0 1 10 0", 0, 0, 10, 0},                    // a zero radius draws a line
    };
    for (const auto& c : cases) expect_box(path_data_extent(c.data), c);
}

TEST(PathData, NothingDrawnIsNothing) {
    // Each of these draws nothing: an empty string, a lone or bare moveto, data with no moveto
    // first, or a lone Z.
    for (std::string_view data : {"", "M5 5", "L0 0 10 10", "10 10", "M", "Z", "M0 0 Z5"}) {
        const auto extent = path_data_extent(data);
        // Z draws the closing segment, and the stray 5 after it is an error that keeps what came
        // before.
        if (data == "M0 0 Z5") {
            EXPECT_TRUE(extent) << "closing counts as a segment";
            continue;
        }
        EXPECT_FALSE(extent) << data;
    }
}

TEST(PathData, LengthAndAreaOfTheControlPolygon) {
    const auto square = path_data_extent("M0 0 H10 V10 H0 Z");
    ASSERT_TRUE(square);
    // The perimeter is four sides of 10, and the area is 10 by 10.
    EXPECT_DOUBLE_EQ(square->length, 40);
    EXPECT_DOUBLE_EQ(square->area, 100);
    // Two subpaths wound either way each count positive; an open one is
    // closed for its area, as a fill closes it.
    const auto two = path_data_extent("M0 0 H10 V10 H0 Z M20 0 V10 H30 V0 Z M40 0 H50 V10");
    ASSERT_TRUE(two);
    EXPECT_DOUBLE_EQ(two->area, 250);
    const auto half_disc = path_data_extent("M0 5 A5 5 0 0 1 10 5 Z");
    ASSERT_TRUE(half_disc);
    // The exact half disc is about 39.27; the tolerance of 6 allows for the chords falling short
    // of the curve.
    EXPECT_NEAR(half_disc->area, std::numbers::pi * 25 / 2, 6);  // four chords of the arc
}

TEST(PathData, PointLists) {
    // The unpaired 7 is dropped, leaving a triangle of area 10 times 10 halved, 50.
    const auto polygon = points_extent("0,0 10,0 10,10 7", true);
    ASSERT_TRUE(polygon);
    EXPECT_DOUBLE_EQ(polygon->area, 50);
    EXPECT_DOUBLE_EQ(polygon->box.y1, 10);
    // Two legs of 10 with no closing segment, since a polyline stays open.
    const auto polyline = points_extent("0 0 10 0 10 10", false);
    ASSERT_TRUE(polyline);
    EXPECT_DOUBLE_EQ(polyline->length, 20);
    // A single point draws nothing.
    EXPECT_FALSE(points_extent("5 5", false));
    EXPECT_FALSE(points_extent("", true));
}

TEST(PathData, BasicShapes) {
    // Percentages resolve against 200 by 100, so 50% and 10% give a 100 by 10 rect of area 1000.
    const ViewportSize viewport{200, 100};
    const struct {
        std::string_view element;
        std::map<std::string, std::string> attributes;
        std::optional<BoxCase> box;
        double area;
    } cases[] = {
        {"rect", {{"x", "1"}, {"y", "2"}, {"width", "10"}, {"height", "5"}}, BoxCase{"", 1, 2, 11, 7}, 50},
        {"rect", {{"width", "50%"}, {"height", "10%"}}, BoxCase{"", 0, 0, 100, 10}, 1000},
        {"rect", {{"width", "10"}}, std::nullopt, 0},
        {"rect", {{"width", "10"}, {"height", "-1"}}, std::nullopt, 0},
        {"circle", {{"cx", "5"}, {"cy", "5"}, {"r", "5"}}, BoxCase{"", 0, 0, 10, 10}, std::numbers::pi * 25},
        {"circle", {{"r", "0"}}, std::nullopt, 0},
        {"ellipse", {{"rx", "4"}, {"ry", "2"}}, BoxCase{"", -4, -2, 4, 2}, std::numbers::pi * 8},
        {"line", {{"x1", "1"}, {"y1", "1"}, {"x2", "4"}, {"y2", "5"}}, BoxCase{"", 1, 1, 4, 5}, 0},
        {"polygon", {{"points", "0 0 4 0 4 4"}}, BoxCase{"", 0, 0, 4, 4}, 8},
        {"path", {{"d", "M0 0 H2 V2 Z"}}, BoxCase{"", 0, 0, 2, 2}, 2},
        {"path", {}, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const auto kind = shape_kind(c.element);
        ASSERT_TRUE(kind) << c.element;
        // Attributes are read through the callback, which returns nullopt for a missing name, just
        // as the map lookup below does.
        const auto extent = shape_extent(
            *kind,
            [&](std::string_view name) -> std::optional<std::string> {
                const auto it = c.attributes.find(std::string(name));
                if (it == c.attributes.end()) return std::nullopt;
                return it->second;
            },
            viewport);
        // A missing or negative height, a zero radius, and a path without d all give no extent.
        ASSERT_EQ(extent.has_value(), c.box.has_value()) << c.element;
        if (!extent) continue;
        expect_box(extent, *c.box);
        EXPECT_NEAR(extent->area, c.area, 1e-9) << c.element;
    }
    EXPECT_FALSE(shape_kind("g"));
    EXPECT_FALSE(shape_kind("text"));
    // The count of attributes that shape geometry reads from a rect.
    EXPECT_EQ(geometry_attributes(ShapeKind::rect).size(), 6u);
}

}  // namespace
}  // namespace tarnvik
