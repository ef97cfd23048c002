// Intake of a file's bytes from the Shell's stream, shared by every class the
// Shell hands a stream: the stream is apartment-bound, so only bytes are kept.
#pragma once

#include <windows.h>
#include <objidl.h>

#include "common/com_error.h"
#include "provider/shared_bytes.h"

namespace tarnvik {

// Reads from the stream's current position to its end, under MAX_FILE_SIZE;
// keeps no reference to the stream. A null stream is E_INVALIDARG.
Result<SharedBytes> read_stream_intake(IStream* stream);

}  // namespace tarnvik
