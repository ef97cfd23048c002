// Stream intake of the ThumbnailProvider: every road through Initialize, with
// streams generated on the fly (up to 101 MiB) and the log lines each writes.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "support/error_info.h"
#include "provider/thumbnail_provider.h"
#include "render/d2d_resources.h"
#include "common/unique_resource.h"
#include "common/win_text.h"
#include "support/iat_patch.h"
#include "support/test_log.h"
#include "win/provider_stream_double.h"

using Microsoft::WRL::ComPtr;
using tarnvik::MAX_FILE_SIZE;
using tarnvik::READ_CHUNK_SIZE;
using tarnvik::ThumbnailProvider;
using tarnvik::test::ScopedLogCapture;
using tarnvik::test::StreamBehaviour;
using tarnvik::test::StreamDouble;

namespace tarnvik {
// Sits in namespace tarnvik and reaches the provider's lock_ member directly, so a test can damage
// the lock without any stream or call to Initialize.
struct ThumbnailProviderTestAccess {
    // Leaves the lock the way an internal fault inside its critical section would.
    static void poison(ThumbnailProvider& provider) {
        try {
            // The guard is still alive when the throw below leaves this block, which is the case
            // that marks the lock poisoned; the catch only keeps the throw from ending the test.
            auto guard = provider.lock_.lock();
            throw 1;
        } catch (int) {
        }
    }
};
}  // namespace tarnvik

namespace {

constexpr HRESULT kFileTooLarge = static_cast<HRESULT>(0x800700DF);
constexpr HRESULT kAlreadyInitialized = static_cast<HRESULT>(0x800704DF);
// Logged whenever Stat fails and before any read, so in the table it always comes first among the
// expected lines.
const std::string kStatWarning =
    "Initialize: Warning - Could not get stream size, will read with safety checks";

using tarnvik::test::error_description;

// The stored bytes' size, or -1 while the provider is not initialised.
long long stored_size(ThumbnailProvider& provider) {
    // An error from the accessor fails the test here. A value holding a null pointer means nothing
    // is stored and maps to -1, and an error also maps to -1.
    auto data = provider.stored_svg_data();
    EXPECT_TRUE(data.has_value());
    return (data && *data) ? static_cast<long long>((*data)->size()) : -1;
}

// One row of the parameterised table: the stream's misbehaviour, the expected return value, the
// stored byte count, the exact log lines in order (empty means nothing logged) and the number of
// Read calls.
struct IntakeCase {
    const char* name;
    StreamBehaviour stream;
    HRESULT result;
    long long stored;                  // -1: not initialised
    std::vector<std::string> lines;
    int reads;                         // -1: not checked
};

std::vector<IntakeCase> intake_cases() {
    using Q = StreamBehaviour::Query;
    // In the over-reporting row, reads 0 to 1614 deliver 65536 bytes each and read 1615 claims
    // 65537, for a total of 105906177, so the provider stops after max_chunks reads.
    const auto max = MAX_FILE_SIZE;
    // The limit is a whole number of chunks (1616 × 65536 = 105906176). Exactly the limit takes
    // max_chunks full reads plus one empty read that ends the stream. One byte over gets its extra
    // byte in read max_chunks + 1 and is refused there.
    const int max_chunks = static_cast<int>(max / READ_CHUNK_SIZE);  // 1616
    // Worked read counts: 1000 bytes take one read with data and one empty read (2). 200000 bytes
    // take three full chunks, one of 3392 bytes and an empty read (5). At 700 bytes a read, 286
    // reads carry data, plus the empty one (287).
    return {
        {"small stream with size", {.size = 1000}, S_OK, 1000, {}, 2},
        {"stat fails, content fits", {.size = 200'000, .stat_fails = true}, S_OK, 200'000,
         {kStatWarning}, 5},
        {"stat reports one byte over the limit",
         {.size = 10, .stat_size = max + 1}, kFileTooLarge, -1,
         {"Initialize: Error - File too large: 105906177 bytes (max: 105906176 bytes)"}, 0},
        {"stat reports exactly the limit", {.size = 10, .stat_size = max}, S_OK, 10, {}, 2},
        {"exactly the limit without stat", {.size = max, .stat_fails = true}, S_OK,
         static_cast<long long>(max), {kStatWarning}, max_chunks + 1},
        {"one byte over the limit without stat", {.size = max + 1, .stat_fails = true},
         kFileTooLarge, -1,
         {kStatWarning,
          "Initialize: Error - File too large during read: 105906177 bytes (max: 105906176 bytes)"},
         max_chunks + 1},
        // Short reads also make the stored bytes cross the accumulator's block edges.
        // The limit is tested before the count is checked against the chunk.
        {"over-reporting read crossing the limit",
         {.size = max, .stat_fails = true, .over_report_at = max_chunks - 1}, kFileTooLarge, -1,
         {kStatWarning,
          "Initialize: Error - File too large during read: 105906177 bytes (max: 105906176 bytes)"},
         max_chunks},
        {"S_FALSE with data reads on",
         {.size = 200'000, .max_per_read = 700, .s_false_with_data = true}, S_OK, 200'000, {}, 287},
        // A read error fails the intake with its code and stores nothing, even
        // when chunks came before it: a partial file is not the file.
        {"read error after three chunks stores nothing",
         {.size = 1'000'000, .fail_after_reads = 3}, STG_E_READFAULT, -1,
         {"Initialize: Stream read error: HRESULT(0x8003001E)"}, 4},
        {"read error at once stores nothing", {.size = 1000, .fail_after_reads = 0},
         STG_E_READFAULT, -1, {"Initialize: Stream read error: HRESULT(0x8003001E)"}, 1},
        {"pending cloud file stores nothing",
         {.size = 1000, .fail_after_reads = 0, .read_failure = E_PENDING}, E_PENDING, -1,
         {"Initialize: Stream read error: HRESULT(0x8000000A)"}, 1},
        {"zero-byte stream", {.size = 0}, S_OK, 0, {}, 1},
        {"query for ISequentialStream fails", {.size = 10, .sequential_query = Q::Fails},
         E_NOINTERFACE, -1, {}, 0},
        {"query succeeds with null", {.size = 10, .sequential_query = Q::NullSuccess}, E_POINTER,
         -1, {}, 0},
    };
}

class Intake : public testing::TestWithParam<IntakeCase> {};

TEST_P(Intake, ResultStoredBytesLinesAndReads) {
    const IntakeCase& c = GetParam();
    auto provider = ThumbnailProvider::make();
    auto stream = StreamDouble::make(c.stream);
    ScopedLogCapture log;

    EXPECT_EQ(provider->Initialize(stream.Get(), STGM_READ), c.result);

    EXPECT_EQ(stored_size(*provider.Get()), c.stored);
    EXPECT_EQ(tarnvik::test::read_log_messages(), c.lines);
    if (c.reads >= 0) {
        EXPECT_EQ(stream->reads, c.reads);
    }
    // Every row expects exactly one Stat call, including both query failures and the refusals by
    // size.
    EXPECT_EQ(stream->stat_calls, 1);
    // When Stat fails, the double never records its flags, so the initial 0xFFFFFFFF remains;
    // otherwise the provider must have asked with STATFLAG_NONAME.
    EXPECT_EQ(stream->stat_flags, c.stream.stat_fails ? 0xFFFFFFFFu : DWORD{STATFLAG_NONAME});
    if (stream->reads > 0) {
        // Every Read must ask for exactly one chunk, the last short one included.
        EXPECT_EQ(stream->smallest_ask, READ_CHUNK_SIZE);
        EXPECT_EQ(stream->largest_ask, READ_CHUNK_SIZE);
    }
    // Only the test's own ComPtr may still hold the stream, so every reference the provider took,
    // including the one from the ISequentialStream query, has been released.
    EXPECT_EQ(stream->references(), 1u) << "the provider kept a reference to the stream";
    EXPECT_EQ(stream->seeks, 0);
    // Content is compared only when bytes were stored; a zero-byte result has nothing to compare.
    if (c.stored > 0) {
        auto data = provider->stored_svg_data();
        ASSERT_TRUE(data && *data);
        EXPECT_TRUE(tarnvik::test::matches_pattern(**data));
    }
}

INSTANTIATE_TEST_SUITE_P(Provider, Intake, testing::ValuesIn(intake_cases()),
                         [](const auto& param_info) {
                             // Test names may hold only letters, digits and underscores, so every
                             // other character becomes '_'; for example, "stat fails, content
                             // fits" becomes "stat_fails__content_fits". The cast to unsigned char
                             // keeps negative values away from std::isalnum.
                             std::string name = param_info.param.name;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

// A stream claiming more bytes than the chunk holds is refused with E_FAIL, as
// a value: logged, nothing stored, no fault (the thread's Direct2D bundle stays),
// and the object stays usable.
TEST(ProviderIntake, ReadReportingMoreThanAskedIsRefused) {
    auto provider = ThumbnailProvider::make();
    // A bundle is stored for this thread first; finding it still present after the refusal is the
    // check that no fault path ran.
    tarnvik::store_d2d_resources(std::make_unique<tarnvik::D2dResources>());
    ASSERT_NE(tarnvik::current_d2d_resources(), nullptr);
    // Because over_report_at is 0, the first read claims 65537 bytes for a 65536-byte chunk, so
    // intake ends after that single read.
    auto stream = StreamDouble::make({.size = 100'000, .over_report_at = 0});
    {
        ScopedLogCapture log;
        EXPECT_EQ(provider->Initialize(stream.Get(), 0), E_FAIL);
        EXPECT_EQ(tarnvik::test::read_log_messages(),
                  std::vector<std::string>{
                      "Initialize: Error - Stream reported 65537 bytes read into a chunk of 65536"});
    }
    EXPECT_EQ(stream->reads, 1);
    EXPECT_EQ(stream->references(), 1u);
    EXPECT_NE(tarnvik::current_d2d_resources(), nullptr);
    // Removed again because this test stored it; the rest needs only the provider.
    tarnvik::discard_d2d_resources();
    EXPECT_EQ(stored_size(*provider.Get()), -1);
    // The temporary stream lives until the end of the full expression, so it outlives the
    // Initialize call.
    EXPECT_EQ(provider->Initialize(StreamDouble::make({.size = 5}).Get(), 0), S_OK);
    EXPECT_EQ(stored_size(*provider.Get()), 5);
}

TEST(ProviderIntake, ReadingStartsAtTheStreamsPosition) {
    auto provider = ThumbnailProvider::make();
    // Reading starts at byte 120 of 300, so 180 bytes are expected, matching the pattern from
    // offset 120; no Seek means the provider reads from where the stream stands.
    auto stream = StreamDouble::make({.size = 300, .position = 120});
    ASSERT_EQ(provider->Initialize(stream.Get(), 0), S_OK);
    auto data = provider->stored_svg_data();
    ASSERT_TRUE(data && *data);
    EXPECT_EQ((*data)->size(), 180u);
    EXPECT_TRUE(tarnvik::test::matches_pattern(**data, 120));
    EXPECT_EQ(stream->seeks, 0);
}

TEST(ProviderIntake, NullStreamIsRefusedAndAStreamIsAcceptedAfterwards) {
    auto provider = ThumbnailProvider::make();
    {
        ScopedLogCapture log;
        EXPECT_EQ(provider->Initialize(nullptr, 0), E_INVALIDARG);
        EXPECT_EQ(tarnvik::test::read_log_messages(),
                  std::vector<std::string>{"Initialize: Error - Stream was null."});
    }
    EXPECT_EQ(stored_size(*provider.Get()), -1);
    EXPECT_EQ(provider->Initialize(StreamDouble::make({.size = 42}).Get(), 0), S_OK);
    EXPECT_EQ(stored_size(*provider.Get()), 42);
}

TEST(ProviderIntake, OversizedStreamIsRefusedAndAStreamIsAcceptedAfterwards) {
    auto provider = ThumbnailProvider::make();
    EXPECT_EQ(provider->Initialize(
                  StreamDouble::make({.size = 1, .stat_size = MAX_FILE_SIZE + 1}).Get(), 0),
              kFileTooLarge);
    EXPECT_EQ(provider->Initialize(StreamDouble::make({.size = 7}).Get(), 0), S_OK);
    EXPECT_EQ(stored_size(*provider.Get()), 7);
}

// A failed read leaves the object uninitialised, so the Shell's retry (the
// cloud file now local) is accepted.
TEST(ProviderIntake, ReadErrorThenRetrySucceeds) {
    auto provider = ThumbnailProvider::make();
    EXPECT_EQ(provider->Initialize(
                  StreamDouble::make({.size = 200'000, .fail_after_reads = 1,
                                      .read_failure = E_PENDING}).Get(), 0),
              E_PENDING);
    // After a failed intake the accessor reports nothing stored, and that is what lets the next
    // Initialize through.
    EXPECT_EQ(stored_size(*provider.Get()), -1);
    EXPECT_EQ(provider->Initialize(StreamDouble::make({.size = 200'000}).Get(), 0), S_OK);
    EXPECT_EQ(stored_size(*provider.Get()), 200'000);
}

// Filled by recording_free only while the patch is in place, and cleared before each case.
std::vector<void*> freed;  // what CoTaskMemFree was given while patched
void(WINAPI* original_free)(void*) = nullptr;

// Records the pointer, then forwards to the real function taken from the patch, so the memory is
// still released.
void WINAPI recording_free(void* memory) {
    freed.push_back(memory);
    original_free(memory);
}

// A name handed out despite STATFLAG_NONAME is freed, on the accepted road and
// on the refused one.
TEST(ProviderIntake, StatNameHandedOutAnywayIsFreed) {
    const struct {
        StreamBehaviour stream;
        HRESULT result;
    } cases[] = {
        {{.size = 10, .stat_names_anyway = true}, S_OK},
        {{.size = 10, .stat_size = MAX_FILE_SIZE + 1, .stat_names_anyway = true}, kFileTooLarge},
    };
    for (const auto& c : cases) {
        auto provider = ThumbnailProvider::make();
        auto stream = StreamDouble::make(c.stream);
        freed.clear();
        {
            // Patches the executable module's import of CoTaskMemFree. The patch ends with this
            // block, so only frees made around Initialize are recorded.
            tarnvik::test::ScopedIatPatch patch(::GetModuleHandleW(nullptr), "ole32.dll",
                                                "CoTaskMemFree",
                                                reinterpret_cast<void*>(&recording_free));
            ASSERT_TRUE(patch.patched());
            original_free = reinterpret_cast<decltype(original_free)>(patch.original());
            EXPECT_EQ(provider->Initialize(stream.Get(), 0), c.result);
        }
        ASSERT_NE(stream->handed_name, nullptr);
        // Exactly one entry: the name was freed once, neither leaked nor freed twice.
        EXPECT_EQ(std::ranges::count(freed, static_cast<void*>(stream->handed_name)), 1);
    }
}

// A second Initialize, with a null stream or a real one, keeps the first bytes;
// an empty first stream counts as initialised too.
TEST(ProviderIntake, SecondInitializeIsRefusedAndKeepsTheFirstBytes) {
    // A zero-byte first stream must still yield a non-null stored buffer, so the empty case counts
    // as initialised.
    for (const std::uint64_t first_size : {std::uint64_t{0}, std::uint64_t{300}}) {
        auto provider = ThumbnailProvider::make();
        ASSERT_EQ(provider->Initialize(StreamDouble::make({.size = first_size}).Get(), 0), S_OK);
        auto first = provider->stored_svg_data();
        ASSERT_TRUE(first && *first);

        ScopedLogCapture log;
        auto second = StreamDouble::make({.size = 50});
        EXPECT_EQ(provider->Initialize(nullptr, 0), kAlreadyInitialized);
        EXPECT_EQ(provider->Initialize(second.Get(), 0), kAlreadyInitialized);
        // The second stream gets neither Stat nor Read, so the already-initialised check comes
        // before any use of the stream.
        EXPECT_EQ(second->reads + second->stat_calls, 0);
        EXPECT_EQ(tarnvik::test::read_log_messages(),
                  std::vector<std::string>(2, "Initialize: Error - Already initialized"));
        auto now = provider->stored_svg_data();
        ASSERT_TRUE(now.has_value());
        // Compares pointers, so this checks for the same buffer object, not merely equal bytes.
        EXPECT_EQ(now->get(), first->get()) << "the stored buffer was replaced";
    }
}

// The accessor hands out a counted reference: it outlives the provider.
TEST(ProviderIntake, StoredBytesOutliveTheProvider) {
    auto provider = ThumbnailProvider::make();
    ASSERT_EQ(provider->Initialize(StreamDouble::make({.size = 4096}).Get(), 0), S_OK);
    auto data = provider->stored_svg_data();
    ASSERT_TRUE(data && *data);
    // There are two owners, the provider and this copy; after Reset only the copy remains.
    EXPECT_EQ(data->use_count(), 2);
    provider.Reset();
    EXPECT_EQ(data->use_count(), 1);
    EXPECT_TRUE(tarnvik::test::matches_pattern(**data));
}

TEST(ProviderLock, PoisonedLockFailsEveryLaterCallWithoutALogLine) {
    auto provider = ThumbnailProvider::make();
    ASSERT_EQ(provider->Initialize(StreamDouble::make({.size = 10}).Get(), 0), S_OK);
    // Poisoned after a successful Initialize, so the object was initialised when the lock broke.
    tarnvik::ThumbnailProviderTestAccess::poison(*provider.Get());

    ScopedLogCapture log;
    auto stream = StreamDouble::make({.size = 10});
    EXPECT_EQ(provider->Initialize(stream.Get(), 0), E_FAIL);
    EXPECT_EQ(error_description(), "Mutex was poisoned");
    // Even a null stream gets E_FAIL rather than the null-stream or already-initialised result, so
    // the lock is checked before either.
    EXPECT_EQ(provider->Initialize(nullptr, 0), E_FAIL);
    EXPECT_EQ(stream->reads + stream->stat_calls, 0);
    // Outputs are preset to non-null, non-default values, so the expectations below show
    // GetThumbnail clears them even when it fails.
    auto bitmap = reinterpret_cast<HBITMAP>(0x1234);
    auto alpha = static_cast<WTS_ALPHATYPE>(7);
    EXPECT_EQ(provider->GetThumbnail(64, &bitmap, &alpha), E_FAIL);
    EXPECT_EQ(error_description(), "Mutex was poisoned");
    EXPECT_EQ(bitmap, nullptr);
    EXPECT_EQ(alpha, WTSAT_UNKNOWN);
    // The accessor reports the poisoned lock too, as an error carrying E_FAIL and the same
    // message.
    auto data = provider->stored_svg_data();
    ASSERT_FALSE(data.has_value());
    EXPECT_EQ(data.error().code(), E_FAIL);
    EXPECT_EQ(data.error().message(), "Mutex was poisoned");
    // None of these failures writes a log line; the message is found through error_description
    // instead.
    EXPECT_TRUE(tarnvik::test::read_log_messages().empty());
}

TEST(ProviderLock, OnlyAFaultLeavingTheCriticalSectionPoisons) {
    tarnvik::PoisonableMutex mutex;
    { auto guard = mutex.lock(); }
    // A fault that started before the lock was taken does not count.
    try {
        throw 1;
    } catch (int) {
        // Taken inside the handler after the exception was caught; this guard ends normally at the
        // close of the block.
        auto guard = mutex.lock();
        EXPECT_FALSE(guard.poisoned());
    }
    try {
        // This guard is destroyed while throw 2 unwinds out of the try block, which is what
        // poisons the mutex.
        auto guard = mutex.lock();
        throw 2;
    } catch (int) {
    }
    EXPECT_TRUE(mutex.lock().poisoned());
    EXPECT_TRUE(mutex.lock().poisoned()) << "the flag is never cleared";
}

}  // namespace
