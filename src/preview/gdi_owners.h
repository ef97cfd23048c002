// Owners for the window and GDI handles of the preview pane.
#pragma once

#include <windows.h>

#include "common/unique_resource.h"

namespace tarnvik {

namespace detail {
inline void destroy_window(HWND window) noexcept { ::DestroyWindow(window); }
inline void delete_font(HFONT font) noexcept { ::DeleteObject(font); }
inline void delete_brush(HBRUSH brush) noexcept { ::DeleteObject(brush); }
}  // namespace detail

// Destroyed on the thread that owns it (the preview host's STA thread).
using UniqueHwnd = UniqueResource<detail::NullInvalid<HWND, detail::destroy_window>>;
using UniqueHfont = UniqueResource<detail::NullInvalid<HFONT, detail::delete_font>>;
using UniqueHbrush = UniqueResource<detail::NullInvalid<HBRUSH, detail::delete_brush>>;

// Selects a GDI object into a device context for the scope, then puts back
// what was there.
class ScopedSelection {
public:
    ScopedSelection(HDC dc, HGDIOBJ object) noexcept : dc_(dc), previous_(::SelectObject(dc, object)) {}
    ScopedSelection(const ScopedSelection&) = delete;
    ScopedSelection& operator=(const ScopedSelection&) = delete;
    ~ScopedSelection() {
        if (previous_ && previous_ != HGDI_ERROR) ::SelectObject(dc_, previous_);
    }

private:
    HDC dc_;
    HGDIOBJ previous_;
};

}  // namespace tarnvik
