// The computed style of an element, as every rewrite reads it: the
// properties that lay out text (font family, size, weight and style, spacing,
// anchoring, white space, writing mode), the inherited painting properties,
// and display. An element's own declarations are its presentation attributes
// and then its style attribute's declarations, a later one winning; every
// property here but display is inherited, and "inherit" takes the parent's
// value. No Windows in it: built and tested natively.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "svg/svg_paint.h"

namespace tarnvik {

enum class FontStyle { normal, italic, oblique };
enum class TextAnchor { start, middle, end };

// direction, and unicode-bidi: how a span opens a level of its own in the
// bidirectional order (embed, isolate), or orders its characters in its
// direction whatever they are (the overrides).
enum class Direction : std::uint8_t { ltr, rtl };
enum class UnicodeBidi : std::uint8_t { normal, embed, isolate, bidi_override, isolate_override, plaintext };

// The baseline a span sets its text on (dominant-baseline) or aligns with
// its parent's (alignment-baseline); `automatic` is the alphabetic one for
// the former and the parent's dominant baseline for the latter.
enum class Baseline : std::uint8_t {
    automatic, alphabetic, middle, central, hanging, mathematical, ideographic, text_before_edge, text_after_edge
};

// baseline-shift: a length (positive raises), or the font's subscript or
// superscript position, which only the font knows.
struct BaselineShift {
    enum class Kind : std::uint8_t { length, sub, super } kind = Kind::length;
    double length = 0;

    friend bool operator==(const BaselineShift&, const BaselineShift&) = default;
};

// text-decoration lines, as bits.
enum TextDecoration : std::uint8_t { kUnderline = 1, kOverline = 2, kLineThrough = 4 };

// One entry of a font-family list. `generic` marks an unquoted generic
// keyword (serif, sans-serif, monospace, cursive, fantasy), kept lower case.
struct FontFamily {
    std::string name;
    bool generic = false;

    friend bool operator==(const FontFamily&, const FontFamily&) = default;
};

using FontFamilies = std::vector<FontFamily>;

// Computed values as they are inherited; lengths in user units. Copies are
// cheap: the family list, which a document may make long, is shared by every
// element that inherits it.
struct TextStyle {
    // Null or empty: the initial value, which the font matching resolves.
    std::shared_ptr<const FontFamilies> families;
    double font_size = 16;
    int font_weight = 400;
    FontStyle font_style = FontStyle::normal;
    double letter_spacing = 0;
    double word_spacing = 0;
    TextAnchor text_anchor = TextAnchor::start;
    Direction direction = Direction::ltr;
    // xml:space="preserve" on the element or an ancestor (nearest wins).
    bool preserve_space = false;
    bool vertical = false;
    Baseline dominant_baseline = Baseline::automatic;
    // font-size-adjust: the x-height wanted, as a share of font-size; the
    // size drawn is then chosen by the font's own x-height.
    std::optional<double> font_size_adjust;
    // Not inherited: each element's own, reset for its children.
    Baseline alignment_baseline = Baseline::automatic;
    BaselineShift baseline_shift;
    std::uint8_t decoration = 0;
    UnicodeBidi unicode_bidi = UnicodeBidi::normal;

    // Whether a child that declares nothing has the same style.
    [[nodiscard]] bool passes_on_unchanged() const noexcept {
        return alignment_baseline == Baseline::automatic && baseline_shift == BaselineShift{} && decoration == 0 &&
               unicode_bidi == UnicodeBidi::normal;
    }

    [[nodiscard]] std::span<const FontFamily> family_list() const noexcept {
        return families ? std::span<const FontFamily>(*families) : std::span<const FontFamily>();
    }
};

// A property or presentation attribute: name and value as written.
struct Declaration {
    std::string_view name;
    std::string_view value;
};

// The declarations of a style attribute, in order, as svg/style_declarations.h
// reads them (values trimmed, without "!important").
[[nodiscard]] std::vector<Declaration> style_declarations(std::string_view style);

// Whether a presentation attribute of this name is one of the properties of
// ComputedStyle (text, painting, display): the DOM reader keeps only those.
[[nodiscard]] bool is_style_property(std::string_view name) noexcept;

// An element's computed text style: its presentation attributes first, then
// its style attribute's declarations, a later one winning, over what it
// inherits. Invalid values are ignored, as if not given.
[[nodiscard]] TextStyle text_style_of(const TextStyle& parent, std::span<const Declaration> declarations);

// xml:space as the element gives it: "preserve" and "default" set it, any
// other value (or none) inherits.
void apply_xml_space(TextStyle& style, std::optional<std::string_view> xml_space) noexcept;

// display: none among the declarations (the last display wins).
[[nodiscard]] bool is_display_none(std::span<const Declaration> declarations) noexcept;

struct MarkerProperties {
    std::string start = "none";
    std::string mid = "none";
    std::string end = "none";
};

// An element's computed style. Copies are cheap where it matters: the family
// list is shared, and the reader shares one style among the elements that
// declare nothing.
struct ComputedStyle {
    // Defined with the engine, so that its objects are where the type lives.
    ComputedStyle();
    ComputedStyle(const ComputedStyle&);
    ComputedStyle(ComputedStyle&&) noexcept;
    ComputedStyle& operator=(const ComputedStyle&);
    ComputedStyle& operator=(ComputedStyle&&) noexcept;
    ~ComputedStyle();

    TextStyle text;
    InheritedProperties paint;
    // marker-start, marker-mid and marker-end as declared ("none" or a url()),
    // the marker shorthand setting all three; inherited.
    MarkerProperties markers;
    // paint-order: the stroke painted before the fill; inherited.
    bool stroke_under_fill = false;
    // display: none on the element itself (display is not inherited).
    bool display_none = false;
};

// The element's computed style from its parent's and its own declarations
// (presentation attributes first, then the style attribute's), with its
// xml:space. An invalid value is ignored, as if not given.
[[nodiscard]] ComputedStyle computed_style(const ComputedStyle& parent, std::span<const Declaration> declarations,
                                           std::optional<std::string_view> xml_space);

// The colour a painting value shows: a colour, or currentColor resolved
// against `color`; nothing for none, a url() or anything unreadable.
[[nodiscard]] std::optional<Rgba> paint_rgba(std::string_view paint, std::string_view color) noexcept;

// paint-order's value: whether the stroke comes before the fill (the
// keywords given first, the rest after them in the order fill, stroke,
// markers); nothing for an invalid value.
[[nodiscard]] std::optional<bool> paints_stroke_first(std::string_view value) noexcept;

// The single values, exposed for the tests; nothing for an invalid value.
[[nodiscard]] std::optional<std::vector<FontFamily>> parse_font_family(std::string_view value);
[[nodiscard]] std::optional<double> parse_font_size(std::string_view value, double inherited);
[[nodiscard]] std::optional<int> parse_font_weight(std::string_view value, int inherited);
[[nodiscard]] std::optional<FontStyle> parse_font_style(std::string_view value);
// font-size-adjust: nothing for "none", else the number (an "ex-height" prefix allowed).
[[nodiscard]] std::optional<std::optional<double>> parse_font_size_adjust(std::string_view value);
[[nodiscard]] std::optional<Baseline> parse_baseline(std::string_view value);
[[nodiscard]] std::optional<BaselineShift> parse_baseline_shift(std::string_view value, double font_size);
[[nodiscard]] std::optional<std::uint8_t> parse_text_decoration(std::string_view value);
// letter-spacing and word-spacing; `normal` is 0.
[[nodiscard]] std::optional<double> parse_spacing(std::string_view value, double font_size);

}  // namespace tarnvik
