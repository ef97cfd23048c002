#include "rewrites/pattern/pattern_rewrite.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/debug_log.h"
#include "dom/document_index.h"
#include "dom/dom_edit.h"
#include "dom/dom_session.h"
#include "dom/msxml_document.h"
#include "dom/computed_styles.h"
#include "rewrites/pattern/pattern_library.h"
#include "rewrites/pattern/pattern_tiling.h"
#include "svg/path_data.h"
#include "svg/root_viewport.h"
#include "svg/svg_paint.h"
#include "svg/svg_values.h"

using Microsoft::WRL::ComPtr;

namespace tarnvik {
namespace {

// What is never drawn in place: shapes inside (a pattern's own content, clip
// paths, masks, markers) are left alone.
constexpr std::string_view kNotInPlace[] = {"pattern", "clipPath", "mask", "marker"};

// Shapes of SVG (or of no namespace) that may be painted with a pattern:
// some paint of theirs or of an ancestor names a url(), and nothing above
// them keeps them from being drawn in place. By position in the index, in
// document order.
std::vector<std::size_t> candidates(const DocumentIndex& index) {
    std::vector<char> out_of_place(index.size(), 0);
    std::vector<char> url_paint(index.size(), 0);
    std::vector<std::size_t> found;
    for (std::size_t position = 0; position < index.size(); ++position) {
        const DocumentIndex::Element& entry = index[position];
        if (entry.parent != DocumentIndex::kNone) {
            const DocumentIndex::Element& parent = index[entry.parent];
            out_of_place[position] = out_of_place[entry.parent] ||
                                     std::ranges::find(kNotInPlace, parent.name) != std::end(kNotInPlace);
            url_paint[position] = url_paint[entry.parent];
        }
        if (out_of_place[position]) continue;
        if (!url_paint[position]) {
            for (const std::string_view name : {"fill", "stroke", "style"}) {
                const auto value = attribute_value(entry.element.Get(), name);
                if (value && value->find("url(") != std::string::npos) {
                    url_paint[position] = 1;
                    break;
                }
            }
        }
        if (url_paint[position] && shape_kind(entry.name)) found.push_back(position);
    }
    return found;
}

// What applies to a shape as a whole, and so moves to the group that takes
// its place: the tiles and the shape are drawn inside it.
constexpr std::string_view kWholeShape[] = {"id", "transform", "opacity", "clip-path", "mask", "filter", "display"};

bool applies_to_whole_shape(std::string_view name) {
    return std::ranges::find(kWholeShape, name) != std::end(kWholeShape);
}

enum class FillPlan { keep, tiles, color, none };

// What becomes of one shape, decided before anything is changed.
struct Plan {
    ComPtr<IXMLDOMElement> shape;
    ShapeKind kind = ShapeKind::path;
    FillPlan fill = FillPlan::keep;
    const PatternDefinition* pattern = nullptr;
    TileLayout layout;
    TileGrid grid;
    Rgba fill_color;
    double fill_opacity = 1;
    bool even_odd = false;
    bool stroke_pattern = false;
    std::optional<Rgba> stroke_color;
    double stroke_opacity = 1;
    std::size_t position = 0;  // in the index
};

// What the tiles planned so far cost: tiles drawn (each <use> that reaches a
// tiled shape draws its tiles again), and bytes of content drawn in them.
struct Spent {
    double tiles = 0;
    double content_bytes = 0;
};

struct Counts {
    long tiled = 0;
    double tiles = 0;
    long over_budget = 0;
    long under_a_pixel = 0;
    long painting_nothing = 0;
    long strokes = 0;
};

// Where the document's user space lies: what percentages are of, and the map
// to the bitmap's pixels when its size is known.
struct RootSpace {
    ViewportSize viewport{100, 100};
    std::optional<Affine> to_pixels;
};

RootSpace root_space(IXMLDOMElement* root, const RewriteContext& context) {
    const RootSize size = read_root_size(root);
    RootSpace space;
    if (const auto base = root_percentage_base(size)) {
        space.viewport = *base;
    } else if (context.width > 0 && context.height > 0) {
        space.viewport = {double(context.width), double(context.height)};
    }
    if (context.width > 0 && context.height > 0) {
        space.to_pixels = root_user_to_pixels(size, context.width, context.height);
    }
    return space;
}

double opacity_of(const std::string& text) { return parse_opacity(text).value_or(1); }

// What the plans need of the document, worked out once.
struct Planning {
    const DomSession& session;
    const DocumentIndex& index;
    ComputedStyles& styles;
    PatternLibrary& library;
    const RootSpace& space;
    std::vector<double> drawings;  // per position: how many times the element is drawn
    Spent spent;
    Counts counts;
};

std::optional<Plan> plan_shape(std::size_t position, Planning& planning) {
    const DocumentIndex::Element& entry = planning.index[position];
    IXMLDOMElement* shape = entry.element.Get();
    PatternLibrary& library = planning.library;
    const RootSpace& space = planning.space;
    Counts& counts = planning.counts;
    const auto kind = shape_kind(entry.name);
    if (!kind) return std::nullopt;
    const ComputedStyle& style = planning.styles.at(position);
    if (style.display_none) return std::nullopt;
    const InheritedProperties& properties = style.paint;
    // Only what decides the shape's fate is looked up now.
    const auto pattern_of = [&](Inherited paint) -> const PatternDefinition* {
        const auto id = paint_reference(properties[paint]);
        return id ? library.find(*id) : nullptr;
    };
    const PatternDefinition* fill = *kind == ShapeKind::line ? nullptr : pattern_of(Inherited::fill);
    const PatternDefinition* stroke = pattern_of(Inherited::stroke);
    if (!fill && !stroke) return std::nullopt;
    // Through the session: the path data of a glyph may be deferred.
    const auto extent = shape_extent(
        *kind, [&](std::string_view name) { return planning.session.attribute(shape, name); }, space.viewport);
    if (!extent) return std::nullopt;

    Plan plan;
    plan.shape = shape;
    plan.kind = *kind;
    plan.position = position;
    plan.fill_opacity = opacity_of(properties[Inherited::fill_opacity]);
    plan.stroke_opacity = opacity_of(properties[Inherited::stroke_opacity]);
    plan.even_odd = properties[Inherited::fill_rule] == "evenodd";
    if (fill) {
        const auto layout = layout_tiles(fill->attributes, extent->box, space.viewport);
        const auto grid = layout ? grid_covering(*layout, extent->box) : std::nullopt;
        if (!layout || !grid || !fill->holder) {
            plan.fill = FillPlan::none;
            ++counts.painting_nothing;
        } else {
            plan.pattern = fill;
            plan.layout = *layout;
            plan.grid = *grid;
            const double count = grid->count();
            const bool under_a_pixel =
                space.to_pixels && tile_side_in_pixels(*layout, *space.to_pixels * planning.styles.to_root(position)) < 1;
            // Every drawing of the shape draws its tiles, and each tile the
            // tiles of the patterns its content is painted with.
            const double drawn = count * planning.drawings[position];
            const double bytes = double(library.content_bytes(*fill));
            const NestedTiles& nested = library.nested_tiles(*fill);
            const auto fits = [&](bool with_nested) {
                const double tiles = drawn * (1 + (with_nested ? nested.tiles : 0));
                const double content = drawn * (bytes + (with_nested ? nested.content_bytes : 0));
                return planning.spent.tiles + tiles <= MAX_TILES_PER_DOCUMENT &&
                       planning.spent.content_bytes + content <= MAX_PATTERN_DRAWN_BYTES;
            };
            // Decided by the content's first tiled shape: the content is one for all.
            const auto decided = library.nested_as_tiles(*fill);
            bool with_nested = decided.value_or(nested.tiles > 0);
            if (!decided && with_nested && count <= MAX_TILES_PER_SHAPE && !under_a_pixel) {
                with_nested = fits(true) && std::ranges::all_of(nested.groups, [&](const auto& group) {
                    return library.reserve_tile_group(*group.first, group.second);
                });
                if (!with_nested) {
                    log_debug("plan_shape: Patterns painted in the content of pattern " + fill->id +
                              " would pass the tile budget; they take their colour");
                }
            }
            if (under_a_pixel) {
                ++counts.under_a_pixel;
                plan.fill = FillPlan::color;
            } else if (count > MAX_TILES_PER_SHAPE || !fits(with_nested) ||
                       !library.reserve_tile_group(*fill, *layout)) {
                ++counts.over_budget;
                plan.fill = FillPlan::color;
            } else {
                plan.fill = FillPlan::tiles;
                planning.spent.tiles += drawn * (1 + (with_nested ? nested.tiles : 0));
                planning.spent.content_bytes += drawn * (bytes + (with_nested ? nested.content_bytes : 0));
                if (!decided) library.set_nested_as_tiles(*fill, with_nested);
                if (!decided && with_nested) {
                    for (const auto& group : nested.groups) library.set_nested_as_tiles(*group.first, true);
                }
            }
            if (plan.fill == FillPlan::color) plan.fill_color = library.stand_in_color(*fill, *layout);
        }
    }
    if (stroke) {
        plan.stroke_pattern = true;
        ++counts.strokes;
        if (const auto layout = layout_tiles(stroke->attributes, extent->box, space.viewport)) {
            plan.stroke_color = library.stand_in_color(*stroke, *layout);
        }
    }
    return plan;
}

// Makes elements beside the shape, in its namespace and with its prefix.
class Builder {
public:
    Builder(IXMLDOMDocument2* document, IXMLDOMElement* like, std::string_view href_name)
        : document_(document), name_space_(name_space_of(like)), href_name_(href_name) {}

    Result<ComPtr<IXMLDOMElement>> element(std::string_view local_name,
                                           std::initializer_list<std::pair<std::string_view, std::string>> attributes) {
        auto made = create_element(document_, name_space_, local_name);
        if (!made) return made;
        for (const auto& [name, value] : attributes) {
            if (value.empty()) continue;
            if (auto set = set_attribute(made->Get(), name, value); !set) {
                return std::unexpected(std::move(set.error()));
            }
        }
        return made;
    }

    // A <use> of `target` at x, y (either may be empty). The uses of one
    // target are copies of the first, which costs fewer calls than making each.
    Result<ComPtr<IXMLDOMElement>> use(const std::string& target, std::string x, std::string y) {
        if (template_target_ != target) {
            auto made = element("use", {});
            if (!made) return made;
            const std::string href = "#" + target;
            const auto set = href_name_ == "href" ? set_attribute(made->Get(), "href", href)
                                                  : set_namespaced_attribute(document_, made->Get(), href_name_,
                                                                             XLINK_NAMESPACE, href);
            if (!set) return std::unexpected(std::move(set.error()));
            template_ = std::move(*made);
            template_target_ = target;
        }
        auto copy = clone_node(template_.Get());
        if (!copy) return std::unexpected(std::move(copy.error()));
        auto use = as_element(copy->Get());
        if (!use) return use;
        for (const auto& [name, value] : {std::pair<std::string_view, std::string&>{"x", x}, {"y", y}}) {
            if (value.empty()) continue;
            if (auto set = set_attribute(use->Get(), name, value); !set) return std::unexpected(std::move(set.error()));
        }
        return use;
    }

private:
    IXMLDOMDocument2* document_;
    NameSpace name_space_;
    std::string_view href_name_;
    ComPtr<IXMLDOMElement> template_;
    std::string template_target_;
};

Result<void> append_all(IXMLDOMElement* parent, std::initializer_list<IXMLDOMElement*> children) {
    for (IXMLDOMElement* child : children) {
        if (auto appended = append_child(parent, child); !appended) return appended;
    }
    return {};
}

// The shape's place taken by a group that holds, in order: a clip path of
// the shape's geometry, the tiles clipped by it, and the shape with its fill
// taken away. What applies to the shape as a whole moves to the group.
Result<long> tile_shape(DomSession& session, const Plan& plan, const std::string& tile_group,
                        const std::string& prefix, std::size_t index, std::string_view href_name,
                        std::string_view shape_declarations) {
    IXMLDOMElement* shape = plan.shape.Get();
    Builder build(session.document(), shape, href_name);
    auto wrapper = build.element("g", {});
    if (!wrapper) return std::unexpected(std::move(wrapper.error()));
    for (const std::string_view name : kWholeShape) {
        const auto value = attribute_value(shape, name);
        if (!value) continue;
        if (auto set = set_attribute(wrapper->Get(), name, *value); !set) return std::unexpected(std::move(set.error()));
        if (auto removed = remove_attribute(shape, name); !removed) return std::unexpected(std::move(removed.error()));
    }
    // Copied, not moved: it is inherited, and the shape keeps it.
    if (const auto visibility = attribute_value(shape, "visibility")) {
        if (auto set = set_attribute(wrapper->Get(), "visibility", *visibility); !set) {
            return std::unexpected(std::move(set.error()));
        }
    }
    const std::string style = style_attribute(shape);
    const StyleParts parts = split_style(style, [](std::string_view name) { return applies_to_whole_shape(name); });
    std::string wrapper_style = parts.moved;
    if (const auto visibility = style_declaration(style, "visibility")) {
        wrapper_style += "visibility:" + std::string(*visibility) + ";";
    }
    if (!wrapper_style.empty()) {
        if (auto set = set_attribute(wrapper->Get(), "style", wrapper_style); !set) {
            return std::unexpected(std::move(set.error()));
        }
    }
    if (auto set = set_attribute(shape, "style", parts.kept + std::string(shape_declarations)); !set) {
        return std::unexpected(std::move(set.error()));
    }

    const std::string suffix = std::to_string(index);
    const std::string clip_id = prefix + "clip-" + suffix;
    const std::string line_id = prefix + "line-" + suffix;
    auto defs = build.element("defs", {});
    auto clip = build.element("clipPath", {{"id", clip_id}});
    auto outline = build.element(svg_local_name(shape), {{"clip-rule", plan.even_odd ? "evenodd" : "nonzero"}});
    auto clipped = build.element(
        "g", {{"clip-path", "url(#" + clip_id + ")"},
              {"opacity", plan.fill_opacity < 1 ? number_text(plan.fill_opacity) : std::string()}});
    const Affine& pattern_to_user = plan.layout.pattern_to_user;
    auto grid = build.element(
        "g", {{"transform", pattern_to_user.is_identity() ? std::string() : transform_text(pattern_to_user)}});
    auto line = build.element("g", {{"id", line_id}});
    for (auto* made : {&defs, &clip, &outline, &clipped, &grid, &line}) {
        if (!*made) return std::unexpected(std::move(made->error()));
    }
    const auto geometry = geometry_attributes(plan.kind);
    // Through the session: a glyph's deferred path data gets a value of its own in the clip.
    const auto copied = session.copy_attributes(shape, outline->Get(), [&](const AttributeName& name) {
        return name.namespace_uri.empty() && std::ranges::find(geometry, name.local_name) != geometry.end();
    });
    if (!copied) return std::unexpected(std::move(copied.error()));

    // One line of tiles along the longer side of the grid, then that line
    // again for each further one: the fewest uses besides the tiles.
    const TileLayout& layout = plan.layout;
    const TileGrid& cells = plan.grid;
    const bool across = cells.columns >= cells.rows;
    const auto along = static_cast<long>(across ? cells.columns : cells.rows);
    const auto lines = static_cast<long>(across ? cells.rows : cells.columns);
    const auto x_of = [&](double column) { return number_text(layout.x + (cells.first_column + column) * layout.width); };
    const auto y_of = [&](double row) { return number_text(layout.y + (cells.first_row + row) * layout.height); };
    for (long i = 0; i < along; ++i) {
        auto tile = across ? build.use(tile_group, x_of(double(i)), y_of(0)) : build.use(tile_group, x_of(0), y_of(double(i)));
        if (!tile) return std::unexpected(std::move(tile.error()));
        if (auto appended = append_child(line->Get(), tile->Get()); !appended) {
            return std::unexpected(std::move(appended.error()));
        }
    }
    if (auto appended = append_child(grid->Get(), line->Get()); !appended) {
        return std::unexpected(std::move(appended.error()));
    }
    for (long i = 1; i < lines; ++i) {
        const std::string step = number_text(double(i) * (across ? layout.height : layout.width));
        auto again = across ? build.use(line_id, std::string(), step) : build.use(line_id, step, std::string());
        if (!again) return std::unexpected(std::move(again.error()));
        if (auto appended = append_child(grid->Get(), again->Get()); !appended) {
            return std::unexpected(std::move(appended.error()));
        }
    }

    if (auto inserted = insert_before(wrapper->Get(), shape); !inserted) {
        return std::unexpected(std::move(inserted.error()));
    }
    if (auto done = append_all(clip->Get(), {outline->Get()}); !done) return std::unexpected(std::move(done.error()));
    if (auto done = append_all(defs->Get(), {clip->Get()}); !done) return std::unexpected(std::move(done.error()));
    if (auto done = append_all(clipped->Get(), {grid->Get()}); !done) return std::unexpected(std::move(done.error()));
    // The shape moves last, into the group, above its tiles.
    if (auto done = append_all(wrapper->Get(), {defs->Get(), clipped->Get(), shape}); !done) {
        return std::unexpected(std::move(done.error()));
    }
    return along * lines;
}

// The name under which <use> refers to a tile: xlink:href, declared on the
// root when the document has not; plain href when the document binds the
// xlink prefix to something else.
Result<std::string_view> href_attribute(IXMLDOMElement* root) {
    const auto declared = attribute_value(root, "xmlns:xlink");
    if (declared) return *declared == XLINK_NAMESPACE ? std::string_view("xlink:href") : std::string_view("href");
    if (auto set = set_attribute(root, "xmlns:xlink", XLINK_NAMESPACE); !set) {
        return std::unexpected(std::move(set.error()));
    }
    return std::string_view("xlink:href");
}

void log_counts(const Counts& counts, std::size_t groups, std::size_t removed_uses) {
    const long colored = counts.over_budget + counts.under_a_pixel;
    if (counts.tiled + colored + counts.painting_nothing + counts.strokes == 0) return;
    log_debug("rewrite_patterns: Drew " + std::to_string(counts.tiled) + " shapes with " +
              std::to_string(static_cast<long long>(counts.tiles)) + " tiles of " + std::to_string(groups) +
              " tile groups; filled " + std::to_string(colored) + " shapes with one colour (" +
              std::to_string(counts.over_budget) + " over the tile budget, " + std::to_string(counts.under_a_pixel) +
              " with tiles under a pixel), " + std::to_string(counts.painting_nothing) +
              " with nothing (a pattern that paints nothing); stroked " + std::to_string(counts.strokes) +
              " shapes with their pattern's colour");
    if (removed_uses > 0) {
        log_debug("rewrite_patterns: Removed " + std::to_string(removed_uses) +
                  " <use> elements from pattern content that would draw the tiles inside themselves");
    }
}

}  // namespace

Result<long> rewrite_patterns(DomSession& session, const RewriteContext& context) {
    IXMLDOMDocument2* document = session.document();
    ComPtr<IXMLDOMElement> root;
    if (FAILED(document->get_documentElement(&root)) || !root) return 0;
    // A document without patterns costs one selection.
    auto patterns = select_nodes(document, "//*[local-name()='pattern']");
    if (!patterns) return std::unexpected(std::move(patterns.error()));
    auto pattern_count = node_count(patterns->Get());
    if (!pattern_count) return std::unexpected(std::move(pattern_count.error()));
    if (*pattern_count == 0) return 0;

    auto built = session.index();
    if (!built) return std::unexpected(std::move(built.error()));
    const DocumentIndex* index = *built;
    auto computed = session.styles();
    if (!computed) return std::unexpected(std::move(computed.error()));
    ComputedStyles& styles = **computed;
    const std::string prefix = index->unused_prefix("tarnvik-pattern");
    PatternLibrary library = PatternLibrary::collect(session, *index, styles, prefix);
    if (library.empty()) return 0;
    const RootSpace space = root_space(root.Get(), context);
    library.set_viewport(space.viewport);

    // Decided in document order, before anything changes: the budget goes to
    // the shapes drawn first.
    const std::vector<std::size_t> shapes = candidates(*index);
    if (shapes.empty()) return 0;
    Planning planning{session, *index, styles, library, space, index->drawings(), {}, {}};
    std::vector<Plan> plans;
    for (const std::size_t position : shapes) {
        if (auto plan = plan_shape(position, planning)) plans.push_back(std::move(*plan));
    }
    if (plans.empty()) return 0;
    Counts& counts = planning.counts;

    std::vector<std::size_t> tiled;
    for (const Plan& plan : plans) {
        if (plan.fill == FillPlan::tiles) tiled.push_back(plan.position);
    }
    const std::vector<bool> draws_tiles = index->drawing_any_of(tiled);
    std::optional<std::string_view> href_name;
    std::size_t shape_index = 0;
    // Shapes of pattern content filled with a pattern, tiled as the
    // document's shapes are, when their tile group is made.
    library.set_content_tiler([&](IXMLDOMElement* shape, ShapeKind kind, const std::string& group,
                                  const TileLayout& layout, const TileGrid& grid) -> Result<void> {
        const std::string style = style_attribute(shape);
        Plan plan;
        plan.shape = shape;
        plan.kind = kind;
        plan.fill = FillPlan::tiles;
        plan.layout = layout;
        plan.grid = grid;
        plan.fill_opacity = opacity_of(specified_value(shape, style, "fill-opacity").value_or("1"));
        plan.even_odd = trim_xml_space(specified_value(shape, style, "fill-rule").value_or("")) == "evenodd";
        // Tiles of tile groups: the log counts those of the document's shapes.
        auto tiles = tile_shape(session, plan, group, prefix, shape_index++, href_name.value_or("xlink:href"),
                                "fill:none;");
        if (!tiles) return std::unexpected(std::move(tiles.error()));
        return {};
    });
    for (const Plan& plan : plans) {
        std::string declarations;
        switch (plan.fill) {
            case FillPlan::keep: break;
            case FillPlan::tiles:
            case FillPlan::none: declarations += "fill:none;"; break;
            case FillPlan::color: declarations += color_declarations("fill", plan.fill_color, plan.fill_opacity); break;
        }
        if (plan.stroke_pattern) declarations += color_declarations("stroke", plan.stroke_color, plan.stroke_opacity);
        if (plan.fill != FillPlan::tiles) {
            if (auto set = set_attribute(plan.shape.Get(), "style", append_declarations(style_attribute(plan.shape.Get()), declarations));
                !set) {
                return std::unexpected(std::move(set.error()));
            }
            continue;
        }
        if (!href_name) {
            auto name = href_attribute(root.Get());
            if (!name) return std::unexpected(std::move(name.error()));
            href_name = *name;
        }
        auto group = library.tile_group(*plan.pattern, plan.layout, draws_tiles);
        if (!group) return std::unexpected(std::move(group.error()));
        auto tiles = tile_shape(session, plan, *group, prefix, shape_index++, *href_name, declarations);
        if (!tiles) return std::unexpected(std::move(tiles.error()));
        ++counts.tiled;
        counts.tiles += double(*tiles);
    }
    log_counts(counts, library.tile_groups(), library.removed_uses());
    return static_cast<long>(plans.size());
}

}  // namespace tarnvik
