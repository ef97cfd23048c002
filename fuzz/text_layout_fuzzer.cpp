// libFuzzer target for the parts of the text conversion that need no font:
// lengths and their lists, font sizes, weights and family lists, style
// declarations and their cascade, the white-space rules, the per-character
// position, rotate and text length lists, baselines and decorations, the layout, the path data writer, and the filling of
// placeholders in serialised text. Any input is taken
// without a fault, and what comes out keeps its promises.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/budgets.h"
#include "dom/placeholder_values.h"
#include "rewrites/text/font_families.h"
#include "rewrites/text/text_bidi.h"
#include "rewrites/text/text_layout.h"
#include "rewrites/text/text_style.h"
#include "svg/computed_style.h"
#include "svg/path_data_writer.h"
#include "svg/svg_values.h"

namespace {

using namespace tarnvik;

void require(bool condition) {
    if (!condition) std::abort();
}

void values(std::string_view text) {
    if (const auto length = parse_length(text)) require(std::isfinite(length->value));
    if (const auto list = parse_length_list(text, 16)) {
        require(list->size() <= 16);
        for (const Length& l : *list) require(std::isfinite(l.value));
    }
    if (const auto size = parse_font_size(text, 16)) require(*size >= 0 && std::isfinite(*size));
    if (const auto weight = parse_font_weight(text, 400)) require(*weight >= 1 && *weight <= 1000);
    if (const auto families = parse_font_family(text)) {
        require(families->size() <= MAX_FONT_FAMILIES);
        const auto candidates = family_candidates(*families);
        require(!candidates.empty());
    }
    const auto declarations = style_declarations(text);
    const TextStyle style = text_style_of(TextStyle{}, declarations);
    require(style.font_size >= 0);
    require(style.font_weight >= 1 && style.font_weight <= 1000);
    PaintValues paints;
    (void)paint_text(paint_declarations({}, declarations, paints));
    (void)is_display_none(declarations);
    const ComputedStyle computed = computed_style(ComputedStyle{}, declarations, text);
    require(computed.text.font_size >= 0);
    if (const auto shift = parse_baseline_shift(text, 16)) require(std::isfinite(shift->length));
    if (const auto lines = parse_text_decoration(text)) require(*lines <= (kUnderline | kOverline | kLineThrough));
}

// Pieces separated by '|': the first byte of each picks its span (and the
// span's parent and white-space mode), the rest is its text or, after '#',
// its x, y, dx and dy lists.
void layout(std::string_view text) {
    std::vector<TextSpan> spans(1);
    std::vector<TextPiece> pieces;
    while (!text.empty()) {
        const std::size_t bar = text.find('|');
        std::string_view piece = text.substr(0, bar);
        text = bar == std::string_view::npos ? std::string_view() : text.substr(bar + 1);
        if (piece.empty()) continue;
        const auto selector = static_cast<unsigned char>(piece.front());
        piece.remove_prefix(1);
        if (selector % 4 == 0 && spans.size() < 64) {
            TextSpan span;
            span.parent = selector / 4 % spans.size();
            span.preserve_space = selector & 0x80;
            span.anchor = static_cast<TextAnchor>(selector % 3);
            span.letter_spacing = selector % 5;
            span.direction = static_cast<Direction>(selector / 8 % 2);
            span.unicode_bidi = static_cast<UnicodeBidi>(selector / 16 % 6);
            spans.push_back(span);
        }
        const std::size_t span = selector % spans.size();
        if (!piece.empty() && piece.front() == '#') {
            const auto list = [&](std::string_view t) {
                std::vector<double> numbers;
                if (const auto lengths = parse_length_list(t, 64)) {
                    for (const Length& l : *lengths) numbers.push_back(l.value);
                }
                return numbers;
            };
            std::vector<double>* targets[] = {&spans[span].x,  &spans[span].y,      &spans[span].dx,
                                              &spans[span].dy, &spans[span].rotate};
            const std::vector<double> numbers = list(piece.substr(1));
            if (selector % 6 == 5) {
                // A text length, spaced or scaled.
                if (!numbers.empty() && numbers.front() >= 0) spans[span].text_length = numbers.front();
                spans[span].spacing_and_glyphs = selector & 0x40;
            } else {
                *targets[selector % 6 % 5] = numbers;
            }
        } else {
            pieces.push_back({span, piece});
        }
    }
    const auto characters = collapse_white_space(spans, pieces);
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const TextCharacter& c = characters[i];
        require(c.span < spans.size());
        const bool preserved = spans[c.span].preserve_space;
        if (!preserved) {
            require(c.code != U'\n' && c.code != U'\r' && c.code != U'\t');
            if (c.code == U' ') require(i > 0 && characters[i - 1].code != U' ');
        }
    }
    const auto positions = character_positions(spans, characters);
    require(positions.size() == characters.size());
    std::vector<CharacterAdvance> advances(characters.size());
    for (std::size_t i = 0; i < advances.size(); ++i) {
        advances[i] = {double(characters[i].code % 7), -1.0, characters[i].code % 11 == 0};
    }
    const auto placed = lay_out_text(spans, characters, positions, advances);
    require(placed.size() == characters.size());
    for (const GlyphPosition& p : placed) require(!(p.scale_x < 0));

    // The bidi order: the analyzer's text holds every character's units in
    // order, and each chunk's visual order is a permutation of it.
    const BidiText bidi = bidi_text(spans, characters);
    require(bidi.units.size() == bidi.characters.size());
    std::size_t next = 0;
    for (const std::size_t c : bidi.characters) {
        if (c == NO_CHARACTER) continue;
        require(c == next || c + 1 == next);
        next = c + 1;
    }
    require(next == characters.size());
    std::vector<std::uint8_t> levels(characters.size());
    for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<std::uint8_t>(characters[i].code % 5);
    apply_overrides(spans, characters, levels);
    for (const std::uint8_t level : levels) require(level <= 125);
    const VisualText visual = reorder_chunks(positions, levels);
    require(visual.order.size() == characters.size() && visual.positions.size() == characters.size());
    std::vector<char> seen(characters.size(), 0);
    for (const std::size_t i : visual.order) {
        require(i < characters.size() && !seen[i]);
        seen[i] = 1;
    }
}

// Verbs and points from the bytes, written at a size and place they give.
void path(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return;
    GlyphOutline outline;
    const int decimals = data[0] % 12 - 1;
    const double scale = (data[1] - 128) / 7.0;
    std::size_t i = 2;
    while (i < size) {
        const auto verb = static_cast<OutlineVerb>(data[i++] % 4);
        outline.verbs.push_back(verb);
        const std::size_t points = verb == OutlineVerb::cubic ? 3 : verb == OutlineVerb::close ? 0 : 1;
        for (std::size_t p = 0; p < points && i + 1 < size; ++p, i += 2) {
            outline.points.push_back({(data[i] - 128) / 16.0f, (data[i + 1] - 128) / 16.0f});
        }
    }
    PathDataWriter writer(decimals);
    writer.append(outline, scale, 10, -10);
    for (const char c : writer.text()) {
        require(std::strchr("mlhvqtcz0123456789.- ", c) != nullptr);
    }
}

// The input as serialised text around two placeholders: filled, each
// placeholder gave way to its value; refused, the text held something that
// looks like one of them.
void placeholders(std::string_view text) {
    PlaceholderValues values;
    const std::string first = values.add(std::string(text.substr(0, 8)));
    const std::string second = values.add("m0 0");
    const std::size_t middle = text.size() / 2;
    const std::string serialised =
        std::string(text.substr(0, middle)) + second + std::string(text.substr(middle)) + first;
    if (const auto filled = values.fill(serialised)) {
        require(filled->size() >= serialised.size() - first.size() - second.size() + 4);
    } else {
        require(text.find("#tarnvik-value-") != std::string_view::npos ||
                text.find('#') != std::string_view::npos);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    values(text);
    layout(text);
    path(data, size);
    placeholders(text);
    return 0;
}
