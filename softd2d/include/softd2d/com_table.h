// Hand-built COM vtables for the stand-in's objects.
//
// Each object starts with a pointer to a table of function pointers. A table is
// sized from the interface declaration and every slot begins as a stub that
// answers E_NOTIMPL (a void method ignores the value), so callers of any method
// land in the right place. The methods we implement are bound by member pointer:
// the slot comes from the declaration itself (g++ stores 1 + the slot's byte
// offset in a pointer to a virtual member function) and the compiler checks that
// our function takes exactly the method's parameters.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace softd2d {

using Fn = void (*)();

template <typename Pmf>
std::size_t slot_of(Pmf pmf) noexcept {
    struct Raw {
        std::uintptr_t ptr;
        std::ptrdiff_t adj;
    } raw{};
    static_assert(sizeof(Pmf) == sizeof(Raw));
    std::memcpy(&raw, &pmf, sizeof raw);
    // Only a virtual function of a single-inheritance interface is meaningful.
    if ((raw.ptr & 1) == 0 || raw.adj != 0) std::abort();
    return (raw.ptr - 1) / sizeof(void*);
}

HRESULT STDMETHODCALLTYPE not_implemented_stub() noexcept;

class Vtable {
public:
    explicit Vtable(std::size_t slots)
        : slots_(slots, reinterpret_cast<Fn>(&not_implemented_stub)) {}

    // Size the table so that `last` (the interface's last method) fits.
    template <typename Pmf>
    static Vtable through(Pmf last) { return Vtable(slot_of(last) + 1); }

    void set(std::size_t slot, Fn fn) noexcept {
        if (slot >= slots_.size()) std::abort();
        slots_[slot] = fn;
    }

    // The interface I declares the method; Self is our object (or face) type.
    template <typename I, typename Self, typename R, typename... A>
    void bind(R (STDMETHODCALLTYPE I::*pmf)(A...), R (STDMETHODCALLTYPE* fn)(Self*, A...) noexcept) {
        set(slot_of(pmf), reinterpret_cast<Fn>(fn));
    }
    template <typename I, typename Self, typename R, typename... A>
    void bind(R (STDMETHODCALLTYPE I::*pmf)(A...) const,
              R (STDMETHODCALLTYPE* fn)(Self*, A...) noexcept) {
        set(slot_of(pmf), reinterpret_cast<Fn>(fn));
    }

    // IUnknown's three slots are fixed by COM itself.
    template <typename Self>
    void bind_unknown(HRESULT(STDMETHODCALLTYPE* qi)(Self*, REFIID, void**) noexcept,
                      ULONG(STDMETHODCALLTYPE* add_ref)(Self*) noexcept,
                      ULONG(STDMETHODCALLTYPE* release)(Self*) noexcept) {
        set(0, reinterpret_cast<Fn>(qi));
        set(1, reinterpret_cast<Fn>(add_ref));
        set(2, reinterpret_cast<Fn>(release));
    }

    const Fn* data() const noexcept { return slots_.data(); }
    std::size_t size() const noexcept { return slots_.size(); }

private:
    std::vector<Fn> slots_;
};

// True when `object` is one of ours built on `table`.
inline bool has_vtable(const void* object, const Vtable& table) noexcept {
    return object && *static_cast<const Fn* const*>(object) == table.data();
}

}  // namespace softd2d
