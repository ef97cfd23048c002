// Inflates gzip data (a .svgz file) so that the style pre-pass and the
// renderer get the document as plain XML. zlib is linked into the library, so
// nothing beyond the system's DLLs is needed.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "common/com_error.h"

namespace tarnvik {

// At least two bytes, starting 0x1F 0x8B.
bool is_gzip(std::span<const std::byte> bytes) noexcept;

// The members of the stream inflated one after another (as gzip -d does);
// bytes after the last member that do not start another are ignored, with a
// log line. More than `limit` bytes of output, a stream that ends early and
// data that does not inflate (a wrong check sum included) fail, with a log
// line.
Result<std::vector<std::byte>> inflate_gzip(std::span<const std::byte> compressed, std::size_t limit);

}  // namespace tarnvik
