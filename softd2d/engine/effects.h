// The pixel arithmetic of the Direct2D built-in effects that the stand-in
// plays: premultiplied BGRA canvases of one size, each effect's output worked
// out over the whole canvas from its inputs as its documentation describes
// it. No Windows in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace softd2d::engine {

// Premultiplied BGRA, rows of width * 4 bytes.
struct EffectCanvas {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;

    static EffectCanvas blank(uint32_t width, uint32_t height) {
        return {width, height, std::vector<uint8_t>(std::size_t(width) * height * 4, 0)};
    }
};

// Gaussian blur of standard deviation `sigma` pixels on both axes; with
// `hard` the edge pixels stand in for what lies outside the input, else
// transparent black does. The kernel reaches three deviations (at most the
// canvas's longer side).
void gaussian_blur(EffectCanvas& canvas, double sigma, bool hard);

// Every pixel the colour as given (the flood does not premultiply).
void flood(EffectCanvas& canvas, const float rgba[4]);

// A 5 x 4 colour matrix (row-major as Direct2D lays it out: rows are the
// inputs R, G, B, A and 1, columns the outputs R, G, B, A) applied to the
// straight colour; the result premultiplied again when `premultiplied`.
// Values are clamped to 0..1, as an 8-bit surface holds them.
void color_matrix(EffectCanvas& canvas, const float matrix[20], bool premultiplied);

// The input moved by the 3 x 2 matrix (m11 m12 m21 m22 dx dy), sampled
// bilinearly at pixel centres; outside the input is transparent black.
void affine_transform(EffectCanvas& canvas, const float matrix[6]);

// Each channel's straight value looked up in its table (n + 1 values over
// 0..1, linear between them, as the table transfer effect reads them); a
// null table leaves its channel as it is. Premultiplied again afterwards.
void table_transfer(EffectCanvas& canvas, const std::vector<float>* const tables[4]);

// Porter-Duff composition of `source` onto `destination` in one of Direct2D's
// composite modes (D2D1_COMPOSITE_MODE values 0..9).
void composite(EffectCanvas& destination, const EffectCanvas& source, uint32_t mode);

}  // namespace softd2d::engine
