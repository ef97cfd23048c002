// Mutation fuzzing of the whole DLL under Wine, through its exports only.
//
//   dll_fuzz [--seconds N] [--seed S] [--out DIR] CORPUS_DIR...   the runner
//   dll_fuzz --replay FILE...                                     the runner, given inputs only
//   dll_fuzz --worker                                             started by the runner
//
// The runner mutates a seed corpus (the files of the directories named, plus
// hostile documents made here: bombs of every shape the handler bounds, at full
// size) with a fixed seed, and hands each input to a worker process that asks
// the DLL for a thumbnail of it. Mutants of gzip data may grow up to the intake
// limit before they are compressed again. A worker that dies, an input that
// takes over 10 s, a worker above 1 GB, or an answer that breaks the thumbnail
// contract is a failure: the input is written to DIR (named in the output,
// small ones also printed in base64) so that it can become a fixture, and the
// worker is restarted. Exit status 1 when anything failed.
//
// The contract: S_OK with a top-down cx x cx bitmap and WTSAT_ARGB, or a
// failure with no bitmap and WTSAT_UNKNOWN, only where the README says there
// is no thumbnail. Of its cases only the size can occur here (the stream is in
// memory, the worker's thread apartment-threaded): 0 or above 4096 pixels gets
// E_INVALIDARG.
#include <windows.h>
#include <psapi.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/budgets.h"
#include "common/unique_resource.h"
#include "dll_thumbnail_client.h"
#include "server_exports_dll.h"
#include "support/bomb_documents.h"
#include "support/gzip.h"

namespace {

using tarnvik::test::gzip_of;
using tarnvik::test::repeated;

using tarnvik::UniqueHandle;
using Clock = std::chrono::steady_clock;

constexpr double kHangSeconds = 10;
constexpr uint64_t kMemoryLimit = uint64_t{1} << 30;
constexpr std::size_t kMaxInput = 1 << 20;  // the bound the stand-in promises is for files under 1 MB
// What one copying edit may add: large enough to repeat a rule or an element
// hundreds of times, small enough that a mutant of a small seed stays small
// (the big inputs are the hostile seeds made below, and the mutants that are
// compressed again, which may grow up to the intake limit).
constexpr std::size_t kMaxGrowth = 16 << 10;
constexpr uint32_t kReplyMagic = 0x454E4F44;  // "DONE"

// --- the pipe protocol -------------------------------------------------------

struct Request {
    uint32_t size;
    uint32_t edge;
};

struct Reply {
    uint32_t magic;
    int32_t hr;
    uint32_t bitmap;        // a handle was handed back
    uint32_t dib;           // ... and it is a DIB section
    int32_t width, height;  // of the section (its height unsigned), 0 without one
    uint32_t top_down;      // its memory holds the top row first
    uint32_t alpha;
    uint64_t peak_memory;   // the worker's largest working set so far
};

bool read_all(HANDLE h, void* data, std::size_t size) {
    auto* p = static_cast<char*>(data);
    while (size) {
        DWORD got = 0;
        if (!::ReadFile(h, p, static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20)), &got, nullptr) || !got)
            return false;
        p += got;
        size -= got;
    }
    return true;
}

bool write_all(HANDLE h, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size) {
        DWORD put = 0;
        if (!::WriteFile(h, p, static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20)), &put, nullptr) || !put)
            return false;
        p += put;
        size -= put;
    }
    return true;
}

uint64_t peak_memory() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.PeakWorkingSetSize;
}

// --- the worker --------------------------------------------------------------

// Whether the section's memory holds its top row first: a pixel written at the
// start of its memory reads back in the top row when the section is read in
// display order. (GetObject's header gives no sign to go by: under Wine its
// height is positive for a top-down section too.) A single row is both.
bool rows_run_top_down(HBITMAP bitmap) {
    DIBSECTION dib{};
    if (::GetObjectW(bitmap, sizeof dib, &dib) != sizeof dib || !dib.dsBm.bmBits || dib.dsBm.bmBitsPixel != 32)
        return false;
    const LONG width = dib.dsBm.bmWidth, height = dib.dsBm.bmHeight;
    if (height < 2) return true;
    auto* memory = static_cast<uint32_t*>(dib.dsBm.bmBits);
    memory[0] = 0x11223344;
    memory[static_cast<std::size_t>(height - 1) * static_cast<std::size_t>(width)] = 0x55667788;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // rows read top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const HDC dc = ::CreateCompatibleDC(nullptr);
    const int rows = ::GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
    ::DeleteDC(dc);
    return rows == height && pixels.front() == 0x11223344 && pixels[pixels.size() - width] == 0x55667788;
}

int worker_main() {
    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 3;  // as the Shell's threads are
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE), out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    int status = 0;
    {
        const tarnvik::test::LoadedServer server;
        if (!server.loaded()) return 2;
        Request request{};
        std::string bytes;
        while (read_all(in, &request, sizeof request)) {
            bytes.resize(request.size);
            if (!read_all(in, bytes.data(), bytes.size())) break;
            auto answer = tarnvik::test::thumbnail_through_exports(server, bytes, request.edge);
            Reply reply{kReplyMagic, answer.hr, 0, 0, 0, 0, 0, static_cast<uint32_t>(answer.alpha), 0};
            LONG width = 0, height = 0;
            reply.bitmap = static_cast<bool>(answer.bitmap);
            reply.dib = answer.bitmap && tarnvik::test::dib_size(answer.bitmap.get(), width, height);
            reply.width = width;
            reply.height = height < 0 ? -height : height;
            reply.top_down = reply.dib && rows_run_top_down(answer.bitmap.get());
            answer.bitmap.reset();
            reply.peak_memory = peak_memory();
            if (!write_all(out, &reply, sizeof reply)) {
                status = 4;
                break;
            }
        }
        if (server.can_unload_now() != S_OK) status = 5;  // every object went away
    }
    ::CoUninitialize();
    return status;
}

// --- the worker, seen from the runner ----------------------------------------

class Worker {
public:
    enum class Outcome { answered, died, hung };

    bool start() {
        stop();
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE child_in = nullptr, to_child = nullptr, from_child = nullptr, child_out = nullptr;
        if (!::CreatePipe(&child_in, &to_child, &inherit, 1 << 16)) return false;
        UniqueHandle child_in_owner(child_in);
        to_child_.reset(to_child);
        if (!::CreatePipe(&from_child, &child_out, &inherit, 1 << 16)) return false;
        UniqueHandle child_out_owner(child_out);
        from_child_.reset(from_child);
        ::SetHandleInformation(to_child, HANDLE_FLAG_INHERIT, 0);
        ::SetHandleInformation(from_child, HANDLE_FLAG_INHERIT, 0);

        wchar_t exe[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
        std::wstring command = L"\"" + std::wstring(exe) + L"\" --worker";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = child_in;
        startup.hStdOutput = child_out;
        startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION info{};
        if (!::CreateProcessW(exe, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                              &info))
            return false;
        ::CloseHandle(info.hThread);
        process_.reset(info.hProcess);
        return true;
    }

    // Sends one input and waits for the answer, the worker's end, or the time limit.
    Outcome render(std::string_view bytes, uint32_t edge, Reply& reply, DWORD& exit_code) {
        const Request request{static_cast<uint32_t>(bytes.size()), edge};
        if (!write_all(to_child_.get(), &request, sizeof request) ||
            !write_all(to_child_.get(), bytes.data(), bytes.size()))
            return finish_dead(exit_code);
        const auto start = Clock::now();
        for (;;) {
            DWORD available = 0;
            if (!::PeekNamedPipe(from_child_.get(), nullptr, 0, nullptr, &available, nullptr))
                return finish_dead(exit_code);
            if (available >= sizeof reply) {
                if (!read_all(from_child_.get(), &reply, sizeof reply) || reply.magic != kReplyMagic)
                    return finish_dead(exit_code);
                return Outcome::answered;
            }
            if (::WaitForSingleObject(process_.get(), 2) == WAIT_OBJECT_0) return finish_dead(exit_code);
            if (std::chrono::duration<double>(Clock::now() - start).count() > kHangSeconds) {
                ::TerminateProcess(process_.get(), 0xDEAD);
                ::WaitForSingleObject(process_.get(), INFINITE);
                stop();
                return Outcome::hung;
            }
        }
    }

    // Closes the worker's input and collects its exit code (0: it ended well).
    DWORD stop() {
        DWORD code = 0;
        to_child_.reset();
        if (process_) {
            if (::WaitForSingleObject(process_.get(), 30000) != WAIT_OBJECT_0) {
                ::TerminateProcess(process_.get(), 0xDEAD);
                ::WaitForSingleObject(process_.get(), INFINITE);
            }
            ::GetExitCodeProcess(process_.get(), &code);
        }
        from_child_.reset();
        process_.reset();
        return code;
    }

    ~Worker() { stop(); }

private:
    Outcome finish_dead(DWORD& exit_code) {
        ::WaitForSingleObject(process_.get(), 10000);
        exit_code = 0;
        ::GetExitCodeProcess(process_.get(), &exit_code);
        to_child_.reset();
        from_child_.reset();
        process_.reset();
        return Outcome::died;
    }

    UniqueHandle process_, to_child_, from_child_;
};

// --- inputs ------------------------------------------------------------------

// SplitMix64: the same sequence on every machine and compiler.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return n ? static_cast<std::size_t>(next() % n) : 0; }
    bool chance(unsigned percent) { return below(100) < percent; }

private:
    uint64_t state_;
};

bool is_gzip(std::string_view bytes) {
    return bytes.size() >= 2 && uint8_t(bytes[0]) == 0x1F && uint8_t(bytes[1]) == 0x8B;
}

// At most `limit` inflated bytes; what inflated before an error.
std::string gunzip(std::string_view data, std::size_t limit) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) return {};
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    char buffer[1 << 15];
    while (out.size() < limit) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        const int rc = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
        if (rc != Z_OK) break;
    }
    inflateEnd(&z);
    out.resize(std::min(out.size(), limit));
    return out;
}

// Hostile documents too large, or too binary, to keep as files: among them
// every bomb of the shapes the handler bounds (the stylesheet of 1,000 rules on
// 1,000 groups included), at full size.
std::vector<std::pair<std::string, std::string>> made_seeds() {
    const std::string open = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 100'>";
    std::vector<std::pair<std::string, std::string>> seeds = {
        // 48 MB of nesting in 48 KB of gzip.
        {"gzip-bomb.svgz", gzip_of(open + repeated("<g>", 16 << 20) + "</svg>")},
        {"gzip-of-gzip.svgz", gzip_of(gzip_of(open + "<rect width='50' height='50'/></svg>"))},
        {"deep-nesting.svg", open + repeated("<g opacity='0.9'>", 20000) + "<rect width='9' height='9'/>" +
                                 repeated("</g>", 20000) + "</svg>"},
        {"many-fine-dashes.svg",
         open + repeated("<path d='M0 0C100 0 0 100 100 100S0 0 100 0' fill='none' stroke='#000' "
                         "style='stroke-dasharray:0.001'/>", 400) + "</svg>"},
    };
    for (auto& [name, bytes] : tarnvik::test::bomb_documents()) seeds.emplace_back(std::move(name), std::move(bytes));
    return seeds;
}

std::vector<std::pair<std::string, std::string>> read_corpus(const std::vector<std::wstring>& directories) {
    std::vector<std::pair<std::string, std::string>> corpus;
    for (const std::wstring& directory : directories) {
        std::error_code error;
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(directory, error))
            if (entry.is_regular_file()) files.push_back(entry.path());
        if (error) std::fprintf(stderr, "cannot read %ls\n", directory.c_str());
        std::sort(files.begin(), files.end());  // the same order on every run
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            corpus.emplace_back(file.filename().string(),
                                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        }
    }
    return corpus;
}

constexpr std::string_view kTokens[] = {
    "1e20", "-1e20", "1e308", "-inf", "inf", "NaN", "1e-300", "0.001", "0", "-0", "99999999999",
    "4294967296", "1e999", ".", "-", "e", "%", "<g>", "</g>", "<g opacity='.5'>", "<svg>", "</svg>",
    "<!DOCTYPE svg [<!ENTITY a 'aaaaaaaa'>]>", "&a;", "&lt;", "&#0;", "&#xD800;", "<![CDATA[", "]]>",
    "<?xml version='1.0' encoding='UTF-16'?>", "<style>", "</style>", "{", "}", "@import", "!important",
    " style='stroke-dasharray:0.001'", " stroke-dasharray='1e-9 1e9'", " transform='scale(1e20)'",
    " transform='matrix(0 0 0 0 0 0)'", " viewBox='0 0 0 0'", " viewBox='0 0 1e-300 1e300'",
    " width='1e20'", " stroke-width='1e10'", " stroke-linejoin='round'", " clip-path='url(#c)'",
    " fill='url(#g)'", " id='c'", " id='g'", "<use href='#c'/>", "<clipPath id='c'>", "</clipPath>",
    "<linearGradient id='g'><stop offset='.5'/>", "</linearGradient>", " C1e20 1e20 -1e20 1e20 5 5",
    " A1e20 1 0 1 1 5 5", "\xEF\xBB\xBF", "\xFF\xFE", "\xC3", "\0", "\x1F\x8B",
};

const std::string& pick(Random& random, const std::vector<std::pair<std::string, std::string>>& corpus) {
    return corpus[random.below(corpus.size())].second;
}

// One to four edits: byte changes, cuts, copies, dictionary tokens, extreme
// numbers in place of numbers, splices with another seed, extra nesting. The
// result is at most `max_size` bytes; a copy may grow it that far.
void mutate(std::string& s, Random& random, const std::vector<std::pair<std::string, std::string>>& corpus,
            std::size_t max_size) {
    const std::size_t edits = 1 + random.below(4);
    for (std::size_t e = 0; e < edits; ++e) {
        const std::size_t at = random.below(s.size() + 1);
        switch (random.below(9)) {
            case 0:
                if (!s.empty()) s[random.below(s.size())] ^= char(1 << random.below(8));
                break;
            case 1:
                if (!s.empty()) s[random.below(s.size())] = "<>\"'&;#09-.e /\x00\xFF"[random.below(16)];
                break;
            case 2:
                s.erase(at, 1 + random.below(64));
                break;
            case 3: {  // a copied range, sometimes many times over: up to 16 KB, or up to the limit
                if (s.empty()) break;
                const std::size_t from = random.below(s.size());
                const std::string piece = s.substr(from, 1 + random.below(random.chance(20) ? 4096 : 64));
                std::size_t times = random.chance(20) ? 1 + random.below(64) : 1;
                if (max_size > kMaxInput && random.chance(30)) {
                    const std::size_t room = max_size > s.size() ? max_size - s.size() : 0;
                    times = 1 + random.below(room / piece.size() + 1);
                } else {
                    times = std::min(times, std::max<std::size_t>(1, kMaxGrowth / piece.size()));
                }
                s.insert(at, repeated(piece, times));
                break;
            }
            case 4:
                s.insert(at, kTokens[random.below(std::size(kTokens))]);
                break;
            case 5: {  // the next number becomes an extreme one
                const std::size_t digit = s.find_first_of("0123456789", at);
                if (digit == std::string::npos) break;
                const std::size_t end = s.find_first_not_of("0123456789.eE+-", digit);
                s.replace(digit, end == std::string::npos ? std::string::npos : end - digit,
                          kTokens[random.below(14)]);
                break;
            }
            case 6: {  // this file's head, another's tail
                const std::string& other = pick(random, corpus);
                s = s.substr(0, at) + other.substr(random.below(other.size() + 1));
                break;
            }
            case 7: {
                const std::size_t depth = 1 + random.below(random.chance(10) ? 5000 : 50);
                s.insert(at, repeated("<g>", depth));
                break;
            }
            default:
                s.resize(random.below(s.size() + 1));
                break;
        }
        if (s.size() > max_size) s.resize(max_size);
    }
}

std::string make_input(Random& random, const std::vector<std::pair<std::string, std::string>>& corpus) {
    std::string input = pick(random, corpus);
    // Compressed seeds are mostly changed inside, and may grow up to the intake
    // limit; now and then a plain one is compressed.
    const bool compressed = is_gzip(input) && random.chance(80);
    if (compressed) input = gunzip(input, tarnvik::MAX_FILE_SIZE);
    mutate(input, random, corpus, compressed ? tarnvik::MAX_FILE_SIZE : kMaxInput);
    if (compressed || random.chance(3)) input = gzip_of(input, compressed ? Z_BEST_SPEED : Z_BEST_COMPRESSION);
    if (input.size() > kMaxInput) input.resize(kMaxInput);
    return input;
}

// Now and then a size that nothing is drawn at.
uint32_t pick_edge(Random& random) {
    constexpr uint32_t edges[] = {1, 16, 32, 48, 64, 96, 128, 256};
    constexpr uint32_t refused[] = {0, 4097, 32767};
    if (random.chance(2)) return refused[random.below(std::size(refused))];
    return edges[random.below(std::size(edges))];
}

// The thumbnail contract (see the top of this file); empty when it holds.
std::string contract_breach(const Reply& reply, uint32_t edge) {
    char detail[160];
    std::snprintf(detail, sizeof detail, ": HRESULT 0x%08X, %s, %dx%d%s, alpha type %u", unsigned(reply.hr),
                  reply.bitmap ? (reply.dib ? "a DIB section" : "a bitmap that is no DIB section") : "no bitmap",
                  reply.width, reply.height, reply.dib && !reply.top_down ? " bottom-up" : "", reply.alpha);
    if (SUCCEEDED(reply.hr)) {
        const bool ok = reply.hr == S_OK && edge >= 1 && edge <= 4096 && reply.dib && reply.top_down &&
                        reply.width == LONG(edge) &&
                        reply.height == LONG(edge) && reply.alpha == WTSAT_ARGB;
        return ok ? std::string() : detail;
    }
    const bool no_thumbnail = edge == 0 || edge > 4096;
    const bool ok = !reply.bitmap && reply.alpha == WTSAT_UNKNOWN && no_thumbnail && reply.hr == E_INVALIDARG;
    return ok ? std::string() : detail;
}

std::string base64(std::string_view bytes) {
    constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) v |= uint8_t(bytes[i + 2]);
        out += digits[v >> 18 & 63];
        out += digits[v >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[v >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? digits[v & 63] : '=';
    }
    return out;
}

// --- the runner --------------------------------------------------------------

struct Options {
    double seconds = 60;
    uint64_t seed = 13;
    std::wstring out = L"dll_fuzz_failures";
    std::vector<std::wstring> corpus_directories;
    std::vector<std::wstring> replay;
};

class Runner {
public:
    explicit Runner(const Options& options) : options_(options) {}

    int run() {
        if (!worker_.start()) {
            std::fprintf(stderr, "cannot start the worker (error %lu)\n", ::GetLastError());
            return 1;
        }
        const auto start = Clock::now();
        auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
        if (!options_.replay.empty()) {
            const auto inputs = read_files(options_.replay);
            for (const auto& [name, bytes] : inputs)
                for (const uint32_t edge : {16u, 96u, 256u}) one(bytes, edge, name);
        } else {
            auto corpus = read_corpus(options_.corpus_directories);
            for (auto& seed : made_seeds()) corpus.push_back(std::move(seed));
            std::printf("dll_fuzz: seed %llu, %zu seed files, %.0f s\n",
                        static_cast<unsigned long long>(options_.seed), corpus.size(), options_.seconds);
            if (corpus.empty()) return 1;
            // Every seed once as it is, then mutants until the time is up.
            for (const auto& [name, bytes] : corpus) one(bytes, 96, name);
            Random random(options_.seed);
            while (elapsed() < options_.seconds && failures_ < 10) {
                const std::string input = make_input(random, corpus);
                one(input, pick_edge(random), "mutant");
            }
        }
        if (const DWORD code = worker_.stop(); code != 0) fail("worker exit", "", 0, "exit code " + std::to_string(code));
        std::printf("dll_fuzz: %zu inputs in %.1f s (%zu answered S_OK); slowest %.2f s (%zu bytes at %u px); "
                    "worker peak working set %.0f MB; %zu failures\n",
                    inputs_, elapsed(), successes_, slowest_, slowest_size_, slowest_edge_,
                    double(peak_) / (1 << 20), failures_);
        return failures_ ? 1 : 0;
    }

private:
    static std::vector<std::pair<std::string, std::string>> read_files(const std::vector<std::wstring>& files) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const std::wstring& file : files) {
            std::ifstream in(std::filesystem::path(file), std::ios::binary);
            out.emplace_back(std::filesystem::path(file).filename().string(),
                             std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        }
        return out;
    }

    void one(std::string_view bytes, uint32_t edge, const std::string& what) {
        ++inputs_;
        Reply reply{};
        DWORD exit_code = 0;
        const auto start = Clock::now();
        const Worker::Outcome outcome = worker_.render(bytes, edge, reply, exit_code);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (seconds > slowest_) slowest_ = seconds, slowest_size_ = bytes.size(), slowest_edge_ = edge;
        switch (outcome) {
            case Worker::Outcome::died: {
                char code[32];
                std::snprintf(code, sizeof code, "0x%08lX", exit_code);
                fail("crash", bytes, edge, what + ": the worker died with exit code " + code);
                worker_.start();
                return;
            }
            case Worker::Outcome::hung:
                fail("hang", bytes, edge, what + ": no answer within 10 s");
                worker_.start();
                return;
            case Worker::Outcome::answered:
                break;
        }
        peak_ = std::max(peak_, reply.peak_memory);
        if (SUCCEEDED(reply.hr)) ++successes_;
        if (reply.peak_memory > kMemoryLimit) {
            fail("memory", bytes, edge, what + ": worker above 1 GB");
            worker_.start();
            return;
        }
        if (const std::string breach = contract_breach(reply, edge); !breach.empty()) {
            fail("answer", bytes, edge, what + breach);
        }
    }

    void fail(const char* kind, std::string_view bytes, uint32_t edge, const std::string& message) {
        ++failures_;
        std::error_code error;
        std::filesystem::create_directories(options_.out, error);
        const std::filesystem::path file = std::filesystem::absolute(
            std::filesystem::path(options_.out) /
                (std::string(kind) + "-" + std::to_string(failures_) + (is_gzip(bytes) ? ".svgz" : ".svg")),
            error);
        std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        std::printf("FAIL %s at %u px: %s\n  input (%zu bytes): %ls\n", kind, edge, message.c_str(), bytes.size(),
                    file.c_str());
        if (!bytes.empty() && bytes.size() <= 4096) std::printf("  base64: %s\n", base64(bytes).c_str());
        std::fflush(stdout);
    }

    const Options& options_;
    Worker worker_;
    std::size_t inputs_ = 0, successes_ = 0, failures_ = 0;
    double slowest_ = 0;
    std::size_t slowest_size_ = 0;
    uint32_t slowest_edge_ = 0;
    uint64_t peak_ = 0;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Options options;
    bool replay = false;
    for (int i = 1; i < argc; ++i) {
        const std::wstring_view arg = argv[i];
        if (arg == L"--worker") return worker_main();
        if (arg == L"--seconds" && i + 1 < argc) options.seconds = std::wcstod(argv[++i], nullptr);
        else if (arg == L"--seed" && i + 1 < argc) options.seed = std::wcstoull(argv[++i], nullptr, 10);
        else if (arg == L"--out" && i + 1 < argc) options.out = argv[++i];
        else if (arg == L"--replay") replay = true;
        else (replay ? options.replay : options.corpus_directories).emplace_back(arg);
    }
    return Runner(options).run();
}
