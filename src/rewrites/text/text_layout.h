// Text layout without fonts: the white-space rules of xml:space, the x, y, dx,
// dy and rotate lists that give characters their positions, and the
// placement of each character from its advance, with letter and word
// spacing, textLength and the anchoring of each text chunk. What a font decides (advances, kerning) comes
// in as numbers. Pure.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "svg/computed_style.h"

namespace tarnvik {

inline constexpr std::size_t NO_PARENT = static_cast<std::size_t>(-1);

// A <text> element (the first span) or an element inside it that carries
// characters (<tspan>). Spans are in document order, each after its parent.
struct TextSpan {
    std::size_t parent = NO_PARENT;
    bool preserve_space = false;
    TextAnchor anchor = TextAnchor::start;
    Direction direction = Direction::ltr;
    UnicodeBidi unicode_bidi = UnicodeBidi::normal;
    double letter_spacing = 0;
    double word_spacing = 0;
    // Per-character positions in user units, and rotations in degrees, as
    // the attributes list them; empty when not given.
    std::vector<double> x, y, dx, dy, rotate;
    // textLength in user units, when valid: the advance its characters take
    // in all, reached by spacing them (or, with lengthAdjust
    // spacingAndGlyphs, by scaling them along the line).
    std::optional<double> text_length;
    bool spacing_and_glyphs = false;
};

// Character data of a span, in document order.
struct TextPiece {
    std::size_t span = 0;
    std::string_view text;  // UTF-8
};

struct TextCharacter {
    char32_t code = 0;
    std::size_t span = 0;

    friend bool operator==(const TextCharacter&, const TextCharacter&) = default;
};

// The characters to lay out. In a span with xml:space="default" line feeds
// and carriage returns are removed, tabs become blanks, blanks at the start
// and end of the text are dropped and a blank after a blank is dropped; with
// "preserve" line feeds, carriage returns and tabs become blanks and every
// blank stays. Ill-formed UTF-8 gives U+FFFD.
[[nodiscard]] std::vector<TextCharacter> collapse_white_space(std::span<const TextSpan> spans,
                                                              std::span<const TextPiece> pieces);

// Where the lists put a character: an absolute x or y starts a new text chunk.
struct CharacterPosition {
    std::optional<double> x, y;
    double dx = 0, dy = 0;
    double rotate = 0;

    friend bool operator==(const CharacterPosition&, const CharacterPosition&) = default;
};

// Each character takes the value at its own index in the list of the
// innermost span around it whose list reaches that far, indices counted from
// the span's first character; the first character always starts a chunk.
// A rotate list is different: its last value holds for the rest of its
// span's characters, so the innermost span with a list decides.
[[nodiscard]] std::vector<CharacterPosition> character_positions(std::span<const TextSpan> spans,
                                                                 std::span<const TextCharacter> characters);

// What the font gives a character, in user units: its advance, and the
// kerning between it and the character before it. A character `joined` to
// the one before it (in one cluster of a shaped run) takes no spacing: its
// cluster's first character carries the cluster.
struct CharacterAdvance {
    double advance = 0;
    double kerning = 0;
    bool joined = false;
};

struct GlyphPosition {
    double x = 0;
    double y = 0;
    double rotate = 0;   // degrees, clockwise, about the origin
    double scale_x = 1;  // along the line, from lengthAdjust spacingAndGlyphs

    friend bool operator==(const GlyphPosition&, const GlyphPosition&) = default;
};

// The baseline origin of each character. The pen moves by the advance, the
// span's letter-spacing and, after a blank, its word-spacing; kerning applies
// inside a chunk. A span with a text length then spreads the difference
// between that length and its characters' advances over the gaps between
// them (a descendant with a length of its own counting as one character),
// or scales their advances and glyphs; the text after it moves with it.
// Inner spans are resolved first. Each chunk is then moved by its width
// (end) or half of it (middle) as the text-anchor of its first character's
// span says.
[[nodiscard]] std::vector<GlyphPosition> lay_out_text(std::span<const TextSpan> spans,
                                                      std::span<const TextCharacter> characters,
                                                      std::span<const CharacterPosition> positions,
                                                      std::span<const CharacterAdvance> advances);

}  // namespace tarnvik
