// The bidirectional order of a <text>'s characters, without fonts: the text
// a bidi analyzer reads (the characters with the controls that each span's
// direction and unicode-bidi stand for), the visual order of each text chunk
// from the levels the analyzer finds, and which texts need a shaper at all.
// Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "rewrites/text/text_layout.h"

namespace tarnvik {

inline constexpr std::size_t NO_CHARACTER = static_cast<std::size_t>(-1);

// The analyzer's text as UTF-16, and for each code unit the character it
// belongs to (NO_CHARACTER for a control that a span's style added).
struct BidiText {
    std::u16string units;
    std::vector<std::size_t> characters;
};

// A span with unicode-bidi embed, isolate, an override or plaintext opens the
// matching control before its first character in the direction it has and
// closes it after its last; the <text> itself sets the paragraph's direction
// (given to the analyzer apart) and opens only an override. Spans without
// characters add nothing.
[[nodiscard]] BidiText bidi_text(std::span<const TextSpan> spans, std::span<const TextCharacter> characters);

// Whether the text needs a shaper and the bidi analysis: a character that
// needs one, or a span that is right-to-left or declares unicode-bidi. Other
// text keeps the font's own advances and kerning.
[[nodiscard]] bool needs_shaper(std::span<const TextSpan> spans, std::span<const TextCharacter> characters);

// The levels of the characters of each span with bidi-override or
// isolate-override (and of a <text> with bidi-override), innermost last: all
// at one level, the lowest of the level the analyzer gave them that has
// the span's direction. Where the analyzer follows the override controls
// this changes nothing; where it ignores them the characters still go in
// the span's direction.
void apply_overrides(std::span<const TextSpan> spans, std::span<const TextCharacter> characters,
                     std::span<std::uint8_t> levels);

// Indices of `levels` in visual order, left to right: from the highest
// level down to the lowest odd one, each stretch at that level or above is
// reversed.
[[nodiscard]] std::vector<std::size_t> visual_order(std::span<const std::uint8_t> levels);

// The characters of each text chunk in visual order: `order` lists, left to
// right, the logical index of each character, chunk after chunk in logical
// order; the absolute x and y that start a chunk move to the character
// placed first. `positions` is changed to match `order` (its i-th entry is
// the position of character order[i]).
struct VisualText {
    std::vector<std::size_t> order;
    std::vector<CharacterPosition> positions;
};
[[nodiscard]] VisualText reorder_chunks(std::span<const CharacterPosition> positions,
                                        std::span<const std::uint8_t> levels);

}  // namespace tarnvik
