// Test-only: gzip data made with zlib, for .svgz fixtures.
#pragma once

#include <zlib.h>

#include <string>
#include <string_view>

namespace tarnvik::test {

// One gzip member holding `text`; empty if zlib fails.
inline std::string gzip_of(std::string_view text, int level = Z_BEST_COMPRESSION) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return {};
    }
    std::string out(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const bool finished = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    deflateEnd(&stream);
    if (!finished) return {};
    out.resize(stream.total_out);
    return out;
}

}  // namespace tarnvik::test
