// Test-only: replaces one method in the virtual table of a COM class (shared
// by every object of that class), so a test can make one MSXML call fail or
// answer the way Windows would. Restores the original on destruction.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstring>

namespace tarnvik::test {

// g++ stores a pointer to a virtual member function as 1 + the byte offset of
// its slot.
template <typename Method>
std::size_t vtable_slot(Method method) {
    struct Representation {
        std::ptrdiff_t pointer;
        std::ptrdiff_t adjustment;
    };
    static_assert(sizeof(Method) == sizeof(Representation));
    Representation representation;
    std::memcpy(&representation, &method, sizeof representation);
    return static_cast<std::size_t>(representation.pointer - 1) / sizeof(void*);
}

class ScopedVtablePatch {
public:
    ScopedVtablePatch(void* object, std::size_t slot, void* replacement)
        : slot_(*reinterpret_cast<void***>(object) + slot), original_(*slot_) {
        write(replacement);
    }
    ~ScopedVtablePatch() { write(original_); }
    ScopedVtablePatch(const ScopedVtablePatch&) = delete;
    ScopedVtablePatch& operator=(const ScopedVtablePatch&) = delete;

    [[nodiscard]] void* original() const { return original_; }

private:
    void write(void* value) {
        DWORD old = 0;
        ::VirtualProtect(slot_, sizeof(void*), PAGE_READWRITE, &old);
        *slot_ = value;
        ::VirtualProtect(slot_, sizeof(void*), old, &old);
    }

    void** slot_;
    void* original_;
};

}  // namespace tarnvik::test
