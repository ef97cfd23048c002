// Small timing helpers shared by the benchmarks.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

// Runs f once and returns its elapsed time in milliseconds, read from the steady clock so that
// clock adjustments cannot skew it.
template <typename F>
double milliseconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Sorts a copy, so the caller's samples stay in order. An even count gives the upper middle value:
// {1,2,3,4} returns 3. An empty vector returns 0.
inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
