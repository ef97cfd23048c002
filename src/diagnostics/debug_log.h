// The debug log: one line per reported step, appended to tarnvik_debug_log.txt
// on the user's desktop while the registry preference turns it on.
#pragma once

#include <atomic>
#include <string_view>

namespace tarnvik {

// Written only by the preference loaders; read by every log_debug call.
extern std::atomic<bool> DEBUG_LOG_ENABLED;

// Appends one line; never fails and never throws. Costs one test while off.
void log_debug(std::string_view message) noexcept;

}  // namespace tarnvik
