// Test-only: replaces one imported function in a module's import address table,
// so a test can make a platform call fail the way Windows would. Restores the
// original on destruction.
#pragma once

#include <windows.h>

namespace tarnvik::test {

class ScopedIatPatch {
public:
    // `module` is the importing module (the DLL under test, or the test executable);
    // `dll` names the imported library, for example "kernel32.dll".
    ScopedIatPatch(HMODULE module, const char* dll, const char* function, void* replacement);
    ~ScopedIatPatch();
    ScopedIatPatch(const ScopedIatPatch&) = delete;
    ScopedIatPatch& operator=(const ScopedIatPatch&) = delete;

    [[nodiscard]] bool patched() const { return slot_ != nullptr; }
    [[nodiscard]] void* original() const { return original_; }

private:
    void** slot_ = nullptr;
    void* original_ = nullptr;
};

}  // namespace tarnvik::test
