// thumbhost: plays the Shell's part for the thumbnail handler. It loads the
// handler through COM as the thumbnail cache does, asks for each file's
// thumbnail and writes it as a PNG, optionally with a contact sheet of all.
//
//   thumbhost [--dll PATH] [--size N] [--threads N] [--out DIR] [--sheet FILE.png]
//             [--preview WxH] FILE_OR_DIR...
//
// With --preview it plays the preview host instead: each file is shown in a
// pane of W x H by the preview handler, and the pane's pixels are written.
#include <windows.h>
#include <objbase.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/com_apartment_scope.h"
#include "common/com_ptr.h"
#include "common/win_text.h"
#include "handler.h"
#include "image_io.h"
#include "preview_host.h"

namespace fs = std::filesystem;
using Microsoft::WRL::ComPtr;

namespace thumbhost {
namespace {

struct Options {
    fs::path dll;
    std::uint32_t size = 256;
    unsigned threads = 1;
    fs::path out = L"out";
    fs::path sheet;
    std::uint32_t preview_width = 0;  // 0: thumbnails, not the preview pane
    std::uint32_t preview_height = 0;
    std::vector<fs::path> inputs;
};

struct Job {
    fs::path file;
    std::string problem;  // set when the file is not even handed to the handler
    RenderOutcome outcome;
    Drawn drawn = Drawn::none;
    double milliseconds = 0;
};

void usage() {
    std::fputs(
        "usage: thumbhost [--dll PATH] [--size N] [--threads N] [--out DIR] [--sheet FILE.png]\n"
        "                 FILE_OR_DIR...\n"
        "  --dll PATH      load the handler from this DLL (default: the registered class)\n"
        "  --size N        edge length in pixels (default 256)\n"
        "  --threads N     render on N threads (default 1)\n"
        "  --out DIR       where the PNG files go (default out)\n"
        "  --sheet FILE    also write a contact sheet of all thumbnails\n"
        "  --preview WxH   draw each file as the preview pane would, in a pane of W x H\n",
        stderr);
}

bool parse_number(const wchar_t* text, std::uint32_t& value) {
    wchar_t* end = nullptr;
    const unsigned long long parsed = std::wcstoull(text, &end, 10);
    if (!end || *end != L'\0' || end == text || parsed > 0xFFFFFFFFull) return false;
    value = static_cast<std::uint32_t>(parsed);
    return true;
}

bool parse(int argc, wchar_t** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        const bool has_value = i + 1 < argc;
        std::uint32_t number = 0;
        if (arg == L"--dll" && has_value) {
            options.dll = argv[++i];
        } else if (arg == L"--preview" && has_value) {
            const std::wstring size = argv[++i];
            const auto x = size.find(L'x');
            if (x == std::wstring::npos || !parse_number(size.substr(0, x).c_str(), options.preview_width) ||
                !parse_number(size.substr(x + 1).c_str(), options.preview_height) || options.preview_width == 0 ||
                options.preview_height == 0 || options.preview_width > 16384 || options.preview_height > 16384) {
                return false;
            }
        } else if (arg == L"--out" && has_value) {
            options.out = argv[++i];
        } else if (arg == L"--sheet" && has_value) {
            options.sheet = argv[++i];
        } else if (arg == L"--size" && has_value && parse_number(argv[++i], number)) {
            options.size = number;
        } else if (arg == L"--threads" && has_value && parse_number(argv[++i], number) && number > 0) {
            options.threads = std::min<std::uint32_t>(number, 64);
        } else if (arg.starts_with(L"--")) {
            return false;
        } else {
            options.inputs.emplace_back(arg);
        }
    }
    return !options.inputs.empty();
}

bool is_svg(const fs::path& path) {
    std::wstring extension = path.extension().wstring();
    std::transform(extension.begin(), extension.end(), extension.begin(), ::towlower);
    return extension == L".svg" || extension == L".svgz";
}

std::string text(const fs::path& path) { return tarnvik::from_wide(path.wstring()); }

std::vector<Job> collect(const std::vector<fs::path>& inputs, bool& any_problem) {
    std::vector<Job> jobs;
    for (const auto& input : inputs) {
        std::error_code error;
        if (fs::is_directory(input, error)) {
            std::vector<fs::path> files;
            for (const auto& entry : fs::directory_iterator(input, error)) {
                if (entry.is_regular_file(error) && is_svg(entry.path())) files.push_back(entry.path());
            }
            if (files.empty()) {
                std::printf("%s: no .svg or .svgz files in this folder\n", text(input).c_str());
                any_problem = true;
            }
            std::sort(files.begin(), files.end());
            for (auto& file : files) {
                Job job;
                job.file = std::move(file);
                jobs.push_back(std::move(job));
            }
        } else {
            Job job;
            job.file = input;
            jobs.push_back(std::move(job));
        }
    }
    return jobs;
}

// The handler's red cross at this size, drawn from bytes no renderer accepts;
// a thumbnail equal to it is reported as the fallback.
std::optional<Thumbnail> reference_fallback(const Handler& handler, std::uint32_t size) {
    static const char kNotSvg[] = "this is not an SVG document";
    ComPtr<IStream> stream = tarnvik::adopt_com(
        ::SHCreateMemStream(reinterpret_cast<const BYTE*>(kNotSvg), sizeof(kNotSvg) - 1));
    if (!stream) return std::nullopt;
    return handler.render(stream.Get(), size).thumbnail;
}

fs::path png_name(const fs::path& out, const fs::path& file) {
    return out / (file.filename().wstring() + L".png");
}

// Renders one file and sets what is reported about it.
void render_job(const Handler& handler, const Options& options,
                const std::optional<Thumbnail>& red_cross, PngWriter& png, Job& job) {
    if (!job.problem.empty()) return;
    const auto start = std::chrono::steady_clock::now();
    job.outcome = handler.render(job.file, options.size);
    job.milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!job.outcome.thumbnail) {
        job.problem = job.outcome.failed_step == "open" ? "cannot open the file"
                                                        : job.outcome.failed_step + " failed";
        return;
    }
    job.drawn = classify(*job.outcome.thumbnail, red_cross);
    if (auto problem = png.write(png_name(options.out, job.file), *job.outcome.thumbnail);
        !problem.empty()) {
        job.problem = "cannot write PNG: " + problem;
    }
}

// Each line is written whole and flushed at once (see run()).
void print_job(const Job& job) {
    char line[1024];
    if (job.outcome.thumbnail) {
        std::snprintf(line, sizeof(line), "%s: %ux%u, HRESULT(0x%08lX), %.1f ms, %s%s%s\n",
                      text(job.file).c_str(), job.outcome.thumbnail->width, job.outcome.thumbnail->height,
                      static_cast<unsigned long>(job.outcome.hr), job.milliseconds, drawn_text(job.drawn),
                      job.problem.empty() ? "" : ", ", job.problem.c_str());
    } else {
        std::snprintf(line, sizeof(line), "%s: HRESULT(0x%08lX), %s\n", text(job.file).c_str(),
                      static_cast<unsigned long>(job.outcome.hr), job.problem.c_str());
    }
    std::fputs(line, stdout);
    std::fflush(stdout);
}

// Each thread renders in a single-threaded apartment of its own, as Explorer's
// thumbnail threads do, and takes the next file until none is left.
void render_all(const Handler& handler, const Options& options, std::vector<Job>& jobs) {
    const auto red_cross = reference_fallback(handler, options.size);
    std::atomic<std::size_t> next{0};
    std::mutex print_lock;
    auto worker = [&] {
        const auto apartment = tarnvik::ComApartmentScope::enter();
        PngWriter png;
        for (std::size_t i; (i = next++) < jobs.size();) {
            render_job(handler, options, red_cross, png, jobs[i]);
            const std::lock_guard guard(print_lock);
            print_job(jobs[i]);
        }
    };
    std::vector<std::jthread> threads;
    for (unsigned t = 0; t < options.threads; ++t) threads.emplace_back(worker);
}

struct Tally {
    std::size_t drawn = 0;
    std::size_t empty = 0;
    std::size_t fallbacks = 0;
    std::size_t failed = 0;
};

Tally tally(const std::vector<Job>& jobs) {
    Tally counts;
    for (const auto& job : jobs) {
        if (!job.outcome.thumbnail) ++counts.failed;
        else if (job.drawn == Drawn::file) ++counts.drawn;
        else if (job.drawn == Drawn::empty) ++counts.empty;
        else ++counts.fallbacks;
    }
    return counts;
}

void write_sheet(const Options& options, const std::vector<Job>& jobs) {
    std::vector<SheetEntry> entries;
    for (const auto& job : jobs) {
        entries.push_back({job.file.filename().wstring(),
                           job.outcome.thumbnail ? &*job.outcome.thumbnail : nullptr});
    }
    const Thumbnail sheet = compose_sheet(entries, std::clamp<std::uint32_t>(options.size, 16, 512));
    if (auto problem = write_png(options.sheet, sheet); !problem.empty()) {
        std::printf("thumbhost: contact sheet not written: %s\n", problem.c_str());
    } else {
        std::printf("contact sheet: %s\n", text(options.sheet).c_str());
    }
}

// One pane at a time on this STA thread, as the preview host shows one file.
int run_preview(const Options& options) {
    bool any_problem = false;
    std::vector<Job> jobs = collect(options.inputs, any_problem);
    std::error_code ignored;
    fs::create_directories(options.out, ignored);
    std::size_t shown = 0;
    for (auto& job : jobs) {
        if (!job.problem.empty()) {
            std::printf("%s: %s\n", text(job.file).c_str(), job.problem.c_str());
            continue;
        }
        const PreviewOutcome outcome = preview_file(options.dll, job.file, options.preview_width, options.preview_height);
        if (!outcome.picture) {
            std::printf("%s: HRESULT(0x%08lX), %s failed\n", text(job.file).c_str(),
                        static_cast<unsigned long>(outcome.hr), outcome.failed_step.c_str());
            continue;
        }
        ++shown;
        const std::string problem = write_png(png_name(options.out, job.file), *outcome.picture);
        std::printf("%s: %ux%u, HRESULT(0x%08lX), first paint %.1f ms, %ju bytes%s%s\n", text(job.file).c_str(),
                    options.preview_width, options.preview_height, static_cast<unsigned long>(outcome.hr),
                    outcome.first_paint_ms, static_cast<std::uintmax_t>(fs::file_size(job.file, ignored)),
                    problem.empty() ? "" : ", cannot write PNG: ", problem.c_str());
        std::fflush(stdout);
    }
    std::printf("%zu files: %zu shown in the preview pane; PNG files in %s\n", jobs.size(), shown,
                text(options.out).c_str());
    return shown > 0 ? 0 : 1;
}

int run(const Options& options) {
    // The C runtime leaves a character device (a console, or /dev/null under
    // Wine) unbuffered and writes to it a character at a time, each a request
    // to the wineserver that the rendering threads then queue behind. Buffered,
    // with a flush per line, a line costs one write.
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 12);
    if (options.preview_width != 0) return run_preview(options);
    std::string error;
    const auto handler = Handler::load(options.dll, error);
    if (!handler) {
        std::printf("thumbhost: %s\n", error.c_str());
        return 2;
    }
    bool any_problem = false;
    std::vector<Job> jobs = collect(options.inputs, any_problem);
    std::error_code ignored;
    fs::create_directories(options.out, ignored);

    render_all(*handler, options, jobs);
    const Tally counts = tally(jobs);
    std::printf("%zu files: %zu drawn, %zu fallbacks, %zu without a thumbnail, %zu empty; PNG files in %s\n",
                jobs.size(), counts.drawn, counts.fallbacks, counts.failed, counts.empty, text(options.out).c_str());
    if (!options.sheet.empty()) write_sheet(options, jobs);
    return counts.drawn + counts.empty + counts.fallbacks > 0 ? 0 : 1;
}

}  // namespace
}  // namespace thumbhost

int wmain(int argc, wchar_t** argv) {
    thumbhost::Options options;
    if (!thumbhost::parse(argc, argv, options)) {
        thumbhost::usage();
        return 2;
    }
    const auto apartment = tarnvik::ComApartmentScope::enter();  // for the sheet's WIC calls
    return thumbhost::run(options);
}
