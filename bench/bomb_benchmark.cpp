// Benchmark, not a test: the documents of tests/support/bomb_documents.h,
// each through the DLL in a process of its own, as the Shell asks for a
// thumbnail. Prints the time, the process's peak working set and the answer.
//
//   bomb_benchmark write DIR               writes the documents into DIR
//   bomb_benchmark run DLL FILE [SIZE]     one thumbnail of FILE (256 px)
#include <windows.h>
#include <psapi.h>
#include <shlwapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/com_ptr.h"
#include "handler.h"
#include "support/bomb_documents.h"

namespace fs = std::filesystem;

namespace {

int write_documents(const fs::path& dir) {
    fs::create_directories(dir);
    for (const auto& [name, bytes] : tarnvik::test::bomb_documents()) {
        std::ofstream(dir / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::printf("%-24s %9zu bytes\n", name.c_str(), bytes.size());
    }
    return 0;
}

thumbhost::RenderOutcome render(const thumbhost::Handler& handler, const std::string& bytes, std::uint32_t size) {
    const Microsoft::WRL::ComPtr<IStream> stream = tarnvik::adopt_com(::SHCreateMemStream(
        reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
    return handler.render(stream.Get(), size);
}

const char* answer(const thumbhost::RenderOutcome& outcome, const thumbhost::RenderOutcome& red_cross) {
    if (!outcome.thumbnail) return thumbhost::drawn_text(thumbhost::Drawn::none);
    return thumbhost::drawn_text(thumbhost::classify(*outcome.thumbnail, red_cross.thumbnail));
}

int run(const fs::path& dll, const fs::path& file, std::uint32_t size) {
    std::string error;
    const auto handler = thumbhost::Handler::load(dll, error);
    if (!handler) {
        std::fprintf(stderr, "cannot load %ls: %s\n", dll.c_str(), error.c_str());
        return 1;
    }
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto start = std::chrono::steady_clock::now();
    const auto outcome = render(*handler, bytes, size);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
    // After the measurement: the red cross at this size, from bytes no renderer takes.
    const auto red_cross = render(*handler, "not an SVG document", size);
    std::printf("%-24s %9zu bytes  HRESULT(0x%08lX)  %7.2f s  peak %6.0f MB  %s\n",
                file.filename().string().c_str(), bytes.size(), static_cast<unsigned long>(outcome.hr), seconds,
                static_cast<double>(counters.PeakWorkingSetSize) / (1 << 20), answer(outcome, red_cross));
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"write" && argc == 3) return write_documents(argv[2]);
    if (mode == L"run" && (argc == 4 || argc == 5)) {
        if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
        const int status = run(argv[2], argv[3], argc == 5 ? std::wcstoul(argv[4], nullptr, 10) : 256);
        ::CoUninitialize();
        return status;
    }
    std::fputs("usage: bomb_benchmark write DIR | run DLL FILE [SIZE]\n", stderr);
    return 2;
}
