// Figures of the style pre-pass under Wine (or on Windows). Each case runs in a
// process of its own, so the peak memory it prints is the case's:
//
//   styles_prepass_bench loads [--before]      5 MB, 500 class rules: the whole
//                                              pre-pass in loads of the document
//   styles_prepass_bench mixed                 5 MB, 500 rules of mixed
//                                              selectors: in loads
//   styles_prepass_bench grid [--before]       5,000 rules x 5,000 elements
//   styles_prepass_bench lists [--before]      2,000 selectors, 300 elements
//   styles_prepass_bench selectors [--before N] 100,000 selectors of one 5 KB
//                                              body: peak memory
//   styles_prepass_bench budget [--before]     declarations over the write
//                                              budget: time to refuse
//
// "Before" is the pre-pass done plainly: both passes load the document and
// every rule runs one XPath query over it (the cascade oracle of the tests).
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "common/com_apartment_scope.h"
#include "common/text.h"
#include "document/dom_pass.h"
#include "dom/msxml_document.h"
#include "styles/css_extraction.h"
#include "styles/css_parser.h"
#include "styles_cascade_oracle.h"
#include "styles_test_support.h"
#include "support/css_rule_inspection.h"

namespace {

using tarnvik::Result;

std::span<const std::byte> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

constexpr std::string_view kSvgStart =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1000 1000'><style>\n";

// Illustrator's shape: rules .st0 ... .stN-1, each element with one of them.
std::string class_rules_svg(std::size_t bytes, int rules) {
    std::string svg(kSvgStart);
    for (int i = 0; i < rules; ++i) {
        svg += ".st" + std::to_string(i) + "{fill:#" + std::to_string(100000 + i) +
               ";stroke:black;}\n";
    }
    svg += "</style>\n";
    for (std::size_t i = 0; svg.size() < bytes; ++i) {
        svg += "<rect class='st" + std::to_string(i % rules) + " other' x='" +
               std::to_string(i % 1000) + "' y='" + std::to_string(i / 1000 % 1000) +
               "' width='1' height='1' style='opacity:.9'/>\n";
    }
    return svg + "</svg>\n";
}

// 500 rules of mixed selectors (descendant, child, sibling, id, attribute,
// structural, negation) over groups of rectangles, circles and paths.
std::string mixed_rules_svg(std::size_t bytes) {
    std::string svg(kSvgStart);
    const char* forms[] = {"g.l# rect",          "g > .c#",          "rect + circle.c#", "path ~ rect.c#",
                           "#e#",                "[data-k=\"v#\"]", "g.l# :nth-child(3)", "rect.c#:not(.x)",
                           "svg g.l# > path:first-child", "circle[r].c#"};
    for (int i = 0; i < 500; ++i) {
        std::string selector = forms[i % 10];
        for (std::size_t at; (at = selector.find('#', 1)) != std::string::npos && selector[at - 1] != '"';) {
            selector.replace(at, 1, std::to_string(i % 50));
        }
        if (const std::size_t at = selector.find("v#"); at != std::string::npos) selector.replace(at + 1, 1, std::to_string(i % 50));
        if (selector.starts_with("#e#")) selector = "#e" + std::to_string(i);
        svg += selector + "{fill:#" + std::to_string(100000 + i) + ";stroke:black;}\n";
    }
    svg += "</style>\n";
    for (std::size_t i = 0; svg.size() < bytes; ++i) {
        const std::string n = std::to_string(i % 50);
        svg += "<g class='l" + n + "'><path d='M0 0h1' class='c" + n + "'/><rect id='e" + std::to_string(i) +
               "' class='c" + n + "' width='1' height='1'/><circle r='1' class='c" + n + "' data-k='v" + n +
               "'/></g>\n";
    }
    return svg + "</svg>\n";
}

// `rules` rules, and `elements` elements each with one of the classes.
std::string grid_svg(int rules, int elements) {
    std::string svg(kSvgStart);
    for (int i = 0; i < rules; ++i) svg += ".c" + std::to_string(i) + "{fill:red}\n";
    svg += "</style>\n";
    for (int i = 0; i < elements; ++i) {
        svg += "<rect class='c" + std::to_string(i % rules) + "'/>\n";
    }
    return svg + "</svg>\n";
}

// `selectors` selectors in lists of 20, each list sharing one body; `elements`
// elements with three classes each.
std::string lists_svg(int selectors, int elements) {
    std::string svg(kSvgStart);
    for (int i = 0; i < selectors; ++i) {
        svg += (i % 20 ? ",.k" : ".k") + std::to_string(i);
        if (i % 20 == 19) svg += "{fill:red;stroke:blue}\n";
    }
    svg += "{}</style>\n";
    for (int i = 0; i < elements; ++i) {
        svg += "<rect class='k" + std::to_string(i) + " k" + std::to_string(i * 7 % selectors) +
               " k" + std::to_string(i * 13 % selectors) + "'/>\n";
    }
    return svg + "</svg>\n";
}

std::string body_of(std::size_t bytes) {
    std::string body;
    while (body.size() < bytes) body += "fill:#" + std::to_string(100000 + body.size()) + ";";
    return body;
}

// One list of `selectors` class selectors sharing a 5 KB body; 200 elements,
// each matched by one of them.
std::string shared_body_svg(int selectors) {
    std::string svg(kSvgStart);
    for (int i = 0; i < selectors; ++i) svg += (i ? ",.s" : ".s") + std::to_string(i);
    svg += "{" + body_of(5000) + "}</style>\n";
    for (int i = 0; i < 200; ++i) {
        svg += "<rect class='s" + std::to_string(i * (selectors / 200)) + "'/>\n";
    }
    return svg + "</svg>\n";
}

// 1,100 elements matched by a rule of 100 KB: over the write budget.
std::string over_budget_svg() {
    std::string svg(kSvgStart);
    svg += "rect{" + body_of(100'000) + "}</style>\n";
    for (int i = 0; i < 1100; ++i) svg += "<rect/>\n";
    return svg + "</svg>\n";
}

// The pre-pass done plainly, for the "before" figures.
Result<bool> per_rule_prepass(std::span<const std::byte> svg) {
    auto extraction = tarnvik::test::extract_css_from_svg_data(svg);
    if (!extraction) return std::unexpected(extraction.error());
    const std::span<const std::byte> current =
        extraction->cleaned_svg ? std::span<const std::byte>(*extraction->cleaned_svg) : svg;
    const std::string_view css = tarnvik::trim_white_space(extraction->css_text);
    const tarnvik::CssRuleList rules = tarnvik::parse_css_rules(tarnvik::strip_css_comments(css)).take_list();
    auto loaded = tarnvik::load_msxml_document(current, "stream");
    if (!loaded) return std::unexpected(loaded.error());
    if (auto applied = tarnvik::test::cascade_oracle(loaded->document.Get(), rules); !applied) {
        return std::unexpected(applied.error());
    }
    return true;
}

template <typename F>
double seconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double best_load_seconds(const std::string& svg) {
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
        best = std::min(best, seconds([&] {
                            auto loaded = tarnvik::load_msxml_document(bytes_of(svg), "stream");
                            if (!loaded || !loaded->loaded) std::puts("load failed");
                        }));
    }
    return best;
}

double prepass_seconds(const std::string& svg) {
    return seconds([&] {
        if (!tarnvik::preprocess_svg_with_msxml(bytes_of(svg))) std::puts("pre-pass failed");
    });
}

double before_seconds(const std::string& svg) {
    return seconds([&] {
        if (!per_rule_prepass(bytes_of(svg))) std::puts("per-rule pre-pass failed");
    });
}

// The process's peak working set: under Wine the peak resident size.
double peak_megabytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    ::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters));
    return static_cast<double>(counters.PeakWorkingSetSize) / 1048576.0;
}

void loads(bool before) {
    const std::string svg = class_rules_svg(5'000'000, 500);
    const double load = best_load_seconds(svg);
    std::printf("5 MB, 500 class rules: %zu bytes; one MSXML load %.3f s\n", svg.size(), load);
    const double after = prepass_seconds(svg);
    std::printf("  pre-pass now:    %.3f s = %.2f loads (target: at most 3)\n", after,
                after / load);
    if (before) {
        const double old = before_seconds(svg);
        std::printf("  pre-pass before: %.3f s = %.2f loads; before / now = %.1f\n", old,
                    old / load, old / after);
    }
}

void timed_case(const char* name, const std::string& svg, bool before, const char* target) {
    const double load = best_load_seconds(svg);
    const double after = prepass_seconds(svg);
    std::printf("%s: %zu bytes; one load %.3f s\n", name, svg.size(), load);
    std::printf("  pre-pass now:    %.3f s = %.2f loads%s\n", after, after / load, target);
    if (before) {
        const double old = before_seconds(svg);
        std::printf("  pre-pass before: %.3f s = %.2f loads; before / now = %.1f\n", old,
                    old / load, old / after);
    }
}

void selectors(bool before, int count) {
    const std::string svg = shared_body_svg(count);
    const double base = peak_megabytes();
    const double time = before ? before_seconds(svg) : prepass_seconds(svg);
    std::printf(
        "%d selectors sharing one 5 KB body (%zu bytes), %s: %.3f s, peak %.1f MB "
        "(%.1f MB before the pre-pass)%s\n",
        count, svg.size(), before ? "per-rule pre-pass (before)" : "pre-pass now", time,
        peak_megabytes(), base, before ? "" : " (target: under 200 MB)");
}

void budget(bool before) {
    const std::string svg = over_budget_svg();
    if (before) {
        const double time = before_seconds(svg);
        std::printf("over the write budget (%zu bytes, 1,100 x 100 KB), per-rule pre-pass "
                    "(before): written in %.3f s, peak %.1f MB\n",
                    svg.size(), time, peak_megabytes());
        return;
    }
    Result<std::vector<std::byte>> result;
    const double time =
        seconds([&] { result = tarnvik::preprocess_svg_with_msxml(bytes_of(svg)); });
    std::printf(
        "over the write budget (%zu bytes, 1,100 x 100 KB): %s in %.3f s, peak %.1f MB "
        "(target: under 1 s)\n",
        svg.size(), result ? "NOT refused" : tarnvik::hresult_text(result.error().code()).c_str(),
        time, peak_megabytes());
}

}  // namespace

int main(int argc, char** argv) {
    auto scope = tarnvik::ComApartmentScope::enter();
    if (!scope) return 1;
    const std::string_view mode = argc > 1 ? argv[1] : "";
    const bool before = argc > 2 && std::strcmp(argv[2], "--before") == 0;
    if (mode == "loads") {
        loads(before);
    } else if (mode == "mixed") {
        const std::string svg = mixed_rules_svg(5'000'000);
        timed_case("5 MB, 500 rules of mixed selectors", svg, before, " (target: at most 3)");
    } else if (mode == "grid") {
        timed_case("5,000 rules x 5,000 elements", grid_svg(5000, 5000), before,
                   " (target: under 1 s)");
    } else if (mode == "lists") {
        timed_case("2,000 selectors in lists, 300 elements", lists_svg(2000, 300), before, "");
    } else if (mode == "selectors") {
        selectors(before, before && argc > 3 ? std::atoi(argv[3]) : 100'000);
    } else if (mode == "budget") {
        budget(before);
    } else {
        std::fputs("usage: styles_prepass_bench loads|mixed|grid|lists|selectors|budget [--before [N]]\n",
                   stderr);
        return 2;
    }
    return 0;
}
