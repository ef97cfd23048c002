// Where a thumbnail's time goes: drives a build of the DLL as the Shell does,
// with the DLL's stage clock on, and prints per stage the median and p90 over
// the files that reach it, the sum and the share of the whole, then "our own"
// time (every stage but MSXML's load and save, the draw and DirectWrite) and
// the platform's. Not a test.
//
//   stage_benchmark run LIST ROUNDS OUT_TSV LABEL=DLL
//       LIST holds one file per line; each is drawn at 256 px ROUNDS times
//       (the fastest round counts, as for librsvg); OUT_TSV gets one line per
//       file: label, file, whole, own, platform, thumbnail hash, then each
//       stage's milliseconds and calls. Prints that run's table.
//   stage_benchmark run --clock-off ...
//       the same with the clock off (a DLL without it): whole times only.
//   stage_benchmark report TSV...
//       the tables of runs, by label, from their files (a build's run may come
//       in parts, alternating with another build's); with two labels, how
//       many thumbnails differ between them and the ratios of their times.
#include <windows.h>
#include <shlwapi.h>
#include <thumbcache.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/com_apartment_scope.h"
#include "common/com_ptr.h"
#include "common/unique_resource.h"
#include "common/win_text.h"
#include "diagnostics/stage_clock.h"

namespace fs = std::filesystem;
using Microsoft::WRL::ComPtr;
using tarnvik::Stage;
using tarnvik::STAGE_COUNT;
using tarnvik::StageRecord;

namespace {

constexpr CLSID kProviderClsid = {0xA884A812, 0x58FD, 0x47D5, {0xBD, 0xA6, 0x4F, 0xAB, 0x4F, 0xAB, 0xDC, 0xD9}};
constexpr UINT kEdge = 256;

double tick_ms() {
    LARGE_INTEGER frequency{};
    ::QueryPerformanceFrequency(&frequency);
    return 1000.0 / static_cast<double>(frequency.QuadPart);
}

std::int64_t now() {
    LARGE_INTEGER counter{};
    ::QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using Table = std::array<StageRecord, STAGE_COUNT>;

// A build of the DLL, through its exports.
struct Dll {
    std::string label;
    tarnvik::UniqueHmodule module;
    HRESULT(WINAPI* get_class_object)(REFCLSID, REFIID, void**) = nullptr;
    void(WINAPI* clock_switch)(BOOL) = nullptr;
    UINT(WINAPI* clock_take)(StageRecord*, UINT) = nullptr;
};

std::optional<Dll> load(const std::wstring& argument) {
    const auto equals = argument.find(L'=');
    if (equals == std::wstring::npos) return std::nullopt;
    Dll dll;
    dll.label = tarnvik::from_wide(argument.substr(0, equals));
    const std::wstring path = argument.substr(equals + 1);
    dll.module.reset(::LoadLibraryW(path.c_str()));
    if (!dll.module) {
        std::printf("cannot load %s (error %lu)\n", tarnvik::from_wide(path).c_str(), ::GetLastError());
        return std::nullopt;
    }
    const auto find = [&](const char* name) { return reinterpret_cast<void*>(::GetProcAddress(dll.module.get(), name)); };
    dll.get_class_object = reinterpret_cast<decltype(dll.get_class_object)>(find("DllGetClassObject"));
    dll.clock_switch = reinterpret_cast<decltype(dll.clock_switch)>(find("tarnvik_stage_clock_switch"));
    dll.clock_take = reinterpret_cast<decltype(dll.clock_take)>(find("tarnvik_stage_clock_take"));
    if (!dll.get_class_object) return std::nullopt;
    return dll;
}

// A file's figures from one build: its fastest round.
struct FileResult {
    std::string label;
    std::string name;
    double whole = 0;
    std::array<double, STAGE_COUNT> stage_ms{};
    std::array<std::uint64_t, STAGE_COUNT> calls{};
    std::uint64_t hash = 0;  // of the thumbnail's bytes; 0 without a thumbnail

    // Every stage but the platform's, and what no stage covers.
    double own() const { return whole - platform(); }
    double platform() const {
        double ms = 0;
        for (std::size_t i = 0; i < STAGE_COUNT; ++i) {
            if (tarnvik::is_platform_stage(static_cast<Stage>(i))) ms += stage_ms[i];
        }
        return ms;
    }
    double at(Stage s) const { return stage_ms[static_cast<std::size_t>(s)]; }
};

std::uint64_t fnv1a(const std::uint8_t* bytes, std::size_t size) {
    std::uint64_t h = 14695981039346656037ull;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

// One thumbnail as the Shell asks for it: provider object, Initialize with a
// stream over the bytes, GetThumbnail. Timed from the factory call to the
// bitmap in hand; the stream and the reading of the pixels are outside.
FileResult thumbnail(const Dll& dll, const std::string& bytes, bool clock) {
    FileResult result;
    ComPtr<IStream> stream = tarnvik::adopt_com(::SHCreateMemStream(
        reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
    if (clock) dll.clock_take(nullptr, 0);
    tarnvik::UniqueHbitmap bitmap;
    const std::int64_t start = now();
    {
        ComPtr<IClassFactory> factory;
        ComPtr<IInitializeWithStream> initialize;
        ComPtr<IThumbnailProvider> provider;
        WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
        if (SUCCEEDED(dll.get_class_object(kProviderClsid, IID_PPV_ARGS(&factory))) &&
            SUCCEEDED(factory->CreateInstance(nullptr, IID_PPV_ARGS(&initialize))) &&
            SUCCEEDED(initialize->Initialize(stream.Get(), STGM_READ)) && SUCCEEDED(initialize.As(&provider))) {
            (void)provider->GetThumbnail(kEdge, bitmap.put(), &alpha);
        }
    }
    result.whole = static_cast<double>(now() - start) * tick_ms();
    if (clock) {
        Table table{};
        dll.clock_take(table.data(), STAGE_COUNT);
        for (std::size_t i = 0; i < STAGE_COUNT; ++i) {
            result.stage_ms[i] = static_cast<double>(table[i].ticks) * tick_ms();
            result.calls[i] = table[i].calls;
        }
    }
    DIBSECTION section{};
    if (bitmap && ::GetObjectW(bitmap.get(), sizeof(section), &section) == sizeof(section) && section.dsBm.bmBits) {
        result.hash = fnv1a(static_cast<const std::uint8_t*>(section.dsBm.bmBits),
                            std::size_t{4} * section.dsBm.bmWidth * std::abs(section.dsBm.bmHeight));
    }
    return result;
}

double percentile(std::vector<double> v, double share) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(share * static_cast<double>(v.size())))];
}

double sum(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return s;
}

void print_table(const std::string& label, const std::vector<FileResult>& files) {
    bool clock = false;
    for (const auto& f : files) {
        for (auto c : f.calls) clock = clock || c > 0;
    }
    std::vector<double> whole;
    for (const auto& f : files) whole.push_back(f.whole);
    const double total = sum(whole);
    std::printf("\n== %s: %zu files at %u px\n", label.c_str(), files.size(), kEdge);
    std::printf("%-34s %6s %9s %9s %10s %7s\n", "stage (median, p90 of files reaching it)", "files", "median",
                "p90", "sum ms", "share");
    const auto row = [&](const std::string& name, const std::vector<double>& per_file) {
        std::printf("%-34s %6zu %9.3f %9.3f %10.1f %6.1f%%\n", name.c_str(), per_file.size(),
                    percentile(per_file, 0.5), percentile(per_file, 0.9), sum(per_file),
                    total > 0 ? 100 * sum(per_file) / total : 0);
    };
    if (clock) {
        std::vector<double> unstaged;
        for (const auto& f : files) {
            double staged = 0;
            for (double ms : f.stage_ms) staged += ms;
            unstaged.push_back(f.whole - staged);
        }
        for (std::size_t i = 0; i < STAGE_COUNT; ++i) {
            std::vector<double> reached;
            for (const auto& f : files) {
                if (f.calls[i] > 0) reached.push_back(f.stage_ms[i]);
            }
            const bool platform = tarnvik::is_platform_stage(static_cast<Stage>(i));
            row(std::string(tarnvik::STAGE_NAMES[i]) + (platform ? " [platform]" : ""), reached);
        }
        row("not staged (COM objects, ...)", unstaged);
    }
    row("whole thumbnail", whole);
    if (!clock) return;
    std::vector<double> own, platform, code;
    for (const auto& f : files) {
        own.push_back(f.own());
        platform.push_back(f.platform());
        // Direct2D's document creation and read-back are the platform's too
        // on Windows, though not counted so above.
        code.push_back(f.own() - f.at(Stage::d2d_document) - f.at(Stage::read_back));
    }
    row("our own", own);
    row("platform", platform);
    row("our own less D2D document, read-back", code);
}

void write_tsv(std::ostream& out, const FileResult& f) {
    out << f.label << '\t' << f.name << '\t' << f.whole << '\t' << f.own() << '\t' << f.platform() << '\t'
        << f.hash;
    for (double ms : f.stage_ms) out << '\t' << ms;
    for (auto c : f.calls) out << '\t' << c;
    out << '\n';
}

std::optional<FileResult> read_tsv_line(const std::string& line) {
    std::istringstream in(line);
    FileResult f;
    std::string whole, own, platform, hash;
    if (!std::getline(in, f.label, '\t') || !std::getline(in, f.name, '\t') || !std::getline(in, whole, '\t') ||
        !std::getline(in, own, '\t') || !std::getline(in, platform, '\t') || !std::getline(in, hash, '\t')) {
        return std::nullopt;
    }
    f.whole = std::strtod(whole.c_str(), nullptr);
    f.hash = std::strtoull(hash.c_str(), nullptr, 10);
    for (double& ms : f.stage_ms) in >> ms;
    for (auto& c : f.calls) in >> c;
    return f;
}

// What the clock costs while off: a scope's test of the switch, as the DLL
// compiles it, times the scopes a thumbnail passes.
void clock_off_cost(const std::vector<FileResult>& files) {
    tarnvik::STAGE_CLOCK_ENABLED = false;
    constexpr int kScopes = 20'000'000;
    const std::int64_t start = now();
    for (int i = 0; i < kScopes; ++i) {
        const tarnvik::StageScope scope(Stage::draw);
    }
    const double ns = static_cast<double>(now() - start) * tick_ms() * 1e6 / kScopes;
    std::vector<double> scopes, whole;
    for (const auto& f : files) {
        std::uint64_t n = 0;
        for (auto c : f.calls) n += c;
        scopes.push_back(static_cast<double>(n));
        whole.push_back(f.whole);
    }
    const double p90_ms = percentile(scopes, 0.9) * ns * 1e-6;
    std::printf("stage clock off: %.2f ns per scope; %.0f scopes per thumbnail (p90 of files): %.5f ms, "
                "%.4f %% of the median thumbnail\n",
                ns, percentile(scopes, 0.9), p90_ms, 100 * p90_ms / percentile(whole, 0.5));
}

int run(int argc, wchar_t** argv) {
    int first = 0;
    bool clock = true;
    if (argc > 0 && std::wstring(argv[0]) == L"--clock-off") clock = false, ++first;
    if (argc - first != 4) return 2;
    const fs::path list = argv[first];
    const int rounds = std::max(1, _wtoi(argv[first + 1]));
    const fs::path out = argv[first + 2];
    auto dll = load(argv[first + 3]);
    if (!dll) return 2;
    if (clock && !dll->clock_take) {
        std::printf("%s has no stage clock: use --clock-off\n", dll->label.c_str());
        return 2;
    }
    // The Direct2D stand-in's call record would otherwise be timed too.
    if (HMODULE d2d = ::GetModuleHandleW(L"d2d1.dll")) {
        using SetRecording = void(__cdecl*)(BOOL);
        if (auto set_recording = reinterpret_cast<SetRecording>(
                reinterpret_cast<void*>(::GetProcAddress(d2d, "softd2d_set_call_recording")))) {
            set_recording(FALSE);
        }
    }
    if (dll->clock_switch) dll->clock_switch(clock ? TRUE : FALSE);

    std::vector<FileResult> results;
    std::ofstream tsv(out, std::ios::app);
    std::ifstream in(list);
    bool warm = false;
    for (std::string name; std::getline(in, name);) {
        if (name.empty()) continue;
        const std::string bytes = read_file(fs::u8path(name));
        // The first thumbnail builds the thread's Direct2D objects.
        if (!warm) (void)thumbnail(*dll, bytes, clock), warm = true;
        std::optional<FileResult> best;
        for (int r = 0; r < rounds; ++r) {
            FileResult f = thumbnail(*dll, bytes, clock);
            if (!best || f.whole < best->whole) best = std::move(f);
        }
        best->label = dll->label;
        best->name = name;
        write_tsv(tsv, *best);
        results.push_back(std::move(*best));
    }
    print_table(dll->label, results);
    if (clock && !results.empty()) clock_off_cost(results);
    return 0;
}

int report(int argc, wchar_t** argv) {
    std::map<std::string, std::vector<FileResult>> by_label;
    std::vector<std::string> labels;
    for (int i = 0; i < argc; ++i) {
        std::ifstream in{fs::path(argv[i])};
        for (std::string line; std::getline(in, line);) {
            auto f = read_tsv_line(line);
            if (!f) continue;
            if (!by_label.contains(f->label)) labels.push_back(f->label);
            by_label[f->label].push_back(std::move(*f));
        }
    }
    for (const auto& label : labels) print_table(label, by_label[label]);
    if (labels.size() != 2) return 0;
    const auto& a = by_label[labels[0]];
    std::map<std::string, const FileResult*> b;
    for (const auto& f : by_label[labels[1]]) b[f.name] = &f;
    std::size_t compared = 0, differing = 0;
    std::vector<double> whole, own;
    for (const auto& f : a) {
        const auto other = b.find(f.name);
        if (other == b.end()) continue;
        ++compared;
        if (other->second->hash != f.hash) {
            ++differing;
            std::printf("thumbnails differ: %s\n", f.name.c_str());
        }
        whole.push_back(other->second->whole / f.whole);
        if (f.own() > 0) own.push_back(other->second->own() / f.own());
    }
    std::printf("\nthumbnail bytes: %zu of %zu files differ between %s and %s\n", differing, compared,
                labels[0].c_str(), labels[1].c_str());
    std::printf("per file, %s / %s: whole thumbnail median %.3f; our own median %.3f\n", labels[1].c_str(),
                labels[0].c_str(), percentile(whole, 0.5), percentile(own, 0.5));
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const auto apartment = tarnvik::ComApartmentScope::enter();
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    int result = 2;
    if (mode == L"run") result = run(argc - 2, argv + 2);
    if (mode == L"report") result = report(argc - 2, argv + 2);
    if (result == 2) {
        std::fputs("usage: stage_benchmark run [--clock-off] LIST ROUNDS OUT_TSV LABEL=DLL\n"
                   "       stage_benchmark report TSV...\n",
                   stderr);
    }
    return result;
}
