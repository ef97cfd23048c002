// Test-only: lets threads start together. A spinning stand-in for std::latch,
// whose waiting can miss its wake-up in GCC 12's library on Windows (no futex
// there), which hung a test run.
#pragma once

#include <atomic>
#include <thread>

namespace tarnvik::test {

class StartLine {
public:
    explicit StartLine(int threads) : waiting_(threads) {}
    void arrive_and_wait() {
        waiting_.fetch_sub(1);
        while (waiting_.load() > 0) std::this_thread::yield();
    }

private:
    std::atomic<int> waiting_;
};

}  // namespace tarnvik::test
