// Throughput of the stylesheet reader (comment removal and parsing) on
// generated stylesheets of 10 MiB and 20 MiB, to show the cost is linear.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "styles/css_parser.h"

namespace {

// Class and type rules, selector lists, comments, strings and nested at-rules.
std::string generate_stylesheet(std::size_t bytes) {
    std::string css;
    css.reserve(bytes + 256);
    for (std::size_t i = 0; css.size() < bytes; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 5) {
            case 0: css += ".c" + n + " { fill: #1a2b3c; stroke: red !important; }\n"; break;
            case 1: css += "rect, circle, .k" + n + " { stroke-width: 2px; opacity: .5 }\n"; break;
            case 2: css += "/* rule " + n + " { not a rule } */ text{content:'}{" + n + "'}\n"; break;
            case 3: css += "@media (min-width: " + n + "px) { @supports (x) { .m" + n + "{a:1} } .n{b:2} }\n"; break;
            default: css += "g.c" + n + " > path { d: path(\"M0 0 L" + n + " 1\"); }\n"; break;
        }
    }
    return css;
}

double seconds(const std::string& css) {
    const auto start = std::chrono::steady_clock::now();
    const tarnvik::CssRuleMap map = tarnvik::parse_css_rules(tarnvik::strip_css_comments(css));
    const auto stop = std::chrono::steady_clock::now();
    if (map.empty()) std::puts("no rules?");
    return std::chrono::duration<double>(stop - start).count();
}

}  // namespace

int main() {
    // Keep freed memory in the process: otherwise each run pays the kernel for
    // fresh zeroed pages, which on a virtual machine costs more than parsing.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, -1);
    constexpr std::size_t kMiB = 1024 * 1024;
    const std::string css10 = generate_stylesheet(10 * kMiB);
    const std::string css20 = generate_stylesheet(20 * kMiB);
    // Best of several runs, interleaved, so that a busy machine disturbs both
    // sizes alike.
    double t10 = 1e30;
    double t20 = 1e30;
    for (int run = 0; run < 7; ++run) {
        t10 = std::min(t10, seconds(css10));
        t20 = std::min(t20, seconds(css20));
    }
    std::printf("css parse 10 MiB: %.3f s (%.1f MiB/s)\n", t10, 10 / t10);
    std::printf("css parse 20 MiB: %.3f s (%.1f MiB/s)\n", t20, 20 / t20);
    const double ratio = t20 / t10;
    std::printf("20 MiB / 10 MiB time ratio: %.2f (limit 2.20): %s\n", ratio,
                ratio <= 2.2 ? "linear" : "NOT LINEAR");
    return ratio <= 2.2 ? 0 : 1;
}
