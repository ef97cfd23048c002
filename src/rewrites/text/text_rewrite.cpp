#include "rewrites/text/text_rewrite.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/unique_resource.h"
#include "common/unique_variant.h"
#include "diagnostics/debug_log.h"
#include "dom/dom_edit.h"
#include "dom/msxml_document.h"
#include "rewrites/text/font_catalog.h"
#include "rewrites/text/font_families.h"
#include "rewrites/text/text_layout.h"
#include "rewrites/text/text_style.h"
#include "svg/path_data_writer.h"
#include "svg/svg_values.h"

using Microsoft::WRL::ComPtr;

namespace tarnvik {
namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

constexpr std::string_view kTexts =
    "//*[local-name()='text' and (namespace-uri()='http://www.w3.org/2000/svg' or namespace-uri()='')"
    " and not(ancestor::*[local-name()='text'])]";

// A text node's or attribute's value as written (get_text would normalise
// white space).
std::string node_value(IXMLDOMNode* node) {
    UniqueVariant value;
    if (FAILED(node->get_nodeValue(value.put()))) return {};
    auto text = variant_to_text(value);
    return text && *text ? std::move(**text) : std::string();
}

// What the conversion reads of an element, in one walk over its attributes.
struct ElementData {
    std::vector<std::pair<std::string, std::string>> presentation;
    std::string style;
    std::optional<std::string> xml_space;
    std::optional<std::string> x, y, dx, dy;
    bool text_length = false;

    // Presentation attributes first, then the style attribute, which wins.
    [[nodiscard]] std::vector<Declaration> declarations() const {
        std::vector<Declaration> all;
        for (const auto& [name, value] : presentation) all.push_back({name, value});
        const auto styled = style_declarations(style);
        all.insert(all.end(), styled.begin(), styled.end());
        return all;
    }
};

ElementData read_element(IXMLDOMElement* element) {
    ElementData data;
    ComPtr<IXMLDOMNamedNodeMap> attributes;
    if (FAILED(element->get_attributes(&attributes)) || !attributes) return data;
    long count = 0;
    if (FAILED(attributes->get_length(&count))) return data;
    for (long i = 0; i < count; ++i) {
        ComPtr<IXMLDOMNode> attribute;
        if (FAILED(attributes->get_item(i, &attribute)) || !attribute) continue;
        std::string name = node_string(attribute.Get(), &IXMLDOMNode::get_nodeName);
        std::string value = node_value(attribute.Get());
        // Attributes kept as written, read by the layout.
        static constexpr std::pair<std::string_view, std::optional<std::string> ElementData::*> kKept[] = {
            {"xml:space", &ElementData::xml_space}, {"x", &ElementData::x},   {"y", &ElementData::y},
            {"dx", &ElementData::dx},               {"dy", &ElementData::dy}};
        const auto kept = std::find_if(std::begin(kKept), std::end(kKept),
                                       [&](const auto& entry) { return entry.first == name; });
        if (kept != std::end(kKept)) {
            data.*(kept->second) = std::move(value);
        } else if (name == "style") {
            data.style = std::move(value);
        } else if (name == "textLength") {
            data.text_length = true;
        } else if (is_text_property(name) || is_paint_property(name) || name == "display") {
            data.presentation.emplace_back(std::move(name), std::move(value));
        }
    }
    return data;
}

// Attributes that only place text, and xml:space; the group does without them.
bool keeps_on_group(const AttributeName& name) {
    if (name.namespace_uri == kXmlNamespace) return name.local_name != "space";
    if (!name.namespace_uri.empty()) return true;
    static constexpr std::string_view dropped[] = {"x", "y", "dx", "dy", "rotate", "textLength", "lengthAdjust"};
    return std::find(std::begin(dropped), std::end(dropped), name.local_name) == std::end(dropped);
}

// Computed text styles of elements, from the root down, each element read
// once. Nodes are held while cached, so no address is reused for another.
class InheritedStyles {
public:
    // What the node's parent element hands down; the initial style at the root.
    TextStyle of_parent(IXMLDOMNode* node) {
        if (const ComPtr<IXMLDOMElement> parent = parent_element(node)) return of(parent.Get());
        return {};
    }

    TextStyle of(IXMLDOMNode* node) {
        ComPtr<IUnknown> identity;
        if (FAILED(node->QueryInterface(IID_PPV_ARGS(&identity))) || !identity) return {};
        if (const auto found = cache_.find(identity.Get()); found != cache_.end()) return found->second.style;
        const TextStyle inherited = of_parent(node);
        auto element = as_element(node);
        if (!element) return inherited;
        const ElementData data = read_element(element->Get());
        TextStyle style = text_style_of(inherited, data.declarations());
        apply_xml_space(style, data.xml_space);
        IUnknown* key = identity.Get();
        cache_.emplace(key, Entry{std::move(identity), style});
        return style;
    }

private:
    struct Entry {
        ComPtr<IUnknown> node;
        TextStyle style;
    };
    std::unordered_map<IUnknown*, Entry> cache_;
};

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

// A list attribute resolved to user units; empty when absent or invalid.
std::vector<double> position_list(const std::optional<std::string>& text, double font_size, double reference) {
    if (!text) return {};
    const auto lengths = parse_length_list(*text, GLYPH_BUDGET);
    if (!lengths) return {};
    std::vector<double> values;
    values.reserve(lengths->size());
    for (const Length& length : *lengths) {
        switch (length.unit) {
            case LengthUnit::user: values.push_back(length.value); break;
            case LengthUnit::em: values.push_back(length.value * font_size); break;
            case LengthUnit::ex: values.push_back(length.value * font_size / 2); break;
            case LengthUnit::percent: values.push_back(length.value * reference / 100); break;
        }
    }
    return values;
}

// A <text>'s content as the layout takes it: spans with their styles and the
// paint their glyphs carry, and the character data in document order.
class TextContent {
public:
    explicit TextContent(const Viewport& viewport) : viewport_(viewport) {}

    void add_span(std::size_t parent, const ElementData& data, const TextStyle& style, std::string paint) {
        TextSpan span;
        span.parent = parent;
        span.preserve_space = style.preserve_space;
        span.anchor = style.text_anchor;
        span.letter_spacing = style.letter_spacing;
        span.word_spacing = style.word_spacing;
        span.x = position_list(data.x, style.font_size, viewport_.width);
        span.y = position_list(data.y, style.font_size, viewport_.height);
        span.dx = position_list(data.dx, style.font_size, viewport_.width);
        span.dy = position_list(data.dy, style.font_size, viewport_.height);
        spans.push_back(std::move(span));
        styles.push_back(style);
        paints.push_back(std::move(paint));
    }

    // The children of `node`, which is span `span`.
    void collect(IXMLDOMNode* node, std::size_t span) {
        ComPtr<IXMLDOMNode> child;
        if (FAILED(node->get_firstChild(&child))) return;
        while (child) {
            DOMNodeType type = NODE_INVALID;
            if (SUCCEEDED(child->get_nodeType(&type))) {
                if (type == NODE_TEXT || type == NODE_CDATA_SECTION) {
                    texts_.push_back(node_value(child.Get()));
                    pieces.push_back({span, texts_.back()});
                } else if (type == NODE_ELEMENT) {
                    collect_element(child.Get(), span);
                }
            }
            ComPtr<IXMLDOMNode> next;
            if (FAILED(child->get_nextSibling(&next))) break;
            child = std::move(next);
        }
    }

    std::vector<TextSpan> spans;
    std::vector<TextStyle> styles;
    std::vector<std::string> paints;
    std::vector<TextPiece> pieces;

private:
    // A <tspan> (or a link, which reaches here as the <g> the link rewrite
    // made of it) is a span; <textPath> and everything else inside text is
    // not drawn.
    void collect_element(IXMLDOMNode* node, std::size_t parent) {
        const std::string name = svg_local_name(node);
        if (name != "tspan" && name != "a" && name != "g") return;
        auto element = as_element(node);
        if (!element) return;
        const ElementData data = read_element(element->Get());
        const auto declarations = data.declarations();
        if (data.text_length || is_display_none(declarations)) return;
        TextStyle style = text_style_of(styles[parent], declarations);
        apply_xml_space(style, data.xml_space);
        const std::size_t span = spans.size();
        add_span(parent, data, style, paint_declarations(paints[parent], declarations));
        collect(node, span);
    }

    Viewport viewport_;
    // Stable addresses: the pieces point into them.
    std::deque<std::string> texts_;
};

struct Counts {
    long rewritten = 0;
    long paths = 0;
    std::size_t glyphs = 0;
    std::size_t characters = 0;  // laid out, against the budget
    std::size_t over_budget = 0;
    std::size_t missing = 0;
    long left_as_they_are = 0;
};

// A glyph to draw: which, where, and the run it belongs to.
struct PlacedGlyph {
    GlyphId glyph;
    double size;
    std::size_t span;
    GlyphPosition position;
};

// The glyphs of one <text>, found and placed.
std::vector<PlacedGlyph> place_glyphs(FontCatalog& fonts, const TextContent& content,
                                      std::span<const TextCharacter> characters, Counts& counts) {
    // Each span's face, from its families, weight and style.
    std::vector<std::optional<FaceId>> faces;
    faces.reserve(content.styles.size());
    for (const TextStyle& style : content.styles) {
        faces.push_back(fonts.match(family_candidates(style.families), style.font_weight, style.font_style));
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
    const auto placed = lay_out_text(content.spans, characters, positions, advances);
    std::vector<PlacedGlyph> result;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        if (!glyphs[i]) continue;
        const std::size_t span = characters[i].span;
        result.push_back({*glyphs[i], content.styles[span].font_size, span, placed[i]});
    }
    return result;
}

// One path per run of glyphs of the same face, size and paint.
struct Run {
    std::string data;
    const std::string* paint;
};

// What a glyph's path data takes, about, so a run's text is allocated once.
constexpr std::size_t kBytesPerGlyph = 160;

std::vector<Run> glyph_runs(FontCatalog& fonts, const TextContent& content, std::span<const PlacedGlyph> glyphs,
                            Counts& counts) {
    std::vector<Run> runs;
    std::optional<PathDataWriter> writer;
    const PlacedGlyph* first = nullptr;
    const auto same_run = [&](const PlacedGlyph& a, const PlacedGlyph& b) {
        return a.glyph.face == b.glyph.face && a.size == b.size && content.paints[a.span] == content.paints[b.span];
    };
    const auto finish = [&] {
        if (writer && !writer->text().empty()) runs.push_back({writer->take(), &content.paints[first->span]});
        writer.reset();
    };
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const PlacedGlyph& glyph = glyphs[i];
        const auto outline = fonts.outline(glyph.glyph);
        if (!outline || outline->verbs.empty()) continue;  // a blank: it only moved the pen
        if (!first || !same_run(*first, glyph)) {
            finish();
            first = &glyph;
            writer.emplace(path_decimals(glyph.size));
            std::size_t length = 1;
            while (i + length < glyphs.size() && same_run(glyph, glyphs[i + length])) ++length;
            writer->reserve(length * kBytesPerGlyph);
        }
        if (writer->append(*outline, glyph.size, glyph.position.x, glyph.position.y)) ++counts.glyphs;
    }
    finish();
    return runs;
}

Result<void> replace_with_group(IXMLDOMDocument2* document, IXMLDOMElement* text, std::span<Run> runs,
                                DeferredAttributes* deferred, Counts& counts) {
    auto group = create_element_like(document, text, "g");
    if (!group) return std::unexpected(std::move(group.error()));
    copy_attributes(text, group->Get(), keeps_on_group);
    auto d = make_bstr("d");
    auto fill_rule = make_bstr("fill-rule");
    auto style = make_bstr("style");
    if (!d || !fill_rule || !style) return std::unexpected(ComError::from_code(E_OUTOFMEMORY));
    for (Run& run : runs) {
        auto path = create_element_like(document, text, "path");
        if (!path) return std::unexpected(std::move(path.error()));
        // Path data is most of the document's new text: written after
        // serialisation when the DOM pass allows it.
        auto set_data = deferred ? deferred->set(path->Get(), "d", std::move(run.data))
                                 : set_attribute_text(path->Get(), d->get(), run.data);
        if (!set_data) return set_data;
        // Glyph outlines are drawn nonzero, whatever fill-rule the text has.
        if (auto set = set_attribute_text(path->Get(), fill_rule->get(), "nonzero"); !set) return set;
        if (!run.paint->empty()) {
            if (auto set = set_attribute_text(path->Get(), style->get(), *run.paint); !set) return set;
        }
        ComPtr<IXMLDOMNode> appended;
        if (auto added = check_hresult((*group)->appendChild(path->Get(), &appended)); !added) return added;
        ++counts.paths;
    }
    return replace_node(text, group->Get());
}

// One <text>: false when it is left as it is.
Result<bool> rewrite_text(IXMLDOMDocument2* document, IXMLDOMElement* text, FontCatalog& fonts,
                          InheritedStyles& inherited, const Viewport& viewport, DeferredAttributes* deferred,
                          Counts& counts) {
    const ElementData data = read_element(text);
    const auto declarations = data.declarations();
    TextStyle style = text_style_of(inherited.of_parent(text), declarations);
    apply_xml_space(style, data.xml_space);
    if (style.vertical || data.text_length || is_display_none(declarations)) return false;

    TextContent content(viewport);
    content.add_span(NO_PARENT, data, style, std::string());
    content.collect(text, 0);
    std::vector<TextCharacter> characters = collapse_white_space(content.spans, content.pieces);
    const std::size_t room = GLYPH_BUDGET - counts.characters;
    if (characters.size() > room) {
        counts.over_budget += characters.size() - room;
        if (room == 0) return false;
        characters.resize(room);
    }
    counts.characters += characters.size();

    const auto glyphs = place_glyphs(fonts, content, characters, counts);
    auto runs = glyph_runs(fonts, content, glyphs, counts);
    if (auto replaced = replace_with_group(document, text, runs, deferred, counts); !replaced) {
        return std::unexpected(std::move(replaced.error()));
    }
    return true;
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
    if (counts.missing > 0) {
        log_debug("rewrite_texts: No font has " + std::to_string(counts.missing) +
                  " of the characters; nothing drawn for them");
    }
    if (counts.left_as_they_are > 0) {
        log_debug("rewrite_texts: Left " + std::to_string(counts.left_as_they_are) +
                  " <text> elements as they are (vertical, textLength, not displayed or over the budget)");
    }
}

}  // namespace

Result<long> rewrite_texts(IXMLDOMDocument2* document, const RewriteContext& context) {
    // Collected first: the list would shift under replacement.
    std::vector<ComPtr<IXMLDOMElement>> texts;
    auto selected = for_each_element(document, kTexts, [&](IXMLDOMElement* text, long) -> Result<void> {
        texts.emplace_back(text);
        return {};
    });
    if (!selected) return std::unexpected(std::move(selected.error()));
    if (texts.empty()) return 0;
    // Without DirectWrite the text stays as it is (not drawn), as before.
    auto fonts = shared_font_catalog();
    if (!fonts) return 0;

    const Viewport viewport = viewport_of(document, context);
    InheritedStyles inherited;
    Counts counts;
    for (const auto& text : texts) {
        auto rewritten = rewrite_text(document, text.Get(), **fonts, inherited, viewport, context.deferred, counts);
        if (!rewritten) return std::unexpected(std::move(rewritten.error()));
        ++(*rewritten ? counts.rewritten : counts.left_as_they_are);
    }
    log_counts(counts);
    return counts.rewritten;
}

}  // namespace tarnvik
