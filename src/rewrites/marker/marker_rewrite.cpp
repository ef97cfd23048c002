/*
 * Finds each path, line, polyline or polygon that names a marker and draws copies of the marker's
 * content at its vertices as ordinary elements. rewrite_markers builds the document index and,
 * only when some <marker> exists, the computed styles. MarkerRewrite::run then walks the index in
 * order, skipping shapes inside a clipPath, mask or marker and shapes whose markers are all none.
 * mark_shape reads each marker once through marker(), which caches it by id, collects the
 * vertices, and prices every instance against one budget that spent_ keeps for the whole run. Only
 * when all of a shape's instances fit does it build a container of instance_group copies and place
 * it with place_after, while clip_id puts the clips of clipping markers into one shared <defs>.
 */
#include "rewrites/marker/marker_rewrite.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/budgets.h"
#include "diagnostics/debug_log.h"
#include "dom/dom_edit.h"
#include "dom/dom_session.h"
#include "dom/msxml_document.h"
#include "rewrites/marker/marker_geometry.h"
#include "svg/path_data.h"
#include "svg/path_vertices.h"
#include "svg/svg_paint.h"

using Microsoft::WRL::ComPtr;

namespace tarnvik {
namespace {

// Shapes inside these are never drawn with markers: a clip and a mask use
// only their outline or coverage, and a marker's own content would mark
// itself.
constexpr std::string_view kNoMarkersInside[] = {"clipPath", "mask", "marker"};

// What each instance costs besides its content: the two groups around it.
constexpr std::size_t kInstanceBytes = 160;

// A marker read from the document, cached in MarkerRewrite::markers_ by its id. bytes is what one
// copy of its content costs against the budget. context_paint is set when the serialized marker
// contains "context-" anywhere, so only those markers pay for substitution.
struct MarkerDefinition {
    ComPtr<IXMLDOMElement> element;
    MarkerBox box;
    std::string style;  // the inherited painting of its own place
    std::size_t bytes = 0;
    bool context_paint = false;
    std::string clip_id;  // made when first needed
};

// Totals for the log: instances drawn, shapes that got them, and shapes left unmarked because
// their copies would pass MAX_MARKER_COPY_BYTES.
struct Counts {
    long instances = 0;
    long shapes = 0;
    long over_budget = 0;
};

// Replaces every occurrence, resuming the search just past the inserted text so the replacement
// itself is never scanned; e.g. "a context-fill b" with "red" gives "a red b".
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// context-fill and context-stroke as the marked shape paints.
std::string with_context_paint(std::string text, const InheritedProperties& shape) {
    text = replaced(std::move(text), "context-fill", shape[Inherited::fill]);
    return replaced(std::move(text), "context-stroke", shape[Inherited::stroke]);
}

// The size that percentages resolve against. It is the root's viewBox when that parses with
// positive width and height, else its width and height when both read as positive absolute
// lengths, else 100 by 100. For example width="200" height="50" without a viewBox gives 200 by 50.
ViewportSize viewport_of(IXMLDOMElement* root) {
    if (const auto text = attribute_value(root, "viewBox")) {
        if (const auto box = parse_view_box(*text); box && box->width > 0 && box->height > 0) {
            return {box->width, box->height};
        }
    }
    const auto size = [&](std::string_view name) {
        const auto text = attribute_value(root, name);
        return text ? absolute_length(*text) : std::nullopt;
    };
    const auto width = size("width"), height = size("height");
    if (width && height && *width > 0 && *height > 0) return {*width, *height};
    return {100, 100};
}

// One pass of marker drawing: construct it, call run, then read counts. It holds the marker cache,
// the shared <defs>, the clip counter and the bytes spent, none of which is reset between calls.
class MarkerRewrite {
public:
    MarkerRewrite(DomSession& session, const DocumentIndex& index, ComputedStyles& styles, IXMLDOMElement* root)
        : session_(session), index_(index), styles_(styles), root_(root), viewport_(viewport_of(root)),
          prefix_(index.unused_prefix("tarnvik-marker")) {
        // Ids that some <use> references; a shape carrying one needs its markers inside the group
        // its id moves to, see place_after.
        for (std::size_t i = 0; i < index.size(); ++i) {
            if (index[i].name == "use" && !index[i].href.empty()) used_ids_.insert(index[i].href);
        }
    }

    Result<void> run() {
        // One flag per index entry, set for any element below a clipPath, mask or marker. It is
        // read at the parent's position, so it relies on each parent's entry coming before its
        // children in the index.
        std::vector<char> out_of_place(index_.size(), 0);
        const std::vector<double> drawings = index_.drawings();
        for (std::size_t position = 0; position < index_.size(); ++position) {
            const DocumentIndex::Element& entry = index_[position];
            if (entry.parent != DocumentIndex::kNone) {
                out_of_place[position] =
                    out_of_place[entry.parent] ||
                    std::ranges::find(kNoMarkersInside, index_[entry.parent].name) != std::end(kNoMarkersInside);
            }
            if (out_of_place[position] || !is_marked_kind(entry.name)) continue;
            const ComputedStyle& style = styles_.at(position);
            if (style.display_none) continue;
            const MarkerProperties& m = style.markers;
            // A shape whose three marker properties are all none is skipped before any marker is
            // looked up.
            if (m.start == "none" && m.mid == "none" && m.end == "none") continue;
            // The first failure stops the run and is returned; shapes already marked keep their
            // copies.
            if (auto done = mark_shape(position, style, drawings[position]); !done) return done;
        }
        return {};
    }

    [[nodiscard]] const Counts& counts() const noexcept { return counts_; }

private:
    static bool is_marked_kind(std::string_view name) {
        return name == "path" || name == "line" || name == "polyline" || name == "polygon";
    }

    // The marker a property names, read once.
    MarkerDefinition* marker(const std::string& property) {
        // paint_reference gives the id of a url() reference; a value such as "none" gives none,
        // and so no marker.
        const auto id = paint_reference(property);
        if (!id) return nullptr;
        const std::string key(*id);
        // A cached empty slot means the id was tried before and named no usable marker, so the
        // lookup is not repeated.
        if (const auto found = markers_.find(key); found != markers_.end()) return found->second ? &*found->second : nullptr;
        // The slot is made before the checks, so each failing return below leaves it empty and so
        // caches the failure.
        std::optional<MarkerDefinition>& slot = markers_[key];
        const auto position = index_.find(key);
        if (!position || index_[*position].name != "marker") return nullptr;
        IXMLDOMElement* element = index_[*position].element.Get();
        const auto read = [&](std::string_view name) { return attribute_value(element, name); };
        MarkerAttributes a;
        a.width = read("markerWidth");
        a.height = read("markerHeight");
        a.ref_x = read("refX");
        a.ref_y = read("refY");
        a.view_box = read("viewBox");
        a.ratio = read("preserveAspectRatio");
        a.units = read("markerUnits");
        a.orient = read("orient");
        // overflow may come from the style attribute as well as the attribute; the other marker
        // attributes are read only as attributes.
        a.overflow = specified_value(element, style_attribute(element), "overflow");
        // read_marker_box resolves the attributes against the document viewport; a box it rejects
        // makes the marker unusable.
        const auto box = read_marker_box(a, viewport_);
        if (!box) return nullptr;
        MarkerDefinition definition;
        definition.element = element;
        definition.box = *box;
        definition.style = styles_.at(*position).paint.style_text();
        const auto xml = serialize_xml(element);
        // A marker that cannot be serialized costs only kInstanceBytes per copy and is never
        // treated as using context paint.
        definition.bytes = xml ? session_.filled_size(*xml) : 0;
        definition.context_paint = xml && xml->find("context-") != std::string::npos;
        slot = std::move(definition);
        return &*slot;
    }

    // At most `most` vertices are read from path data or points, and a missing d or points gives
    // none. Line coordinates that are missing or unparsable count as 0, and percentages resolve
    // against the viewport width for x and its height for y.
    std::vector<PathVertex> vertices(IXMLDOMElement* shape, std::string_view name, std::size_t most) {
        // Through the session: a glyph's path data may be deferred.
        const auto read = [&](std::string_view attribute) { return session_.attribute(shape, attribute); };
        if (name == "path") {
            const auto d = read("d");
            return d ? path_data_vertices(*d, most) : std::vector<PathVertex>{};
        }
        if (name == "line") {
            const auto length = [&](std::string_view attribute, double base) {
                const auto text = read(attribute);
                const auto l = text ? parse_length(*text) : std::nullopt;
                return l ? l->resolve(base) : 0.0;
            };
            return line_vertices({length("x1", viewport_.width), length("y1", viewport_.height)},
                                 {length("x2", viewport_.width), length("y2", viewport_.height)});
        }
        const auto points = read("points");
        return points ? points_vertices(*points, name == "polygon", most) : std::vector<PathVertex>{};
    }

    Result<void> mark_shape(std::size_t position, const ComputedStyle& style, double drawings) {
        const DocumentIndex::Element& entry = index_[position];
        MarkerDefinition* start = marker(style.markers.start);
        MarkerDefinition* mid = marker(style.markers.mid);
        MarkerDefinition* end = marker(style.markers.end);
        // When none of the three references names a usable marker, the shape is left as it is.
        if (!start && !mid && !end) return {};
        // drawings multiplies every copy's cost; values below 1 are raised to 1.
        if (!std::isfinite(drawings) || drawings < 1) drawings = std::max(drawings, 1.0);
        const double left = double(MAX_MARKER_COPY_BYTES) - spent_;
        // Caps the vertices read at what the remaining budget could pay for, plus two so the ends
        // still come through. With 16000 bytes left and drawings of 1 that is 16000 / 160 / 1 + 2
        // = 102 vertices; with no budget left it is 2.
        const std::size_t most = left > 0 ? std::size_t(left / kInstanceBytes / drawings) + 2 : 2;
        const std::vector<PathVertex> points = vertices(entry.element.Get(), entry.name, most);
        if (points.empty()) return {};

        struct Instance {
            MarkerDefinition* marker;
            MarkerPlacement placement;
        };
        std::vector<Instance> instances;
        double cost = 0;
        const auto stroke = parse_length(style.paint[Inherited::stroke_width]);
        // A stroke width that does not parse counts as 1; percentages resolve against the viewport
        // diagonal.
        const double stroke_width = stroke ? stroke->resolve(viewport_.diagonal()) : 1;
        for (std::size_t i = 0; i < points.size(); ++i) {
            // A single vertex is both first and last, so it takes both the start and the end
            // marker; mid markers go only on the vertices in between.
            const bool first = i == 0, last = i + 1 == points.size();
            const double angle = vertex_angle(points[i]);
            const auto add = [&](MarkerDefinition* m, bool at_start) {
                if (!m) return;
                instances.push_back({m, place_marker(m->box, points[i].point, angle, at_start, stroke_width)});
                // Each instance costs its marker's bytes plus kInstanceBytes, times drawings. A
                // 340-byte marker at three vertices with drawings of 2 costs (340 + 160) * 2 * 3 =
                // 3000.
                cost += double(m->bytes + kInstanceBytes) * drawings;
            };
            if (first) add(start, true);
            if (!first && !last) add(mid, false);
            if (last) add(end, false);
        }
        if (instances.empty()) return {};
        // All or nothing per shape: if its instances would pass MAX_MARKER_COPY_BYTES none are
        // drawn, and spent_ is left as it was, so later, cheaper shapes may still fit.
        if (!std::isfinite(cost) || spent_ + cost > double(MAX_MARKER_COPY_BYTES)) {
            ++counts_.over_budget;
            return {};
        }
        spent_ += cost;

        IXMLDOMElement* shape = entry.element.Get();
        auto container = create_element_like(session_.document(), shape, "g");
        if (!container) return std::unexpected(std::move(container.error()));
        // What applies to the shape as a whole applies to its markers too.
        const std::string shape_style = style_attribute(shape);
        // The container is a sibling of the shape and inherits none of these from it. transform is
        // copied only as an attribute; the others come from the style or the attribute.
        for (const std::string_view name : {"transform", "clip-path", "mask", "opacity"}) {
            const auto value = name == "transform" ? attribute_value(shape, name) : specified_value(shape, shape_style, name);
            if (!value) continue;
            if (auto set = set_attribute(container->Get(), name, *value); !set) return std::unexpected(std::move(set.error()));
        }
        for (const Instance& instance : instances) {
            auto made = instance_group(*instance.marker, instance.placement, style.paint, shape);
            if (!made) return std::unexpected(std::move(made.error()));
            if (auto appended = append_child(container->Get(), made->Get()); !appended) return appended;
        }
        if (auto placed = place_after(shape, entry.id, container->Get()); !placed) return placed;
        // Counted only once the container is in the document.
        counts_.instances += long(instances.size());
        ++counts_.shapes;
        return {};
    }

    // <g transform=outer clip-path style><g transform=inner>content</g></g>
    Result<ComPtr<IXMLDOMElement>> instance_group(MarkerDefinition& marker, const MarkerPlacement& placement,
                                                  const InheritedProperties& shape_paint, IXMLDOMElement* like) {
        // The outer group carries the placement, the clip and the marker's painting. The inner
        // group exists only for a non-identity inner transform, and the content copies go into
        // whichever group is innermost.
        IXMLDOMDocument2* document = session_.document();
        auto outer = create_element_like(document, like, "g");
        if (!outer) return outer;
        if (auto set = set_attribute(outer->Get(), "transform", transform_text(placement.outer)); !set) {
            return std::unexpected(std::move(set.error()));
        }
        if (marker.box.clips) {
            auto clip = clip_id(marker, like);
            if (!clip) return std::unexpected(std::move(clip.error()));
            if (auto set = set_attribute(outer->Get(), "clip-path", "url(#" + *clip + ")"); !set) {
                return std::unexpected(std::move(set.error()));
            }
        }
        // marker.style is the paint inherited at the marker's own place, so copies paint as they
        // would there rather than as the shape does; only context-fill and context-stroke take the
        // shape's paint.
        const std::string style = marker.context_paint ? with_context_paint(marker.style, shape_paint) : marker.style;
        if (auto set = set_attribute(outer->Get(), "style", style); !set) return std::unexpected(std::move(set.error()));
        ComPtr<IXMLDOMElement> holder = *outer;
        if (!placement.inner.is_identity()) {
            auto inner = create_element_like(document, like, "g");
            if (!inner) return inner;
            if (auto set = set_attribute(inner->Get(), "transform", transform_text(placement.inner)); !set) {
                return std::unexpected(std::move(set.error()));
            }
            if (auto appended = append_child(outer->Get(), inner->Get()); !appended) {
                return std::unexpected(std::move(appended.error()));
            }
            holder = *inner;
        }
        auto children = child_elements(marker.element.Get());
        if (!children) return std::unexpected(std::move(children.error()));
        for (const auto& child : *children) {
            auto copy = session_.clone(child.Get());
            if (!copy) return std::unexpected(std::move(copy.error()));
            // Context paint set on the copied elements themselves is resolved too, since the outer
            // style covers only what they inherit.
            if (marker.context_paint) {
                if (auto done = resolve_context_paint(copy->Get(), shape_paint); !done) {
                    return std::unexpected(std::move(done.error()));
                }
            }
            if (auto appended = append_child(holder.Get(), copy->Get()); !appended) {
                return std::unexpected(std::move(appended.error()));
            }
        }
        return outer;
    }

    // Rewrites context-fill and context-stroke in the fill, stroke and style attributes of the
    // copy and of every element below it; attributes without "context-" are left alone.
    static Result<void> resolve_context_paint(IXMLDOMNode* copy, const InheritedProperties& shape_paint) {
        return for_each_element(copy, "descendant-or-self::*", [&](IXMLDOMElement* element, long) -> Result<void> {
            for (const std::string_view name : {"fill", "stroke", "style"}) {
                const auto value = attribute_value(element, name);
                if (!value || value->find("context-") == std::string::npos) continue;
                if (auto set = set_attribute(element, name, with_context_paint(*value, shape_paint)); !set) return set;
            }
            return {};
        });
    }

    // One clip of the marker's box per marker, in a <defs> at the top of the document.
    Result<std::string> clip_id(MarkerDefinition& marker, IXMLDOMElement* like) {
        // Each marker gets its clip once, and later instances reuse marker.clip_id.
        if (!marker.clip_id.empty()) return marker.clip_id;
        IXMLDOMDocument2* document = session_.document();
        // The single <defs> is made on first need and put first under the root, or appended when
        // the root has no children.
        if (!defs_) {
            auto defs = create_element_like(document, root_, "defs");
            if (!defs) return std::unexpected(std::move(defs.error()));
            ComPtr<IXMLDOMNode> first;
            if (SUCCEEDED(root_->get_firstChild(&first)) && first) {
                if (auto done = insert_before(defs->Get(), first.Get()); !done) return std::unexpected(std::move(done.error()));
            } else if (auto done = append_child(root_, defs->Get()); !done) {
                return std::unexpected(std::move(done.error()));
            }
            defs_ = *defs;
        }
        // Ids join the prefix, "clip-" and a counter shared by all markers, so the first is the
        // prefix followed by "clip-0".
        const std::string id = prefix_ + "clip-" + std::to_string(clips_++);
        auto clip = create_element_like(document, like, "clipPath");
        auto rect = create_element_like(document, like, "rect");
        if (!clip) return std::unexpected(std::move(clip.error()));
        if (!rect) return std::unexpected(std::move(rect.error()));
        // The rect sets only width and height, so it starts at the origin of the marker's own
        // space.
        for (const auto& [element, name, value] :
             {std::tuple{clip->Get(), "id", id}, std::tuple{rect->Get(), "width", number_text(marker.box.width)},
              std::tuple{rect->Get(), "height", number_text(marker.box.height)}}) {
            if (auto set = set_attribute(element, name, value); !set) return std::unexpected(std::move(set.error()));
        }
        if (auto done = append_child(clip->Get(), rect->Get()); !done) return std::unexpected(std::move(done.error()));
        if (auto done = append_child(defs_.Get(), clip->Get()); !done) return std::unexpected(std::move(done.error()));
        marker.clip_id = id;
        return id;
    }

    // The markers right after the shape. A shape that a <use> draws by its id
    // gives the id to a group holding it and its markers, so the use draws both.
    Result<void> place_after(IXMLDOMElement* shape, const std::string& id, IXMLDOMElement* container) {
        // The id is removed from the shape before the group takes it, so only one element carries
        // it, and the container goes into that group.
        if (!id.empty() && used_ids_.contains(id)) {
            auto group = wrap_in_element(session_.document(), shape, "g");
            if (!group) return std::unexpected(std::move(group.error()));
            if (auto removed = remove_attribute(shape, "id"); !removed) return removed;
            if (auto set = set_attribute(group->Get(), "id", id); !set) return set;
            return append_child(group->Get(), container);
        }
        ComPtr<IXMLDOMNode> next;
        // Otherwise the container goes just before the next sibling, or last in the parent, so it
        // follows the shape in document order and is drawn over it.
        if (SUCCEEDED(shape->get_nextSibling(&next)) && next) return insert_before(container, next.Get());
        const ComPtr<IXMLDOMNode> parent = parent_of(shape);
        // A shape with no parent gets no container.
        if (!parent) return {};
        return append_child(parent.Get(), container);
    }

    DomSession& session_;
    const DocumentIndex& index_;
    ComputedStyles& styles_;
    IXMLDOMElement* root_;
    ViewportSize viewport_;
    std::string prefix_;
    std::set<std::string, std::less<>> used_ids_;
    // Marker cache by id; an empty optional records an id that named no usable marker.
    std::map<std::string, std::optional<MarkerDefinition>, std::less<>> markers_;
    ComPtr<IXMLDOMElement> defs_;
    std::size_t clips_ = 0;
    // Bytes of copies priced so far across all shapes, kept as a double because drawings
    // multiplies every cost.
    double spent_ = 0;
    Counts counts_;
};

}  // namespace

// Returns 0 without changing the document when it has no root element or no <marker> element, so
// the computed styles are built only when markers exist.
Result<long> rewrite_markers(DomSession& session, const RewriteContext&) {
    IXMLDOMDocument2* document = session.document();
    ComPtr<IXMLDOMElement> root;
    if (FAILED(document->get_documentElement(&root)) || !root) return 0;
    auto built = session.index();
    if (!built) return std::unexpected(std::move(built.error()));
    const DocumentIndex* index = *built;
    const bool any = [&] {
        for (std::size_t i = 0; i < index->size(); ++i)
            if ((*index)[i].name == "marker") return true;
        return false;
    }();
    if (!any) return 0;
    auto computed = session.styles();
    if (!computed) return std::unexpected(std::move(computed.error()));
    MarkerRewrite rewrite(session, *index, **computed, root.Get());
    if (auto done = rewrite.run(); !done) return std::unexpected(std::move(done.error()));
    const Counts& counts = rewrite.counts();
    if (counts.instances > 0) {
        log_debug("rewrite_markers: Drew " + std::to_string(counts.instances) + " markers on " +
                  std::to_string(counts.shapes) + " shapes");
    }
    if (counts.over_budget > 0) {
        log_debug("rewrite_markers: Marker budget spent, " + std::to_string(counts.over_budget) +
                  " shapes drawn without their markers (max: " + std::to_string(MAX_MARKER_COPY_BYTES) +
                  " bytes of marker copies)");
    }
    return counts.instances;
}

}  // namespace tarnvik
