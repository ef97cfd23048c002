// Compares the thumbnails the DLL drew (render_benchmark fidelity) with
// librsvg's rendering of the same files, which applies CSS natively. Prints the
// distribution of the mean absolute difference per channel and the ten worst
// files with a reason for each. Not a test.
//
//   render_fidelity LIST DLL_OUTPUT_DIR [--on-white | --ink] [--scores FILE]
//
// --on-white compares both pictures composited on white, colour channels only
// (0-255), and prints the share of files within 10: the measure for whole
// drawings, where a transparent corner and a white one look the same.
// --ink compares where the ink is, on white: a pixel has ink when a colour
// channel is at least 64 below white. A file agrees when at least 99 % of
// each picture's ink lies within one pixel of the other's: a measure that
// sees thin lines and small text, which hardly move a mean difference.
// --wrong counts wrong pixels, premultiplied: a pixel is wrong when it and
// its eight neighbours all differ by more than 40 in some channel. A file's
// difference is the percentage of wrong pixels; it passes at 0.1 %, the
// measure that sees a missing arrowhead or shadow a mean difference hides.
// --scores writes each file's difference to FILE ("difference<TAB>path"), in
// list order, for comparing two runs file by file.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "rsvg_reference.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSize = 256;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// The DLL hands out straight alpha; compare premultiplied, as drawn.
double difference(const std::vector<uint8_t>& straight, const std::vector<uint8_t>& premultiplied) {
    uint64_t sum = 0;
    for (std::size_t i = 0; i < straight.size(); i += 4) {
        const int a = straight[i + 3];
        for (int c = 0; c < 3; ++c) {
            const int ours = (straight[i + c] * a + 127) / 255;
            sum += std::abs(ours - int(premultiplied[i + c]));
        }
        sum += std::abs(a - int(premultiplied[i + 3]));
    }
    return double(sum) / double(straight.size());
}

// Both composited on white; the mean absolute difference of the colour channels.
double difference_on_white(const std::vector<uint8_t>& straight, const std::vector<uint8_t>& premultiplied) {
    uint64_t sum = 0;
    for (std::size_t i = 0; i < straight.size(); i += 4) {
        const int a = straight[i + 3];
        for (int c = 0; c < 3; ++c) {
            const int ours = (straight[i + c] * a + 255 * (255 - a) + 127) / 255;
            const int theirs = int(premultiplied[i + c]) + 255 - int(premultiplied[i + 3]);
            sum += std::abs(ours - theirs);
        }
    }
    return double(sum) / double(straight.size() / 4 * 3);
}

// Which pixels have ink, both pictures composited on white.
std::vector<bool> ink_of_ours(const std::vector<uint8_t>& straight) {
    std::vector<bool> ink(straight.size() / 4);
    for (std::size_t i = 0; i < ink.size(); ++i) {
        const int a = straight[i * 4 + 3];
        for (int c = 0; c < 3; ++c) {
            const int on_white = (straight[i * 4 + c] * a + 255 * (255 - a) + 127) / 255;
            if (on_white <= 255 - 64) ink[i] = true;
        }
    }
    return ink;
}

std::vector<bool> ink_of_theirs(const std::vector<uint8_t>& premultiplied) {
    std::vector<bool> ink(premultiplied.size() / 4);
    for (std::size_t i = 0; i < ink.size(); ++i) {
        for (int c = 0; c < 3; ++c) {
            const int on_white = int(premultiplied[i * 4 + c]) + 255 - int(premultiplied[i * 4 + 3]);
            if (on_white <= 255 - 64) ink[i] = true;
        }
    }
    return ink;
}

// The share of `a`'s ink that has ink of `b` within one pixel (1 when `a`
// has none).
double share_near(const std::vector<bool>& a, const std::vector<bool>& b) {
    std::size_t total = 0, near = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            if (!a[std::size_t(y) * kSize + x]) continue;
            ++total;
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy) {
                for (int dx = -1; dx <= 1 && !found; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    found = nx >= 0 && ny >= 0 && nx < kSize && ny < kSize && b[std::size_t(ny) * kSize + nx];
                }
            }
            if (found) ++near;
        }
    }
    return total == 0 ? 1.0 : double(near) / double(total);
}

// 0 when the inks agree (see --ink), else how far from agreeing: 1 minus the
// smaller of the two shares, times 100.
double ink_difference(const std::vector<uint8_t>& straight, const std::vector<uint8_t>& premultiplied) {
    const auto ours = ink_of_ours(straight), theirs = ink_of_theirs(premultiplied);
    const double agreement = std::min(share_near(ours, theirs), share_near(theirs, ours));
    return agreement >= 0.99 ? 0.0 : 100.0 * (1.0 - agreement);
}

// The percentage of pixels that are wrong along with their eight neighbours.
double wrong_pixels(const std::vector<uint8_t>& straight, const std::vector<uint8_t>& premultiplied) {
    std::vector<bool> off(straight.size() / 4);
    for (std::size_t i = 0; i < off.size(); ++i) {
        const int a = straight[i * 4 + 3];
        bool far = std::abs(a - int(premultiplied[i * 4 + 3])) > 40;
        for (int c = 0; c < 3 && !far; ++c) {
            const int ours = (straight[i * 4 + c] * a + 127) / 255;
            far = std::abs(ours - int(premultiplied[i * 4 + c])) > 40;
        }
        off[i] = far;
    }
    std::size_t wrong = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            bool all = true;
            for (int dy = -1; dy <= 1 && all; ++dy) {
                for (int dx = -1; dx <= 1 && all; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    // Past the edge counts as off, so that a wrong border is seen.
                    all = nx < 0 || ny < 0 || nx >= kSize || ny >= kSize || off[std::size_t(ny) * kSize + nx];
                }
            }
            if (all) ++wrong;
        }
    }
    return 100.0 * double(wrong) / double(off.size());
}

// Why a file may differ: what the design leaves out, or nothing known.
std::string reason(const std::string& svg, double difference) {
    static const std::regex style_block(R"(<style[^>]*>([\s\S]*?)</style>)");
    std::string css;
    for (std::sregex_iterator it(svg.begin(), svg.end(), style_block), end; it != end; ++it) css += (*it)[1];
    // Selectors: the text before each "{".
    static const std::regex selector(R"(([^{}]+)\{)");
    for (std::sregex_iterator it(css.begin(), css.end(), selector), end; it != end; ++it) {
        std::string s = (*it)[1];
        if (s.find_first_of("#[:>+~*") != std::string::npos ||
            std::regex_search(s, std::regex(R"([\w-]\s+[\w.])")) ||
            std::regex_search(s, std::regex(R"(\w\.\w)"))) {
            return "selector form the pre-pass skips by design: " +
                   std::regex_replace(s, std::regex(R"(\s+)"), " ");
        }
    }
    for (const char* element : {"<textPath", "<mask", "<filter", "<marker", "<image"}) {
        if (svg.find(element) != std::string::npos) {
            return std::string("uses ") + (element + 1) + ", which Direct2D's SVG renderer does not draw";
        }
    }
    if (difference <= 3.0) return "edge anti-aliasing only: within the target";
    return "not explained by a known design limit";
}

}  // namespace

int main(int argc, char** argv) {
    bool on_white = false;
    bool by_ink = false;
    bool by_wrong = false;
    std::string scores_path;
    bool usage_ok = argc >= 3;
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--on-white") on_white = true;
        else if (option == "--ink") by_ink = true;
        else if (option == "--wrong") by_wrong = true;
        else if (option == "--scores" && i + 1 < argc) scores_path = argv[++i];
        else usage_ok = false;
    }
    if (!usage_ok || int(on_white) + int(by_ink) + int(by_wrong) > 1) {
        std::fputs("usage: render_fidelity LIST DLL_OUTPUT_DIR [--on-white | --ink | --wrong] [--scores FILE]\n",
                   stderr);
        return 2;
    }
    std::ofstream scores;
    if (!scores_path.empty()) scores.open(scores_path);
    const auto measure = by_wrong ? wrong_pixels : by_ink ? ink_difference : on_white ? difference_on_white : difference;
    std::ifstream list(argv[1]);
    const fs::path out = argv[2];
    std::map<std::size_t, std::string> status;
    {
        std::ifstream index(out / "index.txt");
        std::size_t n;
        std::string word;
        while (index >> n >> word) status[n] = word;
    }
    struct Result {
        double difference;
        std::string path;
    };
    std::vector<Result> results;
    std::size_t refused_by_rsvg = 0, no_thumbnail = 0;
    std::vector<uint8_t> theirs;
    std::size_t n = 0;
    for (std::string path; std::getline(list, path); ++n) {
        const std::string svg = read_file(path);
        if (!render_rsvg(svg, kSize, theirs)) {
            ++refused_by_rsvg;
            if (scores) scores << "refused\t" << path << "\n";
            continue;
        }
        if (status[n] != "drawn") {
            ++no_thumbnail;
            results.push_back({255, path});
            if (scores) scores << 255 << "\t" << path << "\n";
            continue;
        }
        const std::string raw = read_file(out / (std::to_string(n) + ".bgra"));
        const std::vector<uint8_t> ours(raw.begin(), raw.end());
        results.push_back({ours.size() == theirs.size() ? measure(ours, theirs) : 255, path});
        if (scores) scores << results.back().difference << "\t" << path << "\n";
    }
    std::sort(results.begin(), results.end(), [](auto& a, auto& b) { return a.difference < b.difference; });
    const auto within = [&](double limit) {
        return std::count_if(results.begin(), results.end(), [&](auto& r) { return r.difference <= limit; });
    };
    const double total = double(results.size());
    std::printf("files compared: %zu (librsvg refused %zu; the DLL gave no thumbnail for %zu)\n",
                results.size(), refused_by_rsvg, no_thumbnail);
    if (by_ink) {
        std::printf("ink within one pixel of librsvg's: %.2f %%\n", 100.0 * within(0.0) / total);
    } else if (by_wrong) {
        std::printf("at most 0.1 %% of pixels wrong: %.2f %%\n", 100.0 * within(0.1) / total);
    } else {
        for (double limit : {0.5, 1.0, 2.0, 3.0, 5.0, 10.0, 20.0}) {
            std::printf("  mean abs difference <= %4.1f: %6.2f %%\n", limit, 100.0 * within(limit) / total);
        }
    }
    if (by_wrong) {
        std::printf("(a difference below: the percentage of wrong pixels)\n");
    } else if (by_ink) {
        std::printf("(a difference below: 100 x the share of ink more than a pixel from the other's)\n");
    } else if (on_white) {
        std::printf("within 10 of 255 on white: %.2f %% (target >= 95 %%)\n", 100.0 * within(10.0) / total);
    } else {
        std::printf("within 3 of 255: %.2f %% (target >= 90 %%)\n", 100.0 * within(3.0) / total);
    }
    std::printf("ten worst files:\n");
    for (std::size_t i = 0; i < 10 && i < results.size(); ++i) {
        const auto& r = results[results.size() - 1 - i];
        std::printf("  %6.2f  %s\n          %s\n", r.difference, r.path.c_str(), reason(read_file(r.path), r.difference).c_str());
    }
    return 0;
}
