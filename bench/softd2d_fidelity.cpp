// Fidelity and speed of the stand-in's SVG engine against librsvg (the library
// behind rsvg-convert), on the icons of Papirus that use no <style> and no
// <text>. A native program that prints figures; not a test.
//
//   softd2d_fidelity [ICON_DIR] [TIMING_STRIDE]
//
// Each document is fitted the way the thumbnail renderer fits it (a viewBox
// made from width and height when missing, then width and height removed) and
// drawn into 256 x 256 by both; the figure per file is the mean absolute
// difference per channel of the premultiplied pixels.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "rsvg_reference.h"
#include "svg.h"

namespace fs = std::filesystem;
using namespace softd2d::engine;

namespace {

// Reads the whole file in binary mode, so the parser gets the bytes unchanged.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The renderer's own fitting step, on the engine's tree.
void fit(Document& doc) {
    // When the root has no viewBox, or one of 64 characters or more, a viewBox is built from width
    // and height if both are shorter than 32 characters: width="48" height="32" gives "0 0 48 32".
    // Width and height are removed in every case.
    const uint32_t root = root_node(doc);
    const std::string* box = attribute(doc, root, "viewBox");
    if (!box || box->size() >= 64) {
        const std::string* w = attribute(doc, root, "width");
        const std::string* h = attribute(doc, root, "height");
        if (w && h && w->size() < 32 && h->size() < 32) set_attribute(doc, root, "viewBox", "0 0 " + *w + " " + *h);
    }
    remove_attribute(doc, root, "height");
    remove_attribute(doc, root, "width");
}

// Returns false only when parsing yields no document. The buffer is cleared to transparent zeros
// first, and its rows are size * 4 bytes apart. The result of draw_document is not looked at.
bool render_engine(const std::string& bytes, int size, std::vector<uint8_t>& pixels) {
    ParseResult parsed = parse_document(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (!parsed.document) return false;
    fit(*parsed.document);
    pixels.assign(std::size_t(size) * size * 4, 0);
    draw_document(*parsed.document, float(size), float(size), Canvas{pixels.data(), size, size, size * 4});
    return true;
}

// Both buffers hold premultiplied pixels, and all four channels count. a and b must be the same
// non-zero size; at 256 x 256 that is 262144 bytes. One pixel off by 255 in every channel gives
// 1020 / 262144, about 0.0039.
double mean_abs_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    uint64_t sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return double(sum) / double(a.size());
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path root = argc > 1 ? argv[1] : "/usr/share/icons/Papirus";
    // A stride that is zero or not a number becomes 1, because atoi gives 0 and max raises it.
    const int stride = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    std::vector<fs::path> files;
    std::set<fs::path> seen;
    std::error_code ec;
    // Any iteration error ends the walk, and the files found so far are kept. Symlinks are
    // skipped, so an icon reached through a link is not counted again.
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->is_symlink() || !it->is_regular_file() || it->path().extension() != ".svg") continue;
        files.push_back(it->path());
    }
    // Sorting makes the order of files, and so the choice of every stride-th one, independent of
    // the directory enumeration order.
    std::sort(files.begin(), files.end());

    struct Result {
        double difference;
        fs::path path;
    };
    std::vector<Result> results;
    std::vector<double> engine256, rsvg256, engine1024, rsvg1024;
    std::size_t skipped_style = 0, refused_engine = 0, refused_rsvg = 0;
    std::vector<uint8_t> ours, theirs;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string bytes = read_file(files[i]);
        // This is a substring test, so "<textPath" also matches "<text".
        if (bytes.find("<style") != std::string::npos || bytes.find("<text") != std::string::npos) {
            ++skipped_style;
            continue;
        }
        bool ok_engine = false, ok_rsvg = false;
        const double te = milliseconds([&] { ok_engine = render_engine(bytes, 256, ours); });
        const double tr = milliseconds([&] { ok_rsvg = render_rsvg(bytes, 256, theirs); });
        // A file librsvg refuses has no reference and is dropped entirely. A file only the engine
        // refuses scores 255, the maximum, so it falls in "> 12" and leads the worst list.
        if (!ok_rsvg) {
            ++refused_rsvg;
            continue;
        }
        if (!ok_engine) {
            ++refused_engine;
            results.push_back({255, files[i]});
            continue;
        }
        engine256.push_back(te);
        rsvg256.push_back(tr);
        results.push_back({mean_abs_difference(ours, theirs), files[i]});
        // The count includes engine refusals, but it is only checked after a compared file. Those
        // files are drawn again at 1024 for timing only, and the pixels are not compared.
        if (results.size() % stride == 0) {
            engine1024.push_back(milliseconds([&] { render_engine(bytes, 1024, ours); }));
            rsvg1024.push_back(milliseconds([&] { render_rsvg(bytes, 1024, theirs); }));
        }
    }

    std::printf("Icons: %zu SVG files under %s; %zu with <style> or <text> skipped; %zu refused by librsvg; "
                "%zu refused by the stand-in; %zu compared at 256 x 256\n",
                files.size(), root.c_str(), skipped_style, refused_rsvg, refused_engine, results.size());
    // Returning here keeps the percentages below from dividing by zero.
    if (results.empty()) return 1;
    const double edges[] = {0.25, 0.5, 1, 2, 4, 8, 12, 1e9};
    const char* labels[] = {"<= 0.25", "<= 0.5", "<= 1", "<= 2", "<= 4", "<= 8", "<= 12", "> 12"};
    std::size_t counts[8] = {};
    for (const Result& r : results) {
        std::size_t k = 0;
        while (r.difference > edges[k]) ++k;
        ++counts[k];
    }
    std::printf("\nMean absolute difference per channel (of 255), files per bucket:\n");
    for (int k = 0; k < 8; ++k)
        std::printf("  %-8s %6zu  %5.1f %%\n", labels[k], counts[k], 100.0 * counts[k] / results.size());
    // These are the four buckets up to 2.
    const std::size_t within = counts[0] + counts[1] + counts[2] + counts[3];
    std::printf("\nWithin 2: %.2f %% (target >= 95 %%); above 12: %zu (target 0)\n",
                100.0 * within / results.size(), counts[7]);
    // Descending order, so the worst files come first.
    std::sort(results.begin(), results.end(), [](const Result& a, const Result& b) { return a.difference > b.difference; });
    std::printf("\nTen worst files:\n");
    for (std::size_t i = 0; i < std::min<std::size_t>(10, results.size()); ++i)
        std::printf("  %7.2f  %s\n", results[i].difference, results[i].path.c_str());
    std::printf("\nMedian time per icon (parse and draw, in process):\n");
    std::printf("  256 x 256:   stand-in %.3f ms, librsvg %.3f ms (%zu icons)\n", median(engine256), median(rsvg256),
                engine256.size());
    std::printf("  1024 x 1024: stand-in %.3f ms, librsvg %.3f ms (%zu icons, every %d-th)\n", median(engine1024),
                median(rsvg1024), engine1024.size(), stride);
    return 0;
}
