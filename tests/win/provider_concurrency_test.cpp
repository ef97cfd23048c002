// Two threads initialising one provider: the last store wins, and whatever is
// stored is one stream's complete content.
#include <gtest/gtest.h>

#include <thread>

#include "provider/thumbnail_provider.h"
#include "win/provider_start_line.h"
#include "win/provider_stream_double.h"

using tarnvik::ThumbnailProvider;
using tarnvik::test::StreamDouble;

namespace {

constexpr HRESULT kAlreadyInitialized = static_cast<HRESULT>(0x800704DF);

TEST(ProviderConcurrency, TwoInitializeCallsStoreOneCompleteStream) {
    constexpr std::uint64_t kSizes[2] = {300'000, 500'000};
    int both_stored = 0;
    for (int round = 0; round < 20; ++round) {
        auto provider = ThumbnailProvider::make();
        HRESULT results[2] = {};
        tarnvik::test::StartLine start(2);
        std::thread threads[2];
        for (int t = 0; t < 2; ++t) {
            threads[t] = std::thread([&, t] {
                auto stream = StreamDouble::make({.size = kSizes[t]});
                start.arrive_and_wait();
                results[t] = provider->Initialize(stream.Get(), 0);
            });
        }
        for (auto& thread : threads) thread.join();

        for (HRESULT hr : results) EXPECT_TRUE(hr == S_OK || hr == kAlreadyInitialized) << hr;
        ASSERT_TRUE(results[0] == S_OK || results[1] == S_OK);
        if (results[0] == S_OK && results[1] == S_OK) ++both_stored;

        auto data = provider->stored_svg_data();
        ASSERT_TRUE(data && *data);
        const auto size = (*data)->size();
        EXPECT_TRUE(size == kSizes[0] || size == kSizes[1]) << size;
        if (results[0] != S_OK) {
            EXPECT_EQ(size, kSizes[1]);
        }
        if (results[1] != S_OK) {
            EXPECT_EQ(size, kSizes[0]);
        }
        EXPECT_TRUE(tarnvik::test::matches_pattern(**data));
    }
    // Not asserted: whether both calls got past the first test is up to the scheduler.
    RecordProperty("rounds_where_both_stored", both_stored);
}

}  // namespace
