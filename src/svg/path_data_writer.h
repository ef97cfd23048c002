// Glyph outlines as the font gives them, and the path data that draws them
// where the layout put them: compact (relative commands, repeated commands
// left out, a cubic that is a raised quadratic written as one, smooth
// quadratics without their control), every number rounded to a fixed grid so
// the rounding never adds up along a path. Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnvik {

enum class OutlineVerb : std::uint8_t { move, line, cubic, close };

struct OutlinePoint {
    float x = 0;
    float y = 0;

    friend bool operator==(const OutlinePoint&, const OutlinePoint&) = default;
};

// One glyph at a size of 1 (the em), y pointing down, the origin on the
// baseline. A move and a line take one point, a cubic three (two controls
// and its end), a close none.
struct GlyphOutline {
    std::vector<OutlineVerb> verbs;
    std::vector<OutlinePoint> points;

    [[nodiscard]] std::size_t memory_size() const noexcept {
        return sizeof(*this) + verbs.capacity() * sizeof(OutlineVerb) +
               points.capacity() * sizeof(OutlinePoint);
    }
};

// Decimals for text of this size: the grid is at most 1/1024 of the em, so
// rounding moves a point by less than a pixel until one em spans a thousand
// pixels. Between 0 and 9.
[[nodiscard]] int path_decimals(double font_size) noexcept;

// A linear map of the outline about its origin, after the scaling by size:
// (x, y) becomes (xx x + xy y, yx x + yy y).
struct OutlineTransform {
    double xx = 1, xy = 0, yx = 0, yy = 1;
};

class PathDataWriter {
public:
    // Every coordinate is rounded to a multiple of 10^-decimals.
    explicit PathDataWriter(int decimals);

    // Adds the outline, scaled by `size` with its origin at (x, y). An
    // outline that is malformed, or that would reach past the grid's range,
    // is left out: false.
    bool append(const GlyphOutline& outline, double size, double x, double y);
    // The same, mapped by `transform` about the origin first.
    bool append(const GlyphOutline& outline, double size, double x, double y, const OutlineTransform& transform);

    void reserve(std::size_t bytes) { text_.reserve(bytes); }

    [[nodiscard]] const std::string& text() const noexcept { return text_; }
    [[nodiscard]] std::string take() noexcept { return std::move(text_); }

private:
    struct GridPoint {
        std::int64_t x = 0;
        std::int64_t y = 0;
    };
    void command(char letter);
    void number(std::int64_t value);
    void relative(GridPoint to);
    void quadratic(GridPoint control, GridPoint end);

    int decimals_;
    double scale_;  // grid units per user unit
    std::string text_;
    char last_command_ = 0;
    GridPoint current_;
    GridPoint figure_start_;
    // The control of the quadratic just written, as the renderer takes it.
    std::optional<GridPoint> smooth_control_;
};

}  // namespace tarnvik
