#include "rewrites/pattern/pattern_library.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <tuple>
#include <utility>

#include "common/budgets.h"
#include "diagnostics/debug_log.h"
#include "dom/dom_edit.h"
#include "dom/dom_session.h"
#include "dom/msxml_document.h"

using Microsoft::WRL::ComPtr;

namespace tarnvik {
namespace {

// The element children of `node`; none when they cannot be read, which the
// callers treat as an element without content.
ElementList children_of(IXMLDOMNode* node) { return child_elements(node).value_or(ElementList{}); }


// The opacity an element specifies itself, 1 when none.
double own_opacity(IXMLDOMElement* element, std::string_view style, std::string_view property) {
    // A missing value or one that parse_opacity rejects both count as fully opaque.
    const auto value = specified_value(element, style, property);
    if (!value) return 1;
    return parse_opacity(*value).value_or(1);
}

// Read through the session: the path data of a glyph may be deferred.
std::optional<ShapeExtent> element_extent(const DomSession& session, IXMLDOMElement* element, ShapeKind kind,
                                          const ViewportSize& viewport) {
    return shape_extent(
        kind, [&](std::string_view name) { return session.attribute(element, name); }, viewport);
}

// Scales the alpha and clamps it to 0..1; for example, alpha 0.8 with factor 0.5 gives 0.4, and
// alpha 0.8 with factor 2 is clamped to 1.
Rgba with_alpha(Rgba color, double factor) {
    color.a = std::clamp(color.a * factor, 0.0, 1.0);
    return color;
}


// A shape of pattern content filled with a pattern that can be tiled.
struct NestedPaint {
    // Resolved definition of the inner pattern; not owned, it lives in State::definitions.
    const PatternDefinition* pattern = nullptr;
    TileLayout layout;
    TileGrid grid;
};

// Shapes of one pattern's content in the content's user space, cached per holder id so patterns
// sharing content through href share one summary.
struct ContentSummary {
    std::vector<ContentShape> shapes;
    // Every element of the content was measured (no <use>, image or nested
    // viewport, nothing past the bounds).
    bool bounded = true;
    // Elements visited by weigh, including those that return early; passing MAX_PATTERN_WEIGHED
    // clears bounded.
    std::size_t weighed = 0;
};

}  // namespace

// Everything a PatternLibrary keeps between calls. session, index and styles are raw pointers
// taken in collect, so those objects must outlive the library.
struct PatternLibrary::State {
    DomSession* session = nullptr;
    ComPtr<IXMLDOMDocument2> document;
    ComPtr<IXMLDOMElement> root;
    const DocumentIndex* index = nullptr;
    ComputedStyles* styles = nullptr;
    std::string prefix;
    ViewportSize viewport{100, 100};
    // Only ids that name a pattern are cached here; resolve caches nothing for other ids.
    std::map<std::string, std::unique_ptr<PatternDefinition>, std::less<>> definitions;
    std::map<std::string, ContentSummary, std::less<>> summaries;  // by holder id
    // Tile groups promised to the planned shapes, by layout key, and the
    // bytes of content that their copies will hold.
    std::set<std::string, std::less<>> reserved;
    // Holders with at least one reserved group; a further layout of such a holder is charged its
    // content bytes as a copy.
    std::set<std::string, std::less<>> reserved_holders;
    std::map<std::string, std::size_t, std::less<>> content_sizes;  // by holder id
    // Running total of bytes that copies will add, kept under MAX_PATTERN_COPY_BYTES by
    // reserve_tile_group.
    std::size_t copied = 0;
    // A nullopt is cached too, for gradients whose href chain holds no stops.
    std::map<std::size_t, std::optional<Rgba>> gradient_colors;  // by position
    // Pattern and holder ids whose summary is being built; stand_in returns transparent for them,
    // which ends cycles of patterns painted inside their own content.
    std::set<std::string, std::less<>> visiting;
    // Stand-in colours being weighed inside one another: each pattern's
    // content painted with the next.
    int paint_depth = 0;
    // Makes the depth message appear in the debug log only once per library.
    bool logged_paint_depth = false;
    std::map<std::string, std::string> groups;                    // layout key -> group id
    std::map<std::string, ComPtr<IXMLDOMElement>, std::less<>> moved;  // holder id -> content's new parent
    // Created on first use by group_parent and shared by every tile group.
    ComPtr<IXMLDOMElement> defs;
    std::size_t removed_uses = 0;
    // Nested tiles by holder id and paint depth; nested paints drawn as
    // tiles (or not) by holder id; holders whose tile group is being made.
    std::map<std::pair<std::string, int>, NestedTiles> nested;
    // Filled by set_nested_as_tiles; the first decision for a holder is kept.
    std::map<std::string, bool, std::less<>> nested_decided;
    // Holders whose content fix_content is rewriting, so a nested fill of the same pattern is not
    // tiled into itself.
    std::set<std::string, std::less<>> making;
    std::set<std::string, std::less<>> nesting;  // holders on the path of nested_tiles
    // How many tile_group calls fix_content has nested; with MAX_PATTERN_PAINT_DEPTH it limits
    // nested tiling.
    int content_depth = 0;
    // Gives every group a distinct id. It is raised when a group is begun, so groups made while
    // its content is fixed take later numbers.
    std::size_t groups_begun = 0;
    // May be empty; fix_content then draws no nested tiles and turns every nested pattern paint
    // into a colour.
    ContentTiler tiler;

    const NestedTiles& nested_tiles(const PatternDefinition& pattern, int depth);
    std::size_t content_bytes(const PatternDefinition& pattern);
    const PatternDefinition* resolve(std::string_view id);
    const ContentSummary& summary(const PatternDefinition& pattern);
    void summarise(IXMLDOMElement* parent, const ComputedStyle& inherited, const Affine& to_content,
                   double opacity, int depth, int use_depth, ContentSummary& out);
    void weigh(IXMLDOMElement* element, const ComputedStyle& inherited, const Affine& to_content,
               double opacity, int depth, int use_depth, ContentSummary& out);
    std::optional<Rgba> paint_color(std::string_view paint, std::string_view color, const Box& box);
    std::optional<Rgba> gradient_color(std::size_t gradient);
    std::optional<std::size_t> gradient_by_id(std::string_view id) const;
    std::optional<std::size_t> pattern_by_id(std::string_view id) const;
    Rgba stand_in(const PatternDefinition& pattern, const TileLayout& layout);
    ComPtr<IXMLDOMElement> element_by_id(std::string_view id) const;
    Result<void> fix_content(IXMLDOMElement* content, const PatternDefinition& pattern,
                             const std::vector<bool>& draws_tiles);
    Result<std::string> tile_group(const PatternDefinition& pattern, const TileLayout& layout,
                                   const std::vector<bool>& draws_tiles);
    Result<ComPtr<IXMLDOMElement>> make(std::string_view local_name);
    Result<IXMLDOMElement*> group_parent();
};

namespace {

// The tiles of `pattern` on a shape of box `box`; none when it paints
// nothing, or when its tiles alone would pass a shape's budget.
std::optional<NestedPaint> nested_paint_of(const PatternDefinition* pattern, const Box& box,
                                           const ViewportSize& viewport) {
    // A pattern without a content holder draws nothing, so there is nothing to tile.
    if (!pattern || !pattern->holder) return std::nullopt;
    const auto layout = layout_tiles(pattern->attributes, box, viewport);
    const auto grid = layout ? grid_covering(*layout, box) : std::nullopt;
    // Too many tiles on one shape also gives nullopt: fix_content falls back to a colour, and
    // nested_tiles marks the count as infinite.
    if (!grid || grid->count() > MAX_TILES_PER_SHAPE) return std::nullopt;
    return NestedPaint{pattern, *layout, *grid};
}

}  // namespace

// Null when the index knows no element with this id.
ComPtr<IXMLDOMElement> PatternLibrary::State::element_by_id(std::string_view id) const {
    const auto found = index->find(id);
    return found ? (*index)[*found].element : nullptr;
}

// Any paint server that is not a pattern counts as a gradient here.
std::optional<std::size_t> PatternLibrary::State::gradient_by_id(std::string_view id) const {
    const auto found = index->paint_server(id);
    if (!found || (*index)[*found].name == "pattern") return std::nullopt;
    return found;
}

std::optional<std::size_t> PatternLibrary::State::pattern_by_id(std::string_view id) const {
    const auto found = index->paint_server(id);
    if (!found || (*index)[*found].name != "pattern") return std::nullopt;
    return found;
}

// Walks the href chain from the pattern outward and stops at the first element that is not a
// pattern. A field takes the first value found along the way, so a nearer pattern overrides the
// ones it references. The content comes from the first pattern that has element children, or whose
// children a tile group already took. Results are cached by id.
const PatternDefinition* PatternLibrary::State::resolve(std::string_view id) {
    if (const auto found = definitions.find(id); found != definitions.end()) return found->second.get();
    const auto start = pattern_by_id(id);
    if (!start) return nullptr;
    auto definition = std::make_unique<PatternDefinition>();
    definition->id = std::string(id);
    PatternAttributes& a = definition->attributes;
    const std::pair<std::optional<std::string>*, std::string_view> fields[] = {
        {&a.x, "x"},
        {&a.y, "y"},
        {&a.width, "width"},
        {&a.height, "height"},
        {&a.units, "patternUnits"},
        {&a.content_units, "patternContentUnits"},
        {&a.view_box, "viewBox"},
        {&a.aspect_ratio, "preserveAspectRatio"},
        {&a.transform, "patternTransform"},
    };
    for (const std::size_t link : index->href_chain(*start)) {
        const DocumentIndex::Element& current = (*index)[link];
        if (current.name != "pattern") break;
        for (const auto& [field, name] : fields) {
            if (!*field) *field = attribute_value(current.element.Get(), name);
        }
        // A pattern whose children a tile group took holds them there now.
        if (!definition->holder && (moved.contains(current.id) || !children_of(current.element.Get()).empty())) {
            definition->holder = current.element;
            definition->holder_id = current.id;
            definition->holder_position = link;
        }
    }
    // The content inherits the computed style at the holder's position, not the style at the
    // element that uses the pattern.
    if (definition->holder) definition->content_style = styles->shared(definition->holder_position);
    const PatternDefinition* out = definition.get();
    definitions.emplace(std::string(id), std::move(definition));
    return out;
}

// Averages the stops, each weighted by its alpha (colour alpha times stop-opacity); the result's
// alpha is the plain mean of the stop alphas. For example, opaque red plus a stop with alpha 0
// gives red with alpha 0.5.
std::optional<Rgba> PatternLibrary::State::gradient_color(std::size_t gradient) {
    if (const auto found = gradient_colors.find(gradient); found != gradient_colors.end()) return found->second;
    // The stops of the first gradient of the href chain that has any.
    std::vector<ComPtr<IXMLDOMElement>> stops;
    // The gradient whose stops are taken; currentColor on a stop resolves under that gradient's
    // computed style.
    std::size_t holder = gradient;
    for (const std::size_t link : index->href_chain(gradient)) {
        const std::string& name = (*index)[link].name;
        if (name != "linearGradient" && name != "radialGradient") break;
        for (auto& child : children_of((*index)[link].element.Get())) {
            if (svg_local_name(child.Get()) == "stop") stops.push_back(std::move(child));
        }
        holder = link;
        // Links without stops are passed over; the first link with any stops ends the walk.
        if (!stops.empty()) break;
    }
    double r = 0, g = 0, b = 0, a = 0;
    for (const auto& stop : stops) {
        const std::string style = style_attribute(stop.Get());
        // A stop without stop-color counts as black.
        const std::string stop_color = specified_value(stop.Get(), style, "stop-color").value_or("black");
        std::optional<Rgba> color;
        if (trim_xml_space(stop_color) == "currentColor") {
            color = parse_color(style_under(styles->at(holder), stop.Get()).paint[Inherited::color]);
        } else {
            color = parse_color(stop_color);
        }
        // A colour that cannot be parsed counts as opaque black.
        if (!color) color = Rgba{0, 0, 0, 1};
        const double alpha = color->a * own_opacity(stop.Get(), style, "stop-opacity");
        r += color->r * alpha, g += color->g * alpha, b += color->b * alpha, a += alpha;
    }
    std::optional<Rgba> mean;
    if (!stops.empty()) {
        // When every stop is fully transparent, a default Rgba is returned instead of dividing by
        // zero; no stops at all gives nullopt.
        mean = a > 0 ? Rgba{r / a, g / a, b / a, a / static_cast<double>(stops.size())} : Rgba{};
    }
    gradient_colors.emplace(gradient, mean);
    return mean;
}

std::optional<Rgba> PatternLibrary::State::paint_color(std::string_view paint, std::string_view color,
                                                       const Box& box) {
    paint = trim_xml_space(paint);
    const auto reference = paint_reference(paint);
    if (!reference) return paint_rgba(paint, color);
    if (const PatternDefinition* pattern = resolve(*reference)) {
        const auto layout = layout_tiles(pattern->attributes, box, viewport);
        // If the tiles cannot be laid out on this box, no colour is returned.
        if (!layout) return std::nullopt;
        return stand_in(*pattern, *layout);
    }
    if (const auto gradient = gradient_by_id(*reference)) return gradient_color(*gradient);
    // An unresolved reference: the fallback colour after it, if any.
    const std::size_t close = paint.find(')');
    // The text after the closing parenthesis; for example, "url(#missing) red" falls back to
    // "red".
    const std::string_view fallback = trim_xml_space(paint.substr(close + 1));
    return paint_rgba(fallback, color);
}

// Each element child is weighed in document order with the same inherited style, map, opacity and
// depths.
void PatternLibrary::State::summarise(IXMLDOMElement* parent, const ComputedStyle& inherited,
                                      const Affine& to_content, double opacity, int depth, int use_depth,
                                      ContentSummary& out) {
    for (const auto& child : children_of(parent)) {
        weigh(child.Get(), inherited, to_content, opacity, depth, use_depth, out);
    }
}

// Adds the drawable shapes under element to out. Each shape carries its map to the content's user
// space, with colours already scaled by the accumulated opacity. Groups and links recurse, <use>
// follows its target with an offset, and basic shapes are measured. Any element whose drawing
// cannot be measured clears bounded.
void PatternLibrary::State::weigh(IXMLDOMElement* element, const ComputedStyle& inherited,
                                  const Affine& to_content, double opacity, int depth, int use_depth,
                                  ContentSummary& out) {
    // Short-circuit: weighed rises only when the depth and shape limits both pass. Once any limit
    // is hit, the summary can no longer prove the content stays inside the tile.
    if (depth > MAX_PATTERN_CONTENT_DEPTH || out.shapes.size() >= MAX_PATTERN_CONTENT_SHAPES || ++out.weighed > MAX_PATTERN_WEIGHED) {
        out.bounded = false;
        return;
    }
    const std::string name = svg_local_name(element);
    const OwnStyle own = read_own_style(element);
    const auto declarations = own.declarations();
    const ComputedStyle computed = computed_style(inherited, declarations, own.xml_space);
    // Undisplayed elements and their children draw nothing, so they leave bounded untouched.
    if (computed.display_none) return;
    const InheritedProperties& properties = computed.paint;
    Affine map = to_content;
    if (own.transform) {
        if (const auto parsed = parse_transform(*own.transform)) map = map * *parsed;
    }
    // Opacities multiply down the tree; for example, a group at 0.5 holding a shape at 0.5 weighs
    // 0.25.
    const double weight = opacity * own_opacity(element, own.style, "opacity");
    if (name == "g" || name == "a") {
        summarise(element, computed, map, weight, depth + 1, use_depth, out);
        return;
    }
    if (name == "use") {
        // Weighed, but its target may lie anywhere: the tile keeps its clip.
        out.bounded = false;
        // A missing target or too deep a chain of <use> still counts as unbounded, since bounded
        // was cleared above.
        const auto target = element_by_id(local_href(element));
        if (!target || use_depth >= MAX_PATTERN_USE_DEPTH) return;
        // x and y resolve against the viewport width and height; a missing or unparseable value
        // gives 0.
        const auto offset = [&](std::string_view attribute, double base) {
            const auto text = attribute_value(element, attribute);
            return text ? parse_length(*text).value_or(Length{}).resolve(base) : 0.0;
        };
        // The target is drawn in the <use>'s own map, after the translation by x and y.
        const Affine placed = map * Affine::translate(offset("x", viewport.width), offset("y", viewport.height));
        weigh(target.Get(), computed, placed, weight, depth + 1, use_depth + 1, out);
        return;
    }
    const auto kind = shape_kind(name);
    if (!kind) {
        // Images, nested viewports and the like are not weighed.
        static constexpr std::string_view kNotDrawn[] = {"title", "desc", "defs", "clipPath", "linearGradient",
                                                         "radialGradient", "stop", "metadata"};
        // Known non-drawing elements, and elements with an empty name, leave bounded as it is; any
        // other element clears it.
        if (!name.empty() && std::ranges::find(kNotDrawn, name) == std::end(kNotDrawn)) out.bounded = false;
        return;
    }
    const auto extent = element_extent(*session, element, *kind, viewport);
    // Shapes that cannot be measured, or whose visibility is not "visible", are dropped without
    // clearing bounded.
    if (!extent || properties[Inherited::visibility] != "visible") return;
    ContentShape shape{*extent, map, std::nullopt, std::nullopt, 0};
    // Lines get no fill share; only their stroke counts.
    if (*kind != ShapeKind::line) {
        shape.fill = paint_color(properties[Inherited::fill], properties[Inherited::color], extent->box);
        if (shape.fill) {
            shape.fill =
                with_alpha(*shape.fill, weight * parse_opacity(properties[Inherited::fill_opacity]).value_or(1));
        }
    }
    shape.stroke = paint_color(properties[Inherited::stroke], properties[Inherited::color], extent->box);
    if (shape.stroke) {
        shape.stroke =
            with_alpha(*shape.stroke, weight * parse_opacity(properties[Inherited::stroke_opacity]).value_or(1));
        // With no valid stroke-width, 1 user unit is used; percentages resolve against the
        // viewport diagonal.
        shape.stroke_width = parse_length(properties[Inherited::stroke_width])
                                 .value_or(Length{1, LengthUnit::user})
                                 .resolve(viewport.diagonal());
        // A zero, negative or NaN width removes the stroke, so it adds no share.
        if (!(shape.stroke_width > 0)) shape.stroke.reset();
    }
    out.shapes.push_back(std::move(shape));
}

// Cached by holder id. Content that a tile group took is read from its new parent.
const ContentSummary& PatternLibrary::State::summary(const PatternDefinition& pattern) {
    if (const auto found = summaries.find(pattern.holder_id); found != summaries.end()) return found->second;
    ContentSummary out;
    if (pattern.holder) {
        const auto moved_to = moved.find(pattern.holder_id);
        IXMLDOMElement* content = moved_to != moved.end() ? moved_to->second.Get() : pattern.holder.Get();
        // Both ids stay marked while the content is weighed, so a reference back to this pattern
        // from inside its own content counts as transparent.
        visiting.insert(pattern.id);
        visiting.insert(pattern.holder_id);
        // The content starts with an identity map, opacity 1 and both depths at 0.
        summarise(content, *pattern.content_style, {}, 1, 0, 0, out);
        visiting.erase(pattern.id);
        visiting.erase(pattern.holder_id);
    }
    return summaries.emplace(pattern.holder_id, std::move(out)).first->second;
}

// Each fill and stroke of the content counts with its colour, in proportion to the share of the
// tile it covers after content_to_tile, and blend_shares mixes those parts into one colour.
Rgba PatternLibrary::State::stand_in(const PatternDefinition& pattern, const TileLayout& layout) {
    if (visiting.contains(pattern.id) || visiting.contains(pattern.holder_id)) return {};
    // Past the depth the innermost pattern counts as empty.
    if (paint_depth >= MAX_PATTERN_PAINT_DEPTH) {
        if (!logged_paint_depth) {
            log_debug("stand_in: Patterns painted inside pattern content deeper than " +
                      std::to_string(MAX_PATTERN_PAINT_DEPTH) + " levels count as empty");
            logged_paint_depth = true;
        }
        return {};
    }
    // A summary can reach stand_in again through paint_color in weigh; paint_depth counts these
    // nested levels.
    ++paint_depth;
    const ContentSummary& content = summary(pattern);
    --paint_depth;
    std::vector<PaintShare> shares;
    shares.reserve(content.shapes.size() * 2);
    for (const ContentShape& shape : content.shapes) {
        const Affine to_tile = layout.content_to_tile * shape.to_content;
        if (shape.fill) {
            shares.push_back({*shape.fill, tile_share(shape.extent, to_tile, layout.width, layout.height)});
        }
        if (shape.stroke) {
            shares.push_back(
                {*shape.stroke, tile_share(shape.extent, to_tile, layout.width, layout.height, shape.stroke_width)});
        }
    }
    return blend_shares(shares);
}

// Rewrites content that was just moved into a tile group. It removes each <use> whose target's
// index position is marked in draws_tiles, and replaces pattern paints in fill and stroke with
// colour declarations. A fill may instead be handed to the tiler with a tile group of the inner
// pattern. The walk uses a stack and stops after MAX_PATTERN_CONTENT_ELEMENTS elements.
Result<void> PatternLibrary::State::fix_content(IXMLDOMElement* content, const PatternDefinition& pattern,
                                                const std::vector<bool>& draws_tiles) {
    const auto decided = nested_decided.find(pattern.holder_id);
    // Nested fills become tiles only with a tiler, a recorded decision of true for this holder,
    // and room for one more level of depth.
    const bool nested_as_tiles = tiler && decided != nested_decided.end() && decided->second &&
                                 content_depth + 1 < MAX_PATTERN_PAINT_DEPTH;
    std::vector<ComPtr<IXMLDOMElement>> pending = children_of(content);
    std::size_t visited = 0;
    while (!pending.empty() && visited++ < MAX_PATTERN_CONTENT_ELEMENTS) {
        ComPtr<IXMLDOMElement> element = std::move(pending.back());
        pending.pop_back();
        const std::string name = svg_local_name(element.Get());
        const auto target = name == "use" ? index->find(local_href(element.Get())) : std::nullopt;
        if (target && draws_tiles[*target]) {
            if (auto removed = remove_node(element.Get()); !removed) return removed;
            ++removed_uses;
            // The removed <use> is not walked further.
            continue;
        }
        // A pattern's paint inside a pattern becomes that pattern's tiles
        // (a fill, where nested paints are drawn as tiles) or its colour.
        const std::string style = style_attribute(element.Get());
        const auto kind = shape_kind(name);
        const auto extent = kind ? element_extent(*session, element.Get(), *kind, viewport) : std::nullopt;
        std::string replaced;
        std::optional<NestedPaint> tiled;
        for (const std::string_view property : {std::string_view("fill"), std::string_view("stroke")}) {
            const auto value = specified_value(element.Get(), style, property);
            if (!value) continue;
            const auto reference = paint_reference(*value);
            if (!reference || !pattern_by_id(*reference)) continue;
            if (property == "fill" && nested_as_tiles && extent && *kind != ShapeKind::line) {
                tiled = nested_paint_of(resolve(*reference), extent->box, viewport);
                // A pattern whose own group is being made cannot be tiled inside itself; it falls
                // back to a colour.
                if (tiled && making.contains(tiled->pattern->holder_id)) tiled.reset();
                // Skips the colour declaration for this fill; the tiler draws it below.
                if (tiled) continue;
            }
            // Without a measured extent, a unit box stands in so the pattern can still be laid
            // out.
            const Box box = extent ? extent->box : Box::of(0, 0, 1, 1);
            // The element's own fill-opacity or stroke-opacity is passed along with the colour; an
            // unresolvable paint yields nullopt here.
            replaced += color_declarations(property, paint_color(*value, "black", box),
                                           own_opacity(element.Get(), style, std::string(property) + "-opacity"));
        }
        if (!replaced.empty()) {
            if (auto set = set_attribute(element.Get(), "style", append_declarations(style, replaced)); !set) return set;
        }
        if (tiled) {
            // The nested group's fix_content sees one more level, which bounds how deep nested
            // tiling goes.
            ++content_depth;
            auto group = tile_group(*tiled->pattern, tiled->layout, draws_tiles);
            --content_depth;
            if (!group) return std::unexpected(std::move(group.error()));
            if (auto drawn = tiler(element.Get(), *kind, *group, tiled->layout, tiled->grid); !drawn) return drawn;
            // A tiled shape's children are not walked.
            continue;
        }
        // Children are pushed and taken from the back, so the walk goes depth-first.
        for (auto& child : children_of(element.Get())) pending.push_back(std::move(child));
    }
    return {};
}

Result<ComPtr<IXMLDOMElement>> PatternLibrary::State::make(std::string_view local_name) {
    return create_element_like(document.Get(), root.Get(), local_name);
}

// One <defs> holds all tile groups. It is made lazily, on the first call.
Result<IXMLDOMElement*> PatternLibrary::State::group_parent() {
    if (!defs) {
        auto made = make("defs");
        if (!made) return std::unexpected(std::move(made.error()));
        // First in the root, so that every <use> of a tile refers back, never forward.
        ComPtr<IXMLDOMNode> first;
        const auto placed = SUCCEEDED(root->get_firstChild(&first)) && first
                                ? insert_before(made->Get(), first.Get())
                                : append_child(root.Get(), made->Get());
        if (!placed) return std::unexpected(std::move(placed.error()));
        defs = std::move(*made);
    }
    return defs.Get();
}

namespace {

// Removes every id from a copied subtree: the first copy keeps them, and
// references inside the content find that one.
void strip_ids(IXMLDOMElement* element) {
    // Iterative, with an explicit stack, so deep content does not deepen the call stack.
    std::vector<ComPtr<IXMLDOMElement>> pending{ComPtr<IXMLDOMElement>(element)};
    while (!pending.empty()) {
        ComPtr<IXMLDOMElement> current = std::move(pending.back());
        pending.pop_back();
        (void)remove_attribute(current.Get(), "id");  // a failure leaves a duplicate id, which is harmless
        for (auto& child : children_of(current.Get())) pending.push_back(std::move(child));
    }
}

}  // namespace

// Nothing is read here; definitions, summaries and groups are built lazily by later calls.
PatternLibrary PatternLibrary::collect(DomSession& session, const DocumentIndex& index, ComputedStyles& styles,
                                       std::string id_prefix) {
    auto state = std::make_unique<State>();
    state->session = &session;
    state->document = session.document();
    state->index = &index;
    state->styles = &styles;
    state->prefix = std::move(id_prefix);
    // With an empty index, root stays null and empty() reports true.
    if (index.size() > 0) state->root = index[0].element;
    return PatternLibrary(std::move(state));
}

PatternLibrary::PatternLibrary(std::unique_ptr<State> state) : state_(std::move(state)) {}
PatternLibrary::PatternLibrary(PatternLibrary&&) noexcept = default;
PatternLibrary& PatternLibrary::operator=(PatternLibrary&&) noexcept = default;
PatternLibrary::~PatternLibrary() = default;

// True when there is no root, or when no paint server in the index is a pattern.
bool PatternLibrary::empty() const noexcept {
    if (!state_->root) return true;
    return std::ranges::none_of(state_->index->paint_servers(),
                                [&](const auto& server) { return (*state_->index)[server.second].name == "pattern"; });
}

const PatternDefinition* PatternLibrary::find(std::string_view id) { return state_->resolve(id); }

Rgba PatternLibrary::stand_in_color(const PatternDefinition& pattern, const TileLayout& layout) {
    return state_->stand_in(pattern, layout);
}

std::optional<Rgba> PatternLibrary::paint_color(std::string_view paint, std::string_view color, const Box& box) {
    return state_->paint_color(paint, color, box);
}

// Layouts, extents and percentage lengths resolve against this viewport; it is 100 by 100 until
// set.
void PatternLibrary::set_viewport(const ViewportSize& viewport) noexcept { state_->viewport = viewport; }

// Counts only groups that were finished, not those begun.
std::size_t PatternLibrary::tile_groups() const noexcept { return state_->groups.size(); }

std::size_t PatternLibrary::removed_uses() const noexcept { return state_->removed_uses; }

namespace {

// Layouts that can share one tile group.
std::string layout_key(const PatternDefinition& pattern, const TileLayout& layout) {
    // Two layouts share a group only when the holder, tile size, content map and the content's
    // inherited style text all match.
    return pattern.holder_id + "|" + number_text(layout.width) + "|" + number_text(layout.height) + "|" +
           transform_text(layout.content_to_tile) + "|" + pattern.content_properties().style_text();
}

}  // namespace

std::size_t PatternLibrary::content_bytes(const PatternDefinition& pattern) { return state_->content_bytes(pattern); }

// Uses the session's size of the holder's serialized XML, cached per holder; a serialization
// failure counts as 0 bytes.
std::size_t PatternLibrary::State::content_bytes(const PatternDefinition& pattern) {
    State& s = *this;
    if (!pattern.holder) return 0;
    auto size = s.content_sizes.find(pattern.holder_id);
    if (size == s.content_sizes.end()) {
        // Measured before the content moves: the holder still has it.
        const auto xml = serialize_xml(pattern.holder.Get());
        const std::size_t bytes = xml ? s.session->filled_size(*xml) : 0;
        size = s.content_sizes.emplace(pattern.holder_id, bytes).first;
    }
    return size->second;
}

// Promises a group for this layout within the copy budget. The first key of a holder is free,
// since that group moves the children; each further key costs the content's bytes. For example,
// 4000 bytes of content under three distinct layouts charges 8000 bytes.
bool PatternLibrary::reserve_tile_group(const PatternDefinition& pattern, const TileLayout& layout) {
    State& s = *state_;
    const std::string key = layout_key(pattern, layout);
    // A key already reserved costs nothing again.
    if (s.reserved.contains(key)) return true;
    // The first group of a pattern takes its children; later ones copy them.
    if (s.reserved_holders.contains(pattern.holder_id)) {
        const std::size_t bytes = content_bytes(pattern);
        if (s.copied + bytes > MAX_PATTERN_COPY_BYTES) return false;
        s.copied += bytes;
    }
    s.reserved_holders.insert(pattern.holder_id);
    s.reserved.insert(key);
    return true;
}

Result<std::string> PatternLibrary::tile_group(const PatternDefinition& pattern, const TileLayout& layout,
                                               const std::vector<bool>& draws_tiles) {
    return state_->tile_group(pattern, layout, draws_tiles);
}

const NestedTiles& PatternLibrary::nested_tiles(const PatternDefinition& pattern) {
    return state_->nested_tiles(pattern, 0);
}

std::optional<bool> PatternLibrary::nested_as_tiles(const PatternDefinition& pattern) const {
    // nullopt until set_nested_as_tiles records a decision for this holder.
    const auto found = state_->nested_decided.find(pattern.holder_id);
    if (found == state_->nested_decided.end()) return std::nullopt;
    return found->second;
}

void PatternLibrary::set_nested_as_tiles(const PatternDefinition& pattern, bool as_tiles) {
    // try_emplace keeps the first decision; a later call with another value changes nothing.
    state_->nested_decided.try_emplace(pattern.holder_id, as_tiles);
}

void PatternLibrary::set_content_tiler(ContentTiler tiler) { state_->tiler = std::move(tiler); }

// Estimates the tiles and content bytes that tiling the nested pattern fills would add,
// recursively, and lists each (pattern, layout) group they need. Results are cached by holder and
// depth.
const NestedTiles& PatternLibrary::State::nested_tiles(const PatternDefinition& pattern, int depth) {
    const auto key = std::pair(pattern.holder_id, depth);
    if (const auto found = nested.find(key); found != nested.end()) return found->second;
    NestedTiles out;
    // The shapes that fix_content would tile: those of the content that
    // specify a pattern fill themselves, while the paint depth allows.
    if (pattern.holder && depth + 1 < MAX_PATTERN_PAINT_DEPTH) {
        // Marks holders on the current recursion path, so a pattern that fills shapes with itself
        // is skipped instead of recursing.
        nesting.insert(pattern.holder_id);
        // Scans the index positions after the holder up to its end, the range of its content's
        // elements.
        const std::size_t end = (*index)[pattern.holder_position].end;
        for (std::size_t position = pattern.holder_position + 1; position < end; ++position) {
            const DocumentIndex::Element& entry = (*index)[position];
            const auto kind = shape_kind(entry.name);
            if (!kind || *kind == ShapeKind::line) continue;
            IXMLDOMElement* element = entry.element.Get();
            const auto fill = specified_value(element, style_attribute(element), "fill");
            const auto reference = fill ? paint_reference(*fill) : std::nullopt;
            if (!reference || !pattern_by_id(*reference)) continue;
            const auto extent = element_extent(*session, element, *kind, viewport);
            const PatternDefinition* inner = resolve(*reference);
            if (!extent || !inner || !inner->holder || nesting.contains(inner->holder_id)) continue;
            const auto paint = nested_paint_of(inner, extent->box, viewport);
            if (!paint) {
                // A fill that cannot be tiled makes the whole count infinite.
                out.tiles = std::numeric_limits<double>::infinity();
                break;
            }
            const NestedTiles& below = nested_tiles(*inner, depth + 1);
            const double count = paint->grid.count();
            // Each inner tile counts once plus its own nested tiles; for example, 6 tiles whose
            // content adds 2 tiles each gives 6 × (1 + 2) = 18.
            out.tiles += count * (1 + below.tiles);
            out.content_bytes += count * (double(content_bytes(*inner)) + below.content_bytes);
            // Past the document's budget the count is no longer needed, and
            // the list of groups would grow with the product of the levels.
            if (!(out.tiles <= MAX_TILES_PER_DOCUMENT)) {
                // The negated comparison also catches NaN and an infinite count from below.
                out.tiles = std::numeric_limits<double>::infinity();
                out.groups.clear();
                break;
            }
            out.groups.emplace_back(inner, paint->layout);
            out.groups.insert(out.groups.end(), below.groups.begin(), below.groups.end());
        }
        nesting.erase(pattern.holder_id);
    }
    return nested.emplace(key, std::move(out)).first->second;
}

// Returns the id of a <g> holding one tile of the pattern for this layout, building it on first
// request. The group sits in the shared <defs> with the content's inherited properties as its
// style. It is clipped to the tile unless the summary shows every shape inside, and
// content_to_tile is applied through an inner group. The content is moved in the first time and
// cloned after that.
Result<std::string> PatternLibrary::State::tile_group(const PatternDefinition& pattern, const TileLayout& layout,
                                                      const std::vector<bool>& draws_tiles) {
    State& s = *this;
    const InheritedProperties& properties = pattern.content_properties();
    const std::string key = layout_key(pattern, layout);
    // A group built before for the same key is reused.
    if (const auto found = s.groups.find(key); found != s.groups.end()) return found->second;

    auto parent = s.group_parent();
    if (!parent) return std::unexpected(std::move(parent.error()));
    // Counted as made, not as finished: a group's content may make groups of its own.
    const std::string id = s.prefix + "tile-" + std::to_string(s.groups_begun++);
    auto group = s.make("g");
    if (!group) return std::unexpected(std::move(group.error()));
    // The content takes the properties of the pattern's place, not the
    // tile's; a pattern's own paint among them becomes its colour.
    std::string style = properties.style_text();
    // Pattern paints inherited by the content are replaced with colours evaluated over the tile's
    // box, at opacity 1.
    for (const Inherited paint : {Inherited::fill, Inherited::stroke}) {
        if (!paint_reference(properties[paint])) continue;
        style += color_declarations(property_name(paint),
                                    s.paint_color(properties[paint], properties[Inherited::color],
                                                  Box::of(0, 0, layout.width, layout.height)),
                                    1);
    }
    for (const auto& [name, value] : {std::pair<std::string_view, std::string_view>{"id", id}, {"style", style}}) {
        if (auto set = set_attribute(group->Get(), name, value); !set) return std::unexpected(std::move(set.error()));
    }
    if (auto appended = append_child(*parent, group->Get()); !appended) {
        return std::unexpected(std::move(appended.error()));
    }

    // Clipped to the tile unless every part of the content is known to stay inside it.
    const ContentSummary& content = s.summary(pattern);
    // Unbounded content always gets the clip.
    bool inside = content.bounded;
    for (const ContentShape& shape : content.shapes) {
        if (!inside) break;
        Box box = shape.extent.box.transformed(layout.content_to_tile * shape.to_content);
        const double pad = shape.stroke ? shape.stroke_width * 2 : 0;  // joins up to a miter limit of 4
        // Tolerance scaled to the tile size, so rounding in the transformed boxes does not force a
        // clip.
        const double slack = 1e-9 * std::max(layout.width, layout.height);
        inside = box.x0 - pad >= -slack && box.y0 - pad >= -slack && box.x1 + pad <= layout.width + slack &&
                 box.y1 + pad <= layout.height + slack;
    }
    IXMLDOMElement* into = group->Get();
    ComPtr<IXMLDOMElement> clipped;
    if (!inside) {
        auto clip_defs = s.make("defs");
        auto clip = s.make("clipPath");
        auto rect = s.make("rect");
        auto clip_group = s.make("g");
        for (auto* made : {&clip_defs, &clip, &rect, &clip_group}) {
            if (!*made) return std::unexpected(std::move(made->error()));
        }
        const std::string clip_id = id + "-clip";
        for (const auto& [element, name, value] :
             {std::tuple<IXMLDOMElement*, std::string_view, std::string>{clip->Get(), "id", clip_id},
              {rect->Get(), "width", number_text(layout.width)},
              {rect->Get(), "height", number_text(layout.height)},
              {clip_group->Get(), "clip-path", "url(#" + clip_id + ")"}}) {
            if (auto set = set_attribute(element, name, value); !set) return std::unexpected(std::move(set.error()));
        }
        // Order matters: the rect goes into the clipPath, the clipPath into a <defs>, and that
        // <defs> into the group before the clipped group, so the clip is defined before it is
        // used.
        for (const auto& [to, child] : {std::pair<IXMLDOMElement*, IXMLDOMElement*>{clip->Get(), rect->Get()},
                                        {clip_defs->Get(), clip->Get()},
                                        {into, clip_defs->Get()},
                                        {into, clip_group->Get()}}) {
            if (auto appended = append_child(to, child); !appended) return std::unexpected(std::move(appended.error()));
        }
        clipped = std::move(*clip_group);
        into = clipped.Get();
    }
    ComPtr<IXMLDOMElement> placed;
    if (!layout.content_to_tile.is_identity()) {
        auto inner = s.make("g");
        if (!inner) return std::unexpected(std::move(inner.error()));
        if (auto set = set_attribute(inner->Get(), "transform", transform_text(layout.content_to_tile)); !set) {
            return std::unexpected(std::move(set.error()));
        }
        if (auto appended = append_child(into, inner->Get()); !appended) {
            return std::unexpected(std::move(appended.error()));
        }
        placed = std::move(*inner);
        into = placed.Get();
    }

    // Content was moved already: the first group keeps the originals with their ids, and this
    // group gets clones.
    if (const auto moved_to = s.moved.find(pattern.holder_id); moved_to != s.moved.end()) {
        for (const auto& child : children_of(moved_to->second.Get())) {
            // Through the session: a copy of deferred path data gets values of its own.
            auto copy = s.session->clone(child.Get());
            if (!copy) return std::unexpected(std::move(copy.error()));
            auto element = as_element(copy->Get());
            if (!element) return std::unexpected(std::move(element.error()));
            strip_ids(element->Get());
            if (auto appended = append_child(into, copy->Get()); !appended) {
                return std::unexpected(std::move(appended.error()));
            }
        }
    } else if (pattern.holder) {
        if (auto moved_children = move_children(pattern.holder.Get(), into); !moved_children) {
            return std::unexpected(std::move(moved_children.error()));
        }
        // Set while the content is fixed, so nested fills of this same pattern fall back to
        // colours.
        s.making.insert(pattern.holder_id);
        auto fixed = s.fix_content(into, pattern, draws_tiles);
        s.making.erase(pattern.holder_id);
        if (!fixed) return std::unexpected(std::move(fixed.error()));
        // Records the innermost group as the content's new parent, so later groups clone from it
        // and resolve and summary find it.
        s.moved.emplace(pattern.holder_id, ComPtr<IXMLDOMElement>(into));
    }
    // Recorded only on success. After an error the key stays free, but the id counter has already
    // advanced.
    s.groups.emplace(key, id);
    return id;
}

}  // namespace tarnvik
