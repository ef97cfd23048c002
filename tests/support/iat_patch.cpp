/*
 * Finds one by-name import of a module by walking its PE headers, then swaps the function pointer
 * in that import's slot for a replacement. The destructor writes the saved pointer back. If the
 * module has no import directory, does not import from `dll`, or has no such named import, slot_
 * stays null. In that case patched() is false and the destructor does nothing.
 */
#include "support/iat_patch.h"

#include <cstring>

namespace tarnvik::test {
namespace {

// The slot's page may be read-only, so it is made writable just for this store and then given its
// previous protection back.
void write_slot(void** slot, void* value) {
    DWORD old = 0;
    ::VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old);
    *slot = value;
    ::VirtualProtect(slot, sizeof(void*), old, &old);
}

}  // namespace

ScopedIatPatch::ScopedIatPatch(HMODULE module, const char* dll, const char* function,
                               void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0) return;
    // The descriptor array ends with an entry whose Name is zero.
    for (auto* desc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         desc->Name != 0; ++desc) {
        // The library name is compared without regard to case, so "KERNEL32.dll" matches
        // "kernel32.dll".
        if (_stricmp(reinterpret_cast<const char*>(base + desc->Name), dll) != 0) continue;
        // Names come from OriginalFirstThunk when it is present, and from FirstThunk otherwise;
        // addresses always come from FirstThunk, walked in step.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(
            base + (desc->OriginalFirstThunk ? desc->OriginalFirstThunk : desc->FirstThunk));
        auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
            // Imports by ordinal carry no name and are skipped.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* by_name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) != 0) continue;
            // Only the first match is patched.
            slot_ = reinterpret_cast<void**>(&addresses->u1.Function);
            original_ = *slot_;
            write_slot(slot_, replacement);
            return;
        }
    }
}

ScopedIatPatch::~ScopedIatPatch() {
    if (slot_) write_slot(slot_, original_);
}

}  // namespace tarnvik::test
