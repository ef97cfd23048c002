// The stage clock: each scope's own time, nested scopes taken out, in a table
// per thread, and nothing at all while the clock is off.
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

#include "diagnostics/stage_clock.h"

namespace tarnvik {
namespace {

// Converts ticks to milliseconds as 1000 * ticks / frequency. For example, 600000 ticks at a
// frequency of 10000000 give 60 ms.
double milliseconds_of(std::uint64_t ticks) {
    LARGE_INTEGER frequency{};
    ::QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(ticks) / static_cast<double>(frequency.QuadPart);
}

const StageRecord& record(const std::array<StageRecord, STAGE_COUNT>& table, Stage stage) {
    return table[static_cast<std::size_t>(stage)];
}

// Turns the clock on and empties this thread's table before each test, so every count starts at
// zero. TearDown turns the clock back off so it stays off outside these tests.
class StageClock : public ::testing::Test {
protected:
    void SetUp() override {
        STAGE_CLOCK_ENABLED = true;
        (void)take_stage_records();
    }
    void TearDown() override { STAGE_CLOCK_ENABLED = false; }
};

TEST_F(StageClock, RecordsNothingWhileOff) {
    STAGE_CLOCK_ENABLED = false;
    {
        const StageScope scope(Stage::draw);
        ::Sleep(5);
    }
    const auto table = take_stage_records();
    for (const StageRecord& r : table) {
        EXPECT_EQ(r.calls, 0u);
        EXPECT_EQ(r.ticks, 0u);
    }
}

// Both scopes span the same 60 ms sleep. The inner time is taken out of the outer, so
// text_outlines gets at least 50 ms and rewrite_text keeps under 20 ms. The bounds leave slack for
// coarse sleeps.
TEST_F(StageClock, AnOuterStageKeepsOnlyItsOwnTime) {
    {
        const StageScope outer(Stage::rewrite_text);
        const StageScope inner(Stage::text_outlines);
        ::Sleep(60);
    }
    const auto table = take_stage_records();
    EXPECT_EQ(record(table, Stage::rewrite_text).calls, 1u);
    EXPECT_EQ(record(table, Stage::text_outlines).calls, 1u);
    EXPECT_GE(milliseconds_of(record(table, Stage::text_outlines).ticks), 50.0);
    EXPECT_LT(milliseconds_of(record(table, Stage::rewrite_text).ticks), 20.0);
}

// Three scopes of 20 ms each add up to 60 ms in one row. The 55 ms floor allows for timer slack.
TEST_F(StageClock, ScopesOfOneStageAddUp) {
    for (int i = 0; i < 3; ++i) {
        const StageScope scope(Stage::msxml_load);
        ::Sleep(20);
    }
    const auto table = take_stage_records();
    EXPECT_EQ(record(table, Stage::msxml_load).calls, 3u);
    EXPECT_GE(milliseconds_of(record(table, Stage::msxml_load).ticks), 55.0);
}

TEST_F(StageClock, TakingEmptiesTheTable) {
    { const StageScope scope(Stage::gzip); }
    EXPECT_EQ(record(take_stage_records(), Stage::gzip).calls, 1u);
    // The second take finds zero, which shows that taking the records also resets them.
    EXPECT_EQ(record(take_stage_records(), Stage::gzip).calls, 0u);
}

TEST_F(StageClock, EachThreadHasItsOwnTable) {
    // The scope records into the spawned thread's own table, so the draw row on this thread stays
    // empty.
    std::thread([] { const StageScope scope(Stage::draw); }).join();
    EXPECT_EQ(record(take_stage_records(), Stage::draw).calls, 0u);
}

}  // namespace
}  // namespace tarnvik
