/*
 * Pixel work of the effects on canvases of four bytes per pixel, blue first and alpha last,
 * premultiplied. Each function changes the canvas it is given, and the affine transform builds a
 * new canvas and moves it in. Blur and composite work on the premultiplied bytes directly; table
 * transfer and the premultiplied colour matrix first turn each pixel into straight values between
 * 0 and 1, then premultiply again.
 */
#include "effects.h"

#include <algorithm>
#include <cmath>

namespace softd2d::engine {
namespace {

// Clamps to 0..1 and rounds to nearest: 0.5 gives 127.5, which lround makes 128.
uint8_t to_byte(double value) { return uint8_t(std::lround(std::clamp(value, 0.0, 1.0) * 255.0)); }

// One pass of a symmetric kernel along rows (step 4) or columns (step row).
void convolve(const std::vector<double>& in, std::vector<double>& out, uint32_t count, uint32_t lines,
              std::size_t step, std::size_t line_step, const std::vector<double>& kernel, bool hard) {
    // The kernel has an odd size, so 19 taps give radius 9. Outside the line, soft mode drops the
    // tap without renormalising, so edges fade toward transparent; hard mode repeats the edge
    // pixel.
    const long radius = long(kernel.size() / 2);
    for (uint32_t line = 0; line < lines; ++line) {
        const std::size_t base = line * line_step;
        for (long i = 0; i < long(count); ++i) {
            double sum[4] = {0, 0, 0, 0};
            for (long k = -radius; k <= radius; ++k) {
                long j = i + k;
                if (j < 0 || j >= long(count)) {
                    if (!hard) continue;
                    j = std::clamp(j, 0L, long(count) - 1);
                }
                const double w = kernel[std::size_t(k + radius)];
                const double* p = &in[base + std::size_t(j) * step];
                for (int c = 0; c < 4; ++c) sum[c] += w * p[c];
            }
            double* q = &out[base + std::size_t(i) * step];
            for (int c = 0; c < 4; ++c) q[c] = sum[c];
        }
    }
}

}  // namespace

void gaussian_blur(EffectCanvas& canvas, double sigma, bool hard) {
    // A sigma of zero, a negative sigma or NaN leaves the canvas unchanged.
    if (!(sigma > 0) || canvas.pixels.empty()) return;
    const double longest = std::max(canvas.width, canvas.height);
    // Three sigma rounded up, capped by the longest side: sigma 3 gives radius 9 and 19 taps,
    // while a 5 x 5 canvas caps the radius at 5.
    const long radius = long(std::min(std::ceil(3 * sigma), longest));
    std::vector<double> kernel(std::size_t(2 * radius + 1));
    double total = 0;
    for (long k = -radius; k <= radius; ++k) {
        const double w = std::exp(-double(k) * double(k) / (2 * sigma * sigma));
        kernel[std::size_t(k + radius)] = w;
        total += w;
    }
    for (double& w : kernel) w /= total;
    std::vector<double> a(canvas.pixels.begin(), canvas.pixels.end()), b(a.size());
    const std::size_t row = std::size_t(canvas.width) * 4;
    // The Gaussian is separable: rows are blurred from a into b, then columns from b back into a.
    convolve(a, b, canvas.width, canvas.height, 4, row, kernel, hard);
    convolve(b, a, canvas.height, canvas.width, row, 4, kernel, hard);
    for (std::size_t i = 0; i < a.size(); ++i) canvas.pixels[i] = uint8_t(std::lround(std::clamp(a[i], 0.0, 255.0)));
    // Premultiplied colour never exceeds its alpha.
    for (std::size_t i = 0; i < canvas.pixels.size(); i += 4)
        for (int c = 0; c < 3; ++c) canvas.pixels[i + c] = std::min(canvas.pixels[i + c], canvas.pixels[i + 3]);
}

void flood(EffectCanvas& canvas, const float rgba[4]) {
    const uint8_t pixel[4] = {to_byte(rgba[2]), to_byte(rgba[1]), to_byte(rgba[0]), to_byte(rgba[3])};
    for (std::size_t i = 0; i < canvas.pixels.size(); i += 4)
        for (int c = 0; c < 4; ++c) canvas.pixels[i + c] = pixel[c];
}

void color_matrix(EffectCanvas& canvas, const float m[20], bool premultiplied) {
    for (std::size_t i = 0; i < canvas.pixels.size(); i += 4) {
        uint8_t* p = &canvas.pixels[i];
        const double a = p[3] / 255.0;
        double in[4] = {p[2] / 255.0, p[1] / 255.0, p[0] / 255.0, a};
        // In premultiplied mode colours are divided by alpha first, a zero alpha giving colour 0,
        // and multiplied by the new alpha after.
        if (premultiplied) {
            for (int c = 0; c < 3; ++c) in[c] = a > 0 ? in[c] / a : 0;
        }
        double out[4];
        // Row k of the matrix holds input k's weights for the four outputs, and the last four
        // entries are offsets: out[o] = m[16 + o] + the sum of in[k] * m[k * 4 + o].
        for (int o = 0; o < 4; ++o) {
            out[o] = m[16 + o];
            for (int k = 0; k < 4; ++k) out[o] += in[k] * m[k * 4 + o];
            out[o] = std::clamp(out[o], 0.0, 1.0);
        }
        if (premultiplied) {
            for (int c = 0; c < 3; ++c) out[c] *= out[3];
        }
        p[2] = to_byte(out[0]);
        p[1] = to_byte(out[1]);
        p[0] = to_byte(out[2]);
        p[3] = to_byte(out[3]);
    }
}

void affine_transform(EffectCanvas& canvas, const float m[6]) {
    const double det = double(m[0]) * m[3] - double(m[1]) * m[2];
    EffectCanvas out = EffectCanvas::blank(canvas.width, canvas.height);
    // A matrix with no inverse, or with a non-finite determinant, leaves a transparent canvas.
    if (det == 0 || !std::isfinite(det)) {
        canvas = std::move(out);
        return;
    }
    // Output point (x, y) = (u m11 + v m21 + dx, u m12 + v m22 + dy).
    const double i11 = m[3] / det, i12 = -m[1] / det, i21 = -m[2] / det, i22 = m[0] / det;
    const long w = long(canvas.width), h = long(canvas.height);
    const auto at = [&](long x, long y, int c) -> double {
        if (x < 0 || y < 0 || x >= w || y >= h) return 0;
        return canvas.pixels[(std::size_t(y) * canvas.width + std::size_t(x)) * 4 + std::size_t(c)];
    };
    for (long y = 0; y < h; ++y) {
        for (long x = 0; x < w; ++x) {
            // Each output pixel centre loses the translation and is mapped back by the inverse;
            // the 0.5 shift turns it into source pixel indices. With the identity and dx = 1, x =
            // 5 gives u = 4.0, source pixel 4 exactly.
            const double px = x + 0.5 - m[4], py = y + 0.5 - m[5];
            const double u = px * i11 + py * i21 - 0.5, v = px * i12 + py * i22 - 0.5;
            const double fu = std::floor(u), fv = std::floor(v);
            const long x0 = long(fu), y0 = long(fv);
            const double tx = u - fu, ty = v - fv;
            uint8_t* q = &out.pixels[(std::size_t(y) * canvas.width + std::size_t(x)) * 4];
            for (int c = 0; c < 4; ++c) {
                // Bilinear blend of the four neighbours; neighbours outside the canvas read as
                // transparent.
                const double top = at(x0, y0, c) * (1 - tx) + at(x0 + 1, y0, c) * tx;
                const double bottom = at(x0, y0 + 1, c) * (1 - tx) + at(x0 + 1, y0 + 1, c) * tx;
                q[c] = uint8_t(std::lround(std::clamp(top * (1 - ty) + bottom * ty, 0.0, 255.0)));
            }
        }
    }
    canvas = std::move(out);
}

void table_transfer(EffectCanvas& canvas, const std::vector<float>* const tables[4]) {
    // An empty table leaves the value, one entry gives a constant, longer tables interpolate over
    // size - 1 segments: {0, 0.5, 1} at 0.75 gives at = 1.5, k = 1, result 0.75. Capping k lets a
    // value of 1 use the last segment.
    const auto look_up = [](const std::vector<float>& table, double value) {
        if (table.empty()) return value;
        if (table.size() == 1) return double(table[0]);
        const double at = std::clamp(value, 0.0, 1.0) * double(table.size() - 1);
        const std::size_t k = std::min(std::size_t(at), table.size() - 2);
        return table[k] + (at - double(k)) * (table[k + 1] - table[k]);
    };
    for (std::size_t i = 0; i < canvas.pixels.size(); i += 4) {
        uint8_t* p = &canvas.pixels[i];
        const double a = p[3] / 255.0;
        // R G B A, straight.
        double v[4] = {p[2] / 255.0, p[1] / 255.0, p[0] / 255.0, a};
        // Straight colour is capped at 1 in case a colour byte exceeds its alpha.
        for (int c = 0; c < 3; ++c) v[c] = a > 0 ? std::min(1.0, v[c] / a) : 0;
        for (int c = 0; c < 4; ++c) {
            if (tables[c]) v[c] = std::clamp(look_up(*tables[c], v[c]), 0.0, 1.0);
        }
        p[2] = to_byte(v[0] * v[3]);
        p[1] = to_byte(v[1] * v[3]);
        p[0] = to_byte(v[2] * v[3]);
        p[3] = to_byte(v[3]);
    }
}

void composite(EffectCanvas& destination, const EffectCanvas& source, uint32_t mode) {
    // Canvases of different sizes are combined only over the shorter pixel array.
    const std::size_t n = std::min(destination.pixels.size(), source.pixels.size());
    for (std::size_t i = 0; i < n; i += 4) {
        uint8_t* d = &destination.pixels[i];
        const uint8_t* s = &source.pixels[i];
        const double as = s[3] / 255.0, ad = d[3] / 255.0;
        // Result = source * fs + destination * fd, per Porter and Duff.
        double fs = 1, fd = 1 - as;
        switch (mode) {
            case 0: fs = 1; fd = 1 - as; break;           // source over
            case 1: fs = 1 - ad; fd = 1; break;           // destination over
            case 2: fs = ad; fd = 0; break;               // source in
            case 3: fs = 0; fd = as; break;               // destination in
            case 4: fs = 1 - ad; fd = 0; break;           // source out
            case 5: fs = 0; fd = 1 - as; break;           // destination out
            case 6: fs = ad; fd = 1 - as; break;          // source atop
            case 7: fs = 1 - ad; fd = as; break;          // destination atop
            case 8: fs = 1 - ad; fd = 1 - as; break;      // xor
            case 9: fs = 1; fd = 1; break;                // plus
            default: break;
        }
        // Alpha uses the same factors as colour; plus clamps its sums, so 200 + 100 gives 255.
        for (int c = 0; c < 4; ++c)
            d[c] = uint8_t(std::lround(std::clamp(s[c] * fs + d[c] * fd, 0.0, 255.0)));
    }
}

}  // namespace softd2d::engine
