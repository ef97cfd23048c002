/*
 * Turns spans and their UTF-8 pieces into characters, gives each character its x, y, dx, dy and
 * rotate from the span lists, and places each one from advances the font supplies.
 * collapse_white_space, character_positions and lay_out_text run in that order, each taking the
 * previous output along with the same span list. span_ranges gives the character range each span
 * and its descendants cover; spreading positions and fitting textLength both rely on it, and both
 * assume spans stand after their parents. Layout splits each character's pen movement into a part
 * before it and a part after it, so textLength can change gaps or advances before the pen walk and
 * anchoring.
 */
#include "rewrites/text/text_layout.h"

#include <algorithm>
#include <cmath>

#include "common/text.h"

namespace tarnvik {
namespace {

// The range of characters each span covers, its descendants' included:
// [first, end), empty when first == end.
struct SpanRange {
    std::size_t first = 0;
    std::size_t end = 0;
};

// Builds each span's own range from the first and last index of its characters, then widens its
// ancestors. Example: spans 0 and 1 (child of 0) over characters of spans 0,0,1,1,0 give span 0
// [0,5) and span 1 [2,4).
std::vector<SpanRange> span_ranges(std::span<const TextSpan> spans, std::span<const TextCharacter> characters) {
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<SpanRange> ranges(spans.size(), SpanRange{kNone, 0});
    for (std::size_t i = 0; i < characters.size(); ++i) {
        if (characters[i].span >= spans.size()) continue;
        SpanRange& range = ranges[characters[i].span];
        range.first = std::min(range.first, i);
        range.end = i + 1;
    }
    // Children stand after their parents: one backward sweep widens every
    // span by its descendants.
    for (std::size_t s = spans.size(); s-- > 0;) {
        const std::size_t parent = spans[s].parent;
        // Skips the root (NO_PARENT exceeds any index), out-of-order spans and empty spans.
        // Because the sweep runs backwards, a grandchild has widened its parent before that parent
        // widens its own.
        if (parent >= s || ranges[s].first == kNone) continue;
        ranges[parent].first = std::min(ranges[parent].first, ranges[s].first);
        ranges[parent].end = std::max(ranges[parent].end, ranges[s].end);
    }
    for (SpanRange& range : ranges) {
        // A span without characters becomes [0, 0), which spread and fit_text_lengths then skip.
        if (range.first == kNone) range.first = range.end = 0;
    }
    return ranges;
}

template <typename Target, typename Assign>
void spread(const std::vector<double>& list, const SpanRange& range, std::vector<Target>& targets,
            Assign assign) {
    // List values past the span's range are ignored, and characters past the list's end keep the
    // values that outer spans gave them.
    const std::size_t count = std::min(list.size(), range.end - range.first);
    for (std::size_t k = 0; k < count; ++k) assign(targets[range.first + k], list[k]);
}

// textLength, innermost spans first (children stand after their parents).
void fit_text_lengths(std::span<const TextSpan> spans, std::span<const TextCharacter> characters,
                      std::vector<double>& before, std::vector<double>& after, std::vector<double>& scale) {
    const std::vector<SpanRange> ranges = span_ranges(spans, characters);
    // Characters that a resolved descendant holds together with the next
    // one: the gap after them is its own, not its ancestors'.
    std::vector<char> held(characters.size(), 0);
    for (std::size_t s = spans.size(); s-- > 0;) {
        if (!spans[s].text_length) continue;
        const auto [first, end] = ranges[s];
        if (first == end) continue;
        double width = 0;
        // Adds each after, plus each before except the first character's, so the first character's
        // kerning and dx stay outside what textLength governs.
        for (std::size_t k = first; k < end; ++k) width += after[k] + (k > first ? before[k] : 0);
        const double length = *spans[s].text_length;
        if (spans[s].spacing_and_glyphs) {
            // A width the rounding made tiny or huge is left unscaled.
            if (width > 0 && std::isfinite(length / width)) {
                const double factor = length / width;
                for (std::size_t k = first; k < end; ++k) {
                    after[k] *= factor;
                    if (k > first) before[k] *= factor;
                    scale[k] *= factor;
                }
            }
        } else {
            // A gap follows each character except the last; gaps inside an already resolved
            // descendant are held and not counted.
            const auto gaps = static_cast<std::size_t>(std::count(held.begin() + static_cast<std::ptrdiff_t>(first),
                                                                  held.begin() + static_cast<std::ptrdiff_t>(end - 1),
                                                                  char(0)));
            if (gaps > 0) {
                // Example: length 50 and width 40 over five unheld characters give four gaps of
                // 2.5. A length below the width gives a negative gap that draws them together. A
                // single character has no gap.
                const double gap = (length - width) / static_cast<double>(gaps);
                for (std::size_t k = first; k + 1 < end; ++k) {
                    if (!held[k]) after[k] += gap;
                }
            }
        }
        // Marks the span resolved in either mode so its ancestors treat it as one unit; its last
        // character stays free, leaving the gap after it to them.
        std::fill(held.begin() + static_cast<std::ptrdiff_t>(first), held.begin() + static_cast<std::ptrdiff_t>(end - 1),
                  char(1));
    }
}

}  // namespace

// The inner loop relies on decode_utf8 moving `at` past the code point it reads.
std::vector<TextCharacter> collapse_white_space(std::span<const TextSpan> spans,
                                                std::span<const TextPiece> pieces) {
    std::vector<TextCharacter> characters;
    const auto preserved = [&](const TextCharacter& c) {
        return c.span < spans.size() && spans[c.span].preserve_space;
    };
    for (const TextPiece& piece : pieces) {
        const bool preserve = piece.span < spans.size() && spans[piece.span].preserve_space;
        for (std::size_t at = 0; at < piece.text.size();) {
            char32_t code = decode_utf8(piece.text, at);
            if (code == U'\n' || code == U'\r') {
                if (!preserve) continue;
                code = U' ';
            }
            if (code == U'\t') code = U' ';
            // A default-mode blank is dropped at the very start or after any kept blank, whatever
            // span that blank came from, so runs of blanks collapse across span borders.
            if (code == U' ' && !preserve && (characters.empty() || characters.back().code == U' ')) continue;
            characters.push_back({code, piece.span});
        }
    }
    // A trailing blank from a preserving span stops the trim.
    while (!characters.empty() && characters.back().code == U' ' && !preserved(characters.back())) {
        characters.pop_back();
    }
    return characters;
}

std::vector<CharacterPosition> character_positions(std::span<const TextSpan> spans,
                                                   std::span<const TextCharacter> characters) {
    std::vector<CharacterPosition> positions(characters.size());
    const std::vector<SpanRange> ranges = span_ranges(spans, characters);
    // Outer spans first: an inner span's values then replace theirs where its
    // lists reach, and theirs remain beyond.
    for (std::size_t s = 0; s < spans.size(); ++s) {
        const TextSpan& span = spans[s];
        const SpanRange& range = ranges[s];
        spread(span.x, range, positions, [](CharacterPosition& p, double v) { p.x = v; });
        spread(span.y, range, positions, [](CharacterPosition& p, double v) { p.y = v; });
        spread(span.dx, range, positions, [](CharacterPosition& p, double v) { p.dx = v; });
        spread(span.dy, range, positions, [](CharacterPosition& p, double v) { p.dy = v; });
        if (span.rotate.empty()) continue;
        for (std::size_t k = range.first; k < range.end; ++k) {
            // Example: rotate {10, 20} over four characters gives 10, 20, 20, 20.
            positions[k].rotate = span.rotate[std::min(k - range.first, span.rotate.size() - 1)];
        }
    }
    return positions;
}

std::vector<GlyphPosition> lay_out_text(std::span<const TextSpan> spans,
                                        std::span<const TextCharacter> characters,
                                        std::span<const CharacterPosition> positions,
                                        std::span<const CharacterAdvance> advances) {
    // The shortest of the three inputs limits the layout; characters past it get no glyph.
    const std::size_t count = std::min({characters.size(), positions.size(), advances.size()});
    const auto starts_chunk = [&](std::size_t i) { return i == 0 || positions[i].x || positions[i].y; };
    // How far each character moves the pen before it is placed (kerning,
    // dx) and after (its advance and spacing), then what text lengths make
    // of them.
    std::vector<double> before(count);
    std::vector<double> after(count);
    std::vector<double> scale(count, 1.0);
    for (std::size_t i = 0; i < count; ++i) {
        // Kerning is measured against the previous character, so it is dropped where a chunk
        // restarts the pen.
        before[i] = (starts_chunk(i) ? 0 : advances[i].kerning) + positions[i].dx;
        after[i] = advances[i].advance;
        const std::size_t span = characters[i].span;
        if (span < spans.size() && !advances[i].joined) {
            after[i] += spans[span].letter_spacing;
            if (characters[i].code == U' ') after[i] += spans[span].word_spacing;
        }
    }
    fit_text_lengths(spans, characters.first(count), before, after, scale);

    std::vector<GlyphPosition> glyphs(count);
    double pen_x = 0;
    double pen_y = 0;
    std::size_t chunk_start = 0;
    // Runs when the next chunk starts and once at the end, while pen_x still stands after the
    // chunk's last advance.
    const auto anchor_chunk = [&](std::size_t end) {
        if (end == chunk_start) return;
        const std::size_t span = characters[chunk_start].span;
        const TextAnchor anchor = span < spans.size() ? spans[span].anchor : TextAnchor::start;
        if (anchor == TextAnchor::start) return;
        // Example: first glyph at 100 (its dx included) and pen at 130 give a width of 30; middle
        // shifts every glyph by -15, end by -30.
        const double width = pen_x - glyphs[chunk_start].x;
        const double shift = anchor == TextAnchor::middle ? -width / 2 : -width;
        for (std::size_t i = chunk_start; i < end; ++i) glyphs[i].x += shift;
    };
    for (std::size_t i = 0; i < count; ++i) {
        const CharacterPosition& position = positions[i];
        if (starts_chunk(i)) {
            anchor_chunk(i);
            chunk_start = i;
        }
        if (position.x) pen_x = *position.x;
        if (position.y) pen_y = *position.y;
        pen_x += before[i];
        // dy accumulates in pen_y, so it also moves every later character, unlike an absolute y.
        pen_y += position.dy;
        glyphs[i] = {pen_x, pen_y, position.rotate, scale[i]};
        pen_x += after[i];
    }
    anchor_chunk(count);
    return glyphs;
}

}  // namespace tarnvik
