#include "render/fit_svg_to_viewport.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "common/win_text.h"

namespace tarnvik {
namespace {

// Reads an attribute into a zeroed buffer of N units (NUL included); a value
// that does not fit counts as absent.
template <std::size_t N>
bool read_attribute(ID2D1SvgElement* element, const wchar_t* name, std::array<wchar_t, N>& buffer) {
    buffer.fill(L'\0');
    return SUCCEEDED(element->GetAttributeValueString(name, D2D1_SVG_ATTRIBUTE_STRING_TYPE_SVG,
                                                      buffer.data(), static_cast<UINT32>(N)));
}

// The whole buffer as text, trailing NULs removed.
template <std::size_t N>
std::string buffer_text(const std::array<wchar_t, N>& buffer) {
    std::string text = from_wide({buffer.data(), N});
    text.erase(text.find_last_not_of('\0') + 1);
    return text;
}

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

std::size_t skip_digits(std::string_view text, std::size_t i) noexcept {
    while (i < text.size() && is_digit(text[i])) ++i;
    return i;
}

// Length of the number at the start of `text` (sign, digits, fraction and
// exponent as SVG writes them), 0 when there is none.
std::size_t number_length(std::string_view text) noexcept {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t integer_end = skip_digits(text, i);
    std::size_t end = integer_end;
    if (end < text.size() && text[end] == '.') end = skip_digits(text, end + 1);
    const bool has_digits = integer_end > i || end > integer_end + 1;
    if (!has_digits) return 0;
    // An exponent only when digits follow: "1em" is one em, not 1e-something.
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        std::size_t exponent = end + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
        if (const std::size_t digits_end = skip_digits(text, exponent); digits_end > exponent) end = digits_end;
    }
    return end;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x + ('a' - 'A') : x) == y;
           });
}

// User units per unit, for the absolute units: 1in = 96px = 2.54cm = 25.4mm =
// 72pt = 6pc.
std::optional<double> user_units_per(std::string_view unit) noexcept {
    struct Unit {
        std::string_view name;
        double factor;
    };
    static constexpr Unit units[] = {{"", 1.0},          {"px", 1.0},          {"pt", 96.0 / 72.0},
                                     {"pc", 96.0 / 6.0}, {"mm", 96.0 / 25.4}, {"cm", 96.0 / 2.54},
                                     {"in", 96.0}};
    for (const Unit& u : units) {
        if (equals_ignoring_case(unit, u.name)) return u.factor;
    }
    return std::nullopt;
}

// A width or height in user units, written in the shortest form that reads
// back as the same float (the precision the renderer keeps). Nothing for
// percentages, font-relative units and anything that is not a number with an
// absolute unit.
std::optional<std::string> user_unit_text(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\n\r");
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(" \t\n\r") + 1 - first);
    const std::size_t length = number_length(text);
    if (length == 0) return std::nullopt;
    const auto factor = user_units_per(text.substr(length));
    if (!factor) return std::nullopt;
    // from_chars takes no leading '+'.
    std::string_view number = text.substr(0, length);
    if (number.front() == '+') number.remove_prefix(1);
    double value = 0;
    if (const auto parsed = std::from_chars(number.data(), number.data() + number.size(), value);
        parsed.ec != std::errc{} || parsed.ptr != number.data() + number.size()) {
        return std::nullopt;
    }
    const auto user_units = static_cast<float>(value * *factor);
    if (!std::isfinite(user_units)) return std::nullopt;
    std::array<char, 32> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), user_units);
    if (written.ec != std::errc{}) return std::nullopt;
    return std::string(buffer.data(), written.ptr);
}

}  // namespace

void fit_svg_to_viewport(ID2D1SvgElement* root) {
    std::array<wchar_t, 64> view_box{};
    if (!read_attribute(root, L"viewBox", view_box)) {
        std::array<wchar_t, 32> width{};
        std::array<wchar_t, 32> height{};
        const bool has_width = read_attribute(root, L"width", width);
        const bool has_height = read_attribute(root, L"height", height);
        if (has_width && has_height) {
            // Absolute units become user units, which the viewBox needs; other
            // sizes (percentages, em, ...) are carried over as written.
            const std::string width_text = buffer_text(width);
            const std::string height_text = buffer_text(height);
            const auto width_units = user_unit_text(width_text);
            const auto height_units = user_unit_text(height_text);
            const bool both_absolute = width_units && height_units;
            const std::wstring synthesised =
                to_wide("0 0 " + (both_absolute ? *width_units : width_text) + " " +
                        (both_absolute ? *height_units : height_text));
            root->SetAttributeValueString(L"viewBox", D2D1_SVG_ATTRIBUTE_STRING_TYPE_SVG,
                                          synthesised.c_str());
        }
    }
    root->RemoveAttribute(L"height");
    root->RemoveAttribute(L"width");
}

}  // namespace tarnvik
