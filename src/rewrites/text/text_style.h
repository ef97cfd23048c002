// The paint declarations a <tspan> carries to its glyphs: the painting
// properties it and the spans between it and its <text> declare themselves,
// as the computed-style reader hands them on (svg/computed_style.h). The
// <text>'s own paint and what it inherits stay on the group that replaces it.
// Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "svg/computed_style.h"

namespace tarnvik {

// Whether text carries a declaration of this name to its glyphs.
[[nodiscard]] bool is_paint_property(std::string_view name) noexcept;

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

}  // namespace tarnvik
