// What d3d11.dll borrows from d2d1.dll so that both DLLs share one control
// state: injected failures, the call record and the live-object count.
#pragma once

#include <cstddef>

#include "softd2d/control.h"

extern "C" {
HRESULT softd2d_internal_injected_failure(uint32_t op);
void softd2d_internal_record(const softd2d_call* call);
void softd2d_internal_keep_document(const uint8_t* bytes, std::size_t size);
void softd2d_internal_count_object(int delta);
}

namespace softd2d {

// Keeps the live-object count while its owner exists.
struct LiveToken {
    LiveToken() noexcept { softd2d_internal_count_object(1); }
    ~LiveToken() { softd2d_internal_count_object(-1); }
    LiveToken(const LiveToken&) = delete;
    LiveToken& operator=(const LiveToken&) = delete;
};

// A call record with its op set and everything else zero.
inline softd2d_call make_call(softd2d_op op) noexcept {
    softd2d_call call{};
    call.op = op;
    return call;
}

}  // namespace softd2d
