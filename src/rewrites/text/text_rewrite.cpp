#include "rewrites/text/text_rewrite.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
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
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// An element with more attributes than this is asked for the ones that
// matter by name: reading the n-th attribute may walk the list (msxml3).
constexpr long kAttributesReadInOrder = 32;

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

// Where an attribute's value goes in ElementData; false when it does not matter.
bool keep_attribute(ElementData& data, std::string name, std::string value) {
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
    } else {
        return false;
    }
    return true;
}

// The names keep_attribute takes, the shorthand before the properties it sets.
constexpr std::string_view kReadNames[] = {
    "font", "font-family", "font-size", "font-weight", "font-style", "letter-spacing", "word-spacing",
    "text-anchor", "writing-mode", "fill", "fill-opacity", "stroke", "stroke-width", "stroke-opacity",
    "stroke-dasharray", "stroke-dashoffset", "stroke-linecap", "stroke-linejoin", "stroke-miterlimit", "color",
    "visibility", "display", "style", "xml:space", "x", "y", "dx", "dy", "textLength"};

// Each element is read once, and only for what matters to text.
ElementData read_element(IXMLDOMElement* element) {
    ElementData data;
    ComPtr<IXMLDOMNamedNodeMap> attributes;
    if (FAILED(element->get_attributes(&attributes)) || !attributes) return data;
    long count = 0;
    if (FAILED(attributes->get_length(&count))) return data;
    if (count > kAttributesReadInOrder) {
        for (const std::string_view name : kReadNames) {
            if (auto value = attribute_value(element, name)) keep_attribute(data, std::string(name), std::move(*value));
        }
        return data;
    }
    for (long i = 0; i < count; ++i) {
        ComPtr<IXMLDOMNode> attribute;
        if (FAILED(attributes->get_item(i, &attribute)) || !attribute) continue;
        keep_attribute(data, node_string(attribute.Get(), &IXMLDOMNode::get_nodeName), node_value(attribute.Get()));
    }
    return data;
}

// The id a <use> refers to (href, or href in the XLink namespace), without
// the '#'; nothing for another document's element.
std::optional<std::string> use_target(IXMLDOMElement* use) {
    std::optional<std::string> href;
    ComPtr<IXMLDOMNamedNodeMap> attributes;
    long count = 0;
    if (FAILED(use->get_attributes(&attributes)) || !attributes || FAILED(attributes->get_length(&count))) {
        return std::nullopt;
    }
    if (count > kAttributesReadInOrder) {
        href = attribute_value(use, "href");
        if (!href) href = attribute_value(use, "xlink:href");
    } else {
        for (long i = 0; i < count; ++i) {
            ComPtr<IXMLDOMNode> attribute;
            if (FAILED(attributes->get_item(i, &attribute)) || !attribute) continue;
            if (node_string(attribute.Get(), &IXMLDOMNode::get_baseName) != "href") continue;
            const std::string uri = node_string(attribute.Get(), &IXMLDOMNode::get_namespaceURI);
            if (!uri.empty() && uri != XLINK_NAMESPACE) continue;
            // Plain href wins over xlink:href, whichever comes first.
            if (uri.empty() || !href) href = node_value(attribute.Get());
        }
    }
    const std::string_view target = href ? trim_xml_space(*href) : std::string_view();
    if (!target.starts_with('#') || target.size() == 1) return std::nullopt;
    return std::string(target.substr(1));
}

// Attributes that only place text, and xml:space; the group does without them.
bool keeps_on_group(const AttributeName& name) {
    if (name.namespace_uri == kXmlNamespace) return name.local_name != "space";
    if (!name.namespace_uri.empty()) return true;
    static constexpr std::string_view dropped[] = {"x", "y", "dx", "dy", "rotate", "textLength", "lengthAdjust"};
    return std::find(std::begin(dropped), std::end(dropped), name.local_name) == std::end(dropped);
}

// A <text> to convert, with the style its parent hands down (shared by
// every text under the same parent).
struct FoundText {
    ComPtr<IXMLDOMElement> element;
    std::shared_ptr<const TextStyle> inherited;
    std::size_t holder = kNone;
};

// An element that draws text (a <text>, or a <use>, which draws what it
// refers to again) or holds one, with its parent among them: enough of the
// tree to tell what each <use> draws.
struct Holder {
    std::size_t parent = kNone;
    std::size_t characters = 0;  // laid out, for a <text>
    std::string id;
    std::optional<std::string> target;  // for a <use>
    ComPtr<IXMLDOMElement> use;
};

// One walk over the document from the root, in document order: the <text>
// elements that are not inside another, each element's style worked out
// once and only when a text below needs it, and the holders of text.
class DocumentWalk {
public:
    explicit DocumentWalk(IXMLDOMDocument2* document) {
        ComPtr<IXMLDOMNode> first;
        if (FAILED(document->get_firstChild(&first))) return;
        stack_.push_back({nullptr, std::move(first), std::make_shared<const TextStyle>(), kNone});
    }

    void run() {
        while (!stack_.empty()) {
            ComPtr<IXMLDOMNode> node = std::move(stack_.back().next);
            if (!node) {
                stack_.pop_back();
                continue;
            }
            if (FAILED(node->get_nextSibling(&stack_.back().next))) stack_.back().next = nullptr;
            DOMNodeType type = NODE_INVALID;
            if (FAILED(node->get_nodeType(&type)) || type != NODE_ELEMENT) continue;
            auto element = as_element(node.Get());
            if (!element) continue;
            const std::string name = svg_local_name(node.Get());
            if (name == "text") {
                const std::size_t parent = holder_of_top();
                texts.push_back({*element, style_of_top(), add_holder(element->Get(), parent)});
                continue;
            }
            ComPtr<IXMLDOMNode> first;
            if (FAILED(node->get_firstChild(&first))) first = nullptr;
            stack_.push_back({std::move(*element), std::move(first), nullptr, kNone});
            if (name == "use") {
                Holder& use = holders[holder_of_top()];
                use.use = stack_.back().element;
                use.target = use_target(use.use.Get());
            }
        }
    }

    std::vector<FoundText> texts;
    std::vector<Holder> holders;

private:
    struct Frame {
        ComPtr<IXMLDOMElement> element;  // null for the document
        ComPtr<IXMLDOMNode> next;        // the next child to visit
        std::shared_ptr<const TextStyle> style;
        std::size_t holder;
    };

    // The computed style of the innermost open element, worked out for it and
    // its ancestors that have none yet.
    std::shared_ptr<const TextStyle> style_of_top() {
        std::size_t from = stack_.size();
        while (from > 0 && !stack_[from - 1].style) --from;
        for (std::size_t i = from; i < stack_.size(); ++i) {
            const std::shared_ptr<const TextStyle>& inherited = stack_[i - 1].style;
            const ElementData data = read_element(stack_[i].element.Get());
            const auto declarations = data.declarations();
            if (declarations.empty() && !data.xml_space) {
                stack_[i].style = inherited;
                continue;
            }
            TextStyle style = text_style_of(*inherited, declarations);
            apply_xml_space(style, data.xml_space);
            stack_[i].style = std::make_shared<const TextStyle>(std::move(style));
        }
        return stack_.back().style;
    }

    // The holder of the innermost open element, made for it and its
    // ancestors that have none yet; none for the document.
    std::size_t holder_of_top() {
        std::size_t from = stack_.size();
        while (from > 1 && stack_[from - 1].holder == kNone) --from;
        for (std::size_t i = std::max<std::size_t>(from, 1); i < stack_.size(); ++i) {
            stack_[i].holder = add_holder(stack_[i].element.Get(), stack_[i - 1].holder);
        }
        return stack_.back().holder;
    }

    std::size_t add_holder(IXMLDOMElement* element, std::size_t parent) {
        Holder holder;
        holder.parent = parent;
        holder.id = attribute_value(element, "id").value_or("");
        holders.push_back(std::move(holder));
        return holders.size() - 1;
    }

    std::vector<Frame> stack_;
};

// Characters a budget counts, adding up without passing `limit` + 1.
std::size_t add_capped(std::size_t a, std::size_t b, std::size_t limit) { return std::min(limit + 1, a + b); }

// What each holder draws, in characters laid out: its own, its
// descendants', and for a <use> what it refers to (a use of a use too). Each
// holder is added up once; a reference back into itself counts nothing.
std::vector<std::size_t> drawn_characters(const std::vector<Holder>& holders) {
    const std::size_t n = holders.size();
    std::unordered_map<std::string_view, std::size_t> by_id;
    std::vector<std::vector<std::size_t>> edges(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!holders[i].id.empty()) by_id.emplace(holders[i].id, i);  // the first of an id is the one
        if (holders[i].parent != kNone) edges[holders[i].parent].push_back(i);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!holders[i].target) continue;
        if (const auto found = by_id.find(*holders[i].target); found != by_id.end()) edges[i].push_back(found->second);
    }
    enum class State : unsigned char { unseen, open, done };
    std::vector<State> states(n, State::unseen);
    std::vector<std::size_t> totals(n, 0);
    std::vector<std::pair<std::size_t, std::size_t>> stack;  // holder, next edge
    for (std::size_t start = 0; start < n; ++start) {
        if (states[start] != State::unseen) continue;
        states[start] = State::open;
        totals[start] = holders[start].characters;
        stack.emplace_back(start, 0);
        while (!stack.empty()) {
            auto& [at, edge] = stack.back();
            if (edge == edges[at].size()) {
                states[at] = State::done;
                const std::size_t total = totals[at];
                stack.pop_back();
                if (!stack.empty()) {
                    std::size_t& parent_total = totals[stack.back().first];
                    parent_total = add_capped(parent_total, total, GLYPH_BUDGET);
                }
                continue;
            }
            const std::size_t next = edges[at][edge++];
            if (states[next] == State::done) {
                totals[at] = add_capped(totals[at], totals[next], GLYPH_BUDGET);
            } else if (states[next] == State::unseen) {
                states[next] = State::open;
                totals[next] = holders[next].characters;
                stack.emplace_back(next, 0);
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
    TextContent(const Viewport& viewport, PaintValues& paint_values)
        : viewport_(viewport), paint_values_(paint_values) {}

    void add_span(std::size_t parent, const ElementData& data, const TextStyle& style, SpanPaint paint) {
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
    std::vector<SpanPaint> paints;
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
        add_span(parent, data, style, paint_declarations(paints[parent], declarations, paint_values_));
        collect(node, span);
    }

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
    std::size_t missing = 0;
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

// The glyphs of one <text>, found and placed.
std::vector<PlacedGlyph> place_glyphs(FontCatalog& fonts, FaceChoices& choices, const TextContent& content,
                                      std::span<const TextCharacter> characters, Counts& counts) {
    // Each span's face, from its families, weight and style.
    std::vector<std::optional<FaceId>> faces;
    faces.reserve(content.styles.size());
    for (const TextStyle& style : content.styles) faces.push_back(choices.of(fonts, style));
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
    const SpanPaint* paint;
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
        // serialisation when the DOM pass allows it.
        auto set_data = deferred ? deferred->set(path->Get(), "d", std::move(run.data))
                                 : set_attribute_text(path->Get(), d->get(), run.data);
        if (!set_data) return set_data;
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
    IXMLDOMDocument2* document;
    FontCatalog& fonts;
    FaceChoices faces;
    PaintValues paints;
    Viewport viewport;
    DeferredAttributes* deferred;
    Counts counts;
};

// One <text>: the characters laid out, or nothing when it is left as it is.
Result<std::optional<std::size_t>> rewrite_text(Conversion& conversion, IXMLDOMElement* text,
                                                const TextStyle& inherited) {
    Counts& counts = conversion.counts;
    const ElementData data = read_element(text);
    const auto declarations = data.declarations();
    TextStyle style = text_style_of(inherited, declarations);
    apply_xml_space(style, data.xml_space);
    if (style.vertical || data.text_length || is_display_none(declarations)) return std::nullopt;

    TextContent content(conversion.viewport, conversion.paints);
    content.add_span(NO_PARENT, data, style, SpanPaint());
    content.collect(text, 0);
    std::vector<TextCharacter> characters = collapse_white_space(content.spans, content.pieces);
    const std::size_t room = GLYPH_BUDGET - counts.characters;
    if (characters.size() > room) {
        counts.over_budget += characters.size() - room;
        if (room == 0) return std::nullopt;
        characters.resize(room);
    }
    counts.characters += characters.size();

    const auto glyphs = place_glyphs(conversion.fonts, conversion.faces, content, characters, counts);
    auto runs = glyph_runs(conversion.fonts, content, glyphs, counts);
    if (auto replaced = replace_with_group(conversion.document, text, runs, conversion.deferred, counts);
        !replaced) {
        return std::unexpected(std::move(replaced.error()));
    }
    return characters.size();
}

// Each <use> of text draws its glyphs again: in document order, a use that
// would take the characters drawn past the glyph budget is left out.
Result<void> charge_uses(const std::vector<Holder>& holders, Counts& counts) {
    const std::vector<std::size_t> drawn = drawn_characters(holders);
    std::unordered_map<std::string_view, std::size_t> by_id;
    for (std::size_t i = 0; i < holders.size(); ++i) {
        if (!holders[i].id.empty()) by_id.emplace(holders[i].id, i);
    }
    std::size_t spent = counts.characters;
    for (const Holder& holder : holders) {
        if (!holder.use || !holder.target) continue;
        const auto target = by_id.find(*holder.target);
        if (target == by_id.end() || drawn[target->second] == 0) continue;
        const std::size_t characters = drawn[target->second];
        if (characters <= GLYPH_BUDGET - std::min(GLYPH_BUDGET, spent)) {
            spent += characters;
            continue;
        }
        if (auto removed = remove_node(holder.use.Get()); !removed) return removed;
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
    // Collected first: converting a text replaces it in the tree.
    DocumentWalk walk(document);
    walk.run();
    if (walk.texts.empty()) return 0;
    // Without DirectWrite the text stays as it is (not drawn), as before.
    auto fonts = shared_font_catalog();
    if (!fonts) return 0;

    Conversion conversion{document, **fonts, {}, {}, viewport_of(document, context), context.deferred, {}};
    Counts& counts = conversion.counts;
    for (const FoundText& text : walk.texts) {
        auto rewritten = rewrite_text(conversion, text.element.Get(), *text.inherited);
        if (!rewritten) return std::unexpected(std::move(rewritten.error()));
        if (!*rewritten) {
            ++counts.left_as_they_are;
            continue;
        }
        ++counts.rewritten;
        walk.holders[text.holder].characters = **rewritten;
    }
    if (auto charged = charge_uses(walk.holders, counts); !charged) return std::unexpected(std::move(charged.error()));
    log_counts(counts);
    return counts.rewritten;
}

}  // namespace tarnvik
