// gzip members inflated with zlib, never beyond the intake limit.
#include <zlib.h>

#include "document.h"

namespace softd2d::engine {

// Inflates a gzip stream into `out` 64 KiB at a time; 16 + MAX_WBITS makes zlib expect the gzip
// wrapper. Each chunk is appended only while `out`, counting what it already held, stays within
// max_document_bytes. The End guard calls inflateEnd on every return, and input past 0x7FFFFFFF
// bytes is never fed. A zlib error, or a round with no output and no input left, gives
// bad_compressed.
ParseError inflate_gzip(const uint8_t* bytes, std::size_t size, std::string& out) {
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return ParseError::bad_compressed;
    struct End {
        z_stream* s;
        ~End() { inflateEnd(s); }
    } end{&stream};
    stream.next_in = const_cast<Bytef*>(bytes);
    stream.avail_in = static_cast<uInt>(std::min<std::size_t>(size, 0x7FFFFFFF));
    char chunk[65536];
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        const int result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END) return ParseError::bad_compressed;
        const std::size_t produced = sizeof chunk - stream.avail_out;
        if (out.size() + produced > max_document_bytes) return ParseError::too_large;
        out.append(chunk, produced);
        if (result == Z_STREAM_END) return ParseError::none;
        if (produced == 0 && stream.avail_in == 0) return ParseError::bad_compressed;  // truncated
    }
}

}  // namespace softd2d::engine
