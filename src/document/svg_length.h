// Numbers and lengths as SVG attributes and CSS properties write them: the
// size fitting reads the root's width and height with them, the text
// conversion its positions, sizes and spacings. Pure.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace tarnvik {

// Absolute units are converted to user units when read; the relative ones
// stay as they are, for the caller to resolve against what it knows.
enum class LengthUnit { user, em, ex, percent };

struct Length {
    double value = 0;
    LengthUnit unit = LengthUnit::user;

    friend bool operator==(const Length&, const Length&) = default;
};

// The number at the start of `text` (sign, digits, fraction and exponent as
// SVG writes them): its length in bytes, 0 when there is none.
[[nodiscard]] std::size_t number_length(std::string_view text) noexcept;

// User units per absolute unit (1in = 96px = 2.54cm = 25.4mm = 72pt = 6pc; no
// unit is a user unit), compared ignoring ASCII case; nothing for any other.
[[nodiscard]] std::optional<double> user_units_per(std::string_view unit) noexcept;

// XML white space: space, tab, line feed, carriage return.
[[nodiscard]] bool is_xml_space(char c) noexcept;

// XML white space removed at both ends.
[[nodiscard]] std::string_view trim_xml_space(std::string_view text) noexcept;

// The whole text, white space around it allowed, as one finite number and its
// unit (an absolute unit, em, ex or %); nothing otherwise.
[[nodiscard]] std::optional<Length> parse_length(std::string_view text) noexcept;

// Lengths separated by white space and/or one comma, as the x, y, dx and dy
// attributes of text hold them. An empty text is an empty list; an item that
// is not a length makes the whole list invalid. At most `max_items` are kept.
[[nodiscard]] std::optional<std::vector<Length>> parse_length_list(std::string_view text,
                                                                  std::size_t max_items);

}  // namespace tarnvik
