// libFuzzer target for the inflation of gzip data: any bytes are taken without
// a fault, no output passes the limit, and only a complete inflation hands
// out bytes, never gzip data itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "document/gzip_inflate.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// Small, so that the fuzzer reaches the limit as well as the end of the data.
constexpr std::size_t kLimit = 64 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = std::as_bytes(std::span(data, size));
    const auto result = tarnvik::inflate_gzip(input, kLimit);
    if (result.outcome != tarnvik::InflateOutcome::inflated) {
        require(result.bytes.empty());
        require(result.ignored_trailing_bytes == 0);
        return 0;
    }
    require(result.bytes.size() <= kLimit);
    require(result.ignored_trailing_bytes <= size);
    require(!tarnvik::is_gzip(result.bytes));
    return 0;
}
