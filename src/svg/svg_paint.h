// Properties as a document gives them: declarations of a style attribute,
// paint references, colours and opacities. No Windows in it: built and tested
// natively.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "svg/style_declarations.h"
#include "svg/svg_values.h"

namespace tarnvik {

// A style attribute parted in two: the declarations of the properties `moved`
// accepts, and the others, each in its order, each ending in ";".
struct StyleParts {
    std::string kept;
    std::string moved;
};
template <typename Predicate>
[[nodiscard]] StyleParts split_style(std::string_view style, Predicate moved);

// The id of the url(#id) that a paint starts with ("url(#p)", "url('#p') red");
// nothing for any other paint.
[[nodiscard]] std::optional<std::string_view> paint_reference(std::string_view paint) noexcept;

// A colour with straight alpha, each part 0..1.
struct Rgba {
    double r = 0, g = 0, b = 0, a = 0;
};

// A colour as CSS Color 3 writes one: #rgb, #rgba, #rrggbb, #rrggbbaa, rgb()
// and rgba() with numbers or percentages, hsl() and hsla(), the colour
// keywords in any case and "transparent". Not currentColor.
[[nodiscard]] std::optional<Rgba> parse_color(std::string_view text) noexcept;

// A colour in the form Direct2D reads (SVG 1.1's: #rrggbb) and the alpha that
// form leaves out, for a colour written in a form it does not read; nothing
// for one it reads as it is (#rgb, #rrggbb, rgb() of three integers or three
// percentages, a keyword in lower case) and for text that is no colour.
struct RendererColor {
    std::string text;
    double alpha = 1;
};
[[nodiscard]] std::optional<RendererColor> renderer_color(std::string_view text);

// #rrggbb, alpha left out.
[[nodiscard]] std::string color_text(const Rgba& color);

// matrix(a b c d e f), in number_text's numbers.
[[nodiscard]] std::string transform_text(const Affine& map);

// A style attribute with declarations appended, a ";" put between them
// when the style does not end with one.
[[nodiscard]] std::string append_declarations(std::string style, std::string_view declarations);

// Declarations that paint `property` ("fill", "stroke") with a colour whose
// alpha, times `opacity`, becomes its opacity property; "none" for a colour
// that shows nothing.
[[nodiscard]] std::string color_declarations(std::string_view property, const std::optional<Rgba>& color,
                                             double opacity);

// A number or a percentage, clamped to 0..1.
[[nodiscard]] std::optional<double> parse_opacity(std::string_view text) noexcept;

// A number for an attribute value: at most six decimals, no exponent, no
// trailing zeros ("0.5", "12", "-3.25").
[[nodiscard]] std::string number_text(double value);

// The inherited properties that shapes take from their ancestors and that
// matter to a pattern's content. A pattern's content inherits them from the
// pattern's place in the document; a <use> passes on its own instead, so a
// tile names every one of them.
enum class Inherited : std::size_t {
    fill,
    fill_opacity,
    fill_rule,
    stroke,
    stroke_opacity,
    stroke_width,
    stroke_linecap,
    stroke_linejoin,
    stroke_miterlimit,
    stroke_dasharray,
    stroke_dashoffset,
    color,
    visibility,
};
inline constexpr std::size_t kInheritedCount = 13;

[[nodiscard]] std::string_view property_name(Inherited property) noexcept;

// A value that a declaration can hold as it stands: not empty, not
// "inherit", nothing that would end the declaration early.
[[nodiscard]] bool is_declarable(std::string_view value) noexcept;

// Their values at one element as computed_style (computed_style.h) works
// them out: as specified, inherited (initial values at the root).
class InheritedProperties {
public:
    InheritedProperties();
    [[nodiscard]] const std::string& operator[](Inherited property) const noexcept {
        return values_[static_cast<std::size_t>(property)];
    }
    // The property of this name (matched ignoring ASCII case), if it is one.
    [[nodiscard]] static std::optional<std::size_t> index_of(std::string_view name) noexcept;
    // A declared value: "inherit" takes `parent`'s, a value that could not be
    // written back into a declaration is ignored, any other replaces this one.
    void declare(std::size_t index, std::string_view value, const InheritedProperties& parent);
    // All of them as a style attribute's declarations.
    [[nodiscard]] std::string style_text() const;

private:
    std::string values_[kInheritedCount];
};

template <typename Predicate>
StyleParts split_style(std::string_view style, Predicate moved) {
    StyleParts parts;
    while (const auto declaration = next_style_declaration(style)) {
        std::string& into = moved(declaration->name) ? parts.moved : parts.kept;
        into.append(declaration->text);
        into.push_back(';');
    }
    return parts;
}

}  // namespace tarnvik
