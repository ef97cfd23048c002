/*
 * Inflates gzip input into one byte vector, member after member, through a z_stream that Inflater
 * sets up for gzip framing and ends on every return path. Each pass hands zlib a fresh 64 KiB
 * chunk, checks the output cap before appending, then sorts the status: stream end leads to
 * another member, to ignored trailing bytes or to the finish, while memory, truncation and
 * corruption statuses become failures that failure both logs and returns.
 */
#include "render/gzip_inflate.h"

#include <zlib.h>

#include <array>
#include <string>

#include "diagnostics/debug_log.h"

namespace tarnvik {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

// Owns a z_stream set up for gzip members.
class Inflater {
public:
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer rather than a zlib
    // wrapper.
    Inflater() noexcept { ready_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK; }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    // inflateEnd runs only when the set-up succeeded, so a failed init leaves nothing to end.
    ~Inflater() {
        if (ready_) inflateEnd(&stream_);
    }
    [[nodiscard]] bool ready() const noexcept { return ready_; }
    z_stream& stream() noexcept { return stream_; }

private:
    z_stream stream_{};
    bool ready_ = false;
};

ComError failure(HRESULT code, const std::string& message) {
    log_debug("inflate_gzip: Error - " + message);
    return ComError::with_message(code, message);
}

}  // namespace

bool is_gzip(std::span<const std::byte> bytes) noexcept {
    return bytes.size() >= 2 && bytes[0] == std::byte{0x1F} && bytes[1] == std::byte{0x8B};
}

Result<std::vector<std::byte>> inflate_gzip(std::span<const std::byte> compressed, std::size_t limit) {
    Inflater inflater;
    if (!inflater.ready()) return std::unexpected(failure(E_OUTOFMEMORY, "Failed to set up zlib"));
    z_stream& stream = inflater.stream();
    // The intake limit keeps the input far below 4 GiB, zlib's count.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());

    std::vector<std::byte> out;
    std::array<Bytef, kChunk> chunk{};
    for (;;) {
        stream.next_out = chunk.data();
        stream.avail_out = static_cast<uInt>(chunk.size());
        const int status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = chunk.size() - stream.avail_out;
        // out.size() never passes limit, so the subtraction cannot wrap: with limit 100, 90 bytes
        // kept and 20 produced, 20 > 10 fails before anything is appended.
        if (produced > limit - out.size()) {
            return std::unexpected(failure(hresult_from_win32(ERROR_FILE_TOO_LARGE),
                                           "Inflated data is larger than " + std::to_string(limit) + " bytes"));
        }
        const auto* first = reinterpret_cast<const std::byte*>(chunk.data());
        out.insert(out.end(), first, first + produced);
        if (status == Z_STREAM_END) {
            // The input zlib has not consumed past the finished member's trailer.
            const std::span<const std::byte> rest(reinterpret_cast<const std::byte*>(stream.next_in), stream.avail_in);
            if (rest.empty()) break;
            if (!is_gzip(rest)) {
                log_debug("inflate_gzip: Ignoring " + std::to_string(rest.size()) +
                          " bytes after the compressed data");
                break;
            }
            // Another member: its output follows the first's, as gzip -d writes it.
            if (inflateReset(&stream) != Z_OK) {
                return std::unexpected(failure(hresult_from_win32(ERROR_INVALID_DATA), "Compressed data is corrupt"));
            }
            continue;
        }
        if (status == Z_MEM_ERROR) {
            return std::unexpected(failure(E_OUTOFMEMORY, "Out of memory while inflating"));
        }
        // With room for output, only a lack of input stops zlib short.
        if (status == Z_BUF_ERROR) {
            return std::unexpected(failure(hresult_from_win32(ERROR_INVALID_DATA), "Compressed data is truncated"));
        }
        if (status != Z_OK) {
            return std::unexpected(failure(hresult_from_win32(ERROR_INVALID_DATA), "Compressed data is corrupt"));
        }
    }
    // The renderer is never to be given gzip data, however deep it is packed.
    if (is_gzip(out)) {
        return std::unexpected(failure(hresult_from_win32(ERROR_INVALID_DATA), "Inflated data is compressed again"));
    }
    return out;
}

}  // namespace tarnvik
