/*
 * Turns SVG attribute text into numbers, lengths, viewBox and preserveAspectRatio values and
 * affine maps. Every number parser first measures a number with number_length and then converts
 * exactly that span with to_number, so all of them accept the same syntax. SvgScanner keeps a
 * position over one attribute's text, and its number, consume and separator calls move that
 * position forward. parse_transform uses the scanner to read function names and argument lists,
 * turns each function into a step with transform_function, and composes the steps left to right.
 * Box collects points and maps boxes by their corners, and view_box_transform builds the map from
 * a viewBox into a viewport.
 */
#include "svg/svg_values.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>

#include "common/text.h"

namespace tarnvik {
namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

std::size_t skip_digits(std::string_view text, std::size_t i) noexcept {
    while (i < text.size() && is_digit(text[i])) ++i;
    return i;
}

// The number that `number_length` measured; from_chars takes no leading '+'.
std::optional<double> to_number(std::string_view number) noexcept {
    // from_chars gives the value but reports an error for a leading '+', so the sign is dropped
    // first.
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    double value = 0;
    const auto parsed = std::from_chars(number.data(), number.data() + number.size(), value);
    // The whole span must convert. A value outside double's range sets ec and gives nothing.
    if (parsed.ec != std::errc{} || parsed.ptr != number.data() + number.size()) return std::nullopt;
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// `room` is the viewport space left over after scaling. It is negative under slice, and the
// content then shifts left or up. With room 40, mid gives 20.
double align_offset(Align align, double room) noexcept {
    switch (align) {
        case Align::min: return 0;
        case Align::mid: return room / 2;
        case Align::max: return room;
    }
    return 0;
}

// Matched with case, as preserveAspectRatio requires.
std::optional<Align> align_of(std::string_view text) noexcept {
    if (text == "Min") return Align::min;
    if (text == "Mid") return Align::mid;
    if (text == "Max") return Align::max;
    return std::nullopt;
}

// The arguments of one transform function, up to six.
struct Arguments {
    std::array<double, 6> values{};
    std::size_t count = 0;
};

// Expects optional space and '(' at the scanner, then numbers separated by white space or one
// comma, up to ')'. A seventh number or anything that is not a number gives nothing. "()" gives a
// count of 0, and transform_function accepts no function with that count.
std::optional<Arguments> arguments(SvgScanner& scanner) noexcept {
    scanner.skip_space();
    if (!scanner.consume("(")) return std::nullopt;
    Arguments out;
    scanner.skip_space();
    while (!scanner.consume(")")) {
        if (out.count == out.values.size()) return std::nullopt;
        const auto value = scanner.number();
        if (!value) return std::nullopt;
        out.values[out.count++] = *value;
        scanner.skip_separator();
    }
    return out;
}

// The argument count picks the form. translate's missing y is 0, and scale's missing y repeats x.
// rotate(90) maps (1,0) to (0,1), and rotate(a cx cy) moves the centre to the origin, turns, and
// moves it back.
std::optional<Affine> transform_function(std::string_view name, const Arguments& args) noexcept {
    const auto& v = args.values;
    const std::size_t n = args.count;
    constexpr double degree = std::numbers::pi / 180;
    if (name == "matrix" && n == 6) return Affine{v[0], v[1], v[2], v[3], v[4], v[5]};
    if (name == "translate" && (n == 1 || n == 2)) return Affine::translate(v[0], n == 2 ? v[1] : 0);
    if (name == "scale" && (n == 1 || n == 2)) return Affine::scale(v[0], n == 2 ? v[1] : v[0]);
    if (name == "rotate" && (n == 1 || n == 3)) {
        const double c = std::cos(v[0] * degree), s = std::sin(v[0] * degree);
        const Affine turn{c, s, -s, c, 0, 0};
        if (n == 1) return turn;
        return Affine::translate(v[1], v[2]) * turn * Affine::translate(-v[1], -v[2]);
    }
    if (name == "skewX" && n == 1) return Affine{1, 0, std::tan(v[0] * degree), 1, 0, 0};
    if (name == "skewY" && n == 1) return Affine{1, std::tan(v[0] * degree), 0, 1, 0, 0};
    return std::nullopt;
}

}  // namespace

// Composition: with translate(10,0) * scale(2,2), the point (1,0) is scaled to (2,0) and then
// moved to (12,0).
Affine Affine::operator*(const Affine& inner) const noexcept {
    return {a * inner.a + c * inner.b,     b * inner.a + d * inner.b,     a * inner.c + c * inner.d,
            b * inner.c + d * inner.d,     a * inner.e + c * inner.f + e, b * inner.e + d * inner.f + f};
}

bool Affine::is_finite() const noexcept {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) &&
           std::isfinite(e) && std::isfinite(f);
}

// The result is checked for finiteness as well, because a tiny but nonzero determinant can make
// the divisions overflow.
std::optional<Affine> Affine::inverse() const noexcept {
    const double det = a * d - b * c;
    if (!is_finite() || !std::isfinite(det) || det == 0) return std::nullopt;
    const Affine out{d / det, -b / det, -c / det, a / det, (c * f - d * e) / det, (b * e - a * f) / det};
    if (!out.is_finite()) return std::nullopt;
    return out;
}

// The first point sets both corners. Each later point only widens the box.
void Box::include(Point p) noexcept {
    if (empty) {
        x0 = x1 = p.x;
        y0 = y1 = p.y;
        empty = false;
        return;
    }
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
}

// The other box's two extreme corners are enough to cover all of it. An empty box adds nothing.
void Box::include(const Box& other) noexcept {
    if (other.empty) return;
    include(Point{other.x0, other.y0});
    include(Point{other.x1, other.y1});
}

// All four corners are mapped, because a rotation or skew can carry any corner to an extreme. An
// empty box stays empty.
Box Box::transformed(const Affine& map) const noexcept {
    Box out;
    if (empty) return out;
    for (const Point p : {Point{x0, y0}, Point{x1, y0}, Point{x0, y1}, Point{x1, y1}}) out.include(map.apply(p));
    return out;
}

// A negative width or height still gives an ordered box: of(10, 0, -4, 2) has x0 = 6 and x1 = 10.
Box Box::of(double x, double y, double width, double height) noexcept {
    Box out;
    out.include(Point{x, y});
    out.include(Point{x + width, y + height});
    return out;
}

// "5." measures 2 and ".5" measures 2, but "." and "-" measure 0. The test needs digits before the
// point or after it. "1e" and "1em" both measure 1 because no exponent digits follow.
std::size_t number_length(std::string_view text) noexcept {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t integer_end = skip_digits(text, i);
    std::size_t end = integer_end;
    if (end < text.size() && text[end] == '.') end = skip_digits(text, end + 1);
    const bool has_digits = integer_end > i || end > integer_end + 1;
    if (!has_digits) return 0;
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        std::size_t exponent = end + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
        if (const std::size_t digits_end = skip_digits(text, exponent); digits_end > exponent) end = digits_end;
    }
    return end;
}

std::string_view trim_xml_space(std::string_view text) noexcept {
    while (!text.empty() && is_xml_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_xml_space(text.back())) text.remove_suffix(1);
    return text;
}

// Trailing text after the number, such as "5px", makes the length differ from the size and is
// refused.
std::optional<double> parse_number(std::string_view text) noexcept {
    text = trim_xml_space(text);
    const std::size_t length = number_length(text);
    if (length == 0 || length != text.size()) return std::nullopt;
    return to_number(text);
}

void SvgScanner::skip_space() noexcept {
    while (!at_end() && is_xml_space(text_[position_])) ++position_;
}

// Allows only one comma, so "1,,2" leaves the second comma for the caller to reject.
void SvgScanner::skip_separator() noexcept {
    skip_space();
    if (peek() == ',') {
        ++position_;
        skip_space();
    }
}

// The position moves only when the conversion succeeds. For "1e999" the scanner stays at the
// number.
std::optional<double> SvgScanner::number() noexcept {
    const std::string_view rest = text_.substr(position_);
    const std::size_t length = number_length(rest);
    if (length == 0) return std::nullopt;
    const auto value = to_number(rest.substr(0, length));
    if (value) position_ += length;
    return value;
}

std::optional<bool> SvgScanner::flag() noexcept {
    const char c = peek();
    if (c != '0' && c != '1') return std::nullopt;
    ++position_;
    return c == '1';
}

// substr clamps at the end, so a remainder shorter than `word` compares unequal.
bool SvgScanner::consume(std::string_view word) noexcept {
    if (text_.substr(position_).substr(0, word.size()) != word) return false;
    position_ += word.size();
    return true;
}

std::optional<double> user_units_per(std::string_view unit) noexcept {
    struct Unit {
        std::string_view name;
        double factor;
    };
    // The empty name makes a bare number a user unit. 12pt is 12 × 96/72 = 16 user units.
    static constexpr Unit units[] = {{"", 1.0},          {"px", 1.0},          {"pt", 96.0 / 72.0},
                                     {"pc", 96.0 / 6.0}, {"mm", 96.0 / 25.4}, {"cm", 96.0 / 2.54},
                                     {"in", 96.0}};
    for (const Unit& u : units) {
        if (equals_ignoring_ascii_case(unit, u.name)) return u.factor;
    }
    return std::nullopt;
}

// Percent example: 50 with a base of 200 gives 100.
double Length::resolve(double percent_base) const noexcept {
    switch (unit) {
        case LengthUnit::percent: return value * percent_base / 100;
        case LengthUnit::em: return value * 16;
        case LengthUnit::ex: return value * 8;
        case LengthUnit::user: return value;
    }
    return value;
}

// The unit is whatever follows the number with no space in between, so "5 px" fails. em, ex and %
// keep their unit, and absolute units are multiplied out here.
std::optional<Length> parse_length(std::string_view text) noexcept {
    text = trim_xml_space(text);
    const std::size_t length = number_length(text);
    if (length == 0) return std::nullopt;
    const auto value = to_number(text.substr(0, length));
    if (!value) return std::nullopt;
    const std::string_view unit = text.substr(length);
    if (unit == "%") return Length{*value, LengthUnit::percent};
    if (equals_ignoring_ascii_case(unit, "em")) return Length{*value, LengthUnit::em};
    if (equals_ignoring_ascii_case(unit, "ex")) return Length{*value, LengthUnit::ex};
    const auto factor = user_units_per(unit);
    if (!factor) return std::nullopt;
    const double user = *value * *factor;
    // A huge value times a unit factor can overflow, as with 1e308in.
    if (!std::isfinite(user)) return std::nullopt;
    return Length{user, LengthUnit::user};
}

std::optional<double> absolute_length(std::string_view text) noexcept {
    const auto length = parse_length(text);
    if (!length || length->unit != LengthUnit::user) return std::nullopt;
    return length->value;
}

// Each item runs to the next white space or comma. Items past `max_items` are still parsed, so a
// bad one still fails the whole list. An empty item, from a leading comma or from ",,", fails in
// parse_length.
std::optional<std::vector<Length>> parse_length_list(std::string_view text, std::size_t max_items) {
    std::vector<Length> lengths;
    std::size_t i = 0;
    const auto skip_space = [&] {
        while (i < text.size() && is_xml_space(text[i])) ++i;
    };
    skip_space();
    while (i < text.size()) {
        std::size_t end = i;
        while (end < text.size() && !is_xml_space(text[end]) && text[end] != ',') ++end;
        const auto length = parse_length(text.substr(i, end - i));
        if (!length) return std::nullopt;
        if (lengths.size() < max_items) lengths.push_back(*length);
        i = end;
        skip_space();
        if (i < text.size() && text[i] == ',') {
            ++i;
            skip_space();
            // A comma must stand between two items.
            if (i == text.size()) return std::nullopt;
        }
    }
    return lengths;
}

// For a 300 × 400 viewport the value is sqrt((90000 + 160000) / 2) ≈ 353.55.
double ViewportSize::diagonal() const noexcept { return std::sqrt((width * width + height * height) / 2); }

// Exactly four numbers with separators, and any text left over fails. A zero width is accepted
// here, but view_box_transform then gives the identity.
std::optional<ViewBox> parse_view_box(std::string_view text) noexcept {
    SvgScanner scanner(text);
    std::array<double, 4> values{};
    scanner.skip_space();
    for (double& value : values) {
        const auto number = scanner.number();
        if (!number) return std::nullopt;
        value = *number;
        scanner.skip_separator();
    }
    if (!scanner.at_end() || values[2] < 0 || values[3] < 0) return std::nullopt;
    return ViewBox{values[0], values[1], values[2], values[3]};
}

// Any failure returns a default-built AspectRatio, which is xMidYMid meet.
AspectRatio parse_aspect_ratio(std::string_view text) noexcept {
    SvgScanner scanner(text);
    scanner.skip_space();
    (void)scanner.consume("defer");  // only meaningful for images
    scanner.skip_space();
    AspectRatio ratio;
    if (scanner.consume("none")) {
        ratio.none = true;
    } else {
        // x{Min,Mid,Max}Y{Min,Mid,Max}
        std::array<char, 8> name{};
        // Takes exactly eight characters. Past the end, peek gives '\0' and advance does nothing,
        // so short text fails the checks below.
        for (char& c : name) {
            c = scanner.peek();
            scanner.advance();
        }
        const std::string_view word(name.data(), name.size());
        const auto x = align_of(word.substr(1, 3));
        const auto y = align_of(word.substr(5, 3));
        if (word[0] != 'x' || word[4] != 'Y' || !x || !y) return {};
        ratio.x = *x;
        ratio.y = *y;
    }
    // meet or slice counts only after white space. In "xMidYMidslice" the word stays unread and
    // the parse gives the default.
    const bool spaced = scanner.at_end() || is_xml_space(scanner.peek());
    scanner.skip_space();
    if (spaced && scanner.consume("slice")) {
        ratio.slice = true;
    } else if (spaced && scanner.consume("meet")) {
        ratio.slice = false;
    }
    scanner.skip_space();
    if (!scanner.at_end()) return {};
    return ratio;
}

Affine view_box_transform(const ViewBox& box, const AspectRatio& ratio, double width,
                          double height) noexcept {
    // The negated test also catches a NaN width or height. The result is then the identity.
    if (!(box.width > 0) || !(box.height > 0)) return {};
    double sx = width / box.width;
    double sy = height / box.height;
    if (ratio.none) return Affine{sx, 0, 0, sy, -box.x * sx, -box.y * sy};
    // Example: the box 0 0 100 50 in a 200 × 200 viewport has sx = 2 and sy = 4. meet takes s = 2
    // and leaves 100 of room in y, so mid gives ty = 50. slice takes s = 4 and leaves -200 of room
    // in x, so mid gives tx = -100.
    const double s = ratio.slice ? std::max(sx, sy) : std::min(sx, sy);
    sx = sy = s;
    const double tx = align_offset(ratio.x, width - box.width * s) - box.x * s;
    const double ty = align_offset(ratio.y, height - box.height * s) - box.y * s;
    return Affine{s, 0, 0, s, tx, ty};
}

// Empty or all-space text gives the identity. A name must be followed by its '(' and arguments, or
// the list fails.
std::optional<Affine> parse_transform(std::string_view text) noexcept {
    SvgScanner scanner(text);
    Affine total;
    scanner.skip_space();
    while (!scanner.at_end()) {
        static constexpr std::string_view names[] = {"matrix", "translate", "scale", "rotate", "skewX", "skewY"};
        std::string_view name;
        for (const std::string_view candidate : names) {
            if (scanner.consume(candidate)) {
                name = candidate;
                break;
            }
        }
        if (name.empty()) return std::nullopt;
        const auto args = arguments(scanner);
        if (!args) return std::nullopt;
        const auto step = transform_function(name, *args);
        if (!step) return std::nullopt;
        // Right-multiplying makes earlier functions outer. In "translate(10) scale(2)", the scale
        // is applied to a point first.
        total = total * *step;
        scanner.skip_separator();
    }
    // Products of large finite steps can overflow, so the composed map is checked once at the end.
    if (!total.is_finite()) return std::nullopt;
    return total;
}

}  // namespace tarnvik
