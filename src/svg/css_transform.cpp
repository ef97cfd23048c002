/*
 * Turns CSS transform and transform-origin text into an affine matrix and a point in user units.
 * parse_css_transform walks the text one name(arguments) function at a time and hands each to
 * function. function splits the arguments and reads them with length_px, angle_deg or
 * plain_number, all built on dimension, and the steps are multiplied in the order written.
 * parse_transform_origin splits the text at blanks, reads keywords, percentages and lengths,
 * assigns them to axes and resolves shares against the box. Any unreadable part makes the whole
 * value nothing.
 */
#include "svg/css_transform.h"

#include <array>
#include <cctype>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace tarnvik {
namespace {

using std::string_view;

// Each byte goes through std::tolower, so names and units match in any letter case; strings of
// different lengths never match.
bool same_ignoring_case(string_view a, string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

struct Dimension {
    double value = 0;
    string_view unit;
};

// A number and the unit written right after it.
std::optional<Dimension> dimension(string_view text) noexcept {
    // After trimming, the unit is everything after the leading number, so "12px" gives {12, "px"}
    // and "5" an empty unit; text that doesn't start with a number gives nothing.
    text = trim_xml_space(text);
    const std::size_t length = number_length(text);
    if (length == 0) return std::nullopt;
    const auto value = parse_number(text.substr(0, length));
    if (!value) return std::nullopt;
    return Dimension{*value, text.substr(length)};
}

std::optional<double> length_px(string_view text) noexcept {
    const auto d = dimension(text);
    // Percentages are refused here (parse_transform_origin reads them before calling this); any
    // other unit user_units_per doesn't know also gives nothing.
    if (!d || d->unit == "%") return std::nullopt;
    const auto per = user_units_per(d->unit);
    if (!per) return std::nullopt;
    return d->value * *per;
}

std::optional<double> angle_deg(string_view text) noexcept {
    const auto d = dimension(text);
    if (!d) return std::nullopt;
    // A unitless angle counts as degrees; 200grad is 180, 0.5turn is 180.
    if (d->unit.empty() || same_ignoring_case(d->unit, "deg")) return d->value;
    if (same_ignoring_case(d->unit, "rad")) return d->value * 180 / std::numbers::pi;
    if (same_ignoring_case(d->unit, "grad")) return d->value * 0.9;
    if (same_ignoring_case(d->unit, "turn")) return d->value * 360;
    return std::nullopt;
}

std::optional<double> plain_number(string_view text) noexcept {
    const auto d = dimension(text);
    // The unit must be empty, so "2px" is not a scale factor or matrix entry.
    if (!d || !d->unit.empty()) return std::nullopt;
    return d->value;
}

Affine rotation(double degrees) noexcept {
    // For 90 degrees this gives (0, 1, -1, 0, 0, 0), in the order matrix() takes its six values.
    const double r = degrees * std::numbers::pi / 180;
    return {std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0};
}

// One function with its arguments, split at commas or, without commas, at blanks.
std::optional<Affine> function(string_view name, string_view inside) noexcept {
    std::vector<string_view> args;
    // The separator is chosen once for the whole list, so with any comma present a blank inside a
    // piece stays in it: "1, 2 3" gives "2 3", which then fails to read.
    const char separator = inside.find(',') != string_view::npos ? ',' : ' ';
    // The <= visits the piece after a final separator, so "1," yields an empty piece and is
    // rejected. Under blank splitting, empty pieces from repeated blanks are skipped, and an empty
    // argument list gives n = 0, which no function accepts.
    for (std::size_t at = 0; at <= inside.size();) {
        std::size_t end = inside.find(separator, at);
        if (end == string_view::npos) end = inside.size();
        const string_view arg = trim_xml_space(inside.substr(at, end - at));
        if (!arg.empty()) args.push_back(arg);
        else if (separator == ',') return std::nullopt;
        at = end + 1;
    }
    const std::size_t n = args.size();
    const auto is = [&](string_view candidate) { return same_ignoring_case(name, candidate); };
    // Zeroed, so translate with one argument takes 0 as its y.
    std::array<double, 6> v{};
    // Stops at the first argument the reader refuses; only the first `count` arguments are read.
    const auto read = [&](auto reader, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const auto value = reader(args[i]);
            if (!value) return false;
            v[i] = *value;
        }
        return true;
    };
    if (is("matrix") && n == 6 && read(plain_number, 6)) return Affine{v[0], v[1], v[2], v[3], v[4], v[5]};
    if (is("translate") && (n == 1 || n == 2) && read(length_px, n)) return Affine::translate(v[0], v[1]);
    if (is("translateX") && n == 1 && read(length_px, 1)) return Affine::translate(v[0], 0);
    if (is("translateY") && n == 1 && read(length_px, 1)) return Affine::translate(0, v[0]);
    // One argument scales both axes: scale(2) gives factors 2 and 2.
    if (is("scale") && (n == 1 || n == 2) && read(plain_number, n)) return Affine::scale(v[0], n == 2 ? v[1] : v[0]);
    if (is("scaleX") && n == 1 && read(plain_number, 1)) return Affine::scale(v[0], 1);
    if (is("scaleY") && n == 1 && read(plain_number, 1)) return Affine::scale(1, v[0]);
    if ((is("rotate") || is("rotateZ")) && n == 1 && read(angle_deg, 1)) return rotation(v[0]);
    const auto tan_deg = [](double degrees) { return std::tan(degrees * std::numbers::pi / 180); };
    // The x angle's tangent goes third and the y angle's second; with one argument v[1] stays 0,
    // so skew(45deg) gives (1, 0, 1, 1, 0, 0).
    if (is("skew") && (n == 1 || n == 2) && read(angle_deg, n)) return Affine{1, tan_deg(v[1]), tan_deg(v[0]), 1, 0, 0};
    if (is("skewX") && n == 1 && read(angle_deg, 1)) return Affine{1, 0, tan_deg(v[0]), 1, 0, 0};
    if (is("skewY") && n == 1 && read(angle_deg, 1)) return Affine{1, tan_deg(v[0]), 0, 1, 0, 0};
    return std::nullopt;
}

}  // namespace

std::optional<Affine> parse_css_transform(string_view text) noexcept {
    text = trim_xml_space(text);
    // "none" is the identity; empty text is invalid.
    if (same_ignoring_case(text, "none")) return Affine{};
    if (text.empty()) return std::nullopt;
    Affine total;
    while (!text.empty()) {
        const std::size_t open = text.find('(');
        const std::size_t close = text.find(')');
        // Each function ends at the first ')' in the remaining text; a ')' before any '(' rejects
        // the value.
        if (open == string_view::npos || close == string_view::npos || close < open) return std::nullopt;
        const string_view name = trim_xml_space(text.substr(0, open));
        const auto step = function(name, text.substr(open + 1, close - open - 1));
        if (!step) return std::nullopt;
        // Each new step is multiplied on the right of the product so far.
        total = total * *step;
        text = trim_xml_space(text.substr(close + 1));
        // Blanks may separate functions, but a comma between them rejects the whole value.
        if (!text.empty() && text.front() == ',') return std::nullopt;
    }
    // A product that isn't finite, as when huge matrix() entries overflow, rejects the value.
    if (!total.is_finite()) return std::nullopt;
    return total;
}

std::optional<Point> parse_transform_origin(string_view text, const ViewportSize& box) noexcept {
    std::vector<string_view> words;
    text = trim_xml_space(text);
    for (std::size_t at = 0; at < text.size();) {
        while (at < text.size() && is_xml_space(text[at])) ++at;
        std::size_t end = at;
        while (end < text.size() && !is_xml_space(text[end])) ++end;
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end;
    }
    // A third word is the z offset; only a zero length is accepted, and it is then dropped.
    if (words.size() == 3) {
        const auto z = length_px(words[2]);
        if (!z || *z != 0) return std::nullopt;
        words.pop_back();
    }
    if (words.empty() || words.size() > 2) return std::nullopt;
    // Each value: which axis a keyword ties it to (0 none, 1 x, 2 y) and its place on that axis.
    struct Value {
        int axis = 0;
        double share = 0;  // of the box, for keywords and percentages
        std::optional<double> px;
    };
    const auto read = [&](string_view word) -> std::optional<Value> {
        if (same_ignoring_case(word, "left")) return Value{1, 0, {}};
        if (same_ignoring_case(word, "right")) return Value{1, 1, {}};
        if (same_ignoring_case(word, "top")) return Value{2, 0, {}};
        if (same_ignoring_case(word, "bottom")) return Value{2, 1, {}};
        if (same_ignoring_case(word, "center")) return Value{0, 0.5, {}};
        const auto d = dimension(word);
        if (!d) return std::nullopt;
        // A percentage is a share on either axis: 25% is 0.25.
        if (d->unit == "%") return Value{0, d->value / 100, {}};
        const auto px = length_px(word);
        if (!px) return std::nullopt;
        return Value{0, 0, px};
    };
    std::vector<Value> values;
    for (const string_view word : words) {
        const auto value = read(word);
        if (!value) return std::nullopt;
        values.push_back(*value);
    }
    // Both axes default to the box's centre; a single value sets x unless it is top or bottom, so
    // "top" gives (width / 2, 0).
    Value x{1, 0.5, {}}, y{2, 0.5, {}};
    if (values.size() == 1) {
        if (values[0].axis == 2) y = values[0];
        else x = values[0];
    } else {
        // A y keyword first, or an x keyword second, swaps the pair; a
        // length may not stand beside a keyword of its own axis.
        const bool swapped = values[0].axis == 2 || values[1].axis == 1;
        // After the swap "top left" gives x = left and y = top, and "bottom 20%" gives x = 20% and
        // y = bottom; "left left" swaps to y = left and is rejected.
        x = values[swapped ? 1 : 0];
        y = values[swapped ? 0 : 1];
        if (x.axis == 2 || y.axis == 1) return std::nullopt;
    }
    // A length is used as it is; otherwise its share is scaled by the box side, so "right 25%" in
    // a 200 by 100 box gives (200, 25).
    const auto place = [](const Value& v, double size) { return v.px ? *v.px : v.share * size; };
    return Point{place(x, box.width), place(y, box.height)};
}

}  // namespace tarnvik
