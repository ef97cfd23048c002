/*
 * Keeps each thread's nested StageScopes as a stack linked through outer_ with innermost on top,
 * and adds each stage's own ticks to a thread-local table that take_stage_records returns and
 * clears. Scopes must end in reverse order of their begins.
 */
#include "diagnostics/stage_clock.h"

#include <windows.h>

namespace tarnvik {

std::atomic<bool> STAGE_CLOCK_ENABLED{false};

namespace {

thread_local std::array<StageRecord, STAGE_COUNT> records{};
thread_local StageScope* innermost = nullptr;

std::int64_t now() noexcept {
    LARGE_INTEGER counter{};
    ::QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

}  // namespace

void StageScope::begin(Stage stage) noexcept {
    active_ = true;
    stage_ = stage;
    outer_ = innermost;
    innermost = this;
    start_ = now();
}

// The outer scope gets the whole elapsed time as nested; this stage keeps the rest: 100 ticks with
// 30 nested adds 70.
void StageScope::end() noexcept {
    const std::int64_t elapsed = now() - start_;
    innermost = outer_;
    if (outer_) outer_->nested_ += elapsed;
    StageRecord& record = records[static_cast<std::size_t>(stage_)];
    record.ticks += static_cast<std::uint64_t>(elapsed - nested_);
    ++record.calls;
}

std::array<StageRecord, STAGE_COUNT> take_stage_records() noexcept {
    const auto taken = records;
    records = {};
    return taken;
}

}  // namespace tarnvik
