// Rendering benchmark: drives the DLL as the Shell does (factory, provider,
// Initialize from a memory stream, GetThumbnail) and prints figures. Not a test.
//
//   render_benchmark perf DLL ICON_DIR GZIP_DIR ILLUSTRATION
//       times, pre-pass share, and thread scaling of the whole request, of the
//       same icons gzip-compressed (inflated, then as the rest) and of the
//       pre-pass alone
//   render_benchmark peak DLL FILE SIZE               peak memory of one thumbnail
//   render_benchmark fidelity DLL LIST OUT_DIR        renders each listed file at
//       256 px into OUT_DIR/N.bgra (straight BGRA) and OUT_DIR/index.txt
//   render_benchmark times DLL LIST ROUNDS             time per thumbnail of each
//       listed file (its median over ROUNDS), with the median and p99 of them
//   render_benchmark file-times DLL LIST ROUNDS       the median time of a 256 px
//       thumbnail of each listed file over ROUNDS renders: "ms<TAB>file" lines
//   render_benchmark paragraph DLL FILE ROUNDS         a document with text
//       against the same document with its text already made paths (as the
//       library of this tree makes them), alternately, as medians and a ratio
#include <windows.h>
#include <psapi.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bench_timing.h"
#include "common/com_apartment_scope.h"
#include "common/com_ptr.h"
#include "common/platform_interfaces.h"
#include "document/dom_pass.h"
#include "document/prepare_document.h"
#include "handler.h"

namespace fs = std::filesystem;
using Microsoft::WRL::ComPtr;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

thumbhost::RenderOutcome render(const thumbhost::Handler& handler, const std::string& bytes,
                                std::uint32_t size) {
    ComPtr<IStream> stream = tarnvik::adopt_com(::SHCreateMemStream(
        reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
    return handler.render(stream.Get(), size);
}

std::vector<std::string> load_icons(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> icons;
    for (const auto& f : files) icons.push_back(read_file(f));
    return icons;
}

// Median time of a thumbnail, and the median time of the pre-pass alone on the
// same bytes (run in this process, on the same thread kind).
void time_set(const char* label, const thumbhost::Handler& handler,
              const std::vector<std::string>& documents, int rounds) {
    std::vector<double> total, prepass;
    for (int r = 0; r < rounds; ++r) {
        for (const auto& doc : documents) {
            total.push_back(milliseconds([&] { render(handler, doc, 256); }));
            prepass.push_back(milliseconds([&] {
                (void)tarnvik::preprocess_svg_with_msxml(std::as_bytes(std::span(doc.data(), doc.size())));
            }));
        }
    }
    const double t = median(total), p = median(prepass);
    std::printf("%-28s median %8.2f ms per thumbnail; pre-pass %7.2f ms (%4.1f %%), "
                "renderer and the rest %7.2f ms (%4.1f %%)\n",
                label, t, p, 100 * p / t, t - p, 100 * (t - p) / t);
}

// Units of work per second on `threads` threads, each in a single-threaded
// apartment as Explorer's are.
template <typename Work>
double throughput(std::size_t jobs, unsigned threads, Work&& work) {
    std::atomic<std::size_t> next{0};
    const double ms = milliseconds([&] {
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t) {
            pool.emplace_back([&] {
                const auto apartment = tarnvik::ComApartmentScope::enter();
                for (std::size_t i; (i = next++) < jobs;) work(i);
            });
        }
        for (auto& t : pool) t.join();
    });
    return 1000.0 * static_cast<double>(jobs) / ms;
}

template <typename Work>
void scaling(const char* label, std::size_t jobs, Work&& work) {
    const double one = throughput(jobs, 1, work);
    const double two = throughput(jobs, 2, work);
    std::printf("%-36s %7.1f/s on 1 thread, %7.1f/s on 2 threads: %.2fx\n", label, one, two, two / one);
}

int perf(const thumbhost::Handler& handler, const fs::path& icon_dir, const fs::path& gzip_dir,
         const fs::path& illustration) {
    const auto icons = load_icons(icon_dir);
    const auto packed = load_icons(gzip_dir);
    const std::vector<std::string> large{read_file(illustration)};
    std::printf("icons: %zu files from %s; illustration: %zu bytes\n", icons.size(),
                icon_dir.string().c_str(), large[0].size());
    render(handler, icons.front(), 256);  // builds the thread's Direct2D resources
    time_set("icons at 256 px", handler, icons, 3);
    time_set("1 MB illustration at 256 px", handler, large, 5);
    const std::size_t jobs = icons.size() * 6;
    std::printf("thread scaling (target for whole requests: 2 threads >= 1.7x one):\n");
    scaling("  whole requests", jobs, [&](std::size_t i) { render(handler, icons[i % icons.size()], 256); });
    scaling("  .svgz requests (inflate + the rest)", jobs,
            [&](std::size_t i) { render(handler, packed[i % packed.size()], 256); });
    scaling("  pre-pass only", jobs, [&](std::size_t i) {
        const auto& doc = icons[i % icons.size()];
        (void)tarnvik::preprocess_svg_with_msxml(std::as_bytes(std::span(doc.data(), doc.size())));
    });
    // Each pass makes its own MSXML document: the platform's share of the pre-pass.
    scaling("  MSXML document creation only", jobs, [&](std::size_t) {
        ComPtr<IUnknown> document;
        ::CoCreateInstance(tarnvik::DOM_DOCUMENT60_CLSID, nullptr, CLSCTX_INPROC_SERVER,
                           IID_PPV_ARGS(&document));
    });
    return 0;
}

int peak(const thumbhost::Handler& handler, const fs::path& file, std::uint32_t size) {
    const auto outcome = render(handler, read_file(file), size);
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    ::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters));
    std::printf("peak memory of one %ux%u thumbnail (whole process): %.1f MB private, %.1f MB working set "
                "(target < 300 MB); HRESULT 0x%08lX\n",
                size, size, counters.PeakPagefileUsage / 1048576.0, counters.PeakWorkingSetSize / 1048576.0,
                static_cast<unsigned long>(outcome.hr));
    return 0;
}

int fidelity(const thumbhost::Handler& handler, const fs::path& list, const fs::path& out) {
    std::ifstream in(list);
    std::ofstream index(out / L"index.txt");
    std::size_t n = 0;
    for (std::string line; std::getline(in, line); ++n) {
        const auto outcome = render(handler, read_file(fs::u8path(line)), 256);
        if (!outcome.thumbnail) {
            index << n << " failed\n";
            continue;
        }
        std::ofstream pixels(out / (std::to_wstring(n) + L".bgra"), std::ios::binary);
        pixels.write(reinterpret_cast<const char*>(outcome.thumbnail->bgra.data()),
                     static_cast<std::streamsize>(outcome.thumbnail->bgra.size()));
        index << n << " drawn\n";
    }
    std::printf("rendered %zu files through the DLL\n", n);
    return 0;
}

std::vector<std::string> read_list(const fs::path& list) {
    std::ifstream in(list);
    std::vector<std::string> files;
    for (std::string line; std::getline(in, line);) files.push_back(read_file(fs::u8path(line)));
    return files;
}

double percentile(std::vector<double> v, double share) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(share * static_cast<double>(v.size())))];
}

int times(const thumbhost::Handler& handler, const fs::path& list, int rounds) {
    const auto documents = read_list(list);
    if (documents.empty()) return 2;
    render(handler, documents.front(), 256);  // builds the thread's Direct2D resources
    std::vector<double> per_file;
    for (const auto& doc : documents) {
        std::vector<double> samples;
        for (int r = 0; r < rounds; ++r) samples.push_back(milliseconds([&] { render(handler, doc, 256); }));
        per_file.push_back(median(samples));
    }
    std::printf("%zu files, median of %d rounds each: median %.2f ms, p99 %.2f ms per thumbnail\n",
                documents.size(), rounds, median(per_file), percentile(per_file, 0.99));
    return 0;
}

int file_times(const thumbhost::Handler& handler, const fs::path& list, int rounds) {
    std::ifstream in(list);
    bool warm = false;
    for (std::string line; std::getline(in, line);) {
        const std::string bytes = read_file(fs::u8path(line));
        // The first render of the process builds the thread's Direct2D resources.
        if (!warm) render(handler, bytes, 256), warm = true;
        std::vector<double> runs;
        for (int r = 0; r < std::max(rounds, 1); ++r) runs.push_back(milliseconds([&] { render(handler, bytes, 256); }));
        std::printf("%.2f\t%s\n", median(runs), line.c_str());
        std::fflush(stdout);
    }
    return 0;
}

int paragraph(const thumbhost::Handler& handler, const fs::path& file, int rounds) {
    const std::string text = read_file(file);
    const auto prepared = [&] {
        const auto apartment = tarnvik::ComApartmentScope::enter();
        return tarnvik::prepare_document(std::as_bytes(std::span(text.data(), text.size())), 256, 256);
    }();
    if (!prepared) {
        std::printf("preparing the document failed: %s\n", prepared.error().debug_text().c_str());
        return 2;
    }
    const std::string paths(reinterpret_cast<const char*>(prepared->data()), prepared->size());
    std::vector<double> preparing;
    for (int r = 0; r < rounds; ++r) {
        preparing.push_back(milliseconds([&] {
            const auto apartment = tarnvik::ComApartmentScope::enter();
            (void)tarnvik::prepare_document(std::as_bytes(std::span(text.data(), text.size())), 256, 256);
        }));
    }
    if (paths.find("<text") != std::string::npos) {
        std::puts("the prepared document still holds text");
        return 2;
    }
    // The first thumbnail pays for the outlines; later ones find them cached.
    const double first = milliseconds([&] { render(handler, text, 256); });
    std::vector<double> with_text, with_paths;
    for (int r = 0; r < rounds; ++r) {
        with_text.push_back(milliseconds([&] { render(handler, text, 256); }));
        with_paths.push_back(milliseconds([&] { render(handler, paths, 256); }));
    }
    const double t = median(with_text), p = median(with_paths);
    std::printf("%s: %zu bytes, as paths %zu bytes\n", file.string().c_str(), text.size(), paths.size());
    std::printf("  first thumbnail (outlines made) %.1f ms; preparing the document alone %.1f ms\n", first,
                median(preparing));
    std::printf("  text %.1f ms, the same as paths %.1f ms (medians of %d): %.2fx (target <= 1.5x)\n", t, p,
                rounds, t / p);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        std::fputs("usage: render_benchmark perf|peak|fidelity|times|file-times|paragraph DLL ...\n", stderr);
        return 2;
    }
    const auto apartment = tarnvik::ComApartmentScope::enter();
    std::string error;
    auto handler = thumbhost::Handler::load(argv[2], error);
    if (!handler) {
        std::printf("%s\n", error.c_str());
        return 2;
    }
    // Under Wine the DLL draws with our Direct2D stand-in: its test-only call
    // record would otherwise be measured too.
    if (HMODULE d2d = ::GetModuleHandleW(L"d2d1.dll")) {
        using SetRecording = void(__cdecl*)(BOOL);
        if (auto set_recording = reinterpret_cast<SetRecording>(
                reinterpret_cast<void*>(::GetProcAddress(d2d, "softd2d_set_call_recording")))) {
            set_recording(FALSE);
        }
    }
    const std::wstring mode = argv[1];
    int result = 2;
    if (mode == L"perf" && argc == 6) result = perf(*handler, argv[3], argv[4], argv[5]);
    if (mode == L"peak" && argc == 5) result = peak(*handler, argv[3], static_cast<std::uint32_t>(_wtoi(argv[4])));
    if (mode == L"fidelity" && argc == 5) result = fidelity(*handler, argv[3], argv[4]);
    if (mode == L"times" && argc == 5) result = times(*handler, argv[3], _wtoi(argv[4]));
    if (mode == L"file-times" && argc == 5) result = file_times(*handler, argv[3], _wtoi(argv[4]));
    if (mode == L"paragraph" && argc == 5) result = paragraph(*handler, argv[3], _wtoi(argv[4]));
    return result;
}
