// Anti-aliased coverage by exact area: each edge deposits the signed area it
// covers into an accumulation buffer, a running sum along each row gives the
// winding-weighted coverage, and the fill rule maps that to 0..1.
#pragma once

#include <vector>

#include "geometry.h"

namespace softd2d::engine {

// Coverage of the area x0, y0, width x height of the canvas. `values` belongs to
// the calling thread's scratch buffer: valid until its next rasterize call.
struct Coverage {
    int x0 = 0, y0 = 0, width = 0, height = 0;
    std::ptrdiff_t stride = 0;  // floats per row
    const float* values = nullptr;
    bool empty() const { return width <= 0 || height <= 0; }
    const float* row(int y) const { return values + std::ptrdiff_t(y) * stride; }
};

// Contours in device pixels, each implicitly closed. Once `budget` has run out,
// further edges are left out.
Coverage rasterize(const std::vector<Polyline>& contours, bool even_odd, int canvas_width,
                   int canvas_height, WorkBudget* budget = nullptr);

}  // namespace softd2d::engine
