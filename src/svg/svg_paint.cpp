/*
 * Reads and writes the paint and colour values of a style. parse_color turns hex, rgb(), hsl(),
 * keywords and transparent into an Rgba, and renderer_color decides whether a colour must be
 * rewritten as #rrggbb with a separate alpha. color_text, number_text and transform_text write
 * values back as text that does not depend on locale. InheritedProperties holds one value per
 * inherited property: it starts from the defaults, declare updates it against a parent's values,
 * and style_text emits all of it. paint_reference pulls the fragment out of url(#id).
 */
#include "svg/svg_paint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <charconv>
#include <cstdio>

#include "common/text.h"
#include "svg/svg_values.h"

namespace tarnvik {
namespace {

struct NamedColor {
    std::string_view name;
    std::uint32_t rgb;
};

// The colour keywords of SVG and CSS, sorted by name.
constexpr NamedColor kNamedColors[] = {
    {"aliceblue", 0xF0F8FF}, {"antiquewhite", 0xFAEBD7}, {"aqua", 0x00FFFF},
    {"aquamarine", 0x7FFFD4}, {"azure", 0xF0FFFF}, {"beige", 0xF5F5DC}, {"bisque", 0xFFE4C4},
    {"black", 0x000000}, {"blanchedalmond", 0xFFEBCD}, {"blue", 0x0000FF}, {"blueviolet", 0x8A2BE2},
    {"brown", 0xA52A2A}, {"burlywood", 0xDEB887}, {"cadetblue", 0x5F9EA0}, {"chartreuse", 0x7FFF00},
    {"chocolate", 0xD2691E}, {"coral", 0xFF7F50}, {"cornflowerblue", 0x6495ED},
    {"cornsilk", 0xFFF8DC}, {"crimson", 0xDC143C}, {"cyan", 0x00FFFF}, {"darkblue", 0x00008B},
    {"darkcyan", 0x008B8B}, {"darkgoldenrod", 0xB8860B}, {"darkgray", 0xA9A9A9},
    {"darkgreen", 0x006400}, {"darkgrey", 0xA9A9A9}, {"darkkhaki", 0xBDB76B},
    {"darkmagenta", 0x8B008B}, {"darkolivegreen", 0x556B2F}, {"darkorange", 0xFF8C00},
    {"darkorchid", 0x9932CC}, {"darkred", 0x8B0000}, {"darksalmon", 0xE9967A},
    {"darkseagreen", 0x8FBC8F}, {"darkslateblue", 0x483D8B}, {"darkslategray", 0x2F4F4F},
    {"darkslategrey", 0x2F4F4F}, {"darkturquoise", 0x00CED1}, {"darkviolet", 0x9400D3},
    {"deeppink", 0xFF1493}, {"deepskyblue", 0x00BFFF}, {"dimgray", 0x696969}, {"dimgrey", 0x696969},
    {"dodgerblue", 0x1E90FF}, {"firebrick", 0xB22222}, {"floralwhite", 0xFFFAF0},
    {"forestgreen", 0x228B22}, {"fuchsia", 0xFF00FF}, {"gainsboro", 0xDCDCDC},
    {"ghostwhite", 0xF8F8FF}, {"gold", 0xFFD700}, {"goldenrod", 0xDAA520}, {"gray", 0x808080},
    {"green", 0x008000}, {"greenyellow", 0xADFF2F}, {"grey", 0x808080}, {"honeydew", 0xF0FFF0},
    {"hotpink", 0xFF69B4}, {"indianred", 0xCD5C5C}, {"indigo", 0x4B0082}, {"ivory", 0xFFFFF0},
    {"khaki", 0xF0E68C}, {"lavender", 0xE6E6FA}, {"lavenderblush", 0xFFF0F5},
    {"lawngreen", 0x7CFC00}, {"lemonchiffon", 0xFFFACD}, {"lightblue", 0xADD8E6},
    {"lightcoral", 0xF08080}, {"lightcyan", 0xE0FFFF}, {"lightgoldenrodyellow", 0xFAFAD2},
    {"lightgray", 0xD3D3D3}, {"lightgreen", 0x90EE90}, {"lightgrey", 0xD3D3D3},
    {"lightpink", 0xFFB6C1}, {"lightsalmon", 0xFFA07A}, {"lightseagreen", 0x20B2AA},
    {"lightskyblue", 0x87CEFA}, {"lightslategray", 0x778899}, {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xB0C4DE}, {"lightyellow", 0xFFFFE0}, {"lime", 0x00FF00},
    {"limegreen", 0x32CD32}, {"linen", 0xFAF0E6}, {"magenta", 0xFF00FF}, {"maroon", 0x800000},
    {"mediumaquamarine", 0x66CDAA}, {"mediumblue", 0x0000CD}, {"mediumorchid", 0xBA55D3},
    {"mediumpurple", 0x9370DB}, {"mediumseagreen", 0x3CB371}, {"mediumslateblue", 0x7B68EE},
    {"mediumspringgreen", 0x00FA9A}, {"mediumturquoise", 0x48D1CC}, {"mediumvioletred", 0xC71585},
    {"midnightblue", 0x191970}, {"mintcream", 0xF5FFFA}, {"mistyrose", 0xFFE4E1},
    {"moccasin", 0xFFE4B5}, {"navajowhite", 0xFFDEAD}, {"navy", 0x000080}, {"oldlace", 0xFDF5E6},
    {"olive", 0x808000}, {"olivedrab", 0x6B8E23}, {"orange", 0xFFA500}, {"orangered", 0xFF4500},
    {"orchid", 0xDA70D6}, {"palegoldenrod", 0xEEE8AA}, {"palegreen", 0x98FB98},
    {"paleturquoise", 0xAFEEEE}, {"palevioletred", 0xDB7093}, {"papayawhip", 0xFFEFD5},
    {"peachpuff", 0xFFDAB9}, {"peru", 0xCD853F}, {"pink", 0xFFC0CB}, {"plum", 0xDDA0DD},
    {"powderblue", 0xB0E0E6}, {"purple", 0x800080}, {"rebeccapurple", 0x663399}, {"red", 0xFF0000},
    {"rosybrown", 0xBC8F8F}, {"royalblue", 0x4169E1}, {"saddlebrown", 0x8B4513},
    {"salmon", 0xFA8072}, {"sandybrown", 0xF4A460}, {"seagreen", 0x2E8B57}, {"seashell", 0xFFF5EE},
    {"sienna", 0xA0522D}, {"silver", 0xC0C0C0}, {"skyblue", 0x87CEEB}, {"slateblue", 0x6A5ACD},
    {"slategray", 0x708090}, {"slategrey", 0x708090}, {"snow", 0xFFFAFA}, {"springgreen", 0x00FF7F},
    {"steelblue", 0x4682B4}, {"tan", 0xD2B48C}, {"teal", 0x008080}, {"thistle", 0xD8BFD8},
    {"tomato", 0xFF6347}, {"turquoise", 0x40E0D0}, {"violet", 0xEE82EE}, {"wheat", 0xF5DEB3},
    {"white", 0xFFFFFF}, {"whitesmoke", 0xF5F5F5}, {"yellow", 0xFFFF00}, {"yellowgreen", 0x9ACD32},
};

// Lower-cases the name into a fixed buffer and binary-searches the table, which works only while
// kNamedColors stays sorted by name; names longer than the buffer are refused before folding.
// Example: "Red" folds to "red", and the entry's 0xRRGGBB value is split into three channels of
// 0..1 with alpha 1.
std::optional<Rgba> named_color(std::string_view name) noexcept {
    std::array<char, 24> folded{};
    if (name.size() > folded.size()) return std::nullopt;
    std::transform(name.begin(), name.end(), folded.begin(), ascii_lower);
    const std::string_view key(folded.data(), name.size());
    const auto* found = std::lower_bound(std::begin(kNamedColors), std::end(kNamedColors), key,
                                         [](const NamedColor& c, std::string_view k) { return c.name < k; });
    // lower_bound gives the first entry not less than the key, so an exact match still has to be
    // checked.
    if (found == std::end(kNamedColors) || found->name != key) return std::nullopt;
    return Rgba{((found->rgb >> 16) & 0xFF) / 255.0, ((found->rgb >> 8) & 0xFF) / 255.0,
                (found->rgb & 0xFF) / 255.0, 1};
}

// The value of one hex digit in either case, or -1 for anything else.
int hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    c = ascii_lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// #rgb, #rgba, #rrggbb and #rrggbbaa.
std::optional<Rgba> hex_color(std::string_view digits) noexcept {
    if (digits.size() != 3 && digits.size() != 4 && digits.size() != 6 && digits.size() != 8) return std::nullopt;
    std::array<int, 8> values{};
    for (std::size_t i = 0; i < digits.size(); ++i) {
        values[i] = hex_digit(digits[i]);
        if (values[i] < 0) return std::nullopt;
    }
    // Short forms repeat each digit, and multiplying by 17 = 0x11 does that: 'f' is 15 * 17 = 255,
    // so "#f00" gives red 1, green 0 and blue 0.
    if (digits.size() <= 4) {
        return Rgba{values[0] * 17 / 255.0, values[1] * 17 / 255.0, values[2] * 17 / 255.0,
                    digits.size() == 4 ? values[3] * 17 / 255.0 : 1};
    }
    // Pairs of digits are read as high and low nibbles: "80" is 8 * 16 + 0 = 128, about 0.502.
    return Rgba{(values[0] * 16 + values[1]) / 255.0, (values[2] * 16 + values[3]) / 255.0,
                (values[4] * 16 + values[5]) / 255.0,
                digits.size() == 8 ? (values[6] * 16 + values[7]) / 255.0 : 1};
}

// hsl(h, s%, l%) and hsla(h, s%, l%, a): the hue in degrees, turned into
// red, green and blue as CSS Color 3 does it.
std::optional<Rgba> hsl_color(std::string_view arguments) noexcept {
    SvgScanner scanner(arguments);
    std::array<double, 4> values{0, 0, 0, 1};
    std::size_t count = 0;
    scanner.skip_space();
    while (!scanner.at_end()) {
        if (count == values.size()) return std::nullopt;
        const auto number = scanner.number();
        if (!number) return std::nullopt;
        double value = *number;
        const bool percent = scanner.consume("%");
        // The two middle values must be percentages and the hue must not be one; the alpha may be
        // either, and a percentage is divided by 100.
        if ((count == 1 || count == 2) && !percent) return std::nullopt;
        if (count == 0 && percent) return std::nullopt;
        if (percent) value /= 100;
        if (count == 0) (void)scanner.consume("deg");
        values[count++] = value;
        scanner.skip_separator();
        if (scanner.consume("/")) scanner.skip_space();
    }
    if (count != 3 && count != 4) return std::nullopt;
    // Wraps the hue into 0..1 of a turn; the second fmod handles negatives, so -30 becomes 330 and
    // then 330 / 360.
    const double hue = std::fmod(std::fmod(values[0], 360.0) + 360.0, 360.0) / 360.0;
    const double saturation = std::clamp(values[1], 0.0, 1.0);
    const double lightness = std::clamp(values[2], 0.0, 1.0);
    const double m2 = lightness <= 0.5 ? lightness * (saturation + 1) : lightness + saturation - lightness * saturation;
    const double m1 = lightness * 2 - m2;
    // Example: hsl(120, 100%, 50%) gives hue 1/3, m2 = 1 and m1 = 0. Red at h = 2/3 falls to the
    // last case (0), green at 1/3 to the second (1) and blue at 0 to the first (0), so the result
    // is pure green.
    const auto channel = [&](double h) {
        if (h < 0) h += 1;
        if (h > 1) h -= 1;
        if (h * 6 < 1) return m1 + (m2 - m1) * h * 6;
        if (h * 2 < 1) return m2;
        if (h * 3 < 2) return m1 + (m2 - m1) * (2.0 / 3 - h) * 6;
        return m1;
    };
    return Rgba{channel(hue + 1.0 / 3), channel(hue), channel(hue - 1.0 / 3), std::clamp(values[3], 0.0, 1.0)};
}

// rgb(r, g, b) and rgba(r, g, b, a), commas or blanks (and "/" before the
// alpha), each channel a number (0..255) or a percentage.
std::optional<Rgba> functional_color(std::string_view arguments) noexcept {
    SvgScanner scanner(arguments);
    std::array<double, 4> values{0, 0, 0, 1};
    std::size_t count = 0;
    scanner.skip_space();
    while (!scanner.at_end()) {
        if (count == values.size()) return std::nullopt;
        const auto number = scanner.number();
        if (!number) return std::nullopt;
        double value = *number;
        // A channel percentage is scaled to 0..255 (50% becomes 127.5, then 0.5 after the division
        // below); an alpha percentage goes straight to 0..1.
        if (scanner.consume("%")) {
            value = count < 3 ? value * 2.55 : value / 100;
        } else if (count == 3) {
            // an alpha number is already 0..1
        }
        values[count++] = value;
        scanner.skip_separator();
        if (scanner.consume("/")) scanner.skip_space();
    }
    // Only three or four values pass: a fifth was already refused in the loop, and fewer than
    // three fail here.
    if (count != 3 && count != 4) return std::nullopt;
    return Rgba{std::clamp(values[0], 0.0, 255.0) / 255, std::clamp(values[1], 0.0, 255.0) / 255,
                std::clamp(values[2], 0.0, 255.0) / 255, std::clamp(values[3], 0.0, 1.0)};
}

}  // namespace

std::string_view property_name(Inherited property) noexcept {
    // Indexed by the Inherited value, so the order here must be the enum's order and the count
    // must be kInheritedCount.
    static constexpr std::string_view names[kInheritedCount] = {
        "fill",           "fill-opacity",      "fill-rule",       "stroke",
        "stroke-opacity", "stroke-width",      "stroke-linecap",  "stroke-linejoin",
        "stroke-miterlimit", "stroke-dasharray", "stroke-dashoffset", "color",
        "visibility"};
    return names[static_cast<std::size_t>(property)];
}

// Each initial value sits at the same index as its name in property_name, so the two lists have to
// change together.
InheritedProperties::InheritedProperties()
    : values_{"black", "1", "nonzero", "none", "1", "1", "butt", "miter", "4", "none", "0", "black", "visible"} {}

bool is_declarable(std::string_view value) noexcept {
    value = trim_css_space(value);
    // A semicolon, double quote or brace could end the declaration early or break the rule when
    // style_text writes the value back; "inherit" is resolved by declare instead of being stored.
    return !value.empty() && value != "inherit" && value.find_first_of(";\"{}") == std::string_view::npos;
}

// A linear, case-insensitive search over the property names, giving nothing for a property that is
// not inherited.
std::optional<std::size_t> InheritedProperties::index_of(std::string_view name) noexcept {
    for (std::size_t i = 0; i < kInheritedCount; ++i) {
        if (equals_ignoring_ascii_case(name, property_name(static_cast<Inherited>(i)))) return i;
    }
    return std::nullopt;
}

void InheritedProperties::declare(std::size_t index, std::string_view value, const InheritedProperties& parent) {
    value = trim_css_space(value);
    // Compared after trimming but with its case kept, as "currentColor" is below.
    if (value == "inherit") {
        values_[index] = parent.values_[index];
        return;
    }
    // "color: currentColor" is the parent's colour.
    if (static_cast<Inherited>(index) == Inherited::color && value == "currentColor") {
        values_[index] = parent.values_[index];
        return;
    }
    // A value that would end a declaration early cannot be written back:
    // taken as invalid, it leaves the one before.
    if (!is_declarable(value)) return;
    values_[index] = std::string(value);
}

// Writes every property, whether declared or still at its default, as name:value; in index order,
// so with the defaults the text begins "fill:black;fill-opacity:1;".
std::string InheritedProperties::style_text() const {
    std::string text;
    for (std::size_t i = 0; i < kInheritedCount; ++i) {
        text.append(property_name(static_cast<Inherited>(i)));
        text.push_back(':');
        text.append(values_[i]);
        text.push_back(';');
    }
    return text;
}

// Example: " url('#grad') " is trimmed, cut at its first ')', stripped of the matching quotes and
// returned as "grad". Anything after the ')', such as a fallback colour, is ignored, and a bare
// "#" or a reference without '#' gives nothing.
std::optional<std::string_view> paint_reference(std::string_view paint) noexcept {
    paint = trim_css_space(paint);
    if (paint.size() < 4 || !equals_ignoring_ascii_case(paint.substr(0, 4), "url(")) return std::nullopt;
    const std::size_t close = paint.find(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view inner = trim_css_space(paint.substr(4, close - 4));
    if (inner.size() >= 2 && (inner.front() == '\'' || inner.front() == '"') && inner.back() == inner.front()) {
        inner = inner.substr(1, inner.size() - 2);
    }
    if (inner.size() < 2 || inner.front() != '#') return std::nullopt;
    return inner.substr(1);
}

std::optional<Rgba> parse_color(std::string_view text) noexcept {
    text = trim_css_space(text);
    if (text.empty()) return std::nullopt;
    if (text.front() == '#') return hex_color(text.substr(1));
    if (equals_ignoring_ascii_case(text, "transparent")) return Rgba{0, 0, 0, 0};
    const std::size_t open = text.find('(');
    // The function form needs its ')' last; the arguments are everything between the first '(' and
    // that final ')'.
    if (open != std::string_view::npos && text.back() == ')') {
        const std::string_view function = trim_css_space(text.substr(0, open));
        const std::string_view arguments = text.substr(open + 1, text.size() - open - 2);
        if (equals_ignoring_ascii_case(function, "rgb") || equals_ignoring_ascii_case(function, "rgba")) {
            return functional_color(arguments);
        }
        if (equals_ignoring_ascii_case(function, "hsl") || equals_ignoring_ascii_case(function, "hsla")) {
            return hsl_color(arguments);
        }
        // Any other function name is refused rather than read as a keyword.
        return std::nullopt;
    }
    return named_color(text);
}

// Gives nothing both when the text is not a colour and when the renderer can read it as written;
// otherwise it gives the colour as #rrggbb with its alpha kept apart.
std::optional<RendererColor> renderer_color(std::string_view text) {
    text = trim_css_space(text);
    const auto color = parse_color(text);
    if (!color) return std::nullopt;
    // What SVG 1.1 writes, and so Direct2D reads: #rgb, #rrggbb, rgb() of
    // three numbers or three percentages, a keyword in lower case.
    const bool read_as_is = [&] {
        // text is not empty here, since parse_color refuses empty text. "#f00" and "#ff0000" are
        // kept, while "#f008" (length 5) is rewritten.
        if (text.front() == '#') return text.size() == 4 || text.size() == 7;
        if (text.find('(') != std::string_view::npos) {
            // Case-sensitive, so "RGB(" and any rgba() are rewritten; a kept rgb() needs exactly
            // two commas, no decimal point, and either no percentages or three.
            if (!text.starts_with("rgb(")) return false;
            const std::string_view arguments = text.substr(4, text.size() - 5);
            const auto percents = std::ranges::count(arguments, '%');
            const auto commas = std::ranges::count(arguments, ',');
            return commas == 2 && (percents == 0 || percents == 3) && arguments.find('.') == std::string_view::npos;
        }
        // A keyword is kept only when it is written in lower case, so "Red" is rewritten to
        // #ff0000; transparent is always rewritten, as #000000 with alpha 0.
        return std::ranges::none_of(text, [](char c) { return c >= 'A' && c <= 'Z'; }) &&
               !equals_ignoring_ascii_case(text, "transparent");
    }();
    if (read_as_is) return std::nullopt;
    return RendererColor{color_text(*color), color->a};
}

std::string color_text(const Rgba& color) {
    // Clamps to 0..1, then rounds to the nearest of 256 steps: 0.5 gives 127.5, which rounds away
    // from zero to 128 and is written "80".
    const auto channel = [](double v) { return static_cast<unsigned>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    std::array<char, 8> text{};
    // Eight bytes hold '#', six hex digits and the terminating NUL; the string takes the first
    // seven.
    std::snprintf(text.data(), text.size(), "#%02x%02x%02x", channel(color.r), channel(color.g), channel(color.b));
    return std::string(text.data(), 7);
}

std::string transform_text(const Affine& map) {
    // The six numbers go in SVG's matrix(a b c d e f) order, each through number_text.
    return "matrix(" + number_text(map.a) + " " + number_text(map.b) + " " + number_text(map.c) + " " +
           number_text(map.d) + " " + number_text(map.e) + " " + number_text(map.f) + ")";
}

std::string append_declarations(std::string style, std::string_view declarations) {
    const std::string_view trimmed = trim_css_space(style);
    // A ';' is added only when the existing style has content that does not already end with one,
    // so the appended text starts a declaration of its own; an empty or blank style gets none.
    if (!trimmed.empty() && trimmed.back() != ';') style.push_back(';');
    style.append(declarations);
    return style;
}

std::string color_declarations(std::string_view property, const std::optional<Rgba>& color, double opacity) {
    const double alpha = color ? color->a * opacity : 0;
    const std::string name(property);
    // !(alpha > 0) also catches a missing colour and a NaN product. Example: red with alpha 0.5
    // and opacity 0.5 for fill gives "fill:#ff0000;fill-opacity:0.25;".
    if (!(alpha > 0)) return name + ":none;";
    return name + ":" + color_text(*color) + ";" + name + "-opacity:" + number_text(alpha) + ";";
}

std::optional<double> parse_opacity(std::string_view text) noexcept {
    text = trim_css_space(text);
    // A trailing '%' divides the number by 100 ("50%" becomes 0.5); the result is clamped to 0..1
    // either way.
    const bool percent = !text.empty() && text.back() == '%';
    if (percent) text.remove_suffix(1);
    const auto value = parse_number(text);
    if (!value) return std::nullopt;
    return std::clamp(percent ? *value / 100 : *value, 0.0, 1.0);
}

std::string number_text(double value) {
    // NaN and infinities are written as 0.
    if (!std::isfinite(value)) return "0";
    // to_chars: the same text whatever locale the host process has set.
    std::array<char, 400> text{};
    // Fixed notation with six decimals; 400 bytes is more than the sign, the 309 integer digits of
    // the largest double, the point and the decimals need.
    const auto written = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 6);
    if (written.ec != std::errc{}) return "0";
    std::string out(text.data(), written.ptr);
    // Fixed notation always has a '.', so trimming zeros stops there at worst and integer zeros
    // survive: "100.000000" becomes "100." and then "100", and "0.250000" becomes "0.25".
    out.erase(out.find_last_not_of('0') + 1);
    if (out.back() == '.') out.pop_back();
    // A tiny negative such as -0.0000001 rounds to "-0.000000" and trims to "-0", which is written
    // as 0.
    if (out == "-0") out = "0";
    return out;
}

}  // namespace tarnvik
