// Values of SVG attributes as SVG writes them: numbers, lengths, viewBox,
// preserveAspectRatio and transform lists, and the affine maps and boxes they
// stand for. No Windows in it: built and tested natively.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace tarnvik {

struct Point {
    double x = 0;
    double y = 0;
};

// x' = a x + c y + e, y' = b x + d y + f
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    [[nodiscard]] Point apply(Point p) const noexcept {
        return {a * p.x + c * p.y + e, b * p.x + d * p.y + f};
    }
    // Nothing when the map flattens the plane or is not finite.
    [[nodiscard]] std::optional<Affine> inverse() const noexcept;
    [[nodiscard]] bool is_finite() const noexcept;
    [[nodiscard]] bool is_identity() const noexcept {
        return a == 1 && b == 0 && c == 0 && d == 1 && e == 0 && f == 0;
    }
    [[nodiscard]] static Affine translate(double x, double y) noexcept { return {1, 0, 0, 1, x, y}; }
    [[nodiscard]] static Affine scale(double x, double y) noexcept { return {x, 0, 0, y, 0, 0}; }
    // This map applied after `inner`.
    [[nodiscard]] Affine operator*(const Affine& inner) const noexcept;
};

// An axis-aligned box; an empty one holds no point yet.
struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty = true;

    void include(Point p) noexcept;
    void include(const Box& other) noexcept;
    [[nodiscard]] double width() const noexcept { return empty ? 0 : x1 - x0; }
    [[nodiscard]] double height() const noexcept { return empty ? 0 : y1 - y0; }
    // The box of this box's corners after `map`.
    [[nodiscard]] Box transformed(const Affine& map) const noexcept;
    [[nodiscard]] static Box of(double x, double y, double width, double height) noexcept;
};

// Length of the number at the start of `text` (sign, digits, fraction and
// exponent as SVG writes them), 0 when there is none. An exponent counts only
// when digits follow it: "1em" is one em.
[[nodiscard]] std::size_t number_length(std::string_view text) noexcept;

// The whole text, surrounding XML white space allowed, as one number.
[[nodiscard]] std::optional<double> parse_number(std::string_view text) noexcept;

// A cursor over attribute text that holds numbers, flags and letters
// separated by white space and single commas.
class SvgScanner {
public:
    explicit SvgScanner(std::string_view text) noexcept : text_(text) {}
    void skip_space() noexcept;
    // White space, at most one comma, white space.
    void skip_separator() noexcept;
    [[nodiscard]] std::optional<double> number() noexcept;
    // An arc flag: one 0 or 1, no separator needed after it.
    [[nodiscard]] std::optional<bool> flag() noexcept;
    [[nodiscard]] bool at_end() const noexcept { return position_ >= text_.size(); }
    [[nodiscard]] char peek() const noexcept { return at_end() ? '\0' : text_[position_]; }
    void advance() noexcept {
        if (!at_end()) ++position_;
    }
    // Consumes `word` when the text continues with it.
    [[nodiscard]] bool consume(std::string_view word) noexcept;

private:
    std::string_view text_;
    std::size_t position_ = 0;
};

[[nodiscard]] constexpr bool is_xml_space(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
[[nodiscard]] std::string_view trim_xml_space(std::string_view text) noexcept;

// User units per unit, for the absolute units: 1in = 96px = 2.54cm = 25.4mm =
// 72pt = 6pc; no unit is a user unit. Units are matched ignoring case.
[[nodiscard]] std::optional<double> user_units_per(std::string_view unit) noexcept;

enum class LengthUnit { user, percent, em, ex };

struct Length {
    double value = 0;
    LengthUnit unit = LengthUnit::user;  // absolute units are folded into user units

    // In user units: `percent_base` is what 100 % means; em and ex by the
    // initial font size (16 and 8).
    [[nodiscard]] double resolve(double percent_base) const noexcept;

    friend bool operator==(const Length&, const Length&) = default;
};

// The whole text, white space around it allowed, as one finite number and its
// unit (an absolute unit, em, ex or %); nothing otherwise.
[[nodiscard]] std::optional<Length> parse_length(std::string_view text) noexcept;

// Lengths separated by white space and/or one comma, as the x, y, dx and dy
// attributes of text hold them. An empty text is an empty list; an item that
// is not a length makes the whole list invalid. At most `max_items` are kept.
[[nodiscard]] std::optional<std::vector<Length>> parse_length_list(std::string_view text,
                                                                  std::size_t max_items);

// A number with no unit or an absolute one, in user units; nothing for
// percentages, font-relative units and anything else.
[[nodiscard]] std::optional<double> absolute_length(std::string_view text) noexcept;

// What percentages are taken of: the nearest viewport's size.
struct ViewportSize {
    double width = 0;
    double height = 0;
    // The normalised diagonal, for lengths neither horizontal nor vertical.
    [[nodiscard]] double diagonal() const noexcept;
};

struct ViewBox {
    double x = 0, y = 0, width = 0, height = 0;
};

// Four numbers; nothing for anything else, and for a negative width or height.
[[nodiscard]] std::optional<ViewBox> parse_view_box(std::string_view text) noexcept;

enum class Align { min, mid, max };

struct AspectRatio {
    Align x = Align::mid;
    Align y = Align::mid;
    bool none = false;
    bool slice = false;
};

// Text that does not parse gives the default, xMidYMid meet.
[[nodiscard]] AspectRatio parse_aspect_ratio(std::string_view text) noexcept;

// The map of a viewBox into a viewport of width x height at the origin.
[[nodiscard]] Affine view_box_transform(const ViewBox& box, const AspectRatio& ratio, double width,
                                        double height) noexcept;

// A transform list; nothing when it does not parse (the attribute is then
// ignored, as browsers do).
[[nodiscard]] std::optional<Affine> parse_transform(std::string_view text) noexcept;

}  // namespace tarnvik
