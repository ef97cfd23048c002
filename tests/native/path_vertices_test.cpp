#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "svg/path_vertices.h"

namespace tarnvik {
namespace {

// A vertex as x, y and the orient="auto" angle there.
struct Expected {
    double x, y, angle;
};

struct Case {
    std::string_view data;
    std::vector<Expected> vertices;
};

void expect_vertices(const std::vector<PathVertex>& got, const Case& c) {
    ASSERT_EQ(got.size(), c.vertices.size()) << c.data;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].point.x, c.vertices[i].x, 1e-9) << c.data << " vertex " << i;
        EXPECT_NEAR(got[i].point.y, c.vertices[i].y, 1e-9) << c.data << " vertex " << i;
        EXPECT_NEAR(vertex_angle(got[i]), c.vertices[i].angle, 1e-6) << c.data << " vertex " << i;
    }
}

TEST(PathVertices, EveryCommandGivesItsEndPointAndTheBisectorThere) {
    const Case cases[] = {
        {"M0 0 L10 0", {{0, 0, 0}, {10, 0, 0}}},
        {"M0 0 L10 0 L10 10", {{0, 0, 0}, {10, 0, 45}, {10, 10, 90}}},  // a corner bisects
        {"m0 0 h10 v10 h-10", {{0, 0, 0}, {10, 0, 45}, {10, 10, 135}, {0, 10, 180}}},
        {"M0 0 10 0 10 10", {{0, 0, 0}, {10, 0, 45}, {10, 10, 90}}},  // pairs after M are linetos
        // Curves leave and arrive along their control points.
        {"M0 0 C0 10 10 10 10 0", {{0, 0, 90}, {10, 0, -90}}},
        {"M0 0 C0 0 10 10 10 0", {{0, 0, 45}, {10, 0, -90}}},  // a coincident control: the next one
        {"M0 0 Q5 5 10 0", {{0, 0, 45}, {10, 0, -45}}},
        {"M0 0 Q5 5 10 0 T20 0", {{0, 0, 45}, {10, 0, -45}, {20, 0, 45}}},  // T reflects Q's control
        {"M0 0 S10 10 10 0", {{0, 0, 45}, {10, 0, -90}}},
        // An arc's tangents: a half circle clockwise from the left leaves upwards.
        {"M0 0 A5 5 0 0 1 10 0", {{0, 0, -90}, {10, 0, 90}}},
        {"M0 0 A5 5 0 0 0 10 0", {{0, 0, 90}, {10, 0, -90}}},
        {"M0 0 A0 5 0 0 0 10 0", {{0, 0, 0}, {10, 0, 0}}},  // a radius of zero: a line
        // A closepath is a vertex back at the start; the start and the close
        // bisect the closing segment and the first one.
        {"M0 0 H10 V10 Z", {{0, 0, -67.5}, {10, 0, 45}, {10, 10, 157.5}, {0, 0, -67.5}}},
        // A new subpath: the open one ends along its last segment, the next
        // starts along its first.
        {"M0 0 L10 0 M20 20 L20 30", {{0, 0, 0}, {10, 0, 0}, {20, 20, 90}, {20, 30, 90}}},
        // After Z without a moveto the next segment starts from the start, no new vertex.
        {"M0 0 L10 0 L10 10 Z L-10 0", {{0, 0, -67.5}, {10, 0, 45}, {10, 10, 157.5}, {0, 0, -67.5}, {-10, 0, 180}}},
        // A segment of no length takes its neighbours' directions.
        {"M0 0 L10 0 L10 0 L10 10", {{0, 0, 0}, {10, 0, 45}, {10, 0, 45}, {10, 10, 90}}},
        {"M5 5", {{5, 5, 0}}},
        {"M0 0 L10 0 L10 10 x", {{0, 0, 0}, {10, 0, 45}, {10, 10, 90}}},  // an error keeps what came before
        {"L10 10", {}},
        {"", {}},
    };
    for (const Case& c : cases) expect_vertices(path_data_vertices(c.data, 1000), c);
}

TEST(PathVertices, TheBisectorTakesTheShorterTurn) {
    EXPECT_NEAR(vertex_angle({{}, 170, -170}), 180, 1e-9);
    EXPECT_NEAR(vertex_angle({{}, -170, 170}), 180, 1e-9);
    EXPECT_NEAR(vertex_angle({{}, 10, 80}), 45, 1e-9);
    EXPECT_NEAR(vertex_angle({{}, std::nullopt, 30}), 30, 1e-9);
    EXPECT_NEAR(vertex_angle({{}, 30, std::nullopt}), 30, 1e-9);
    EXPECT_NEAR(vertex_angle({{}, std::nullopt, std::nullopt}), 0, 1e-9);
}

TEST(PathVertices, PointListsAndLines) {
    expect_vertices(points_vertices("0,0 10,0 10,10", false, 1000),
                    {"polyline", {{0, 0, 0}, {10, 0, 45}, {10, 10, 90}}});
    expect_vertices(points_vertices("0,0 10,0 10,10 5", true, 1000),  // an odd number left out
                    {"polygon", {{0, 0, -67.5}, {10, 0, 45}, {10, 10, 157.5}, {0, 0, -67.5}}});
    expect_vertices(line_vertices({0, 0}, {0, 10}), {"line", {{0, 0, 90}, {0, 10, 90}}});
}

TEST(PathVertices, StopsAtTheLimit) {
    std::string data = "M0 0";
    for (int i = 0; i < 1000; ++i) data += " L" + std::to_string(i) + " 1";
    EXPECT_EQ(path_data_vertices(data, 10).size(), 10u);
    EXPECT_EQ(path_data_vertices(data, 2000).size(), 1001u);
    EXPECT_EQ(points_vertices("0 0 1 1 2 2 3 3", false, 3).size(), 3u);
}

}  // namespace
}  // namespace tarnvik
