/*
 * Turns SVG attribute text into numbers, lengths, colours, paints, transforms, viewBox boxes and
 * preserveAspectRatio settings, and maps a viewBox into a viewport. Each parser runs a Scanner or
 * plain string_view steps over the text. parse_length, parse_color, parse_paint, parse_transform
 * and parse_aspect_ratio build their result in a local and assign it only on success, so a
 * rejected value leaves the caller's output untouched. Absolute length units are folded into user
 * units here, while percentages, em and ex are kept for Length::resolve to settle later.
 * parse_paint builds on parse_color and url_id.
 */
#include "values.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace softd2d::engine {

namespace {

// Form feed counts as space here, unlike the XML parser's own helper.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// ASCII-only lowering, so keyword and unit matching never depends on locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Strings of different length fail at once; otherwise they are compared character by character
// without regard to ASCII case.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// CSS colour keywords, 0xRRGGBB.
struct Named {
    const char* name;
    uint32_t rgb;
};
// parse_color scans this in order with iequals, so "Red" and "RED" both match; the gray and grey
// spellings are separate entries with equal values.
constexpr Named named_colors[] = {
    {"aliceblue", 0xF0F8FF}, {"antiquewhite", 0xFAEBD7}, {"aqua", 0x00FFFF},
    {"aquamarine", 0x7FFFD4}, {"azure", 0xF0FFFF}, {"beige", 0xF5F5DC}, {"bisque", 0xFFE4C4},
    {"black", 0x000000}, {"blanchedalmond", 0xFFEBCD}, {"blue", 0x0000FF},
    {"blueviolet", 0x8A2BE2}, {"brown", 0xA52A2A}, {"burlywood", 0xDEB887},
    {"cadetblue", 0x5F9EA0}, {"chartreuse", 0x7FFF00}, {"chocolate", 0xD2691E},
    {"coral", 0xFF7F50}, {"cornflowerblue", 0x6495ED}, {"cornsilk", 0xFFF8DC},
    {"crimson", 0xDC143C}, {"cyan", 0x00FFFF}, {"darkblue", 0x00008B}, {"darkcyan", 0x008B8B},
    {"darkgoldenrod", 0xB8860B}, {"darkgray", 0xA9A9A9}, {"darkgreen", 0x006400},
    {"darkgrey", 0xA9A9A9}, {"darkkhaki", 0xBDB76B}, {"darkmagenta", 0x8B008B},
    {"darkolivegreen", 0x556B2F}, {"darkorange", 0xFF8C00}, {"darkorchid", 0x9932CC},
    {"darkred", 0x8B0000}, {"darksalmon", 0xE9967A}, {"darkseagreen", 0x8FBC8F},
    {"darkslateblue", 0x483D8B}, {"darkslategray", 0x2F4F4F}, {"darkslategrey", 0x2F4F4F},
    {"darkturquoise", 0x00CED1}, {"darkviolet", 0x9400D3}, {"deeppink", 0xFF1493},
    {"deepskyblue", 0x00BFFF}, {"dimgray", 0x696969}, {"dimgrey", 0x696969},
    {"dodgerblue", 0x1E90FF}, {"firebrick", 0xB22222}, {"floralwhite", 0xFFFAF0},
    {"forestgreen", 0x228B22}, {"fuchsia", 0xFF00FF}, {"gainsboro", 0xDCDCDC},
    {"ghostwhite", 0xF8F8FF}, {"gold", 0xFFD700}, {"goldenrod", 0xDAA520}, {"gray", 0x808080},
    {"grey", 0x808080}, {"green", 0x008000}, {"greenyellow", 0xADFF2F}, {"honeydew", 0xF0FFF0},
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
    {"mediumspringgreen", 0x00FA9A}, {"mediumturquoise", 0x48D1CC},
    {"mediumvioletred", 0xC71585}, {"midnightblue", 0x191970}, {"mintcream", 0xF5FFFA},
    {"mistyrose", 0xFFE4E1}, {"moccasin", 0xFFE4B5}, {"navajowhite", 0xFFDEAD},
    {"navy", 0x000080}, {"oldlace", 0xFDF5E6}, {"olive", 0x808000}, {"olivedrab", 0x6B8E23},
    {"orange", 0xFFA500}, {"orangered", 0xFF4500}, {"orchid", 0xDA70D6},
    {"palegoldenrod", 0xEEE8AA}, {"palegreen", 0x98FB98}, {"paleturquoise", 0xAFEEEE},
    {"palevioletred", 0xDB7093}, {"papayawhip", 0xFFEFD5}, {"peachpuff", 0xFFDAB9},
    {"peru", 0xCD853F}, {"pink", 0xFFC0CB}, {"plum", 0xDDA0DD}, {"powderblue", 0xB0E0E6},
    {"purple", 0x800080}, {"rebeccapurple", 0x663399}, {"red", 0xFF0000},
    {"rosybrown", 0xBC8F8F}, {"royalblue", 0x4169E1}, {"saddlebrown", 0x8B4513},
    {"salmon", 0xFA8072}, {"sandybrown", 0xF4A460}, {"seagreen", 0x2E8B57},
    {"seashell", 0xFFF5EE}, {"sienna", 0xA0522D}, {"silver", 0xC0C0C0}, {"skyblue", 0x87CEEB},
    {"slateblue", 0x6A5ACD}, {"slategray", 0x708090}, {"slategrey", 0x708090},
    {"snow", 0xFFFAFA}, {"springgreen", 0x00FF7F}, {"steelblue", 0x4682B4}, {"tan", 0xD2B48C},
    {"teal", 0x008080}, {"thistle", 0xD8BFD8}, {"tomato", 0xFF6347}, {"turquoise", 0x40E0D0},
    {"violet", 0xEE82EE}, {"wheat", 0xF5DEB3}, {"white", 0xFFFFFF}, {"whitesmoke", 0xF5F5F5},
    {"yellow", 0xFFFF00}, {"yellowgreen", 0x9ACD32},
};

// Value of one hexadecimal digit in either case, or -1 so that parse_color rejects the whole
// colour.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Splits 0xRRGGBB into straight channels of 0..1 with full alpha: 0xFF7F50 gives r 1.0, g 127/255
// ≈ 0.498, b 80/255 ≈ 0.314.
Color from_rgb(uint32_t rgb) {
    return {((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f, 1.0f};
}

}  // namespace

// An all-space string becomes empty.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

void Scanner::skip_space() {
    while (!at_end() && is_space(s_[i_])) ++i_;
}

// Only one comma is taken, so in "1,,2" the second comma is left where the next number is
// expected.
void Scanner::skip_space_and_comma() {
    skip_space();
    if (consume(',')) skip_space();
}

// Reads one number at the cursor with from_chars, which takes exponents such as "1e3" and a
// leading point such as ".5". The cursor moves only when a number is taken, so after false the
// caller is still at the same spot.
bool Scanner::number(double& out) {
    std::size_t i = i_;
    if (i < s_.size() && s_[i] == '+') ++i;  // from_chars takes no plus sign
    const char* first = s_.data() + i;
    const char* last = s_.data() + s_.size();
    // SVG numbers have no leading "inf"/"nan" nor hex forms.
    if (first == last || !(*first == '-' || *first == '.' || (*first >= '0' && *first <= '9')))
        return false;
    double value = 0;
    // from_chars stops at the first character that cannot continue the number, so "10px" yields 10
    // with the cursor left on "px" for parse_length.
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec == std::errc::result_out_of_range) {
        // Keep going past an absurd number; it becomes the largest finite value.
        out = (*first == '-') ? -1e300 : 1e300;
        i_ = static_cast<std::size_t>(end - s_.data());
        return true;
    }
    // A lone "-" or "." fails here with the cursor unmoved.
    if (ec != std::errc()) return false;
    out = value;
    i_ = static_cast<std::size_t>(end - s_.data());
    return true;
}

// Takes exactly one character, so arc flags written together as "11" read as two flags in turn.
bool Scanner::flag(bool& out) {
    if (peek() != '0' && peek() != '1') return false;
    out = peek() == '1';
    ++i_;
    return true;
}

// The whole trimmed text must be one finite number; a unit or a second number, as in "3 4", makes
// it fail.
bool parse_number(std::string_view text, double& out) {
    Scanner s(trim(text));
    return s.number(out) && s.at_end() && std::isfinite(out);
}

// Unit names match in any case except "%"; absolute units convert at 96 user units per inch, so
// "12pt" becomes 16, "1in" 96 and "25.4mm" 96.
bool parse_length(std::string_view text, Length& out) {
    Scanner s(trim(text));
    double v = 0;
    if (!s.number(v) || !std::isfinite(v)) return false;
    // The unit is whatever follows the number with no space between, so "5 px" fails.
    const std::string_view unit = s.rest();
    Length l{v, Unit::user};
    // No unit or px: the number is already in user units.
    if (unit.empty() || iequals(unit, "px")) {
    } else if (unit == "%") {
        l.unit = Unit::percent;
    } else if (iequals(unit, "pt")) {
        l.value = v * 4.0 / 3.0;
    } else if (iequals(unit, "pc")) {
        l.value = v * 16.0;
    } else if (iequals(unit, "in")) {
        l.value = v * 96.0;
    } else if (iequals(unit, "cm")) {
        l.value = v * 96.0 / 2.54;
    } else if (iequals(unit, "mm")) {
        l.value = v * 96.0 / 25.4;
    } else if (iequals(unit, "em")) {
        // Em and ex keep their number and unit; Length::resolve turns them into 16 and 8 user
        // units per unit.
        l.unit = Unit::em;
    } else if (iequals(unit, "ex")) {
        l.unit = Unit::ex;
    } else {
        return false;
    }
    out = l;
    return true;
}

// Splits on commas and whitespace and parses each piece as a length, so "10 20%,3mm" gives three
// lengths. One bad piece fails the whole list, leaving out holding the lengths read before it;
// empty or all-space text gives an empty list and true.
bool parse_length_list(std::string_view text, std::vector<Length>& out) {
    out.clear();
    std::string_view rest = trim(text);
    while (!rest.empty()) {
        std::size_t end = rest.find_first_of(", \t\r\n");
        if (end == std::string_view::npos) end = rest.size();
        Length l;
        if (!parse_length(rest.substr(0, end), l)) return false;
        out.push_back(l);
        rest = rest.substr(end);
        // Steps over one separator: spaces with at most one comma, so "1,,2" leaves an empty piece
        // that then fails.
        Scanner s(rest);
        s.skip_space_and_comma();
        rest = s.rest();
    }
    return true;
}

// The colours of SVG 1.1, which is what Direct2D documents it reads: #rgb,
// #rrggbb, rgb() of three numbers or three percentages, and the keywords.
// Forms of later CSS (alpha, hsl(), transparent) are not colours here.
bool parse_color(std::string_view text, Color& out) {
    text = trim(text);
    if (text.empty()) return false;
    if (text[0] == '#') {
        const std::string_view hex = text.substr(1);
        if (hex.size() != 3 && hex.size() != 6) return false;
        int d[6];
        for (std::size_t i = 0; i < hex.size(); ++i)
            if ((d[i] = hex_digit(hex[i])) < 0) return false;
        // The short form repeats each digit: "#f80" gives 15×17 = 255, 8×17 = 136 and 0, that is r
        // 1.0, g ≈ 0.533, b 0.
        if (hex.size() == 3) {
            out = {d[0] * 17 / 255.0f, d[1] * 17 / 255.0f, d[2] * 17 / 255.0f, 1.0f};
        } else {
            out = {(d[0] * 16 + d[1]) / 255.0f, (d[2] * 16 + d[3]) / 255.0f, (d[4] * 16 + d[5]) / 255.0f, 1.0f};
        }
        return true;
    }
    const std::size_t paren = text.find('(');
    if (paren != std::string_view::npos) {
        const std::string_view fn = trim(text.substr(0, paren));
        // Only "rgb", in any case, and the text must end in ')'; "rgb(1,2,3) x" fails.
        if (!iequals(fn, "rgb") || text.back() != ')') return false;
        // The arguments are the text between the '(' and the final ')'.
        Scanner s(text.substr(paren + 1, text.size() - paren - 2));
        float channels[3] = {0, 0, 0};
        int percents = 0;
        for (int count = 0; count < 3; ++count) {
            s.skip_space();
            // Arguments must be separated by commas; spaces alone fail.
            if (count > 0 && !s.consume(',')) return false;
            s.skip_space();
            double v = 0;
            if (!s.number(v)) return false;
            const bool percent = s.consume('%');
            percents += percent ? 1 : 0;
            // Each channel scales to 0..1 and is clamped: "rgb(300,0,0)" gives red 1.0,
            // "rgb(50%,0%,0%)" gives red 0.5.
            channels[count] = float(std::clamp(percent ? v / 100.0 : v / 255.0, 0.0, 1.0));
        }
        s.skip_space();
        // Mixing numbers with percentages, as in "rgb(255,0%,0)", is rejected, as is anything
        // after the third argument.
        if (!s.at_end() || (percents != 0 && percents != 3)) return false;
        out = {channels[0], channels[1], channels[2], 1.0f};
        return true;
    }
    for (const Named& n : named_colors) {
        if (iequals(text, n.name)) {
            out = from_rgb(n.rgb);
            return true;
        }
    }
    return false;
}

// Takes "url(" in any case and the reference up to the first ')', unquoting matching single or
// double quotes: "url('#a')" gives "a". Too-short text, no ')' or a reference without '#' gives
// empty; the result is a view into the caller's text.
std::string_view url_id(std::string_view text) {
    text = trim(text);
    if (text.size() < 5 || !iequals(text.substr(0, 4), "url(")) return {};
    const std::size_t close = text.find(')');
    if (close == std::string_view::npos) return {};
    std::string_view inner = trim(text.substr(4, close - 4));
    if (inner.size() >= 2 && (inner.front() == '"' || inner.front() == '\'') &&
        inner.back() == inner.front())
        inner = inner.substr(1, inner.size() - 2);
    return inner.starts_with('#') ? inner.substr(1) : std::string_view{};
}

// Only same-document references give an id: "#a" gives "a", "file.svg#a" gives empty.
std::string_view href_id(std::string_view text) {
    text = trim(text);
    return text.starts_with('#') ? text.substr(1) : std::string_view{};
}

bool parse_paint(std::string_view text, Paint& out) {
    text = trim(text);
    Paint p;
    // "none" must be lowercase, while currentColor matches in any case.
    if (text == "none") {
        p.kind = PaintKind::none;
    } else if (iequals(text, "currentColor")) {
        p.kind = PaintKind::current_color;
    } else if (text.starts_with("url(")) {
        const std::string_view id = url_id(text);
        if (id.empty()) return false;
        p.kind = PaintKind::url;
        p.id = std::string(id);
        // Text after the first ')' is the fallback: "url(#g) red" records red, nothing or "none"
        // records none, and anything unreadable fails the whole paint.
        const std::string_view after = trim(text.substr(text.find(')') + 1));
        if (after.empty() || after == "none") {
            p.fallback = PaintKind::none;
        } else if (iequals(after, "currentColor")) {
            p.fallback = PaintKind::current_color;
        } else if (parse_color(after, p.fallback_color)) {
            p.fallback = PaintKind::color;
        } else {
            return false;
        }
    } else if (parse_color(text, p.color)) {
        p.kind = PaintKind::color;
    } else {
        return false;
    }
    out = std::move(p);
    return true;
}

// Reads a list of transform functions and composes each onto the right of those before it, so the
// leftmost applies last: "translate(10) scale(2)" takes (1,0) first to (2,0), then to (12,0).
// Empty or all-space text yields the identity.
bool parse_transform(std::string_view text, Matrix& out) {
    Scanner s(text);
    Matrix m;
    for (;;) {
        s.skip_space_and_comma();
        if (s.at_end()) break;
        std::string name;
        // The function name is the run of ASCII letters; names are matched case-sensitively below.
        while (!s.at_end() && ((s.peek() >= 'a' && s.peek() <= 'z') || (s.peek() >= 'A' && s.peek() <= 'Z'))) {
            name += s.peek();
            s.advance();
        }
        s.skip_space();
        if (!s.consume('(')) return false;
        double v[6];
        int n = 0;
        // Up to six numbers separated by spaces or one comma each; a seventh, or anything that is
        // not a number, fails.
        for (;;) {
            s.skip_space_and_comma();
            if (s.consume(')')) break;
            if (n == 6 || !s.number(v[n])) return false;
            ++n;
        }
        Matrix t;
        // Each function takes only its listed argument counts; any other count or an unknown name
        // rejects the whole list.
        if (name == "matrix" && n == 6) {
            t = {v[0], v[1], v[2], v[3], v[4], v[5]};
        } else if (name == "translate" && (n == 1 || n == 2)) {
            t = Matrix::translate(v[0], n == 2 ? v[1] : 0);
        } else if (name == "scale" && (n == 1 || n == 2)) {
            // One argument scales both axes equally.
            t = Matrix::scale(v[0], n == 2 ? v[1] : v[0]);
        } else if (name == "rotate" && (n == 1 || n == 3)) {
            // Degrees to radians; rotate(90) gives {0, 1, -1, 0}, taking (1,0) to (0,1).
            const double r = v[0] * std::numbers::pi / 180.0, cs = std::cos(r), sn = std::sin(r);
            t = {cs, sn, -sn, cs, 0, 0};
            // Three arguments rotate about (cx, cy): move that point to the origin, rotate, move
            // it back.
            if (n == 3) t = Matrix::translate(v[1], v[2]) * t * Matrix::translate(-v[1], -v[2]);
        } else if (name == "skewX" && n == 1) {
            t = {1, 0, std::tan(v[0] * std::numbers::pi / 180.0), 1, 0, 0};
        } else if (name == "skewY" && n == 1) {
            t = {1, std::tan(v[0] * std::numbers::pi / 180.0), 0, 1, 0, 0};
        } else {
            return false;
        }
        m = m * t;
    }
    out = m;
    return true;
}

// Needs four finite numbers separated by spaces or one comma each and nothing after; a negative
// width or height fails. Entries are written as read, so a failing text may leave the first ones
// changed.
bool parse_view_box(std::string_view text, double (&box)[4]) {
    Scanner s(text);
    for (double& v : box) {
        s.skip_space_and_comma();
        if (!s.number(v) || !std::isfinite(v)) return false;
    }
    s.skip_space();
    return s.at_end() && box[2] >= 0 && box[3] >= 0;
}

bool parse_aspect_ratio(std::string_view text, AspectRatio& out) {
    Scanner s(text);
    s.skip_space();
    std::string_view rest = s.rest();
    // A leading "defer" is dropped before the alignment.
    if (rest.starts_with("defer")) rest = trim(rest.substr(5));
    AspectRatio r;
    const std::size_t space = rest.find_first_of(" \t\r\n");
    const std::string_view align = rest.substr(0, space);
    const std::string_view mode = space == std::string_view::npos ? std::string_view{} : trim(rest.substr(space));
    if (align == "none") {
        r.none = true;
    } else if (align.size() == 8 && align[0] == 'x' && align[4] == 'Y') {
        auto axis = [](std::string_view a) { return a == "Min" ? 0 : a == "Mid" ? 1 : a == "Max" ? 2 : -1; };
        r.x = axis(align.substr(1, 3));
        r.y = axis(align.substr(5, 3));
        if (r.x < 0 || r.y < 0) return false;
    } else {
        return false;
    }
    // "meet", or no mode, leaves slice false.
    if (mode == "slice") r.slice = true;
    else if (!mode.empty() && mode != "meet") return false;
    out = r;
    return true;
}

// Box {0,0,100,50} into a 200×200 viewport at (0,0) with xMidYMid meet: sx 2 and sy 4 become 2, no
// width is left over, and half of the 100 spare height gives ty 50, so the result is
// {2,0,0,2,0,50}. With slice the scale is 4 and tx becomes -100.
Matrix view_box_transform(const double (&box)[4], const AspectRatio& ratio, double x, double y,
                          double width, double height) {
    double sx = width / box[2], sy = height / box[3];
    // Unless alignment is none, both axes take one scale: the smaller to fit the whole box (meet),
    // the larger to fill the viewport (slice).
    if (!ratio.none) sx = sy = ratio.slice ? std::max(sx, sy) : std::min(sx, sy);
    double tx = x - box[0] * sx, ty = y - box[1] * sy;
    if (!ratio.none) {
        // Alignment 0, 1 or 2 halved places the box at the start, middle or end of the spare room.
        tx += (width - box[2] * sx) * ratio.x / 2.0;
        ty += (height - box[3] * sy) * ratio.y / 2.0;
    }
    return {sx, 0, 0, sy, tx, ty};
}

}  // namespace softd2d::engine
