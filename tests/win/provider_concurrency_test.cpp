// Two threads initialising one provider: exactly one call succeeds, and what is
// stored is that call's stream, complete.
#include <gtest/gtest.h>

#include <thread>

#include "provider/thumbnail_provider.h"
#include "win/provider_start_line.h"
#include "win/provider_stream_double.h"

using tarnvik::ThumbnailProvider;
using tarnvik::test::StartLine;
using tarnvik::test::StreamDouble;

namespace {

constexpr HRESULT kAlreadyInitialized = static_cast<HRESULT>(0x800704DF);

// Both calls meet in their streams' first read, so each has passed the test
// for stored bytes before either stores: the store itself must decide.
TEST(ProviderConcurrency, OfTwoInitializeCallsExactlyOneSucceedsAndIsStored) {
    constexpr std::uint64_t kSizes[2] = {300'000, 500'000};
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        auto provider = ThumbnailProvider::make();
        HRESULT results[2] = {};
        StartLine first_reads(2);
        std::thread threads[2];
        for (int t = 0; t < 2; ++t) {
            threads[t] = std::thread([&, t] {
                auto stream = StreamDouble::make({.size = kSizes[t], .meet_at_first_read = &first_reads});
                results[t] = provider->Initialize(stream.Get(), 0);
            });
        }
        for (auto& thread : threads) thread.join();

        const int winner = results[0] == S_OK ? 0 : 1;
        EXPECT_EQ(results[winner], S_OK);
        EXPECT_EQ(results[1 - winner], kAlreadyInitialized);
        auto data = provider->stored_svg_data();
        ASSERT_TRUE(data && *data);
        EXPECT_EQ((*data)->size(), kSizes[winner]);
        EXPECT_TRUE(tarnvik::test::matches_pattern(**data));
    }
}

}  // namespace
