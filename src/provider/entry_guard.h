// The boundary every export and COM method runs its body in: a C++ exception
// escaping the body (std::bad_alloc included) becomes the entry point's fault
// result, after the calling thread's Direct2D bundle is thrown away since it may
// be half-changed. No log line: logging may be what failed.
#pragma once

#include <windows.h>

#include <utility>

#include "common/com_error.h"
#include "render/d2d_resources.h"

namespace tarnvik {

// For exports: `body` returns the entry point's own result type.
template <typename R, typename Body>
R guard_entry(R fault_result, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        discard_d2d_resources();
        return fault_result;
    }
}

// For COM methods: `body` returns Result<void>; a ComError reaches the caller as
// its HRESULT with its error object set on the thread.
template <typename Body>
HRESULT guard_com_method(Body&& body) noexcept {
    try {
        return to_hresult(std::forward<Body>(body)());
    } catch (...) {
        discard_d2d_resources();
        try {
            return to_hresult(ComError::from_code(E_FAIL));
        } catch (...) {
            return E_FAIL;
        }
    }
}

}  // namespace tarnvik
