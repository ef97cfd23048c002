// Benchmark, not a test: ThumbnailProvider::Initialize on a 100 MiB in-memory
// stream against one memcpy of the same bytes into a fresh buffer, in the same
// run, and the peak of the memory the intake allocates. Prints its figures.
#include <windows.h>
#include <psapi.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "common/com_ptr.h"
#include "provider/thumbnail_provider.h"

namespace {

// Every C++ allocation of the process is counted, so the peak during one call
// is exactly what the intake held (the stream's own copy lives in the Windows
// heap and is not counted).
std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};
constexpr std::size_t kHeader = 16;  // keeps the returned block 16-byte aligned

void* counted_alloc(std::size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block) throw std::bad_alloc();
    std::memcpy(block, &size, sizeof(size));
    const std::size_t now = live_bytes.fetch_add(size) + size;
    std::size_t peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
    return block + kHeader;
}

void counted_free(void* pointer) noexcept {
    if (!pointer) return;
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof(size));
    live_bytes.fetch_sub(size);
    std::free(block);
}

double now_ms() {
    LARGE_INTEGER counter, frequency;
    ::QueryPerformanceCounter(&counter);
    ::QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* pointer) noexcept { counted_free(pointer); }
void operator delete[](void* pointer) noexcept { counted_free(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { counted_free(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { counted_free(pointer); }

int main() {
    constexpr std::size_t kSize = 100u * 1024 * 1024;
    constexpr int kRuns = 5;

    std::vector<unsigned char> source(kSize);
    for (std::size_t i = 0; i < kSize; ++i) source[i] = static_cast<unsigned char>(i * 131 + (i >> 12));
    auto stream = tarnvik::adopt_com(::SHCreateMemStream(source.data(), static_cast<UINT>(kSize)));
    if (!stream) {
        std::puts("SHCreateMemStream failed");
        return 1;
    }

    double best_intake = 1e300, best_copy = 1e300;
    std::size_t intake_peak = 0;
    for (int run = 0; run < kRuns; ++run) {
        stream->Seek({}, STREAM_SEEK_SET, nullptr);
        auto provider = tarnvik::ThumbnailProvider::make();
        const std::size_t before = live_bytes.load();
        peak_bytes = before;
        const double start = now_ms();
        const HRESULT hr = provider->Initialize(stream.Get(), STGM_READ);
        best_intake = std::min(best_intake, now_ms() - start);
        intake_peak = std::max(intake_peak, peak_bytes.load() - before);
        const auto stored = provider->stored_svg_data();
        if (FAILED(hr) || !stored || !*stored || (*stored)->size() != kSize ||
            std::memcmp((*stored)->data(), source.data(), kSize) != 0) {
            std::printf("Initialize failed or stored the wrong bytes (HRESULT 0x%08lX)\n",
                        static_cast<unsigned long>(hr));
            return 1;
        }
    }
    for (int run = 0; run < kRuns; ++run) {
        auto* target = static_cast<unsigned char*>(std::malloc(kSize));
        const double start = now_ms();
        std::memcpy(target, source.data(), kSize);
        best_copy = std::min(best_copy, now_ms() - start);
        if (std::memcmp(target, source.data(), 64) != 0) return 1;  // keeps the copy alive
        std::free(target);
    }

    // For context only: the same copy into memory that is already mapped, which
    // leaves out the page faults that every copy into new memory (the intake's
    // included) pays.
    double best_warm_copy = 1e300;
    {
        std::vector<unsigned char> target(kSize);
        for (int run = 0; run < kRuns; ++run) {
            const double start = now_ms();
            std::memcpy(target.data(), source.data(), kSize);
            best_warm_copy = std::min(best_warm_copy, now_ms() - start);
        }
        if (std::memcmp(target.data(), source.data(), 64) != 0) return 1;
    }

    const double ratio = best_intake / best_copy;
    const std::size_t peak_limit = 2 * kSize + tarnvik::READ_CHUNK_SIZE;
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters));

    std::printf("stream size:              %zu bytes\n", kSize);
    std::printf("Initialize (best of %d):   %.1f ms\n", kRuns, best_intake);
    std::printf("memcpy (best of %d):       %.1f ms (into a freshly allocated buffer)\n", kRuns,
                best_copy);
    std::printf("memcpy, mapped target:    %.1f ms (context: ratio %.2f)\n", best_warm_copy,
                best_intake / best_warm_copy);
    std::printf("ratio:                    %.2f (target: at most 3.00) %s\n", ratio,
                ratio <= 3.0 ? "met" : "MISSED");
    std::printf("peak memory of the intake: %zu bytes = %.4f x size (target: at most %zu) %s\n",
                intake_peak, static_cast<double>(intake_peak) / kSize, peak_limit,
                intake_peak <= peak_limit ? "met" : "MISSED");
    std::printf("process peak working set: %zu bytes (source, stream copy and stored bytes included)\n",
                static_cast<std::size_t>(counters.PeakWorkingSetSize));
    return 0;
}
