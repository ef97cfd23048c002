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

// {AA089176-AE0F-4014-AEEF-C224907813C7}: the preview handler of Explorer's preview pane.
inline constexpr GUID PREVIEW_CLSID = {
    0xAA089176, 0xAE0F, 0x4014, {0xAE, 0xEF, 0xC2, 0x24, 0x90, 0x78, 0x13, 0xC7}};

// Live COM objects plus outstanding LockServer locks; the library may unload at 0.
extern std::atomic<std::uint32_t> DLL_REF_COUNT;

// Both log the value the atomic operation produced (never a second read).
void dll_add_ref() noexcept;
void dll_release() noexcept;  // wraps below 0, as an unsigned count does

}  // namespace tarnvik
