// One step of an effect graph in device pixels, each the shape of one of
// Direct2D's built-in effects. No Windows in it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tarnvik {

// One step of an effect graph, each the shape of one built-in effect.
struct EffectStep {
    enum class Kind {
        blur,          // Gaussian blur of `sigma` pixels
        offset,        // moved by dx, dy pixels
        flood,         // `color` (straight RGBA) everywhere
        composite,     // inputs[1] onto inputs[0] by `mode` (D2D1_COMPOSITE_MODE)
        merge,         // every input, source over, first at the bottom
        color_matrix,  // `matrix` (5 x 4, rows R G B A 1) on straight colour
        table,         // each straight channel through its table (R G B A; empty: untouched)
    };
    // Inputs: an earlier step's index, or one of these.
    static constexpr int kSourceGraphic = -1;
    static constexpr int kSourceAlpha = -2;
    // The drawing of the mask's content, when the layer has one.
    static constexpr int kMaskImage = -3;

    Kind kind = Kind::blur;
    std::vector<int> inputs;
    double sigma = 0;
    double dx = 0, dy = 0;
    std::array<float, 4> color{0, 0, 0, 0};
    std::array<float, 20> matrix{};
    std::uint32_t mode = 0;
    std::array<std::vector<float>, 4> tables;
    // color_matrix: on the premultiplied values as they are (no division by
    // alpha, nothing multiplied again), as a luminance mask needs.
    bool matrix_on_premultiplied = false;
};

}  // namespace tarnvik
