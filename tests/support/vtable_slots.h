// Vtable slots of interface methods, for the tests that hold mingw's and our
// declarations to the platform's numbers: a wrong slot crashes the Shell on
// Windows while every test under Wine still passes.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace tarnvik::test {

// With g++, a pointer to a virtual member function holds 1 + the slot's byte
// offset in its first word and the this-adjustment in its second.
template <typename Pmf>
std::ptrdiff_t slot_of(Pmf pmf) {
    struct Raw {
        std::uintptr_t ptr;
        std::ptrdiff_t adj;
    } raw{};
    static_assert(sizeof(Pmf) == sizeof(Raw));
    std::memcpy(&raw, &pmf, sizeof raw);
    if ((raw.ptr & 1) == 0 || raw.adj != 0) return -1;  // not a virtual slot
    return static_cast<std::ptrdiff_t>((raw.ptr - 1) / sizeof(void*));
}

struct SlotCase {
    const char* method;
    std::ptrdiff_t actual;
    std::ptrdiff_t expected;
};

inline void expect_slots(std::initializer_list<SlotCase> cases) {
    for (const SlotCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.method;
}

}  // namespace tarnvik::test
