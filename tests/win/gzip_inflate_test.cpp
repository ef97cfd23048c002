/*
 * Checks inflate_gzip against text packed by gzip_of: each case inflates the bytes under a size
 * limit, then compares the output, or the error code and message, and the log lines that call
 * wrote. The passing cases cover joined members, an empty member and ignored trailing bytes. The
 * failing ones cover the limit, truncation, corruption, a bad check sum and gzip nested in gzip.
 * is_gzip is checked on the two-byte signature alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "render/gzip_inflate.h"
#include "render_test_support.h"
#include "support/test_log.h"

namespace tarnvik {
namespace {

using test::bytes_of;
using test::gzip_of;

// Views the inflated bytes as characters so they compare directly with the expected string; an
// empty vector gives an empty string.
std::string text_of(const std::vector<std::byte>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

class GzipInflate : public ::testing::Test {
protected:
    test::ScopedLogCapture log_;
};

TEST_F(GzipInflate, InflatesEveryMemberAndIgnoresTrailingBytes) {
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg'/>";
    const struct {
        const char* name;
        std::string packed;
        std::string expected;
        std::vector<std::string> log;
    } cases[] = {
        {"one member", gzip_of(svg), svg, {}},
        {"empty member", gzip_of(""), "", {}},
        {"two members, as gzip -d joins them", gzip_of("<svg>") + gzip_of("</svg>"), "<svg></svg>", {}},
        {"trailing bytes", gzip_of(svg) + std::string("\0\0\0", 3), svg,
         {"inflate_gzip: Ignoring 3 bytes after the compressed data"}},
        {"a lone 0x1F after the member", gzip_of(svg) + "\x1F", svg,
         {"inflate_gzip: Ignoring 1 bytes after the compressed data"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the log before each case keeps read_log_messages to the lines this one call
        // wrote.
        test::delete_log_file();
        // The limit of 1024 is above every expected output here, so no case fails on size.
        auto result = inflate_gzip(bytes_of(c.packed), 1024);
        ASSERT_TRUE(result.has_value()) << result.error().debug_text();
        EXPECT_EQ(text_of(*result), c.expected);
        EXPECT_EQ(test::read_log_messages(), c.log);
    }
}

TEST_F(GzipInflate, RefusesWhatDoesNotInflateWithinTheLimit) {
    const std::string packed = gzip_of(std::string(1000, 'x'));
    std::string corrupt = packed;
    // Flipping bits in byte 12, past the fixed ten-byte gzip header, spoils the deflate stream
    // itself.
    corrupt[12] = static_cast<char>(corrupt[12] ^ 0x55);
    std::string bad_checksum = packed;
    // The last eight bytes of a gzip member are the CRC-32 and then the length, so size minus six
    // falls inside the CRC: the data inflates but fails its check.
    bad_checksum[bad_checksum.size() - 6] = static_cast<char>(bad_checksum[bad_checksum.size() - 6] ^ 1);
    constexpr HRESULT kInvalidData = static_cast<HRESULT>(0x8007000D);
    constexpr HRESULT kTooLarge = static_cast<HRESULT>(0x800700DF);
    const struct {
        const char* name;
        std::string packed;
        std::size_t limit;
        HRESULT code;
        std::string message;
    } cases[] = {
        {"one byte past the limit", packed, 999, kTooLarge, "Inflated data is larger than 999 bytes"},
        {"truncated", packed.substr(0, packed.size() - 1), 1000, kInvalidData, "Compressed data is truncated"},
        {"header only", packed.substr(0, 10), 1000, kInvalidData, "Compressed data is truncated"},
        {"second member truncated", packed + packed.substr(0, 20), 2000, kInvalidData,
         "Compressed data is truncated"},
        {"corrupt", corrupt, 1000, kInvalidData, "Compressed data is corrupt"},
        {"wrong check sum", bad_checksum, 1000, kInvalidData, "Compressed data is corrupt"},
        {"gzip inside gzip", gzip_of(packed), 1000, kInvalidData, "Inflated data is compressed again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::delete_log_file();
        auto result = inflate_gzip(bytes_of(c.packed), c.limit);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code(), c.code);
        EXPECT_EQ(result.error().message(), c.message);
        // Every failure logs exactly one line: the error's own message after the inflate_gzip
        // prefix.
        EXPECT_EQ(test::read_log_messages(), std::vector<std::string>{"inflate_gzip: Error - " + c.message});
    }
    // Exactly the limit is accepted.
    auto at_limit = inflate_gzip(bytes_of(packed), 1000);
    ASSERT_TRUE(at_limit.has_value());
    EXPECT_EQ(at_limit->size(), 1000u);
}

TEST(GzipSignature, NeedsBothBytes) {
    EXPECT_TRUE(is_gzip(bytes_of("\x1F\x8B")));
    for (std::string_view bytes : {std::string_view("\x1F", 1), std::string_view("\x8B\x1F", 2), std::string_view()}) {
        EXPECT_FALSE(is_gzip(bytes_of(bytes)));
    }
}

}  // namespace
}  // namespace tarnvik
