/*
 * Reads two REG_DWORD preferences under HKEY_CLASSES_ROOT\.svg and stores them in process-wide
 * atomic switches. read_registry_dword gives nothing, and logs only a failed query, when the key
 * or value is absent or has the wrong type or size.
 */
#include "config/preferences.h"

#include <windows.h>

#include <string>

#include "common/text.h"
#include "common/unique_resource.h"
#include "common/win_text.h"
#include "diagnostics/debug_log.h"

namespace tarnvik {

// Stays false, meaning WARP, until load_hardware_preference stores the registry's choice.
std::atomic<bool> HARDWARE_ACCELERATION_ENABLED{false};

std::optional<std::uint32_t> read_registry_dword(std::string_view name) {
    UniqueHkey key;
    // Read through the merged view, so a per-user value wins over the machine's.
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, L".svg", 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    const std::wstring wide_name = to_wide(name);
    DWORD type = REG_DWORD;
    DWORD data = 0;
    // In: the buffer's capacity; out: the bytes stored. A longer value fails the query.
    DWORD size = sizeof(data);
    const LSTATUS status = ::RegQueryValueExW(key.get(), wide_name.c_str(), nullptr, &type,
                                              reinterpret_cast<BYTE*>(&data), &size);
    if (status != ERROR_SUCCESS) {
        log_debug("Registry read failed for '" + std::string(name) +
                  "': " + win32_error_text(static_cast<std::uint32_t>(status)));
        return std::nullopt;
    }
    // A REG_SZ or other type is refused without a log line.
    if (type != REG_DWORD || size != sizeof(data)) return std::nullopt;
    return data;
}

bool load_hardware_preference() {
    const auto value = read_registry_dword("tarnviks_use_hardware");
    // An empty optional compares unequal to 1, so a missing value falls to the last branch; 2 logs
    // "disabled (value: 2)".
    if (value == 1u) {
        log_debug("Registry: Hardware acceleration ENABLED");
    } else if (value) {
        log_debug("Registry: Hardware acceleration disabled (value: " + std::to_string(*value) + ")");
    } else {
        log_debug("Registry: Hardware acceleration preference not found, defaulting to WARP (software)");
    }
    const bool enabled = value == 1u;
    HARDWARE_ACCELERATION_ENABLED.store(enabled, std::memory_order_relaxed);
    return enabled;
}

void load_debug_log_preference() {
    const bool enabled = read_registry_dword("tarnviks_enable_debug_log") == 1u;
    DEBUG_LOG_ENABLED.store(enabled, std::memory_order_relaxed);
    if (enabled) log_debug("Debug logging ENABLED via registry");
}

}  // namespace tarnvik
