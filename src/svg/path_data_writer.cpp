#include "svg/path_data_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace tarnvik {
namespace {

// Beyond this a double no longer holds every integer.
constexpr double kGridLimit = 9.0e15;

// A cubic whose controls lie two thirds of the way from its ends to one
// point is that quadratic raised; TrueType outlines arrive so.
constexpr float kQuadraticTolerance = 1e-5f;

std::size_t points_of(OutlineVerb verb) noexcept {
    switch (verb) {
        case OutlineVerb::move:
        case OutlineVerb::line: return 1;
        case OutlineVerb::cubic: return 3;
        case OutlineVerb::close: return 0;
    }
    return 0;
}

}  // namespace

int path_decimals(double font_size) noexcept {
    if (!(font_size > 0) || !std::isfinite(font_size)) return 0;
    const double decimals = std::ceil(std::log10(1024.0 / font_size));
    return static_cast<int>(std::clamp(decimals, 0.0, 9.0));
}

PathDataWriter::PathDataWriter(int decimals)
    : decimals_(std::clamp(decimals, 0, 9)), scale_(std::pow(10.0, decimals_)) {}

bool PathDataWriter::append(const GlyphOutline& outline, double size, double x, double y) {
    return append(outline, size, x, y, OutlineTransform{});
}

bool PathDataWriter::append(const GlyphOutline& outline, double size, double x, double y,
                            const OutlineTransform& transform) {
    // Everything on the grid first, so a glyph is written whole or not at all.
    std::vector<GridPoint> grid;
    grid.reserve(outline.points.size());
    const auto to_grid = [&](OutlinePoint p, GridPoint& out) {
        const double px = static_cast<double>(p.x) * size;
        const double py = static_cast<double>(p.y) * size;
        const double gx = (x + transform.xx * px + transform.xy * py) * scale_;
        const double gy = (y + transform.yx * px + transform.yy * py) * scale_;
        if (!(std::fabs(gx) < kGridLimit) || !(std::fabs(gy) < kGridLimit)) return false;
        out = {std::llround(gx), std::llround(gy)};
        return true;
    };
    std::size_t needed = 0;
    bool started = false;
    for (const OutlineVerb verb : outline.verbs) {
        // Every figure begins with a move.
        if (verb == OutlineVerb::move) started = true;
        if (!started) return false;
        needed += points_of(verb);
        if (verb == OutlineVerb::close) started = false;
    }
    if (needed != outline.points.size()) return false;
    for (const OutlinePoint p : outline.points) {
        if (!to_grid(p, grid.emplace_back())) return false;
    }

    std::size_t at = 0;
    OutlinePoint pen{};
    OutlinePoint figure_pen{};
    for (const OutlineVerb verb : outline.verbs) {
        switch (verb) {
            case OutlineVerb::move:
                command('m');
                relative(grid[at]);
                figure_start_ = grid[at];
                pen = figure_pen = outline.points[at];
                break;
            case OutlineVerb::line: {
                const GridPoint to = grid[at];
                if (to.y == current_.y && to.x == current_.x) break;
                if (to.y == current_.y) {
                    command('h');
                    number(to.x - current_.x);
                    current_ = to;
                } else if (to.x == current_.x) {
                    command('v');
                    number(to.y - current_.y);
                    current_ = to;
                } else {
                    command('l');
                    relative(to);
                }
                pen = outline.points[at];
                break;
            }
            case OutlineVerb::cubic: {
                const OutlinePoint c1 = outline.points[at];
                const OutlinePoint c2 = outline.points[at + 1];
                const OutlinePoint end = outline.points[at + 2];
                const OutlinePoint q1{(3 * c1.x - pen.x) / 2, (3 * c1.y - pen.y) / 2};
                const OutlinePoint q2{(3 * c2.x - end.x) / 2, (3 * c2.y - end.y) / 2};
                GridPoint control;
                const GridPoint from = current_;
                const auto relative_to_start = [&](GridPoint p) {
                    number(p.x - from.x);
                    number(p.y - from.y);
                };
                if (std::fabs(q1.x - q2.x) <= kQuadraticTolerance &&
                    std::fabs(q1.y - q2.y) <= kQuadraticTolerance &&
                    to_grid({(q1.x + q2.x) / 2, (q1.y + q2.y) / 2}, control)) {
                    quadratic(control, grid[at + 2]);
                } else {
                    command('c');
                    relative_to_start(grid[at]);
                    relative_to_start(grid[at + 1]);
                    relative_to_start(grid[at + 2]);
                    current_ = grid[at + 2];
                }
                pen = end;
                break;
            }
            case OutlineVerb::close:
                command('z');
                current_ = figure_start_;
                pen = figure_pen;
                break;
        }
        at += points_of(verb);
    }
    return true;
}

void PathDataWriter::command(char letter) {
    // Only a quadratic right after a quadratic may leave its control out.
    if (letter != 'q' && letter != 't') smooth_control_.reset();
    // A repeated command may be left out, but never a move (numbers after
    // one are lines) nor a close (it takes none).
    if (letter == last_command_ && letter != 'm' && letter != 'z') return;
    text_ += letter;
    last_command_ = letter;
}

void PathDataWriter::quadratic(GridPoint control, GridPoint end) {
    // TrueType curves meet smoothly at the midpoint of two controls, where
    // the next control is the last one reflected: "t" says that and omits
    // it. Rounding may put the two a grid step apart; the reflection, which
    // the renderer will use, is as good as the control then.
    if (smooth_control_) {
        const GridPoint reflected{2 * current_.x - smooth_control_->x, 2 * current_.y - smooth_control_->y};
        if (std::llabs(reflected.x - control.x) <= 1 && std::llabs(reflected.y - control.y) <= 1) {
            command('t');
            relative(end);
            smooth_control_ = reflected;
            return;
        }
    }
    command('q');
    number(control.x - current_.x);
    number(control.y - current_.y);
    relative(end);
    smooth_control_ = control;
}

void PathDataWriter::number(std::int64_t value) {
    std::array<char, 32> digits{};
    const std::uint64_t magnitude =
        value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), magnitude);
    std::string_view all(digits.data(), static_cast<std::size_t>(written.ptr - digits.data()));
    const auto d = static_cast<std::size_t>(decimals_);
    // Whole part and fraction, the fraction padded to `d` digits and its
    // trailing zeros dropped; "0.5" is written ".5".
    std::string_view whole = all.size() > d ? all.substr(0, all.size() - d) : std::string_view();
    const std::size_t fraction_digits = std::min(all.size(), d);
    std::string_view fraction = all.substr(all.size() - fraction_digits);
    const std::size_t zeros = d - fraction_digits;
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    const bool has_fraction = !fraction.empty();

    const char last = text_.empty() ? 'm' : text_.back();
    const bool after_command = (last >= 'a' && last <= 'z') || (last >= 'A' && last <= 'Z');
    if (value < 0) {
        text_ += '-';
    } else if (!after_command) {
        text_ += ' ';
    }
    if (!has_fraction) {
        text_.append(whole.empty() ? std::string_view("0") : whole);
        return;
    }
    text_.append(whole);
    text_ += '.';
    text_.append(zeros, '0');
    text_.append(fraction);
}

void PathDataWriter::relative(GridPoint to) {
    number(to.x - current_.x);
    number(to.y - current_.y);
    current_ = to;
}

}  // namespace tarnvik
