/*
 * Checks inflate_gzip, which unpacks every concatenated gzip member into one buffer under a shared
 * byte limit and counts any trailing bytes it skipped. A refusal is reported as an outcome with
 * empty bytes: too large, truncated, corrupt, or gzip again inside the output. Also covers
 * inflation_budget, which sets that limit from the compressed size, and the two-byte is_gzip
 * signature test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/budgets.h"
#include "document/gzip_inflate.h"
#include "support/gzip.h"

namespace tarnvik {
namespace {

using test::gzip_of;

// A view onto the string's own bytes with no copy, so the string must outlive the span.
std::span<const std::byte> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

// Copies the inflated bytes back into text so results compare as strings.
std::string text_of(const std::vector<std::byte>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST(GzipInflate, InflatesEveryMemberAndIgnoresTrailingBytes) {
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg'/>";
    const struct {
        const char* name;
        std::string packed;
        std::string expected;
        std::size_t ignored;
    } cases[] = {
        {"one member", gzip_of(svg), svg, 0},
        {"empty member", gzip_of(""), "", 0},
        {"two members, as gzip -d joins them", gzip_of("<svg>") + gzip_of("</svg>"), "<svg></svg>", 0},
        {"trailing bytes", gzip_of(svg) + std::string("\0\0\0", 3), svg, 3},
        {"a lone 0x1F after the member", gzip_of(svg) + "\x1F", svg, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A limit of 1024 is above every expected output here, so only the members and trailing
        // bytes decide the result.
        const Inflation result = inflate_gzip(bytes_of(c.packed), 1024);
        ASSERT_EQ(result.outcome, InflateOutcome::inflated);
        EXPECT_EQ(text_of(result.bytes), c.expected);
        EXPECT_EQ(result.ignored_trailing_bytes, c.ignored);
    }
}

TEST(GzipInflate, RefusesWhatDoesNotInflateWithinTheLimit) {
    // Inflates to exactly 1000 bytes, which the limits below are set around.
    const std::string packed = gzip_of(std::string(1000, 'x'));
    std::string corrupt = packed;
    // Byte 12 lies past the ten bytes kept by the "header only" case, inside the deflate stream,
    // so flipping its bits breaks decoding.
    corrupt[12] = static_cast<char>(corrupt[12] ^ 0x55);
    std::string bad_checksum = packed;
    // The gzip trailer ends with a 4-byte CRC-32 and then a 4-byte length, so size - 6 falls in
    // the CRC. The data still inflates, but the check fails.
    bad_checksum[bad_checksum.size() - 6] = static_cast<char>(bad_checksum[bad_checksum.size() - 6] ^ 1);
    const struct {
        const char* name;
        std::string packed;
        std::size_t limit;
        InflateOutcome outcome;
    } cases[] = {
        {"one byte past the limit", packed, 999, InflateOutcome::too_large},
        // The limit holds for all members together, not for each.
        {"two members past the limit together", packed + packed, 1999, InflateOutcome::too_large},
        // ... and for all the pieces zlib hands out of one member.
        {"one member of many pieces", gzip_of(std::string(300'000, 'y')), 299'999, InflateOutcome::too_large},
        {"truncated", packed.substr(0, packed.size() - 1), 1000, InflateOutcome::truncated},
        {"header only", packed.substr(0, 10), 1000, InflateOutcome::truncated},
        {"second member truncated", packed + packed.substr(0, 20), 2000, InflateOutcome::truncated},
        {"corrupt", corrupt, 1000, InflateOutcome::corrupt},
        {"wrong check sum", bad_checksum, 1000, InflateOutcome::corrupt},
        {"gzip inside gzip", gzip_of(packed), 1000, InflateOutcome::compressed_again},
    };
    // Every refusal must also hand back no partial output.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Inflation result = inflate_gzip(bytes_of(c.packed), c.limit);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_TRUE(result.bytes.empty());
    }
    // Exactly the limit is accepted, for one member and for two.
    EXPECT_EQ(inflate_gzip(bytes_of(packed), 1000).bytes.size(), 1000u);
    EXPECT_EQ(inflate_gzip(bytes_of(packed + packed), 2000).bytes.size(), 2000u);
}

// What goes on is a multiple of the compressed size, at least the floor, at
// most the intake limit.
TEST(InflationBudget, GrowsWithTheCompressedSizeBetweenAFloorAndTheIntakeLimit) {
    // A zero-byte input still gets the floor.
    EXPECT_EQ(inflation_budget(0), INFLATION_FLOOR);
    // Compressed sizes up to floor / factor multiply out to at most the floor, so the floor wins.
    EXPECT_EQ(inflation_budget(INFLATION_FLOOR / INFLATION_FACTOR), INFLATION_FLOOR);
    EXPECT_EQ(inflation_budget(100'000), std::max<std::size_t>(INFLATION_FLOOR, 100'000 * INFLATION_FACTOR));
    // One byte past MAX_FILE_SIZE / factor multiplies past the file limit and is capped to it.
    EXPECT_EQ(inflation_budget(MAX_FILE_SIZE / INFLATION_FACTOR + 1), MAX_FILE_SIZE);
    EXPECT_EQ(inflation_budget(MAX_FILE_SIZE), MAX_FILE_SIZE);
}

// Only 0x1F followed by 0x8B counts. A lone first byte, the two bytes reversed, or no bytes do
// not.
TEST(GzipSignature, NeedsBothBytes) {
    EXPECT_TRUE(is_gzip(bytes_of("\x1F\x8B")));
    for (std::string_view bytes : {std::string_view("\x1F", 1), std::string_view("\x8B\x1F", 2), std::string_view()}) {
        EXPECT_FALSE(is_gzip(bytes_of(bytes)));
    }
}

}  // namespace
}  // namespace tarnvik
