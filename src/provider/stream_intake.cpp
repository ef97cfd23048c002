#include "provider/stream_intake.h"

#include <memory>
#include <string>

#include "common/budgets.h"
#include "common/text.h"
#include "common/unique_resource.h"
#include "diagnostics/debug_log.h"
#include "diagnostics/stage_clock.h"
#include "provider/byte_accumulator.h"
#include "provider/thumbnail_provider.h"

using Microsoft::WRL::ComPtr;

namespace tarnvik {
namespace {

ComError file_too_large() { return ComError::from_code(hresult_from_win32(ERROR_FILE_TOO_LARGE)); }

std::string too_large_text(const char* what, std::uint64_t size) {
    return std::string("Initialize: Error - ") + what + ": " + std::to_string(size) +
           " bytes (max: " + std::to_string(MAX_FILE_SIZE) + " bytes)";
}

// Reads from the stream's current position to its end, never holding more
// than MAX_FILE_SIZE bytes plus the chunk. A read error fails the whole intake:
// a partial file (a cloud file not yet local, a share that hiccuped) must not
// be drawn and cached as if it were the file.
Result<SharedBytes> read_whole_stream(ISequentialStream& stream) {
    const StageScope clock(Stage::intake_copy);
    auto chunk = std::make_unique<std::byte[]>(READ_CHUNK_SIZE);
    ByteAccumulator accumulator(READ_CHUNK_SIZE);
    std::uint64_t total = 0;
    for (;;) {
        ULONG read = 0;
        const HRESULT hr = stream.Read(chunk.get(), READ_CHUNK_SIZE, &read);
        if (FAILED(hr)) {
            log_debug("Initialize: Stream read error: " + hresult_text(hr));
            return std::unexpected(ComError::from_code(hr));
        }
        if (read == 0) break;
        const std::uint64_t new_total = total + read;
        if (new_total > MAX_FILE_SIZE) {
            log_debug(too_large_text("File too large during read", new_total));
            return std::unexpected(file_too_large());
        }
        // A stream claiming more than it was asked for is broken: its count
        // cannot be trusted, so nothing of it is kept.
        if (read > READ_CHUNK_SIZE) {
            log_debug("Initialize: Error - Stream reported " + std::to_string(read) +
                      " bytes read into a chunk of " + std::to_string(READ_CHUNK_SIZE));
            return std::unexpected(ComError::from_code(E_FAIL));
        }
        accumulator.append({chunk.get(), read});
        total = new_total;
    }
    chunk.reset();  // not needed for the copy below: keeps the peak at 2 × size
    return accumulator.to_shared();
}

}  // namespace

Result<SharedBytes> read_stream_intake(IStream* stream) {
    if (!stream) {
        log_debug("Initialize: Error - Stream was null.");
        return std::unexpected(ComError::from_code(E_INVALIDARG));
    }

    // The size only lets an oversized file be refused before anything is read.
    STATSTG stat{};
    const HRESULT stat_result = stream->Stat(&stat, STATFLAG_NONAME);
    // A stream may hand out a name despite STATFLAG_NONAME; it is ours to free
    // (after a failed Stat the field is not trusted).
    const UniqueCoTaskMemString unwanted_name(SUCCEEDED(stat_result) ? stat.pwcsName : nullptr);
    if (FAILED(stat_result)) {
        log_debug("Initialize: Warning - Could not get stream size, will read with safety checks");
    } else if (stat.cbSize.QuadPart > MAX_FILE_SIZE) {
        log_debug(too_large_text("File too large", stat.cbSize.QuadPart));
        return std::unexpected(file_too_large());
    }

    ComPtr<ISequentialStream> sequential;
    const HRESULT query = stream->QueryInterface(__uuidof(ISequentialStream),
                                                 reinterpret_cast<void**>(sequential.GetAddressOf()));
    if (FAILED(query)) return std::unexpected(ComError::from_code(query));
    if (!sequential) return std::unexpected(ComError::from_code(E_POINTER));
    return read_whole_stream(*sequential.Get());
}

}  // namespace tarnvik
