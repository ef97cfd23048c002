#include "rewrites/text/text_layout.h"

#include <algorithm>

#include "common/text.h"

namespace tarnvik {
namespace {

// The range of characters each span covers, its descendants' included:
// [first, end), empty when first == end.
struct SpanRange {
    std::size_t first = 0;
    std::size_t end = 0;
};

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
        if (parent >= s || ranges[s].first == kNone) continue;
        ranges[parent].first = std::min(ranges[parent].first, ranges[s].first);
        ranges[parent].end = std::max(ranges[parent].end, ranges[s].end);
    }
    for (SpanRange& range : ranges) {
        if (range.first == kNone) range.first = range.end = 0;
    }
    return ranges;
}

template <typename Target, typename Assign>
void spread(const std::vector<double>& list, const SpanRange& range, std::vector<Target>& targets,
            Assign assign) {
    const std::size_t count = std::min(list.size(), range.end - range.first);
    for (std::size_t k = 0; k < count; ++k) assign(targets[range.first + k], list[k]);
}

}  // namespace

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
            if (code == U' ' && !preserve && (characters.empty() || characters.back().code == U' ')) continue;
            characters.push_back({code, piece.span});
        }
    }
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
    }
    return positions;
}

std::vector<GlyphPosition> lay_out_text(std::span<const TextSpan> spans,
                                        std::span<const TextCharacter> characters,
                                        std::span<const CharacterPosition> positions,
                                        std::span<const CharacterAdvance> advances) {
    const std::size_t count = std::min({characters.size(), positions.size(), advances.size()});
    std::vector<GlyphPosition> glyphs(count);
    double pen_x = 0;
    double pen_y = 0;
    std::size_t chunk_start = 0;
    const auto anchor_chunk = [&](std::size_t end) {
        if (end == chunk_start) return;
        const std::size_t span = characters[chunk_start].span;
        const TextAnchor anchor = span < spans.size() ? spans[span].anchor : TextAnchor::start;
        if (anchor == TextAnchor::start) return;
        const double width = pen_x - glyphs[chunk_start].x;
        const double shift = anchor == TextAnchor::middle ? -width / 2 : -width;
        for (std::size_t i = chunk_start; i < end; ++i) glyphs[i].x += shift;
    };
    for (std::size_t i = 0; i < count; ++i) {
        const CharacterPosition& position = positions[i];
        const bool starts_chunk = i == 0 || position.x || position.y;
        if (starts_chunk) {
            anchor_chunk(i);
            chunk_start = i;
        } else {
            pen_x += advances[i].kerning;
        }
        if (position.x) pen_x = *position.x;
        if (position.y) pen_y = *position.y;
        pen_x += position.dx;
        pen_y += position.dy;
        glyphs[i] = {pen_x, pen_y};
        const std::size_t span = characters[i].span;
        if (span < spans.size()) {
            pen_x += spans[span].letter_spacing;
            if (characters[i].code == U' ') pen_x += spans[span].word_spacing;
        }
        pen_x += advances[i].advance;
    }
    anchor_chunk(count);
    return glyphs;
}

}  // namespace tarnvik
