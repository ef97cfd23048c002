// The size limit on documents, shared by the stream intake and the inflation
// of gzip data.
#pragma once

#include <cstdint>

namespace tarnvik {

// Largest stream accepted (101 MiB); a stream of exactly this size is accepted.
// Inflated gzip data is held to the same limit.
inline constexpr std::uint64_t MAX_FILE_SIZE = 105'906'176;

}  // namespace tarnvik
