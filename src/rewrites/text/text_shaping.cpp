#include "rewrites/text/text_shaping.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/budgets.h"
#include "common/unicode_tables.h"
#include "rewrites/text/text_bidi.h"

namespace tarnvik {
namespace {

void append_utf16(std::u16string& units, char32_t code) {
    if (code >= 0x10000 && code <= 0x10FFFF) {
        code -= 0x10000;
        units.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
        units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
        units.push_back(static_cast<char16_t>(code));
    }
}

// Each character's face: its span's when that has it; a mark or an
// invisible control stays in the face of the character before it; others
// fall back. Nothing when no font has it.
std::vector<std::optional<FaceId>> character_faces(FontCatalog& fonts, std::span<const SpanFont> span_fonts,
                                                   std::span<const TextCharacter> characters,
                                                   std::span<const char> left_out) {
    std::vector<std::optional<FaceId>> faces(characters.size());
    for (std::size_t i = 0; i < characters.size(); ++i) {
        if (left_out[i]) continue;
        const char32_t code = characters[i].code;
        const SpanFont& font = span_fonts[characters[i].span];
        const std::optional<FaceId> before = i > 0 ? faces[i - 1] : std::nullopt;
        const bool same_size = i > 0 && span_fonts[characters[i - 1].span].size == font.size;
        if (is_default_ignorable(code)) {
            faces[i] = before && same_size ? before : font.face;
            continue;
        }
        if (is_mark(code) && before && same_size) {
            if (const auto glyph = fonts.glyph(*before, code, font.weight, font.style); glyph && glyph->face == *before) {
                faces[i] = before;
                continue;
            }
        }
        if (!font.face) continue;
        if (const auto glyph = fonts.glyph(*font.face, code, font.weight, font.style)) faces[i] = glyph->face;
    }
    return faces;
}

}  // namespace

std::optional<ShapedText> shape_characters(FontCatalog& fonts, std::span<const TextSpan> spans,
                                           std::span<const SpanFont> span_fonts,
                                           std::span<const TextCharacter> characters) {
    const std::size_t n = characters.size();
    if (spans.empty() || span_fonts.size() < spans.size()) return std::nullopt;
    const BidiText bidi = bidi_text(spans, characters);
    const bool right_to_left = spans[0].direction == Direction::rtl;
    const auto analysis = fonts.analyze(bidi.units, right_to_left);
    if (!analysis || analysis->levels.size() != bidi.units.size()) return std::nullopt;

    ShapedText shaped;
    shaped.advances.assign(n, {});
    shaped.levels.assign(n, right_to_left ? 1 : 0);
    shaped.first_glyph.assign(n + 1, 0);
    std::vector<ScriptId> scripts(n, 0);
    std::vector<char> seen(n, 0);
    for (std::size_t u = 0; u < bidi.units.size(); ++u) {
        const std::size_t c = bidi.characters[u];
        if (c >= n || seen[c]) continue;
        seen[c] = 1;
        shaped.levels[c] = analysis->levels[u];
        scripts[c] = analysis->scripts[u];
    }
    // Marks stacked on one character past the budget are left out: no font
    // draws so many, and a shaper would place each against all before it.
    apply_overrides(spans, characters, shaped.levels);
    std::vector<char> left_out(n, 0);
    for (std::size_t i = 0, stacked = 0; i < n; ++i) {
        stacked = is_mark(characters[i].code) ? stacked + 1 : 0;
        if (stacked > MAX_STACKED_MARKS) {
            left_out[i] = 1;
            ++shaped.marks_left_out;
        }
    }
    const std::vector<std::optional<FaceId>> faces = character_faces(fonts, span_fonts, characters, left_out);

    // Glyphs per character, gathered in logical order.
    std::u16string units;
    std::vector<std::size_t> unit_character;
    for (std::size_t start = 0; start < n;) {
        const SpanFont& font = span_fonts[characters[start].span];
        if (left_out[start]) {
            shaped.first_glyph[start + 1] = shaped.glyphs.size();
            ++start;
            continue;
        }
        if (!faces[start]) {
            // Nothing drawn; it keeps the room its span's font gives a missing character.
            ++shaped.missing;
            if (font.face) shaped.advances[start].advance = fonts.advance(FontCatalog::missing_glyph(*font.face)) * font.size;
            shaped.first_glyph[start + 1] = shaped.glyphs.size();
            ++start;
            continue;
        }
        // The run: one face, size, script, level and ligature setting.
        std::size_t end = start + 1;
        while (end < n && !left_out[end] && faces[end] == faces[start] &&
               span_fonts[characters[end].span].size == font.size &&
               span_fonts[characters[end].span].ligatures == font.ligatures && scripts[end] == scripts[start] &&
               shaped.levels[end] == shaped.levels[start]) {
            ++end;
        }
        units.clear();
        unit_character.clear();
        for (std::size_t i = start; i < end; ++i) {
            append_utf16(units, characters[i].code);
            unit_character.resize(units.size(), i);
        }
        const bool rtl = shaped.levels[start] % 2 == 1;
        const FaceId face = *faces[start];
        const auto run = fonts.shape(face, units, scripts[start], rtl, font.ligatures);
        const double size = font.size;
        if (!run || run->clusters.size() != units.size()) {
            // The font's own glyphs, one per character, as unshaped text has.
            for (std::size_t i = start; i < end; ++i) {
                const auto glyph = fonts.glyph(face, characters[i].code, font.weight, font.style);
                if (glyph) {
                    shaped.glyphs.push_back({*glyph, 0, 0});
                    shaped.advances[i].advance = fonts.advance(*glyph) * size;
                }
                shaped.first_glyph[i + 1] = shaped.glyphs.size();
            }
            start = end;
            continue;
        }
        const std::size_t glyph_count = run->glyphs.size();
        // Left-to-right pairs that the shaper left at their design advances
        // take the font's legacy kerning pairs, as unshaped text does (some
        // shapers apply only GPOS kerning; where one applied the pair, the
        // advance differs and nothing is added).
        std::vector<double> advances = run->advances;
        for (std::size_t g = 0; !rtl && g + 1 < glyph_count; ++g) {
            const GlyphId glyph{face, run->glyphs[g]};
            if (glyph.glyph == 0 || std::abs(advances[g] - fonts.advance(glyph)) > 1e-6) continue;
            advances[g] += fonts.kerning(face, run->glyphs[g], run->glyphs[g + 1]);
        }
        for (std::size_t u = 0; u < units.size();) {
            // A cluster: the units that share their first glyph.
            std::size_t next = u + 1;
            while (next < units.size() && run->clusters[next] == run->clusters[u]) ++next;
            const std::size_t g0 = std::min<std::size_t>(run->clusters[u], glyph_count);
            const std::size_t g1 = next < units.size() ? std::clamp<std::size_t>(run->clusters[next], g0, glyph_count)
                                                       : glyph_count;
            const std::size_t head = unit_character[u];
            const std::size_t last = unit_character[next - 1];
            bool invisible = true;
            for (std::size_t i = head; i <= last; ++i) invisible = invisible && is_default_ignorable(characters[i].code);
            double width = 0;
            for (std::size_t g = g0; g < g1; ++g) width += advances[g];
            if (invisible) width = 0;
            bool missing = false;
            double pen = 0;
            for (std::size_t g = g0; g < g1 && !invisible; ++g) {
                pen += advances[g];
                if (run->glyphs[g] == 0) {
                    missing = true;
                    continue;
                }
                // Right to left, the cluster's glyphs go leftwards from its right edge.
                const double x = rtl ? width - pen - run->offsets_along[g] : pen - advances[g] + run->offsets_along[g];
                shaped.glyphs.push_back({GlyphId{face, run->glyphs[g]}, x * size, -run->offsets_up[g] * size});
            }
            if (missing) ++shaped.missing;
            shaped.advances[head].advance = width * size;
            for (std::size_t i = head + 1; i <= last; ++i) shaped.advances[i].joined = true;
            for (std::size_t i = head; i <= last; ++i) shaped.first_glyph[i + 1] = shaped.glyphs.size();
            u = next;
        }
        start = end;
    }
    return shaped;
}

}  // namespace tarnvik
