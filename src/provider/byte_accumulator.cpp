/*
 * Copies appended bytes into fixed-size blocks, filling each block before starting the next, then
 * joins them into one shared contiguous vector.
 */
#include "provider/byte_accumulator.h"

#include <algorithm>
#include <cstring>

namespace tarnvik {

void ByteAccumulator::append(std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const std::size_t used = size_ % block_size_;
        // A new block is added only when every existing block is full: with block size 4, size 8
        // and two blocks, a third is pushed.
        if (used == 0 && size_ / block_size_ == blocks_.size()) {
            blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(block_size_));
        }
        const std::size_t take = std::min(bytes.size(), block_size_ - used);
        std::memcpy(blocks_.back().get() + used, bytes.data(), take);
        size_ += take;
        bytes = bytes.subspan(take);
    }
}

SharedBytes ByteAccumulator::to_shared() const {
    auto shared = std::make_shared<std::vector<std::byte>>();
    shared->reserve(size_);
    std::size_t left = size_;
    for (const auto& block : blocks_) {
        // Only the last block can be partly filled, so `left` caps its copy to the bytes actually
        // appended.
        const std::size_t take = std::min(left, block_size_);
        shared->insert(shared->end(), block.get(), block.get() + take);
        left -= take;
    }
    return shared;
}

}  // namespace tarnvik
