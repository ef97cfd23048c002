// The two registry preferences (REG_DWORD values of HKEY_CLASSES_ROOT\.svg) and
// the process-wide switches they set. Only the value 1 turns a switch on.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnvik {

// Direct2D on a hardware device rather than WARP; read when a thread's
// resources are created.
extern std::atomic<bool> HARDWARE_ACCELERATION_ENABLED;

// The named REG_DWORD of HKEY_CLASSES_ROOT\.svg; nothing when the key or the
// value is missing or the value is not a 4-byte REG_DWORD.
std::optional<std::uint32_t> read_registry_dword(std::string_view name);

// Sets HARDWARE_ACCELERATION_ENABLED from "tarnviks_use_hardware" and returns it.
bool load_hardware_preference();

// Sets DEBUG_LOG_ENABLED from "tarnviks_enable_debug_log".
void load_debug_log_preference();

}  // namespace tarnvik
