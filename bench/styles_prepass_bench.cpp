// The style pre-pass on a generated SVG of about 5 MB with 500 class rules,
// against one MSXML load of the same document. Run under Wine or on Windows.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "common/com_apartment_scope.h"
#include "styles/msxml_document.h"
#include "styles/preprocess.h"

namespace {

constexpr int kRules = 500;

std::string generate_svg(std::size_t bytes) {
    std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1000 1000'><style>\n";
    for (int i = 0; i < kRules; ++i) {
        svg += ".c" + std::to_string(i) + " { fill: #" + std::to_string(100000 + i) +
               "; stroke: black; }\n";
    }
    svg += "</style>\n";
    for (std::size_t i = 0; svg.size() < bytes; ++i) {
        svg += "<rect class='c" + std::to_string(i % kRules) + " other' x='" +
               std::to_string(i % 1000) + "' y='" + std::to_string(i / 1000 % 1000) +
               "' width='1' height='1' style='opacity:.9'/>\n";
    }
    return svg + "</svg>\n";
}

template <typename F>
double best_seconds(int runs, F&& f) {
    double best = 1e30;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        if (!f()) std::puts("failed");
        const auto stop = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(stop - start).count());
    }
    return best;
}

}  // namespace

int main() {
    const std::string svg = generate_svg(5'000'000);
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(svg.data()),
                                           svg.size());

    auto scope = tarnvik::ComApartmentScope::enter();
    if (!scope) return 1;
    const double load = best_seconds(3, [&] {
        auto loaded = tarnvik::load_msxml_document(bytes, "stream");
        return loaded && loaded->loaded;
    });
    // One run: each of the 500 rules is an XPath query over the whole document.
    const double prepass =
        best_seconds(1, [&] { return tarnvik::preprocess_svg_with_msxml(bytes).has_value(); });
    std::printf("SVG: %zu bytes, %d class rules\n", svg.size(), kRules);
    std::printf("one MSXML load: %.3f s\n", load);
    std::printf("pre-pass:       %.3f s\n", prepass);
    std::printf("pre-pass / load: %.1f\n", prepass / load);
    return 0;
}
