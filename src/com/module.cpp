#include "com/module.h"

#include <string>

#include "diagnostics/debug_log.h"

namespace tarnvik {

HINSTANCE MODULE_HANDLE = nullptr;
std::atomic<std::uint32_t> DLL_REF_COUNT{0};

namespace {

void log_count(const char* prefix, std::uint32_t count) noexcept {
    try {
        log_debug(prefix + std::to_string(count));
    } catch (...) {
        // No memory for the line: the count has changed all the same.
    }
}

}  // namespace

void dll_add_ref() noexcept {
    log_count("DLL reference added. New count: ", DLL_REF_COUNT.fetch_add(1) + 1);
}

void dll_release() noexcept {
    log_count("DLL reference released. New count: ", DLL_REF_COUNT.fetch_sub(1) - 1);
}

}  // namespace tarnvik
