#include "rewrites/text/text_rewrite.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <iterator>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "common/unique_resource.h"
#include "diagnostics/debug_log.h"
#include "dom/computed_styles.h"
#include "dom/document_index.h"
#include "dom/dom_edit.h"
#include "dom/dom_session.h"
#include "dom/msxml_document.h"
#include "rewrites/text/font_catalog.h"
#include "rewrites/text/font_families.h"
#include "rewrites/text/text_bidi.h"
#include "rewrites/text/text_layout.h"
#include "rewrites/text/text_shaping.h"
#include "rewrites/text/text_style.h"
#include "svg/path_data_writer.h"
#include "svg/svg_paint.h"
#include "svg/svg_values.h"

using Microsoft::WRL::ComPtr;

namespace tarnvik {
namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// What a span reads of its element besides its style: where its characters go.
struct SpanPlacement {
    std::optional<std::string> x, y, dx, dy, rotate, text_length, length_adjust;
};

SpanPlacement read_placement(IXMLDOMElement* element) {
    return {attribute_value(element, "x"),          attribute_value(element, "y"),
            attribute_value(element, "dx"),         attribute_value(element, "dy"),
            attribute_value(element, "rotate"),     attribute_value(element, "textLength"),
            attribute_value(element, "lengthAdjust")};
}

// Attributes that only place text, and xml:space; the group does without them.
bool keeps_on_group(const AttributeName& name) {
    if (name.namespace_uri == kXmlNamespace) return name.local_name != "space";
    if (!name.namespace_uri.empty()) return true;
    static constexpr std::string_view dropped[] = {"x", "y", "dx", "dy", "rotate", "textLength", "lengthAdjust"};
    return std::find(std::begin(dropped), std::end(dropped), name.local_name) == std::end(dropped);
}

// Characters a budget counts, adding up without passing `limit` + 1.
std::size_t add_capped(std::size_t a, std::size_t b, std::size_t limit) { return std::min(limit + 1, a + b); }

// The <text> elements to convert, in document order: those not inside
// another (what is inside a <text> is its content); and for every position
// whether it lies inside one of them.
struct FoundTexts {
    std::vector<std::size_t> texts;
    std::vector<char> inside;
};

FoundTexts find_texts(const DocumentIndex& index) {
    FoundTexts found{{}, std::vector<char>(index.size(), 0)};
    for (std::size_t position = 0; position < index.size();) {
        if (index[position].name != "text") {
            ++position;
            continue;
        }
        found.texts.push_back(position);
        std::fill(found.inside.begin() + static_cast<std::ptrdiff_t>(position) + 1,
                  found.inside.begin() + static_cast<std::ptrdiff_t>(index[position].end), char(1));
        position = index[position].end;
    }
    return found;
}

// The <use> target of an element, when it is a <use> that names one.
std::optional<std::size_t> use_target(const DocumentIndex& index, std::size_t position) {
    if (index[position].name != "use" || index[position].href.empty()) return std::nullopt;
    return index.find(index[position].href);
}

// What drawing each element lays out, in characters: its own (`own`, for a
// converted <text>), its descendants', and for a <use> what it refers to (a
// use of a use too). A <text>'s content is its own. Each element is added up
// once; a reference back into itself counts nothing.
std::vector<std::size_t> drawn_characters(const DocumentIndex& index, const FoundTexts& found,
                                          const std::vector<std::size_t>& own) {
    const std::size_t n = index.size();
    enum class State : unsigned char { unseen, open, done };
    std::vector<State> states(n, State::unseen);
    std::vector<std::size_t> totals(n, 0);
    struct Frame {
        std::size_t at;
        std::size_t next_child;  // the next child's position; the element's end when none is left
        bool use_followed;
    };
    std::vector<Frame> stack;
    const auto open = [&](std::size_t at) {
        states[at] = State::open;
        totals[at] = own[at];
        const bool text = index[at].name == "text";
        stack.push_back({at, text ? index[at].end : at + 1, false});
    };
    for (std::size_t start = 0; start < n; ++start) {
        if (states[start] != State::unseen || found.inside[start]) continue;
        open(start);
        while (!stack.empty()) {
            Frame& frame = stack.back();
            std::size_t next = kNone;
            if (frame.next_child < index[frame.at].end) {
                next = frame.next_child;
                frame.next_child = index[next].end;
            } else if (!frame.use_followed) {
                frame.use_followed = true;
                next = use_target(index, frame.at).value_or(kNone);
                if (next == kNone) continue;
            } else {
                states[frame.at] = State::done;
                const std::size_t total = totals[frame.at];
                stack.pop_back();
                if (!stack.empty()) {
                    std::size_t& parent_total = totals[stack.back().at];
                    parent_total = add_capped(parent_total, total, GLYPH_BUDGET);
                }
                continue;
            }
            if (states[next] == State::done) {
                totals[frame.at] = add_capped(totals[frame.at], totals[next], GLYPH_BUDGET);
            } else if (states[next] == State::unseen) {
                open(next);
            }
        }
    }
    return totals;
}

// What percentages of x, y, dx and dy refer to: the root's viewBox, else its
// size, else the picture's.
struct Viewport {
    double width = 100;
    double height = 100;
};

Viewport viewport_of(IXMLDOMDocument2* document, const RewriteContext& context) {
    Viewport viewport;
    if (context.width > 0 && context.height > 0) viewport = {double(context.width), double(context.height)};
    ComPtr<IXMLDOMElement> root;
    if (FAILED(document->get_documentElement(&root)) || !root) return viewport;
    if (auto box = attribute_value(root.Get(), "viewBox")) {
        const auto numbers = parse_length_list(*box, 4);
        if (numbers && numbers->size() == 4 && (*numbers)[2].value > 0 && (*numbers)[3].value > 0) {
            return {(*numbers)[2].value, (*numbers)[3].value};
        }
    }
    const auto width = parse_length(attribute_value(root.Get(), "width").value_or(""));
    const auto height = parse_length(attribute_value(root.Get(), "height").value_or(""));
    if (width && height && width->unit == LengthUnit::user && height->unit == LengthUnit::user &&
        width->value > 0 && height->value > 0) {
        return {width->value, height->value};
    }
    return viewport;
}

double user_units(const Length& length, double font_size, double reference) {
    switch (length.unit) {
        case LengthUnit::user: return length.value;
        case LengthUnit::em: return length.value * font_size;
        case LengthUnit::ex: return length.value * font_size / 2;
        case LengthUnit::percent: return length.value * reference / 100;
    }
    return length.value;
}

// A list attribute resolved to user units; empty when absent or invalid.
std::vector<double> position_list(const std::optional<std::string>& text, double font_size, double reference) {
    if (!text) return {};
    const auto lengths = parse_length_list(*text, GLYPH_BUDGET);
    if (!lengths) return {};
    std::vector<double> values;
    values.reserve(lengths->size());
    for (const Length& length : *lengths) values.push_back(user_units(length, font_size, reference));
    return values;
}

// rotate: a list of numbers; empty when absent or invalid.
std::vector<double> number_list(const std::optional<std::string>& text) {
    if (!text) return {};
    const auto numbers = parse_length_list(*text, GLYPH_BUDGET);
    if (!numbers) return {};
    std::vector<double> values;
    values.reserve(numbers->size());
    for (const Length& number : *numbers) {
        if (number.unit != LengthUnit::user) return {};
        values.push_back(number.value);
    }
    return values;
}

// textLength: a length that is not negative.
std::optional<double> text_length(const std::optional<std::string>& text, double font_size, double reference) {
    if (!text) return std::nullopt;
    const auto length = parse_length(*text);
    if (!length || length->value < 0) return std::nullopt;
    const double value = user_units(*length, font_size, reference);
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// A <text>'s content as the layout takes it: spans with their styles and the
// paint their glyphs carry, and the character data in document order.
class TextContent {
public:
    TextContent(const DocumentIndex& index, ComputedStyles& computed, const Viewport& viewport,
                PaintValues& paint_values)
        : index_(index), computed_(computed), viewport_(viewport), paint_values_(paint_values) {}

    void add_span(std::size_t parent, const SpanPlacement& placement, const TextStyle& style, SpanPaint paint) {
        TextSpan span;
        span.parent = parent;
        span.preserve_space = style.preserve_space;
        span.anchor = style.text_anchor;
        span.direction = style.direction;
        span.unicode_bidi = style.unicode_bidi;
        span.letter_spacing = style.letter_spacing;
        span.word_spacing = style.word_spacing;
        span.x = position_list(placement.x, style.font_size, viewport_.width);
        span.y = position_list(placement.y, style.font_size, viewport_.height);
        span.dx = position_list(placement.dx, style.font_size, viewport_.width);
        span.dy = position_list(placement.dy, style.font_size, viewport_.height);
        span.rotate = number_list(placement.rotate);
        span.text_length = text_length(placement.text_length, style.font_size, viewport_.width);
        span.spacing_and_glyphs =
            placement.length_adjust && trim_xml_space(*placement.length_adjust) == "spacingAndGlyphs";
        spans.push_back(std::move(span));
        styles.push_back(style);
        paints.push_back(std::move(paint));
    }

    // The children of the element at `position` of the index, which is span
    // `span`. Character data comes from the DOM; each element child is the
    // next child of the index, as the tree has not changed below a <text>
    // since the index was built.
    void collect(std::size_t position, std::size_t span) {
        ComPtr<IXMLDOMNode> child;
        if (FAILED(index_[position].element->get_firstChild(&child))) return;
        std::size_t next_element = position + 1;
        while (child) {
            DOMNodeType type = NODE_INVALID;
            if (SUCCEEDED(child->get_nodeType(&type))) {
                if (type == NODE_TEXT || type == NODE_CDATA_SECTION) {
                    texts_.push_back(node_value(child.Get()));
                    pieces.push_back({span, texts_.back()});
                } else if (type == NODE_ELEMENT && next_element < index_[position].end) {
                    collect_element(next_element, span);
                    next_element = index_[next_element].end;
                }
            }
            ComPtr<IXMLDOMNode> next;
            if (FAILED(child->get_nextSibling(&next))) break;
            child = std::move(next);
        }
    }

    std::vector<TextSpan> spans;
    std::vector<TextStyle> styles;
    std::vector<SpanPaint> paints;
    std::vector<TextPiece> pieces;

private:
    // A <tspan> (or a link, which reaches here as the <g> the link rewrite
    // made of it) is a span; <textPath> and everything else inside text is
    // not drawn.
    void collect_element(std::size_t position, std::size_t parent) {
        const std::string& name = index_[position].name;
        if (name != "tspan" && name != "a" && name != "g") return;
        const ComputedStyle& style = computed_.at(position);
        const SpanPlacement placement = read_placement(index_[position].element.Get());
        if (style.display_none) return;
        const std::size_t span = spans.size();
        add_span(parent, placement, style.text,
                 paint_declarations(paints[parent], computed_.own(position).declarations(), paint_values_));
        collect(position, span);
    }

    const DocumentIndex& index_;
    ComputedStyles& computed_;
    Viewport viewport_;
    PaintValues& paint_values_;
    // Stable addresses: the pieces point into them.
    std::deque<std::string> texts_;
};

struct Counts {
    long rewritten = 0;
    long paths = 0;
    std::size_t glyphs = 0;
    std::size_t characters = 0;  // laid out, against the budget
    std::size_t over_budget = 0;
    std::size_t lines_left_out = 0;
    std::size_t missing = 0;
    std::size_t marks_left_out = 0;
    long left_as_they_are = 0;
    std::size_t uses_left_out = 0;
    std::size_t paint_bytes = 0;
    std::size_t paints_left_out = 0;
};

// The face each style's families, weight and style match, looked up once
// per document. A list is known by its address, which the entry keeps alive.
class FaceChoices {
public:
    std::optional<FaceId> of(FontCatalog& fonts, const TextStyle& style) {
        const Key key{style.families.get(), style.font_weight, style.font_style};
        if (const auto found = choices_.find(key); found != choices_.end()) return found->second.face;
        const auto face = fonts.match(family_candidates(style.family_list()), style.font_weight, style.font_style);
        choices_.emplace(key, Choice{style.families, face});
        return face;
    }

private:
    using Key = std::tuple<const FontFamilies*, int, FontStyle>;
    struct Choice {
        std::shared_ptr<const FontFamilies> families;
        std::optional<FaceId> face;
    };
    std::map<Key, Choice> choices_;
};

// A glyph to draw: which, where, and the run it belongs to.
struct PlacedGlyph {
    GlyphId glyph;
    double size;
    std::size_t span;
    GlyphPosition position;
};

// A text decoration line, as a rectangle in user units, in the paint of the
// span that declares it.
struct DecorationLine {
    std::size_t span;
    TextDecoration kind;
    double left, right, top, bottom;
};

// The glyphs and decoration lines of one <text>.
struct PlacedText {
    std::vector<PlacedGlyph> glyphs;
    std::vector<DecorationLine> lines;
};

// How far below the alphabetic baseline the given baseline lies, in ems:
// what moves the glyphs so that it falls on the text's y. The central
// baseline is halfway across the em box, the box being the ascent and
// descent scaled to one em; hanging and mathematical, which fonts rarely
// give, are taken as shares of the ascent.
double baseline_offset(Baseline baseline, const FaceMetrics& m) {
    const double box = m.ascent + m.descent > 0 ? m.ascent + m.descent : 1;
    switch (baseline) {
        case Baseline::automatic:
        case Baseline::alphabetic: return 0;
        case Baseline::middle: return m.x_height / 2;
        case Baseline::central: return (m.ascent - m.descent) / box / 2;
        case Baseline::hanging: return 0.8 * m.ascent;
        case Baseline::mathematical: return 0.5 * m.ascent;
        case Baseline::ideographic:
        case Baseline::text_after_edge: return -m.descent;
        case Baseline::text_before_edge: return m.ascent;
    }
    return 0;
}

// Where each span's alphabetic baseline stands below the pen, in user
// units. The <text> sets its dominant baseline on the pen. A span aligns
// its alignment baseline (by default its parent's dominant one) with the
// same baseline of its parent, each from its own font and size, and then
// moves by its baseline-shift (sub and super from the parent's font); what
// it holds moves with it.
std::vector<double> span_baselines(const TextContent& content, std::span<const FaceMetrics> metrics) {
    const std::size_t n = content.spans.size();
    std::vector<double> alphabetic(n, 0);
    for (std::size_t s = 0; s < n; ++s) {
        const TextStyle& style = content.styles[s];
        const std::size_t parent = content.spans[s].parent;
        if (parent >= s) {
            alphabetic[s] = baseline_offset(style.dominant_baseline, metrics[s]) * style.font_size;
            continue;
        }
        const TextStyle& around = content.styles[parent];
        const Baseline baseline =
            style.alignment_baseline != Baseline::automatic ? style.alignment_baseline : around.dominant_baseline;
        double y = alphabetic[parent] - baseline_offset(baseline, metrics[parent]) * around.font_size +
                   baseline_offset(baseline, metrics[s]) * style.font_size;
        switch (style.baseline_shift.kind) {
            case BaselineShift::Kind::length: y -= style.baseline_shift.length; break;
            case BaselineShift::Kind::sub: y += metrics[parent].subscript_offset * around.font_size; break;
            case BaselineShift::Kind::super: y -= metrics[parent].superscript_offset * around.font_size; break;
        }
        alphabetic[s] = y;
    }
    return alphabetic;
}

// The decoration lines of the spans that declare them, one per line kind
// and stretch of characters on one line of one chunk. Each counts against
// the room left in the glyph budget; past it, the lines are left out.
void decorate(const TextContent& content, std::span<const TextCharacter> characters,
              std::span<const CharacterPosition> positions, std::span<const GlyphPosition> pens,
              std::span<const double> advances, std::span<const FaceMetrics> metrics, std::span<const double> baselines,
              std::vector<DecorationLine>& lines, Counts& counts) {
    // The lines each declaring span has open: from `first`, `count` of
    // them, on this baseline, reaching to character `last`.
    struct Open {
        std::size_t first, count;
        double baseline;
        std::size_t last;
    };
    std::vector<std::optional<Open>> open(content.spans.size());
    // The nearest span at or above each that declares lines.
    std::vector<std::size_t> declaring(content.spans.size(), NO_PARENT);
    for (std::size_t s = 0; s < content.spans.size(); ++s) {
        const std::size_t parent = content.spans[s].parent;
        declaring[s] = content.styles[s].decoration != 0 ? s : parent < s ? declaring[parent] : NO_PARENT;
    }
    const auto above = [&](std::size_t s) {
        const std::size_t parent = content.spans[s].parent;
        return parent < s ? declaring[parent] : NO_PARENT;
    };
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const bool starts_chunk = i == 0 || positions[i].x || positions[i].y;
        const double left = pens[i].x;
        const double right = pens[i].x + advances[i] * pens[i].scale_x;
        for (std::size_t here = declaring[characters[i].span]; here != NO_PARENT; here = above(here)) {
            const std::uint8_t declared = content.styles[here].decoration;
            const double baseline = pens[i].y + baselines[here];
            if (std::optional<Open>& found = open[here];
                found && !starts_chunk && found->last + 1 == i && found->baseline == baseline) {
                for (std::size_t l = found->first; l < found->first + found->count; ++l) {
                    lines[l].left = std::min(lines[l].left, left);
                    lines[l].right = std::max(lines[l].right, right);
                }
                found->last = i;
                continue;
            }
            const FaceMetrics& m = metrics[here];
            const double size = content.styles[here].font_size;
            const std::size_t first = lines.size();
            for (const TextDecoration kind : {kUnderline, kOverline, kLineThrough}) {
                if (!(declared & kind)) continue;
                if (counts.characters >= GLYPH_BUDGET) {
                    ++counts.lines_left_out;
                    continue;
                }
                ++counts.characters;
                double top = baseline - m.underline_position * size;
                double thickness = m.underline_thickness;
                if (kind == kOverline) top = baseline - m.ascent * size;
                if (kind == kLineThrough) {
                    top = baseline - m.strikethrough_position * size;
                    thickness = m.strikethrough_thickness;
                }
                lines.push_back({here, kind, std::min(left, right), std::max(left, right), top, top + thickness * size});
            }
            open[here] = Open{first, lines.size() - first, baseline, i};
        }
    }
}

// The glyphs of a <text> that needs a shaper, placed cluster by cluster in
// the visual order of each chunk; nothing when the analyzer fails.
std::optional<PlacedText> place_shaped(FontCatalog& fonts, const TextContent& content,
                                       std::span<const std::optional<FaceId>> faces,
                                       std::span<const FaceMetrics> metrics,
                                       std::span<const TextCharacter> characters, Counts& counts) {
    std::vector<SpanFont> span_fonts;
    span_fonts.reserve(content.styles.size());
    for (std::size_t s = 0; s < content.styles.size(); ++s) {
        const TextStyle& style = content.styles[s];
        // Letter spacing pulls a ligature's letters apart: browsers then draw them one by one.
        span_fonts.push_back({faces[s], style.font_size, style.font_weight, style.font_style, style.letter_spacing == 0});
    }
    const auto shaped = shape_characters(fonts, content.spans, span_fonts, characters);
    if (!shaped) return std::nullopt;
    counts.missing += shaped->missing;
    counts.marks_left_out += shaped->marks_left_out;

    // A cluster's later characters take no position of their own.
    std::vector<CharacterPosition> positions = character_positions(content.spans, characters);
    for (std::size_t i = 0; i < characters.size(); ++i) {
        if (shaped->advances[i].joined) positions[i] = {};
    }
    const VisualText visual = reorder_chunks(positions, shaped->levels);
    // In a right-to-left paragraph (the <text>'s direction) a chunk starts
    // at its right end.
    std::vector<TextSpan> spans = content.spans;
    for (TextSpan& span : spans) {
        if (content.spans[0].direction != Direction::rtl || span.anchor == TextAnchor::middle) continue;
        span.anchor = span.anchor == TextAnchor::start ? TextAnchor::end : TextAnchor::start;
    }
    std::vector<TextCharacter> visual_characters;
    std::vector<CharacterAdvance> visual_advances;
    visual_characters.reserve(characters.size());
    visual_advances.reserve(characters.size());
    for (const std::size_t i : visual.order) {
        visual_characters.push_back(characters[i]);
        visual_advances.push_back(shaped->advances[i]);
    }
    const auto visual_pens = lay_out_text(spans, visual_characters, visual.positions, visual_advances);
    std::vector<GlyphPosition> pens(characters.size());
    for (std::size_t k = 0; k < visual.order.size() && k < visual_pens.size(); ++k) pens[visual.order[k]] = visual_pens[k];

    const std::vector<double> baselines = span_baselines(content, metrics);
    PlacedText result;
    constexpr double kPi = 3.14159265358979323846;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const std::size_t span = characters[i].span;
        const GlyphPosition& pen = pens[i];
        const double angle = pen.rotate * kPi / 180;
        const double c = std::cos(angle), s = std::sin(angle);
        for (std::size_t g = shaped->first_glyph[i]; g < shaped->first_glyph[i + 1]; ++g) {
            const ClusterGlyph& glyph = shaped->glyphs[g];
            // The glyph's place in its cluster turns and stretches with the cluster.
            const double x = glyph.x * pen.scale_x;
            GlyphPosition position = pen;
            position.x += x * c - glyph.y * s;
            position.y += x * s + glyph.y * c + baselines[span];
            result.glyphs.push_back({glyph.glyph, content.styles[span].font_size, span, position});
        }
    }
    std::vector<double> widths(characters.size());
    for (std::size_t i = 0; i < characters.size(); ++i) widths[i] = shaped->advances[i].advance;
    decorate(content, characters, positions, pens, widths, metrics, baselines, result.lines, counts);
    return result;
}

// The glyphs of one <text>, found and placed, and its decoration lines.
PlacedText place_glyphs(FontCatalog& fonts, FaceChoices& choices, TextContent& content,
                        std::span<const TextCharacter> characters, Counts& counts) {
    // Each span's face, from its families, weight and style; and the size
    // drawn, which font-size-adjust chooses by the face's x-height.
    std::vector<std::optional<FaceId>> faces;
    std::vector<FaceMetrics> metrics;
    faces.reserve(content.styles.size());
    metrics.reserve(content.styles.size());
    for (TextStyle& style : content.styles) {
        faces.push_back(choices.of(fonts, style));
        metrics.push_back(faces.back() ? fonts.metrics(*faces.back()) : FaceMetrics{});
        if (style.font_size_adjust && faces.back() && metrics.back().x_height > 0) {
            style.font_size *= *style.font_size_adjust / metrics.back().x_height;
        }
    }
    if (fonts.can_shape() && needs_shaper(content.spans, characters)) {
        if (auto shaped = place_shaped(fonts, content, faces, metrics, characters, counts)) return std::move(*shaped);
    }
    std::vector<std::optional<GlyphId>> glyphs(characters.size());
    std::vector<CharacterAdvance> advances(characters.size());
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const std::size_t span = characters[i].span;
        const TextStyle& style = content.styles[span];
        const std::optional<FaceId> face = faces[span];
        if (face) glyphs[i] = fonts.glyph(*face, characters[i].code, style.font_weight, style.font_style);
        if (!glyphs[i]) {
            // Nothing is drawn, but the character keeps the room the font
            // gives a missing one.
            ++counts.missing;
            if (face) advances[i].advance = fonts.advance(FontCatalog::missing_glyph(*face)) * style.font_size;
            continue;
        }
        advances[i].advance = fonts.advance(*glyphs[i]) * style.font_size;
        if (i > 0 && glyphs[i - 1] && glyphs[i - 1]->face == glyphs[i]->face &&
            content.styles[characters[i - 1].span].font_size == style.font_size) {
            advances[i].kerning =
                fonts.kerning(glyphs[i]->face, glyphs[i - 1]->glyph, glyphs[i]->glyph) * style.font_size;
        }
    }
    const auto positions = character_positions(content.spans, characters);
    const auto pens = lay_out_text(content.spans, characters, positions, advances);
    const std::vector<double> baselines = span_baselines(content, metrics);
    PlacedText result;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        if (!glyphs[i]) continue;
        const std::size_t span = characters[i].span;
        GlyphPosition position = pens[i];
        position.y += baselines[span];
        result.glyphs.push_back({*glyphs[i], content.styles[span].font_size, span, position});
    }
    std::vector<double> widths(characters.size());
    for (std::size_t i = 0; i < characters.size(); ++i) widths[i] = advances[i].advance;
    decorate(content, characters, positions, pens, widths, metrics, baselines, result.lines, counts);
    return result;
}

// One path per run of glyphs of the same face, size and paint.
struct Run {
    std::string data;
    const SpanPaint* paint;
};

// What a glyph's path data takes, about, so a run's text is allocated once.
constexpr std::size_t kBytesPerGlyph = 160;

// How a glyph's outline is mapped about its origin: stretched along the
// line, then turned.
OutlineTransform glyph_transform(const GlyphPosition& position) {
    if (position.rotate == 0 && position.scale_x == 1) return {};
    constexpr double kPi = 3.14159265358979323846;
    const double angle = position.rotate * kPi / 180;
    const double c = std::cos(angle), s = std::sin(angle);
    return {c * position.scale_x, -s, s * position.scale_x, c};
}

std::vector<Run> glyph_runs(FontCatalog& fonts, const TextContent& content, std::span<const PlacedGlyph> glyphs,
                            Counts& counts) {
    std::vector<Run> runs;
    // Open while `first` is set.
    PathDataWriter writer(0);
    const PlacedGlyph* first = nullptr;
    const auto same_run = [&](const PlacedGlyph& a, const PlacedGlyph& b) {
        return a.glyph.face == b.glyph.face && a.size == b.size && content.paints[a.span] == content.paints[b.span];
    };
    const auto finish = [&] {
        if (first && !writer.text().empty()) runs.push_back({writer.take(), &content.paints[first->span]});
    };
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const PlacedGlyph& glyph = glyphs[i];
        const auto outline = fonts.outline(glyph.glyph);
        if (!outline || outline->verbs.empty()) continue;  // a blank: it only moved the pen
        if (!first || !same_run(*first, glyph)) {
            finish();
            first = &glyph;
            writer = PathDataWriter(path_decimals(glyph.size));
            std::size_t length = 1;
            while (i + length < glyphs.size() && same_run(glyph, glyphs[i + length])) ++length;
            writer.reserve(length * kBytesPerGlyph);
        }
        if (writer.append(*outline, glyph.size, glyph.position.x, glyph.position.y,
                           glyph_transform(glyph.position))) {
            ++counts.glyphs;
        }
    }
    finish();
    return runs;
}

// The decoration lines of one kind or more, one path per declaring span.
std::vector<Run> line_runs(const TextContent& content, std::span<const DecorationLine> lines, bool through) {
    std::vector<Run> runs;
    std::map<std::size_t, PathDataWriter> writers;
    std::vector<std::size_t> order;
    for (const DecorationLine& line : lines) {
        if ((line.kind == kLineThrough) != through) continue;
        auto [at, added] = writers.try_emplace(line.span, path_decimals(content.styles[line.span].font_size));
        if (added) order.push_back(line.span);
        GlyphOutline box;
        box.verbs = {OutlineVerb::move, OutlineVerb::line, OutlineVerb::line, OutlineVerb::line, OutlineVerb::close};
        const auto point = [](double x, double y) { return OutlinePoint{static_cast<float>(x), static_cast<float>(y)}; };
        box.points = {point(line.left, line.top), point(line.right, line.top), point(line.right, line.bottom),
                      point(line.left, line.bottom)};
        at->second.append(box, 1, 0, 0);
    }
    for (const std::size_t span : order) {
        PathDataWriter& writer = writers.at(span);
        if (!writer.text().empty()) runs.push_back({writer.take(), &content.paints[span]});
    }
    return runs;
}

// In a clip, which holds shapes but no groups, each glyph path stands in the
// clip itself with the text's attributes (all but the id, which only the
// first keeps) and clips by its outline as drawn, nonzero; paint means
// nothing there.
Result<void> replace_in_clip(DomSession& session, IXMLDOMElement* text, std::span<Run> runs, Counts& counts) {
    IXMLDOMDocument2* document = session.document();
    bool first = true;
    for (Run& run : runs) {
        auto path = create_element_like(document, text, "path");
        if (!path) return std::unexpected(std::move(path.error()));
        const auto keep = [first](const AttributeName& name) {
            return keeps_on_group(name) && (first || name.local_name != "id" || !name.namespace_uri.empty());
        };
        if (auto copied = session.copy_attributes(text, path->Get(), keep); !copied) return copied;
        first = false;
        if (auto set = session.set_large_attribute(path->Get(), "d", std::move(run.data)); !set) return set;
        const std::string style = session.attribute(path->Get(), "style").value_or("");
        if (auto set = set_attribute(path->Get(), "style", append_declarations(style, "clip-rule:nonzero")); !set) {
            return set;
        }
        if (auto inserted = insert_before(path->Get(), text); !inserted) return inserted;
        ++counts.paths;
    }
    return remove_node(text);
}

Result<void> replace_with_group(DomSession& session, IXMLDOMElement* text, std::span<Run> runs, Counts& counts) {
    IXMLDOMDocument2* document = session.document();
    auto group = create_element_like(document, text, "g");
    if (!group) return std::unexpected(std::move(group.error()));
    copy_attributes(text, group->Get(), keeps_on_group);
    auto fill_rule = make_bstr("fill-rule");
    auto style = make_bstr("style");
    if (!fill_rule || !style) return std::unexpected(ComError::from_code(E_OUTOFMEMORY));
    for (Run& run : runs) {
        // Paint written again on each path of a run of its own is counted:
        // a long value on alternating spans would be written many times.
        std::string paint = paint_text(*run.paint);
        if (!paint.empty() && paint.size() > MAX_TEXT_PAINT_BYTES - std::min(MAX_TEXT_PAINT_BYTES, counts.paint_bytes)) {
            ++counts.paints_left_out;
            paint.clear();
        }
        counts.paint_bytes += paint.size();
        auto path = create_element_like(document, text, "path");
        if (!path) return std::unexpected(std::move(path.error()));
        // Path data is most of the document's new text: written after
        // serialisation when the session defers it.
        if (auto set = session.set_large_attribute(path->Get(), "d", std::move(run.data)); !set) return set;
        // Glyph outlines are drawn nonzero, whatever fill-rule the text has.
        if (auto set = set_attribute_text(path->Get(), fill_rule->get(), "nonzero"); !set) return set;
        if (!paint.empty()) {
            if (auto set = set_attribute_text(path->Get(), style->get(), paint); !set) return set;
        }
        ComPtr<IXMLDOMNode> appended;
        if (auto added = check_hresult((*group)->appendChild(path->Get(), &appended)); !added) return added;
        ++counts.paths;
    }
    return replace_node(text, group->Get());
}

// What a document's texts share while they are converted.
struct Conversion {
    DomSession& session;
    const DocumentIndex& index;
    ComputedStyles& styles;
    FontCatalog& fonts;
    FaceChoices faces;
    PaintValues paints;
    Viewport viewport;
    Counts counts;
};

// One <text>, at this position of the index: the characters laid out, or
// nothing when it is left as it is.
Result<std::optional<std::size_t>> rewrite_text(Conversion& conversion, std::size_t position) {
    Counts& counts = conversion.counts;
    IXMLDOMElement* text = conversion.index[position].element.Get();
    const ComputedStyle& style = conversion.styles.at(position);
    const SpanPlacement placement = read_placement(text);
    if (style.text.vertical || style.display_none) return std::nullopt;

    TextContent content(conversion.index, conversion.styles, conversion.viewport, conversion.paints);
    content.add_span(NO_PARENT, placement, style.text, SpanPaint());
    content.collect(position, 0);
    std::vector<TextCharacter> characters = collapse_white_space(content.spans, content.pieces);
    const std::size_t room = GLYPH_BUDGET - counts.characters;
    if (characters.size() > room) {
        counts.over_budget += characters.size() - room;
        if (room == 0) return std::nullopt;
        characters.resize(room);
    }
    counts.characters += characters.size();

    const std::size_t before_lines = counts.characters;
    const PlacedText placed = place_glyphs(conversion.fonts, conversion.faces, content, characters, counts);
    // Underlines and overlines are drawn below the glyphs, lines through them above.
    std::vector<Run> runs = line_runs(content, placed.lines, false);
    std::vector<Run> glyph_paths = glyph_runs(conversion.fonts, content, placed.glyphs, counts);
    std::vector<Run> through = line_runs(content, placed.lines, true);
    runs.insert(runs.end(), std::make_move_iterator(glyph_paths.begin()), std::make_move_iterator(glyph_paths.end()));
    runs.insert(runs.end(), std::make_move_iterator(through.begin()), std::make_move_iterator(through.end()));
    const std::size_t parent = conversion.index[position].parent;
    const bool in_clip = parent != DocumentIndex::kNone && conversion.index[parent].name == "clipPath";
    if (auto replaced = in_clip ? replace_in_clip(conversion.session, text, runs, counts)
                                : replace_with_group(conversion.session, text, runs, counts);
        !replaced) {
        return std::unexpected(std::move(replaced.error()));
    }
    return characters.size() + (counts.characters - before_lines);
}

// Each <use> of text draws its glyphs again: in document order, a use that
// would take the characters drawn past the glyph budget is left out.
Result<void> charge_uses(const DocumentIndex& index, const FoundTexts& found, const std::vector<std::size_t>& own,
                         Counts& counts) {
    const std::vector<std::size_t> drawn = drawn_characters(index, found, own);
    std::size_t spent = counts.characters;
    for (std::size_t position = 0; position < index.size(); ++position) {
        if (found.inside[position]) continue;
        const auto target = use_target(index, position);
        if (!target || drawn[*target] == 0) continue;
        const std::size_t characters = drawn[*target];
        if (characters <= GLYPH_BUDGET - std::min(GLYPH_BUDGET, spent)) {
            spent += characters;
            continue;
        }
        if (auto removed = remove_node(index[position].element.Get()); !removed) return removed;
        ++counts.uses_left_out;
    }
    return {};
}

void log_counts(const Counts& counts) {
    if (counts.rewritten > 0) {
        log_debug("rewrite_texts: Rewrote " + std::to_string(counts.rewritten) + " <text> elements as <g> with " +
                  std::to_string(counts.paths) + " paths of " + std::to_string(counts.glyphs) + " glyphs");
    }
    if (counts.over_budget > 0) {
        log_debug("rewrite_texts: Glyph budget of " + std::to_string(GLYPH_BUDGET) + " spent; left out " +
                  std::to_string(counts.over_budget) + " characters");
    }
    if (counts.uses_left_out > 0) {
        log_debug("rewrite_texts: Glyph budget of " + std::to_string(GLYPH_BUDGET) + " spent; left out " +
                  std::to_string(counts.uses_left_out) + " <use> elements that would draw text again");
    }
    if (counts.paints_left_out > 0) {
        log_debug("rewrite_texts: Paint budget of " + std::to_string(MAX_TEXT_PAINT_BYTES) +
                  " bytes spent; " + std::to_string(counts.paints_left_out) +
                  " glyph paths drawn in their text's paint");
    }
    if (counts.lines_left_out > 0) {
        log_debug("rewrite_texts: Glyph budget of " + std::to_string(GLYPH_BUDGET) + " spent; left out " +
                  std::to_string(counts.lines_left_out) + " text decoration lines");
    }
    if (counts.missing > 0) {
        log_debug("rewrite_texts: No font has " + std::to_string(counts.missing) +
                  " of the characters; nothing drawn for them");
    }
    if (counts.marks_left_out > 0) {
        log_debug("rewrite_texts: Mark budget of " + std::to_string(MAX_STACKED_MARKS) +
                  " marks on one character spent; left out " + std::to_string(counts.marks_left_out) + " marks");
    }
    if (counts.left_as_they_are > 0) {
        log_debug("rewrite_texts: Left " + std::to_string(counts.left_as_they_are) +
                  " <text> elements as they are (vertical, not displayed or over the budget)");
    }
}

}  // namespace

Result<long> rewrite_texts(DomSession& session, const RewriteContext& context) {
    auto index = session.index();
    if (!index) return std::unexpected(std::move(index.error()));
    // Found first: converting a text replaces it in the tree.
    const FoundTexts found = find_texts(**index);
    if (found.texts.empty()) return 0;
    // Without DirectWrite the text stays as it is (not drawn), as before.
    auto fonts = shared_font_catalog();
    if (!fonts) return 0;
    auto styles = session.styles();
    if (!styles) return std::unexpected(std::move(styles.error()));

    Conversion conversion{session, **index, **styles, **fonts, {}, {}, viewport_of(session.document(), context), {}};
    Counts& counts = conversion.counts;
    std::vector<std::size_t> characters((*index)->size(), 0);
    for (const std::size_t position : found.texts) {
        auto rewritten = rewrite_text(conversion, position);
        if (!rewritten) return std::unexpected(std::move(rewritten.error()));
        if (!*rewritten) {
            ++counts.left_as_they_are;
            continue;
        }
        ++counts.rewritten;
        characters[position] = **rewritten;
    }
    if (auto charged = charge_uses(**index, found, characters, counts); !charged) {
        return std::unexpected(std::move(charged.error()));
    }
    log_counts(counts);
    return counts.rewritten;
}

}  // namespace tarnvik
