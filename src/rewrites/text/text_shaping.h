// Text that needs a shaper (src/rewrites/text/text_bidi.h says which): each
// character's font, the runs of one font, size, script and bidi level shaped
// by the text analyzer, and what the layout takes of them. A cluster (the
// characters the font draws as one, such as a ligature, a letter and its
// marks, or a conjunct) is laid out as its first character, which carries
// the cluster's advance and its glyphs; the others take no room and no
// spacing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "rewrites/text/font_catalog.h"
#include "rewrites/text/text_layout.h"

namespace tarnvik {

// A glyph of a cluster, from the cluster's origin on the baseline, in user
// units (y down).
struct ClusterGlyph {
    GlyphId glyph;
    double x = 0;
    double y = 0;
};

struct ShapedText {
    // Per character, in user units.
    std::vector<CharacterAdvance> advances;
    // Per character: the bidi level.
    std::vector<std::uint8_t> levels;
    // The glyphs of character i are glyphs[first_glyph[i], first_glyph[i + 1]).
    std::vector<ClusterGlyph> glyphs;
    std::vector<std::size_t> first_glyph;
    std::size_t missing = 0;            // characters no font has
    std::size_t marks_left_out = 0;     // past the stacked-mark budget
};

// What each span draws in: its face (none when no family matched) and size,
// weight and style, and whether optional ligatures are on.
struct SpanFont {
    std::optional<FaceId> face;
    double size = 16;
    int weight = 400;
    FontStyle style = FontStyle::normal;
    bool ligatures = true;
};

// Nothing when the analyzer fails: the text is then laid out unshaped.
[[nodiscard]] std::optional<ShapedText> shape_characters(FontCatalog& fonts, std::span<const TextSpan> spans,
                                                         std::span<const SpanFont> span_fonts,
                                                         std::span<const TextCharacter> characters);

}  // namespace tarnvik
