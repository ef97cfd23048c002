// The properties that decide how text is laid out (font family, size,
// weight and style, spacing, anchoring, white space, writing mode), read from
// an element's presentation attributes and style attribute and inherited from
// its parent, and the paint declarations a <tspan> carries to its glyphs.
// Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/budgets.h"

namespace tarnvik {

enum class FontStyle { normal, italic, oblique };
enum class TextAnchor { start, middle, end };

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
    // xml:space="preserve" on the element or an ancestor (nearest wins).
    bool preserve_space = false;
    bool vertical = false;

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

// Whether the DOM reader passes a presentation attribute of this name on to
// text_style_of (properties that act on layout) or to paint_declarations.
[[nodiscard]] bool is_text_property(std::string_view name) noexcept;
[[nodiscard]] bool is_paint_property(std::string_view name) noexcept;

// An element's computed text style: its presentation attributes first, then
// its style attribute's declarations, a later one winning, over what it
// inherits. Invalid values are ignored, as if not given.
[[nodiscard]] TextStyle text_style_of(const TextStyle& parent, std::span<const Declaration> declarations);

// xml:space as the element gives it: "preserve" and "default" set it, any
// other value (or none) inherits.
void apply_xml_space(TextStyle& style, std::optional<std::string_view> xml_space) noexcept;

// display: none among the declarations (the last display wins).
[[nodiscard]] bool is_display_none(std::span<const Declaration> declarations) noexcept;

// The paint values of one document, each text kept once: spans that give
// the same value share it, and paints compare by address.
class PaintValues {
public:
    [[nodiscard]] const std::string* intern(std::string_view value);

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_set<std::string, Hash, std::equal_to<>> values_;
};

// The paint declarations a <tspan>'s glyphs carry: each property once, in
// the order first given, with its value (held by PaintValues). Copying one
// costs no more than its dozen properties, however long their values.
struct SpanPaint {
    std::vector<std::pair<std::uint8_t, const std::string*>> entries;  // property index, value

    friend bool operator==(const SpanPaint&, const SpanPaint&) = default;
};

// The paint declarations of `declarations` after those of `inherited`, the
// later value winning (and moving last).
[[nodiscard]] SpanPaint paint_declarations(const SpanPaint& inherited, std::span<const Declaration> declarations,
                                           PaintValues& values);

// The paint as a style attribute's text: "name:value" pairs joined by ';'.
[[nodiscard]] std::string paint_text(const SpanPaint& paint);

// The single values, exposed for the tests; nothing for an invalid value.
[[nodiscard]] std::optional<std::vector<FontFamily>> parse_font_family(std::string_view value);
[[nodiscard]] std::optional<double> parse_font_size(std::string_view value, double inherited);
[[nodiscard]] std::optional<int> parse_font_weight(std::string_view value, int inherited);
[[nodiscard]] std::optional<FontStyle> parse_font_style(std::string_view value);
// letter-spacing and word-spacing; `normal` is 0.
[[nodiscard]] std::optional<double> parse_spacing(std::string_view value, double font_size);

}  // namespace tarnvik
