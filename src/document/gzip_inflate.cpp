#include "document/gzip_inflate.h"

#include <zlib.h>

#include <algorithm>
#include <array>

#include "common/budgets.h"

namespace tarnvik {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

// Owns a z_stream set up for gzip members.
class Inflater {
public:
    Inflater() noexcept { ready_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK; }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    ~Inflater() {
        if (ready_) inflateEnd(&stream_);
    }
    [[nodiscard]] bool ready() const noexcept { return ready_; }
    z_stream& stream() noexcept { return stream_; }

private:
    z_stream stream_{};
    bool ready_ = false;
};

Inflation failed(InflateOutcome outcome) { return {outcome, {}, 0}; }

}  // namespace

std::size_t inflation_budget(std::size_t compressed_size) noexcept {
    const std::uint64_t scaled = INFLATION_FACTOR * static_cast<std::uint64_t>(compressed_size);
    return static_cast<std::size_t>(std::min(MAX_FILE_SIZE, std::max(INFLATION_FLOOR, scaled)));
}

bool is_gzip(std::span<const std::byte> bytes) noexcept {
    return bytes.size() >= 2 && bytes[0] == std::byte{0x1F} && bytes[1] == std::byte{0x8B};
}

Inflation inflate_gzip(std::span<const std::byte> compressed, std::size_t limit) {
    Inflater inflater;
    if (!inflater.ready()) return failed(InflateOutcome::out_of_memory);
    z_stream& stream = inflater.stream();
    // The intake limit keeps the input far below 4 GiB, zlib's count.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());

    Inflation result;
    std::vector<std::byte>& out = result.bytes;
    std::array<Bytef, kChunk> chunk{};
    for (;;) {
        stream.next_out = chunk.data();
        stream.avail_out = static_cast<uInt>(chunk.size());
        const int status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = chunk.size() - stream.avail_out;
        if (produced > limit - out.size()) return failed(InflateOutcome::too_large);
        const auto* first = reinterpret_cast<const std::byte*>(chunk.data());
        out.insert(out.end(), first, first + produced);
        if (status == Z_STREAM_END) {
            const std::span<const std::byte> rest(reinterpret_cast<const std::byte*>(stream.next_in),
                                                  stream.avail_in);
            if (rest.empty()) break;
            if (!is_gzip(rest)) {
                result.ignored_trailing_bytes = rest.size();
                break;
            }
            // Another member: its output follows the first's, as gzip -d writes it.
            if (inflateReset(&stream) != Z_OK) return failed(InflateOutcome::corrupt);
            continue;
        }
        if (status == Z_MEM_ERROR) return failed(InflateOutcome::out_of_memory);
        // With room for output, only a lack of input stops zlib short.
        if (status == Z_BUF_ERROR) return failed(InflateOutcome::truncated);
        if (status != Z_OK) return failed(InflateOutcome::corrupt);
    }
    // The renderer is never to be given gzip data, however deep it is packed.
    if (is_gzip(out)) return failed(InflateOutcome::compressed_again);
    return result;
}

}  // namespace tarnvik
