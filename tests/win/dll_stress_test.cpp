// Eight threads ask the real DLL, through its exports, for thumbnails of good and
// broken files for a bounded time. Afterwards no object of the DLL or of the
// Direct2D stand-in is left, and neither bitmaps nor handles leaked:
// - GDI objects: Wine's GetGuiResources always answers 0, so each bitmap handed
//   out is checked to be a live bitmap of the asked size before the test deletes
//   it and to be gone after; the DLL's own bitmaps are its answers, so none can
//   stay behind unseen.
// - handles: Wine's GetProcessHandleCount answers 0 too, so the handles open are
//   counted by asking GetHandleInformation about every handle value in the
//   range Wine hands out, before and after, once a first round has let Wine and
//   COM make what they keep for the whole process.
// Documents that MSXML loads and rewrites (styles, text with the shared font
// catalog, patterns, switches, links, symbols) are drawn on the eight threads
// at once, as is all else (class objects, creation, intake, release,
// per-thread Direct2D objects, COM on each thread, deleting bitmaps). Only the
// documents that end in a parse error are drawn in turns: under Wine, loads on
// several threads at once crash inside msxml3 when a document raises a parse
// error. MSXML alone does it, with no code of ours in the process: eight
// threads, each in its own apartment with documents of its own, loading a
// document of 300 nested groups (past MSXML's 256 levels) crash within
// seconds. Set TARNVIK_STRESS_PARALLEL_RENDERS=1 to draw those in parallel
// too, e.g. on Windows.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

#include "dll_thumbnail_client.h"
#include "render_test_support.h"
#include "server_exports_dll.h"
#include "softd2d/control.h"
#include "support/gzip.h"

namespace tarnvik::test {
namespace {

using namespace std::chrono_literals;

struct StressDocument {
    std::string bytes;
    // Malformed XML, which raises a parse error where MSXML loads it: drawn
    // in turns under Wine.
    bool parse_error = false;
};

std::vector<StressDocument> mixed_documents() {
    const std::string open = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 100'>";
    const std::string shapes = open + "<rect x='10' y='10' width='50' height='30' fill='#c00'/>"
                                      "<circle cx='70' cy='70' r='20' fill='none' stroke='navy' stroke-width='4'/></svg>";
    const std::string styled = open + "<style>.a{fill:green} rect{stroke:black}</style>"
                                      "<rect class='a' width='80' height='80' opacity='0.5'/></svg>";
    const std::string gradient = open + "<linearGradient id='g'><stop offset='0' stop-color='red'/>"
                                        "<stop offset='1' stop-color='blue'/></linearGradient>"
                                        "<path d='M0 0 L100 0 L50 100Z' fill='url(#g)'/></svg>";
    std::string deep = open;
    for (int i = 0; i < 300; ++i) deep += "<g>";
    deep += "<rect width='5' height='5'/>";
    for (int i = 0; i < 300; ++i) deep += "</g>";
    deep += "</svg>";
    const std::string compressed = gzip_of(shapes);
    const std::string pattern = "<pattern id='p' width='10' height='10' patternUnits='userSpaceOnUse'>"
                                "<rect width='5' height='5' fill='red'/></pattern>";
    std::vector<StressDocument> documents = {
        {shapes},
        {styled},
        {gradient},
        {compressed},
        {deep, true},
        {open + "<rect width='1e20' height='-inf' stroke-dasharray='0.001' stroke='red'/></svg>"},
        {open + "<style>@media{{{{</style><rect class='}' width='9' height='9'/></svg>"},
        // Through MSXML and the rewrites, on every thread at once.
        {open + "<text x='5' y='50' font-family='Liberation Sans, sans-serif' font-size='30'>Tarn<tspan "
                "fill='blue' font-weight='bold'>vik</tspan> \xC3\xA9\xE2\x82\xAC</text></svg>"},
        {open + "<style>text{font:italic 20px serif}</style><text x='5' y='90'>styled</text></svg>"},
        {open + pattern + "<circle cx='50' cy='50' r='40' fill='url(#p)' stroke='url(#p)'/>"
                "<text x='5' y='95' font-size='40' fill='url(#p)'>P</text></svg>"},
        {open + "<switch><rect systemLanguage='xx' width='50' height='50' fill='red'/>"
                "<rect width='50' height='50' fill='green'/></switch></svg>"},
        {"<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
         "viewBox='0 0 100 100'><symbol id='s' viewBox='0 0 10 10'><text y='8'>S</text></symbol>"
         "<a href='#'><use xlink:href='#s' width='50' height='50'/></a></svg>"},
        {gzip_of(open + "<text x='5' y='50'>compressed</text>" + pattern +
                 "<rect width='100' height='40' fill='url(#p)'/></svg>")},
    };
    // Broken, each in its own way: the red cross is drawn instead.
    for (StressDocument broken : {
        StressDocument{"<html xmlns='http://www.w3.org/1999/xhtml'><body/></html>"},  // not SVG
        StressDocument{compressed.substr(0, compressed.size() / 2)},                  // gzip cut short
        StressDocument{std::string("\x1F\x8B\x08\x00garbage", 12)},
        StressDocument{std::string()},                                                // nothing at all
        StressDocument{"<svg xmlns='http://www.w3.org/2000/svg'><rect", true},       // cut short
        StressDocument{"<svg xmlns='http://www.w3.org/2000/svg'><text>cut", true},   // text cut short
        StressDocument{std::string("\xFF\xFE<\0s\0v\0g\0", 10), true}})               // UTF-16 cut short
        documents.push_back(std::move(broken));
    return documents;
}

struct Tally {
    std::atomic<long> renders{0};
    std::atomic<long> not_ok{0};            // GetThumbnail failed
    std::atomic<long> not_a_bitmap{0};      // S_OK without a live bitmap of the asked size
    std::atomic<long> bottom_up{0};         // rows stored bottom-up
    std::atomic<long> orientation_shown{0}; // pictures that differ from themselves upside down
    std::atomic<long> delete_failed{0};
    std::atomic<long> alive_after_delete{0};
    std::mutex mutex;
    std::string first_problem;

    void note(const std::string& problem) {
        std::lock_guard lock(mutex);
        if (first_problem.empty()) first_problem = problem;
    }
};

using Clock = std::chrono::steady_clock;

// Whether the section stores its rows top-down, as promised: its memory starts
// with the picture's top row, which GetDIBits hands out first for a top-down
// header. (The header GetObject gives back need not keep the height's sign:
// Wine's does not.) `shown` tells whether the picture differs from itself
// upside down, so that the answer could have been otherwise.
bool stored_top_down(HBITMAP bitmap, bool& shown) {
    const DibImage picture = read_dib(bitmap);
    DIBSECTION section{};
    if (picture.bytes.empty() || ::GetObjectW(bitmap, sizeof section, &section) != sizeof section ||
        !section.dsBm.bmBits) {
        return false;
    }
    const auto* memory = static_cast<const std::uint8_t*>(section.dsBm.bmBits);
    const std::size_t row = std::size_t(picture.width) * 4;
    shown = false;
    for (LONG y = 0; y < picture.height / 2 && !shown; ++y) {
        shown = !std::equal(picture.bytes.begin() + y * row, picture.bytes.begin() + (y + 1) * row,
                            picture.bytes.end() - (y + 1) * row);
    }
    return std::equal(picture.bytes.begin(), picture.bytes.end(), memory);
}

// One thread in its own apartment, as the Shell's threads are: renders until
// the deadline, cycling through documents and sizes from its own starting point.
void render_until(const LoadedServer& server, const std::vector<StressDocument>& documents, unsigned thread,
                  Clock::time_point deadline, std::mutex* render_lock, Tally& tally) {
    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        tally.note("CoInitializeEx failed");
        return;
    }
    constexpr std::array<UINT, 5> edges = {16, 32, 64, 96, 256};
    for (std::size_t i = thread; Clock::now() < deadline; ++i) {
        const StressDocument& document = documents[i % documents.size()];
        const UINT edge = edges[(i / documents.size() + thread) % edges.size()];
        ThumbnailAnswer answer =
            thumbnail_through_exports(server, document.bytes, edge, document.parse_error ? render_lock : nullptr);
        ++tally.renders;
        const std::string what = "document " + std::to_string(i % documents.size()) + " at " + std::to_string(edge);
        if (answer.hr != S_OK) {
            ++tally.not_ok;
            tally.note(what + ": HRESULT " + std::to_string(answer.hr));
            continue;
        }
        const HBITMAP bitmap = answer.bitmap.release();
        LONG width = 0, height = 0;
        if (!bitmap || ::GetObjectType(bitmap) != OBJ_BITMAP || !dib_size(bitmap, width, height) ||
            width != LONG(edge) || (height != LONG(edge) && height != -LONG(edge))) {
            ++tally.not_a_bitmap;
            tally.note(what + ": no live bitmap of that size");
        } else if (bool shown = false; !stored_top_down(bitmap, shown)) {
            ++tally.bottom_up;
            tally.note(what + ": rows not stored top-down");
        } else if (shown) {
            ++tally.orientation_shown;
        }
        if (bitmap && !::DeleteObject(bitmap)) ++tally.delete_failed;
        if (bitmap && ::GetObjectType(bitmap) != 0) ++tally.alive_after_delete;
    }
    ::CoUninitialize();
}

void run_threads(const LoadedServer& server, const std::vector<StressDocument>& documents,
                 std::chrono::seconds duration, Tally& tally) {
    const Clock::time_point deadline = Clock::now() + duration;
    const char* parallel = std::getenv("TARNVIK_STRESS_PARALLEL_RENDERS");
    std::mutex render_lock;
    std::mutex* lock = parallel && std::string_view(parallel) == "1" ? nullptr : &render_lock;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 8; ++t)
        threads.emplace_back(render_until, std::cref(server), std::cref(documents), t, deadline, lock,
                             std::ref(tally));
    for (std::thread& thread : threads) thread.join();
}

// Wine numbers handles from 4 up in steps of 4 and reuses the lowest free ones.
std::size_t handle_count() {
    std::size_t count = 0;
    for (uintptr_t value = 4; value < 0x10000; value += 4) {
        DWORD flags = 0;
        count += ::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) != 0;
    }
    return count;
}

TEST(DllStress, EightThreadsOfGoodAndBrokenFilesLeaveNothingBehind) {
    const LoadedServer server;
    ASSERT_TRUE(server.loaded());
    const std::vector<StressDocument> documents = mixed_documents();

    Tally warm_up;
    run_threads(server, documents, 3s, warm_up);
    ASSERT_GT(warm_up.renders, 0);
    const std::size_t handles_before = handle_count();
    ASSERT_GT(handles_before, 0u) << "handles cannot be counted this way";
    const long objects_before = softd2d_live_objects();

    Tally tally;
    const auto start = Clock::now();
    run_threads(server, documents, 20s, tally);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("dll_stress: %ld renders by 8 threads in %.1f s; %zu handles before, %zu after\n",
                tally.renders.load(), seconds, handles_before, handle_count());

    EXPECT_GE(tally.renders, long(8 * documents.size())) << "every thread went through every document";
    EXPECT_EQ(tally.not_ok, 0) << tally.first_problem;
    EXPECT_EQ(tally.not_a_bitmap, 0) << tally.first_problem;
    EXPECT_EQ(tally.bottom_up, 0) << tally.first_problem;
    EXPECT_GT(tally.orientation_shown, 0) << "no picture told the orientation";
    EXPECT_EQ(tally.delete_failed, 0);
    EXPECT_EQ(tally.alive_after_delete, 0);
    // The threads have ended, and with them their Direct2D objects.
    EXPECT_EQ(softd2d_live_objects(), objects_before);
    // Some runs end with one handle more than the warm-up left, never more,
    // whether after the warm-up, this round or a further one: a handle Wine
    // opens once, at a moment no warm-up is sure to reach. A leak grows with
    // the work: thousands of renders would leave thousands of handles.
    EXPECT_LE(handle_count(), handles_before + 1);
    EXPECT_EQ(server.can_unload_now(), S_OK);
}

}  // namespace
}  // namespace tarnvik::test
