// Inflates gzip data (a .svgz file) so that the DOM pass and the renderer get
// the document as plain XML. Pure: the outcome is a value, and the caller logs
// it. zlib is linked into the library, so nothing beyond the system's DLLs is
// needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/budgets.h"

namespace tarnvik {

// How much inflated data goes on, for gzip data of a given size:
// INFLATION_FACTOR times the compressed size with a floor, never above the
// intake limit, so that the work after inflation is bounded by the file.
[[nodiscard]] std::size_t inflation_budget(std::size_t compressed_size) noexcept;

// At least two bytes, starting 0x1F 0x8B.
bool is_gzip(std::span<const std::byte> bytes) noexcept;

enum class InflateOutcome {
    inflated,       // `bytes` holds the document
    too_large,      // more than the limit would come out
    truncated,      // the data ends inside a member
    corrupt,        // not deflate data, or a wrong check sum
    compressed_again,  // what came out is gzip data itself
    out_of_memory,  // zlib could not get its state
};

// (Not std::expected: the fuzzing build's clang cannot use it with this
// standard library.)
struct Inflation {
    InflateOutcome outcome = InflateOutcome::inflated;
    std::vector<std::byte> bytes;
    // Bytes after the last member that do not start another: ignored.
    std::size_t ignored_trailing_bytes = 0;
};

// The members of the stream inflated one after another (as gzip -d does). The
// limit holds for the whole output, all members together: no more than
// `limit` bytes are ever held.
Inflation inflate_gzip(std::span<const std::byte> compressed, std::size_t limit);

}  // namespace tarnvik
