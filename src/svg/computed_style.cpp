/*
 * Computes an SVG element's text, paint, marker and paint-order style from its parent's computed
 * style and its own declarations, and parses the text property values. computed_style copies the
 * parent's paint, markers and stroke order, builds the text style through text_style_of, and then
 * applies the declarations in order, so a later one overrides an earlier one. text_style_of works
 * in passes: first the font and keyword properties, then letter and word spacing and
 * baseline-shift, which depend on the element's final font size. "inherit" takes the parent's
 * value, and an invalid value leaves the current one in place.
 */
#include "svg/computed_style.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/budgets.h"
#include "common/text.h"
#include "svg/style_declarations.h"
#include "svg/svg_values.h"

namespace tarnvik {
namespace {

using std::string_view;

// CSS keywords and property names compare ignoring ASCII case.
bool same(string_view a, string_view b) noexcept { return equals_ignoring_ascii_case(a, b); }

// True when name equals any entry, ignoring ASCII case.
template <std::size_t N>
bool is_one_of(string_view name, const std::array<string_view, N>& names) noexcept {
    return std::any_of(names.begin(), names.end(), [&](string_view n) { return same(name, n); });
}

// The text property names that is_style_property accepts. letter-spacing, word-spacing and
// baseline-shift are applied by text_style_of's later passes, not by apply.
constexpr std::array<string_view, 17> kTextProperties = {
    "font-family",       "font-size",          "font-weight",    "font-style",     "font", "font-size-adjust",
    "letter-spacing",    "word-spacing",       "text-anchor",    "writing-mode",   "dominant-baseline",
    "alignment-baseline", "baseline-shift",    "text-decoration", "text-decoration-line", "direction",
    "unicode-bidi"};

// Recognised unquoted only; parse_font_family stores them lowercased and marked generic.
constexpr std::array<string_view, 5> kGenericFamilies = {"serif", "sans-serif", "monospace", "cursive",
                                                         "fantasy"};

// Splits at `separator` outside single or double quotes.
std::vector<string_view> split_outside_quotes(string_view text, char separator) {
    std::vector<string_view> parts;
    char quote = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == '\\' && i + 1 < text.size()) {
                ++i;
            } else if (c == quote) {
                quote = 0;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == separator) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(text.substr(start));
    return parts;
}

// The text inside quotes, a backslash taking the next character as it is;
// nothing when the quote does not close at the end.
std::optional<std::string> unquoted(string_view text) {
    // The text must not be empty, since front() is read; callers pass only trimmed, non-empty
    // items that start with a quote. Example: 'a\'b' gives a'b, while 'a'b gives nothing because
    // the quote closes before the end.
    const char quote = text.front();
    std::string name;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            name += text[++i];
        } else if (c == quote) {
            if (i + 1 != text.size()) return std::nullopt;
            return name;
        } else {
            name += c;
        }
    }
    return std::nullopt;
}

// Words separated by white space, joined by one blank.
std::string joined_words(string_view text) {
    std::string name;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_xml_space(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_xml_space(text[i])) ++i;
        if (i > start) {
            if (!name.empty()) name += ' ';
            name.append(text.substr(start, i - start));
        }
    }
    return name;
}

// Accepted only when parse_length reports user units and number_length covers the whole trimmed
// text.
std::optional<double> number(string_view text) noexcept {
    const auto length = parse_length(text);
    if (!length || length->unit != LengthUnit::user) return std::nullopt;
    // A unit is not a number.
    const string_view trimmed = trim_xml_space(text);
    if (number_length(trimmed) != trimmed.size()) return std::nullopt;
    return length->value;
}

// The font-size keywords of CSS Fonts (medium is 16px), and the step that
// larger and smaller take.
std::optional<double> font_size_keyword(string_view value, double inherited) noexcept {
    struct Keyword {
        string_view name;
        double size;
    };
    static constexpr Keyword keywords[] = {
        {"xx-small", 9.6}, {"x-small", 12}, {"small", 16.0 * 8 / 9}, {"medium", 16},
        {"large", 19.2},   {"x-large", 24}, {"xx-large", 32},        {"xxx-large", 48}};
    for (const Keyword& k : keywords) {
        if (same(value, k.name)) return k.size;
    }
    if (same(value, "larger")) return inherited * 1.2;
    if (same(value, "smaller")) return inherited / 1.2;
    return std::nullopt;
}

bool is_vertical_writing_mode(string_view value) noexcept {
    static constexpr std::array<string_view, 6> vertical = {"tb",          "tb-rl",       "vertical-rl",
                                                            "vertical-lr", "sideways-rl", "sideways-lr"};
    return is_one_of(value, vertical);
}

std::optional<TextAnchor> parse_text_anchor(string_view value) noexcept {
    if (same(value, "start")) return TextAnchor::start;
    if (same(value, "middle")) return TextAnchor::middle;
    if (same(value, "end")) return TextAnchor::end;
    return std::nullopt;
}

std::optional<Direction> parse_direction(string_view value) noexcept {
    if (same(value, "ltr")) return Direction::ltr;
    if (same(value, "rtl")) return Direction::rtl;
    return std::nullopt;
}

std::optional<UnicodeBidi> parse_unicode_bidi(string_view value) noexcept {
    struct Keyword {
        string_view name;
        UnicodeBidi value;
    };
    static constexpr Keyword keywords[] = {{"normal", UnicodeBidi::normal},
                                           {"embed", UnicodeBidi::embed},
                                           {"isolate", UnicodeBidi::isolate},
                                           {"bidi-override", UnicodeBidi::bidi_override},
                                           {"isolate-override", UnicodeBidi::isolate_override},
                                           {"plaintext", UnicodeBidi::plaintext}};
    for (const Keyword& k : keywords) {
        if (same(value, k.name)) return k.value;
    }
    return std::nullopt;
}

// The font shorthand: [style || variant || weight || stretch] size[/line-height]
// family, or a system font keyword, which is the system's message font
// (Segoe UI at 9 pt on Windows). It resets font-size-adjust.
bool apply_font_shorthand(TextStyle& style, const TextStyle& parent, string_view value) {
    value = trim_xml_space(value);
    static constexpr std::array<string_view, 6> system_fonts = {"caption", "icon", "menu", "message-box",
                                                                "small-caption", "status-bar"};
    // A system font sets size 12 (9 pt at 96 dpi), weight 400 and normal style.
    if (is_one_of(value, system_fonts)) {
        style.families = std::make_shared<const FontFamilies>(FontFamilies{{"Segoe UI", false}, {"sans-serif", true}});
        style.font_size = 12;
        style.font_weight = 400;
        style.font_style = FontStyle::normal;
        style.font_size_adjust.reset();
        return true;
    }
    // Style and weight default to normal and 400, so parts the shorthand leaves out are reset, not
    // kept.
    FontStyle font_style = FontStyle::normal;
    int weight = 400;
    std::size_t i = 0;
    while (i < value.size()) {
        std::size_t end = i;
        while (end < value.size() && !is_xml_space(value[end])) ++end;
        const string_view token = value.substr(i, end - i);
        const std::size_t slash = token.find('/');
        const string_view size_text = token.substr(0, slash);
        // A bare number is a weight here; a size has a unit.
        const bool bare_number = number(size_text).has_value();
        if (auto size = bare_number ? std::nullopt : parse_font_size(size_text, parent.font_size)) {
            // The rest is the family list; a line height after '/' may stand
            // apart from the size.
            string_view rest = value.substr(end);
            rest = trim_xml_space(rest);
            // A separate line height, as in "12px / 1.5 Arial": the slash and "1.5" are skipped.
            // If nothing follows the line height, rest is empty and the family check fails.
            if (slash == string_view::npos && rest.starts_with('/')) {
                rest = trim_xml_space(rest.substr(1));
                const std::size_t gap = std::min(rest.size(), rest.find_first_of(" \t\n\r"));
                rest = rest.substr(gap);
            }
            auto families = parse_font_family(rest);
            if (!families || families->empty()) return false;
            style.families = std::make_shared<const FontFamilies>(std::move(*families));
            style.font_size = *size;
            style.font_weight = weight;
            style.font_style = font_style;
            style.font_size_adjust.reset();
            return true;
        }
        if (auto s = parse_font_style(token)) {
            font_style = *s;
        } else if (auto w = parse_font_weight(token, parent.font_weight)) {
            weight = *w;
        } else if (!same(token, "normal") && !same(token, "small-caps") &&
                   !token.ends_with("condensed") && !token.ends_with("expanded")) {
            return false;
        }
        i = end;
        while (i < value.size() && is_xml_space(value[i])) ++i;
    }
    // Tokens ran out before any size: invalid, style unchanged.
    return false;
}

// `field` takes the parent's value for "inherit", else the parsed value when
// it is valid, else stays.
template <typename T, typename Parse>
void set_or_inherit(T& field, const T& inherited, bool inherit, Parse&& parse) {
    if (inherit) {
        field = inherited;
    } else if (auto parsed = parse()) {
        field = std::move(*parsed);
    }
}

// Names outside this list are ignored here; the spacing and baseline-shift names are handled by
// text_style_of afterwards.
void apply(TextStyle& style, const TextStyle& parent, const Declaration& d) {
    const string_view value = trim_xml_space(d.value);
    const bool inherit = same(value, "inherit");
    if (same(d.name, "font-family")) {
        set_or_inherit(style.families, parent.families, inherit,
                       [&]() -> std::optional<std::shared_ptr<const FontFamilies>> {
                           auto families = parse_font_family(value);
                           if (!families || families->empty()) return std::nullopt;
                           return std::make_shared<const FontFamilies>(std::move(*families));
                       });
    } else if (same(d.name, "font-size")) {
        set_or_inherit(style.font_size, parent.font_size, inherit,
                       [&] { return parse_font_size(value, parent.font_size); });
    } else if (same(d.name, "font-weight")) {
        set_or_inherit(style.font_weight, parent.font_weight, inherit,
                       [&] { return parse_font_weight(value, parent.font_weight); });
    } else if (same(d.name, "font-style")) {
        set_or_inherit(style.font_style, parent.font_style, inherit, [&] { return parse_font_style(value); });
    } else if (same(d.name, "font")) {
        // inherit copies all five font fields the shorthand can set.
        if (inherit) {
            style.families = parent.families;
            style.font_size = parent.font_size;
            style.font_weight = parent.font_weight;
            style.font_style = parent.font_style;
            style.font_size_adjust = parent.font_size_adjust;
        } else {
            apply_font_shorthand(style, parent, value);
        }
    } else if (same(d.name, "font-size-adjust")) {
        set_or_inherit(style.font_size_adjust, parent.font_size_adjust, inherit,
                       [&] { return parse_font_size_adjust(value); });
    } else if (same(d.name, "text-anchor")) {
        set_or_inherit(style.text_anchor, parent.text_anchor, inherit, [&] { return parse_text_anchor(value); });
    } else if (same(d.name, "direction")) {
        set_or_inherit(style.direction, parent.direction, inherit, [&] { return parse_direction(value); });
    } else if (same(d.name, "unicode-bidi")) {
        set_or_inherit(style.unicode_bidi, parent.unicode_bidi, inherit, [&] { return parse_unicode_bidi(value); });
    } else if (same(d.name, "writing-mode")) {
        // Unlike the others, a value outside the vertical list sets horizontal rather than keeping
        // the old value.
        style.vertical = inherit ? parent.vertical : is_vertical_writing_mode(value);
    } else if (same(d.name, "dominant-baseline")) {
        set_or_inherit(style.dominant_baseline, parent.dominant_baseline, inherit, [&] { return parse_baseline(value); });
    } else if (same(d.name, "alignment-baseline")) {
        set_or_inherit(style.alignment_baseline, parent.alignment_baseline, inherit,
                       [&] { return parse_baseline(value); });
    } else if (same(d.name, "text-decoration") || same(d.name, "text-decoration-line")) {
        set_or_inherit(style.decoration, parent.decoration, inherit, [&] { return parse_text_decoration(value); });
    }
}

// A marker property: "none", a url() or "inherit"; anything else is ignored.
void declare_marker(MarkerProperties& markers, const Declaration& d, const MarkerProperties& parent) {
    // Called for every declaration that is not a paint property or paint-order. Names other than
    // the four marker names set nothing.
    const string_view value = trim_xml_space(d.value);
    // "inherit" is compared exactly here, while "none" ignores case and is stored lowercase; a
    // url() is stored as written, trimmed.
    const bool inherit = value == "inherit";
    if (!inherit && !same(value, "none") && !paint_reference(value)) return;
    const auto set = [&](std::string& to, const std::string& inherited) {
        to = inherit ? inherited : same(value, "none") ? std::string("none") : std::string(value);
    };
    // "marker: url(#m)" sets start, mid and end together.
    const bool all = same(d.name, "marker");
    if (all || same(d.name, "marker-start")) set(markers.start, parent.start);
    if (all || same(d.name, "marker-mid")) set(markers.mid, parent.mid);
    if (all || same(d.name, "marker-end")) set(markers.end, parent.end);
}

void declare_paint_order(ComputedStyle& style, string_view value, const ComputedStyle& parent) {
    if (same(trim_xml_space(value), "inherit")) {
        style.stroke_under_fill = parent.stroke_under_fill;
    } else if (const auto first = paints_stroke_first(value)) {
        style.stroke_under_fill = *first;
    }
}

}  // namespace

// Whether the stroke is painted before the fill. Examples: "stroke" and "stroke fill" give true;
// "fill stroke" and "markers fill" give false; "fill fill" or an unknown word gives nothing.
std::optional<bool> paints_stroke_first(string_view value) noexcept {
    value = trim_xml_space(value);
    if (same(value, "normal")) return false;
    int fill = -1, stroke = -1, markers = -1, at = 0;
    while (!value.empty()) {
        std::size_t end = 0;
        while (end < value.size() && !is_xml_space(value[end])) ++end;
        const string_view word = value.substr(0, end);
        int* slot = same(word, "fill") ? &fill : same(word, "stroke") ? &stroke : same(word, "markers") ? &markers : nullptr;
        if (!slot || *slot >= 0) return std::nullopt;  // unknown or repeated
        *slot = at++;
        value = trim_xml_space(value.substr(end));
    }
    // An empty or all-space value is invalid.
    if (at == 0) return std::nullopt;
    // The ones left out follow in their usual order: a missing fill comes
    // after any stroke that was named.
    if (stroke < 0) return false;
    return fill < 0 || stroke < fill;
}

std::vector<Declaration> style_declarations(string_view style) {
    std::vector<Declaration> declarations;
    while (const auto declaration = next_style_declaration(style)) {
        declarations.push_back({declaration->name, declaration->value});
    }
    return declarations;
}

bool is_style_property(string_view name) noexcept {
    return is_one_of(name, kTextProperties) || InheritedProperties::index_of(name).has_value() ||
           same(name, "display") || same(name, "marker") || same(name, "marker-start") ||
           same(name, "marker-mid") || same(name, "marker-end") || same(name, "paint-order");
}

// Empty items are skipped and a quoted empty name is dropped, but an unclosed quote fails the
// whole list. A quoted "serif" counts as a named family, not a generic one. The list may come back
// empty; callers reject that.
std::optional<std::vector<FontFamily>> parse_font_family(string_view value) {
    std::vector<FontFamily> families;
    for (string_view item : split_outside_quotes(value, ',')) {
        item = trim_xml_space(item);
        if (item.empty()) continue;
        if (item.front() == '"' || item.front() == '\'') {
            auto name = unquoted(item);
            if (!name) return std::nullopt;
            if (!name->empty()) families.push_back({std::move(*name), false});
        } else if (is_one_of(item, kGenericFamilies)) {
            std::string name(item);
            std::transform(name.begin(), name.end(), name.begin(), ascii_lower);
            families.push_back({std::move(name), true});
        } else {
            families.push_back({joined_words(item), false});
        }
        // Families past MAX_FONT_FAMILIES are not read.
        if (families.size() == MAX_FONT_FAMILIES) break;
    }
    return families;
}

std::optional<double> parse_font_size(string_view value, double inherited) {
    value = trim_xml_space(value);
    // Keywords are tried first, so "larger" scales the inherited size.
    if (auto keyword = font_size_keyword(value, inherited)) return keyword;
    const auto length = parse_length(value);
    // A negative size is rejected.
    if (!length || length->value < 0) return std::nullopt;
    double size = length->value;
    switch (length->unit) {
        case LengthUnit::user: break;
        case LengthUnit::em: size *= inherited; break;
        case LengthUnit::ex: size *= inherited / 2; break;
        // Example: with 16 inherited, "150%" gives 24, "2em" gives 32 and "2ex" gives 16, since ex
        // is taken as half the font size.
        case LengthUnit::percent: size *= inherited / 100; break;
    }
    // Rejects a product that overflowed to infinity.
    if (!std::isfinite(size)) return std::nullopt;
    return size;
}

std::optional<int> parse_font_weight(string_view value, int inherited) {
    value = trim_xml_space(value);
    if (same(value, "normal")) return 400;
    if (same(value, "bold")) return 700;
    // The relative weights as CSS Fonts tabulates them.
    if (same(value, "bolder")) return inherited < 350 ? 400 : inherited < 550 ? 700 : 900;
    if (same(value, "lighter")) return inherited < 550 ? 100 : inherited < 750 ? 400 : 700;
    const auto weight = number(value);
    // Numbers from 1 to 1000 are accepted and rounded: "550.4" gives 550.
    if (!weight || *weight < 1 || *weight > 1000) return std::nullopt;
    return static_cast<int>(std::lround(*weight));
}

std::optional<FontStyle> parse_font_style(string_view value) {
    value = trim_xml_space(value);
    if (same(value, "normal")) return FontStyle::normal;
    if (same(value, "italic")) return FontStyle::italic;
    // "oblique 10deg": the angle is not followed.
    if (same(value.substr(0, 7), "oblique") &&
        (value.size() == 7 || is_xml_space(value[7]))) {
        return FontStyle::oblique;
    }
    return std::nullopt;
}

// The outer empty optional means invalid; an engaged empty inner optional means "none".
std::optional<std::optional<double>> parse_font_size_adjust(string_view value) {
    value = trim_xml_space(value);
    if (same(value, "none")) return std::optional<double>();
    // "ex-height 0.5" reads as 0.5. A bare "ex-height" stays unchanged and fails the number check.
    if (same(value.substr(0, 9), "ex-height") && value.size() > 9 && is_xml_space(value[9])) {
        value = trim_xml_space(value.substr(9));
    }
    const auto adjust = number(value);
    if (!adjust || *adjust < 0) return std::nullopt;
    return std::optional<double>(*adjust);
}

std::optional<Baseline> parse_baseline(string_view value) {
    struct Keyword {
        string_view name;
        Baseline baseline;
    };
    // Older names of the same lines are read as their current ones.
    static constexpr Keyword keywords[] = {
        {"auto", Baseline::automatic},
        {"baseline", Baseline::automatic},
        {"alphabetic", Baseline::alphabetic},
        {"middle", Baseline::middle},
        {"central", Baseline::central},
        {"hanging", Baseline::hanging},
        {"mathematical", Baseline::mathematical},
        {"ideographic", Baseline::ideographic},
        {"text-before-edge", Baseline::text_before_edge},
        {"before-edge", Baseline::text_before_edge},
        {"text-top", Baseline::text_before_edge},
        {"text-after-edge", Baseline::text_after_edge},
        {"after-edge", Baseline::text_after_edge},
        {"text-bottom", Baseline::text_after_edge},
    };
    value = trim_xml_space(value);
    for (const Keyword& k : keywords) {
        if (same(value, k.name)) return k.baseline;
    }
    return std::nullopt;
}

// sub and super carry their kind with amount 0. A length is converted to user units, and negative
// shifts are allowed.
std::optional<BaselineShift> parse_baseline_shift(string_view value, double font_size) {
    value = trim_xml_space(value);
    if (same(value, "baseline")) return BaselineShift{};
    if (same(value, "sub")) return BaselineShift{BaselineShift::Kind::sub, 0};
    if (same(value, "super")) return BaselineShift{BaselineShift::Kind::super, 0};
    const auto length = parse_length(value);
    if (!length) return std::nullopt;
    double shift = length->value;
    switch (length->unit) {
        case LengthUnit::user: break;
        case LengthUnit::em: shift *= font_size; break;
        case LengthUnit::ex: shift *= font_size / 2; break;
        // Of the line height, which for SVG text is the font size.
        case LengthUnit::percent: shift *= font_size / 100; break;
    }
    if (!std::isfinite(shift)) return std::nullopt;
    return BaselineShift{BaselineShift::Kind::length, shift};
}

// Returns the set line bits. "underline red wavy" gives kUnderline; "red" alone gives 0 lines but
// is still valid. A single unknown word fails the whole value.
std::optional<std::uint8_t> parse_text_decoration(string_view value) {
    value = trim_xml_space(value);
    if (same(value, "none")) return std::uint8_t{0};
    std::uint8_t lines = 0;
    bool any = false;
    std::size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && is_xml_space(value[i])) ++i;
        const std::size_t start = i;
        while (i < value.size() && !is_xml_space(value[i])) ++i;
        if (i == start) break;
        const string_view word = value.substr(start, i - start);
        any = true;
        if (same(word, "underline")) {
            lines |= kUnderline;
        } else if (same(word, "overline")) {
            lines |= kOverline;
        } else if (same(word, "line-through")) {
            lines |= kLineThrough;
        } else if (same(word, "blink") || same(word, "solid") || same(word, "double") || same(word, "dotted") ||
                   same(word, "dashed") || same(word, "wavy") || same(word, "auto") || same(word, "from-font") ||
                   parse_color(word) || parse_length(word)) {
            // Style, colour and thickness of the shorthand: the lines are
            // drawn solid in the element's paint, as SVG draws them.
        } else {
            return std::nullopt;
        }
    }
    // An empty value after trimming is invalid, not "none".
    if (!any) return std::nullopt;
    return lines;
}

// Example: "0.1em" at font size 20 gives 2. Percentages are rejected.
std::optional<double> parse_spacing(string_view value, double font_size) {
    value = trim_xml_space(value);
    if (same(value, "normal")) return 0.0;
    const auto length = parse_length(value);
    if (!length) return std::nullopt;
    switch (length->unit) {
        case LengthUnit::user: return length->value;
        case LengthUnit::em: return length->value * font_size;
        case LengthUnit::ex: return length->value * font_size / 2;
        case LengthUnit::percent: return std::nullopt;
    }
    return std::nullopt;
}

// Within each pass a later declaration wins.
TextStyle text_style_of(const TextStyle& parent, std::span<const Declaration> declarations) {
    TextStyle style = parent;
    // What is not inherited starts from its initial value.
    style.alignment_baseline = Baseline::automatic;
    style.baseline_shift = {};
    style.decoration = 0;
    style.unicode_bidi = UnicodeBidi::normal;
    for (const Declaration& d : declarations) apply(style, parent, d);
    // Spacings in em are of the element's own size, known only now.
    for (const Declaration& d : declarations) {
        const bool letter = same(d.name, "letter-spacing");
        if (!letter && !same(d.name, "word-spacing")) continue;
        set_or_inherit(letter ? style.letter_spacing : style.word_spacing,
                       letter ? parent.letter_spacing : parent.word_spacing,
                       same(trim_xml_space(d.value), "inherit"),
                       [&] { return parse_spacing(d.value, style.font_size); });
    }
    // Percentages of baseline-shift are of the element's own size too.
    for (const Declaration& d : declarations) {
        if (!same(d.name, "baseline-shift")) continue;
        set_or_inherit(style.baseline_shift, parent.baseline_shift, same(trim_xml_space(d.value), "inherit"),
                       [&] { return parse_baseline_shift(d.value, style.font_size); });
    }
    return style;
}

// Exact, case-sensitive values; anything else, or no attribute, keeps what was inherited.
void apply_xml_space(TextStyle& style, std::optional<string_view> xml_space) noexcept {
    if (!xml_space) return;
    if (*xml_space == "preserve") style.preserve_space = true;
    if (*xml_space == "default") style.preserve_space = false;
}

ComputedStyle::ComputedStyle() = default;
ComputedStyle::ComputedStyle(const ComputedStyle&) = default;
ComputedStyle::ComputedStyle(ComputedStyle&&) noexcept = default;
ComputedStyle& ComputedStyle::operator=(const ComputedStyle&) = default;
ComputedStyle& ComputedStyle::operator=(ComputedStyle&&) noexcept = default;
ComputedStyle::~ComputedStyle() = default;

// xml:space is applied after the text style, so it overrides the inherited preserve_space.
// display_none is not inherited: it comes from this element's declarations alone.
ComputedStyle computed_style(const ComputedStyle& parent, std::span<const Declaration> declarations,
                             std::optional<string_view> xml_space) {
    ComputedStyle style;
    style.text = text_style_of(parent.text, declarations);
    style.paint = parent.paint;
    style.display_none = is_display_none(declarations);
    apply_xml_space(style.text, xml_space);
    style.markers = parent.markers;
    style.stroke_under_fill = parent.stroke_under_fill;
    for (const Declaration& d : declarations) {
        if (const auto index = InheritedProperties::index_of(d.name)) style.paint.declare(*index, d.value, parent.paint);
        else if (same(d.name, "paint-order")) declare_paint_order(style, d.value, parent);
        else declare_marker(style.markers, d, parent.markers);
    }
    return style;
}

// "none" and "currentColor" are compared exactly. currentColor parses the given color text instead
// of the paint.
std::optional<Rgba> paint_rgba(string_view paint, string_view color) noexcept {
    paint = trim_css_space(paint);
    if (paint == "none") return std::nullopt;
    if (paint == "currentColor") return parse_color(color);
    return parse_color(paint);
}

// The last display declaration decides: "display:none; display:block" gives false.
bool is_display_none(std::span<const Declaration> declarations) noexcept {
    bool none = false;
    for (const Declaration& d : declarations) {
        if (same(d.name, "display")) none = same(trim_xml_space(d.value), "none");
    }
    return none;
}

}  // namespace tarnvik
