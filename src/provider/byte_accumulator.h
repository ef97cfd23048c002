// The growable buffer that collects a stream's bytes during intake. It keeps
// them in fixed-size blocks, so growing never moves what it already holds and a
// 100 MiB file does not pass through a chain of ever larger reallocations.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "provider/shared_bytes.h"

namespace tarnvik {

class ByteAccumulator {
public:
    explicit ByteAccumulator(std::size_t block_size) noexcept : block_size_(block_size) {}

    void append(std::span<const std::byte> bytes);
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    // One contiguous copy of exactly the bytes appended.
    [[nodiscard]] SharedBytes to_shared() const;

private:
    std::size_t block_size_;
    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::size_t size_ = 0;
};

}  // namespace tarnvik
