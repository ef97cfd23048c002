// The reference rendering of the fidelity benchmarks: librsvg (the library
// behind rsvg-convert) drawing a whole document fitted into a square.
#pragma once

#include <librsvg/rsvg.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// Premultiplied BGRA rows of size * 4 bytes, as cairo keeps them.
inline bool render_rsvg(const std::string& bytes, int size, std::vector<std::uint8_t>& pixels) {
    GError* error = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(bytes.data()), bytes.size(), &error);
    if (!handle) {
        if (error) g_error_free(error);
        return false;
    }
    // As rsvg-convert and CSS have it (1in = 96px); the library's own default
    // is 90, which draws sizes in pt, mm or in about 7 % smaller.
    rsvg_handle_set_dpi(handle, 96.0);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    // A document with a width and height is shown as every viewer shows it:
    // its width x height viewport, fitted into the square and centred to the
    // sub-pixel, as the thumbnail is. Without them the viewBox fills the square.
    RsvgRectangle viewport{0, 0, double(size), double(size)};
    double width = 0, height = 0;
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) && width > 0 && height > 0) {
        const double scale = size / std::max(width, height);
        viewport = {(size - width * scale) / 2, (size - height * scale) / 2, width * scale, height * scale};
    }
    const bool ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
    if (error) g_error_free(error);
    cairo_surface_flush(surface);
    pixels.assign(std::size_t(size) * size * 4, 0);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < size; ++y) {
        std::copy_n(data + y * stride, size * 4, &pixels[std::size_t(y) * size * 4]);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return ok;
}
