// Anti-aliased coverage by exact area: each edge deposits the signed area it
// covers into an accumulation buffer, a running sum along each row gives the
// winding-weighted coverage, and the fill rule maps that to 0..1.
#pragma once

#include <vector>

#include "geometry.h"

namespace softd2d::engine {

struct Coverage {
    int x0 = 0, y0 = 0, width = 0, height = 0;  // area within the canvas
    std::vector<float> values;                  // width * height
    bool empty() const { return width <= 0 || height <= 0; }
    float at(int x, int y) const {
        if (x < x0 || y < y0 || x >= x0 + width || y >= y0 + height) return 0;
        return values[std::size_t(y - y0) * width + (x - x0)];
    }
};

// Contours in device pixels, each implicitly closed.
Coverage rasterize(const std::vector<Polyline>& contours, bool even_odd, int canvas_width,
                   int canvas_height);

}  // namespace softd2d::engine
