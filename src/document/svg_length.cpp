/*
 * Measures a number by hand with number_length, converts it with std::from_chars, and sorts the
 * text after it into an absolute unit, which is scaled to user units at once, or a relative unit,
 * which keeps its raw value. parse_length trims the text, measures the number, converts it and
 * classifies the rest. parse_length_list cuts its text at white space and commas and hands each
 * piece to parse_length. Nothing is shared between calls.
 */
#include "document/svg_length.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/text.h"

namespace tarnvik {
namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

std::size_t skip_digits(std::string_view text, std::size_t i) noexcept {
    while (i < text.size() && is_digit(text[i])) ++i;
    return i;
}

}  // namespace

bool is_xml_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Example: "-1.5e3px" gives 6. The sign moves i to 1, the digits end at 2, the fraction ends at 4,
// and the exponent digits end at 6, which leaves "px" for the unit.
std::size_t number_length(std::string_view text) noexcept {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t integer_end = skip_digits(text, i);
    std::size_t end = integer_end;
    if (end < text.size() && text[end] == '.') end = skip_digits(text, end + 1);
    // ".5" counts through its fraction and "5." through its integer part, but "." or "-." alone
    // has no digit and gives 0.
    const bool has_digits = integer_end > i || end > integer_end + 1;
    if (!has_digits) return 0;
    // An exponent only when digits follow: "1em" is one em, not 1e-something.
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        std::size_t exponent = end + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
        // With no digits after it, "1e+" stops before the 'e'. parse_length then sees "e+" as the
        // unit and refuses it.
        if (const std::size_t digits_end = skip_digits(text, exponent); digits_end > exponent) end = digits_end;
    }
    return end;
}

std::optional<double> user_units_per(std::string_view unit) noexcept {
    struct Unit {
        std::string_view name;
        double factor;
    };
    // The empty name lets a bare number pass as user units. Example: "3mm" becomes 3 × 96/25.4 ≈
    // 11.34.
    static constexpr Unit units[] = {{"", 1.0},          {"px", 1.0},          {"pt", 96.0 / 72.0},
                                     {"pc", 96.0 / 6.0}, {"mm", 96.0 / 25.4}, {"cm", 96.0 / 2.54},
                                     {"in", 96.0}};
    for (const Unit& u : units) {
        if (equals_ignoring_ascii_case(unit, u.name)) return u.factor;
    }
    return std::nullopt;
}

std::string_view trim_xml_space(std::string_view text) noexcept {
    while (!text.empty() && is_xml_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_xml_space(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<Length> parse_length(std::string_view text) noexcept {
    text = trim_xml_space(text);
    const std::size_t length = number_length(text);
    if (length == 0) return std::nullopt;
    // from_chars takes no leading '+'.
    std::string_view number = text.substr(0, length);
    if (number.front() == '+') number.remove_prefix(1);
    double value = 0;
    // The whole span must be used up. A value out of double's range sets ec and is refused.
    if (const auto parsed = std::from_chars(number.data(), number.data() + number.size(), value);
        parsed.ec != std::errc{} || parsed.ptr != number.data() + number.size()) {
        return std::nullopt;
    }
    const std::string_view unit = text.substr(length);
    Length result{value, LengthUnit::user};
    // The letter units ignore case, but "%" must match exactly. em, ex and % keep the number as
    // written.
    if (const auto factor = user_units_per(unit)) {
        result.value = value * *factor;
    } else if (equals_ignoring_ascii_case(unit, "em")) {
        result.unit = LengthUnit::em;
    } else if (equals_ignoring_ascii_case(unit, "ex")) {
        result.unit = LengthUnit::ex;
    } else if (unit == "%") {
        result.unit = LengthUnit::percent;
    } else {
        return std::nullopt;
    }
    // Scaling can overflow a value that parsed: 1e308in times 96 is infinite and is refused here.
    if (!std::isfinite(result.value)) return std::nullopt;
    return result;
}

// An item runs to the next white space or comma. Items past max_items are still parsed, though not
// stored, so a bad item anywhere rejects the whole list.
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
        // Only one comma is taken per gap. In "1,,2" the second comma starts an empty item, which
        // parse_length refuses, and a leading comma fails the same way.
        if (i < text.size() && text[i] == ',') {
            ++i;
            skip_space();
            // A comma must stand between two items.
            if (i == text.size()) return std::nullopt;
        }
    }
    return lengths;
}

}  // namespace tarnvik
