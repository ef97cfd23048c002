// Module-wide state of the COM server: its handle, its class and its count of
// live objects and server locks.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace tarnvik {

// Set once at process attach; null until then.
extern HINSTANCE MODULE_HANDLE;

// {A884A812-58FD-47D5-BDA6-4FAB4FABDCD9}
inline constexpr GUID PROVIDER_CLSID = {
    0xA884A812, 0x58FD, 0x47D5, {0xBD, 0xA6, 0x4F, 0xAB, 0x4F, 0xAB, 0xDC, 0xD9}};

// Live COM objects plus outstanding LockServer locks; the library may unload at 0.
extern std::atomic<std::uint32_t> DLL_REF_COUNT;

// Both log the value the atomic operation produced (never a second read).
void dll_add_ref() noexcept;
void dll_release() noexcept;  // wraps below 0, as an unsigned count does

}  // namespace tarnvik
