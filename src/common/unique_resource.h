// Move-only owners for Win32 handles, BSTRs and CoTaskMem memory, after the
// Windows Implementation Library's unique_any: get() borrows, put() frees the
// old value and hands out its address for an out-parameter, release() gives
// ownership away, reset() replaces.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <utility>

namespace tarnvik {

// Traits: `type`, `static type invalid()`, `static void close(type)`.
template <typename Traits>
class UniqueResource {
    using T = typename Traits::type;

public:
    UniqueResource() noexcept = default;
    // Adopts `value`: it will be closed by this owner.
    explicit UniqueResource(T value) noexcept : value_(value) {}
    UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    ~UniqueResource() { reset(); }

    [[nodiscard]] T get() const noexcept { return value_; }
    [[nodiscard]] bool valid() const noexcept { return value_ != Traits::invalid(); }
    explicit operator bool() const noexcept { return valid(); }

    // Frees the current value first: never pass the same owner twice.
    [[nodiscard]] T* put() noexcept {
        reset();
        return &value_;
    }
    [[nodiscard]] T release() noexcept { return std::exchange(value_, Traits::invalid()); }
    void reset(T value = Traits::invalid()) noexcept {
        const T old = std::exchange(value_, value);
        if (old != Traits::invalid()) Traits::close(old);
    }

private:
    T value_ = Traits::invalid();
};

namespace detail {
template <typename T, auto Close>
struct NullInvalid {
    using type = T;
    static T invalid() noexcept { return nullptr; }
    static void close(T value) noexcept { Close(value); }
};
struct FileHandleTraits {
    using type = HANDLE;
    static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) noexcept { ::CloseHandle(h); }
};
inline void close_handle(HANDLE h) noexcept { ::CloseHandle(h); }
inline void close_hkey(HKEY k) noexcept { ::RegCloseKey(k); }
inline void delete_bitmap(HBITMAP b) noexcept { ::DeleteObject(b); }
inline void free_bstr(BSTR s) noexcept { ::SysFreeString(s); }
inline void free_cotaskmem_string(PWSTR s) noexcept { ::CoTaskMemFree(s); }
inline void free_library(HMODULE m) noexcept { ::FreeLibrary(m); }
inline void delete_dc(HDC dc) noexcept { ::DeleteDC(dc); }
inline void release_screen_dc(HDC dc) noexcept { ::ReleaseDC(nullptr, dc); }
}  // namespace detail

using UniqueFileHandle = UniqueResource<detail::FileHandleTraits>;
using UniqueHandle = UniqueResource<detail::NullInvalid<HANDLE, detail::close_handle>>;
using UniqueHkey = UniqueResource<detail::NullInvalid<HKEY, detail::close_hkey>>;
using UniqueHbitmap = UniqueResource<detail::NullInvalid<HBITMAP, detail::delete_bitmap>>;
using UniqueBstr = UniqueResource<detail::NullInvalid<BSTR, detail::free_bstr>>;
using UniqueCoTaskMemString =
    UniqueResource<detail::NullInvalid<PWSTR, detail::free_cotaskmem_string>>;
using UniqueHmodule = UniqueResource<detail::NullInvalid<HMODULE, detail::free_library>>;
// A memory device context (CreateCompatibleDC), and the screen's (GetDC(nullptr)).
using UniqueHdc = UniqueResource<detail::NullInvalid<HDC, detail::delete_dc>>;
using UniqueScreenDc = UniqueResource<detail::NullInvalid<HDC, detail::release_screen_dc>>;

}  // namespace tarnvik
