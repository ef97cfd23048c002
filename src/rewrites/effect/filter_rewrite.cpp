/*
 * Draws filters and masks that the renderer cannot apply directly by pre-rendering them. Each
 * filtered or masked graphic element is drawn alone, through its effect steps, into a PNG by the
 * context's painter. The element is then replaced with a group holding that picture. FilterPass
 * first indexes which elements carry a filter or mask, then works from the innermost out, so an
 * ancestor's copy already holds its descendants' pictures. For each element it resolves the
 * region, builds the effect graph, writes a standalone SVG of the element and of any mask, checks
 * the pixel and byte budgets, and edits the document. Elements it cannot handle are either left as
 * they are or hidden with display:none.
 */
#include "rewrites/effect/filter_rewrite.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/budgets.h"
#include "diagnostics/debug_log.h"
#include "dom/dom_edit.h"
#include "dom/dom_session.h"
#include "dom/msxml_document.h"
#include "rewrites/effect/filter_graph.h"
#include "rewrites/effect/layer_painter.h"
#include "svg/path_data.h"
#include "svg/root_viewport.h"
#include "svg/style_declarations.h"
#include "svg/svg_paint.h"

using Microsoft::WRL::ComPtr;

namespace tarnvik {
namespace {

// Where nothing is drawn in place: content only drawn through a reference.
bool is_never_drawn_in_place(std::string_view name) {
    // run() uses this to stop an element counting as drawn in place, and content_box() uses it to
    // skip whole subtrees.
    return name == "defs" || name == "clipPath" || name == "mask" || name == "marker" || name == "pattern" ||
           name == "symbol" || name == "filter" || name == "linearGradient" || name == "radialGradient";
}

bool is_graphic(std::string_view name) {
    // Only these elements can get a layer. A filter on any other element is never read.
    return name == "g" || name == "use" || name == "image" || shape_kind(name).has_value();
}

// The properties that apply after the filter, to the filtered picture.
bool applies_after_filter(std::string_view name) {
    // These are stripped from the copy that is drawn into the layer. They stay on the group that
    // replaces the element, so they act on the finished picture.
    return name == "filter" || name == "clip-path" || name == "mask" || name == "opacity";
}

std::string number_text(double value) {
    // Tiny values are snapped to zero so that rounding noise such as 1e-17 does not reach the
    // document.
    if (std::abs(value) < 1e-9) value = 0;
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.9g", value);
    return buffer;
}

std::string matrix_text(const Affine& m) {
    return "matrix(" + number_text(m.a) + " " + number_text(m.b) + " " + number_text(m.c) + " " +
           number_text(m.d) + " " + number_text(m.e) + " " + number_text(m.f) + ")";
}

// The id of "url(#id)" (quotes allowed); nothing for "none" or a function list.
std::optional<std::string> url_id(std::string_view value) {
    // For example, `url( '#f1' )` gives "f1", while `url(a.svg#f1)` gives nothing, because only
    // local references are followed.
    value = trim_css_space(value);
    if (!value.starts_with("url(") || !value.ends_with(")")) return std::nullopt;
    std::string_view inner = trim_css_space(value.substr(4, value.size() - 5));
    if (inner.size() >= 2 && (inner.front() == '"' || inner.front() == '\'') && inner.back() == inner.front()) {
        inner = inner.substr(1, inner.size() - 2);
    }
    if (!inner.starts_with('#')) return std::nullopt;
    return std::string(inner.substr(1));
}

// Every attribute of an element, in document order, then its style's declarations.
std::vector<std::pair<std::string, std::string>> attributes_of(IXMLDOMElement* element) {
    // At most 256 attributes are read. The style's declarations come last, so
    // FilterPrimitive::get, which keeps the last match, lets them override attributes.
    std::vector<std::pair<std::string, std::string>> out;
    ComPtr<IXMLDOMNamedNodeMap> attributes;
    long count = 0;
    if (FAILED(element->get_attributes(&attributes)) || !attributes || FAILED(attributes->get_length(&count))) {
        return out;
    }
    std::string style;
    for (long i = 0; i < count && i < 256; ++i) {
        ComPtr<IXMLDOMNode> attribute;
        if (FAILED(attributes->get_item(i, &attribute)) || !attribute) continue;
        std::string name = node_string(attribute.Get(), &IXMLDOMNode::get_nodeName);
        std::string value = node_value(attribute.Get());
        if (name == "style") {
            style = std::move(value);
        } else {
            out.emplace_back(std::move(name), std::move(value));
        }
    }
    std::string_view rest = style;
    while (const auto declaration = next_style_declaration(rest)) {
        out.emplace_back(std::string(declaration->name), std::string(declaration->value));
    }
    return out;
}

// The ids that text refers to: url(#id) and href="#id".
void referenced_ids(std::string_view text, std::vector<std::string>& ids) {
    // This is a plain text scan. For url(#, the id ends at `)`, a quote or a space. Only
    // double-quoted href values are found. The list may hold duplicates.
    for (std::size_t at = text.find("url(#"); at != std::string_view::npos; at = text.find("url(#", at + 1)) {
        const std::size_t start = at + 5;
        const std::size_t end = text.find_first_of(")'\" ", start);
        if (end != std::string_view::npos && end > start) ids.emplace_back(text.substr(start, end - start));
    }
    for (std::size_t at = text.find("href=\"#"); at != std::string_view::npos; at = text.find("href=\"#", at + 1)) {
        const std::size_t start = at + 7;
        const std::size_t end = text.find('"', start);
        if (end != std::string_view::npos && end > start) ids.emplace_back(text.substr(start, end - start));
    }
}

// This is the standard base64 alphabet, used for the PNG's data URL.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Full 3-byte groups become 4 characters, and a remainder of 1 or 2 bytes is padded with '='. For
// example, 4 bytes give one full group plus "xx==", 8 characters in all.
std::string base64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (unsigned(std::uint8_t(bytes[i])) << 16) | (unsigned(std::uint8_t(bytes[i + 1])) << 8) |
                           unsigned(std::uint8_t(bytes[i + 2]));
        for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kBase64[(v >> shift) & 63]);
    }
    if (i < bytes.size()) {
        unsigned v = unsigned(std::uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) v |= unsigned(std::uint8_t(bytes[i + 1])) << 8;
        out.push_back(kBase64[(v >> 18) & 63]);
        out.push_back(kBase64[(v >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? kBase64[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// Layered elements were replaced with a picture, and hidden ones were given display:none.
// Over-budget elements were left as they are, and are counted apart from `without`.
struct Counts {
    long layered = 0;
    long hidden = 0;
    long without = 0;  // drawn without their filter
    long over_budget = 0;
};

// Used once: construct it, then call run. It edits the session's document in place while reading
// the index and styles built before it.
class FilterPass {
public:
    FilterPass(DomSession& session, const RewriteContext& context, const DocumentIndex& index,
               ComputedStyles& styles)
        : session_(session), context_(context), index_(index), styles_(styles) {}

    Result<Counts> run() {
        // A document with no elements returns zero counts and makes no changes.
        const std::size_t n = index_.size();
        if (n == 0) return counts_;
        // Elements drawn in place, once, with no viewport between them and the root.
        std::vector<char> in_place(n, 1);
        std::vector<int> filtered_above(n, 0);
        // This relies on a parent's index being below its children's, which is true in document
        // order. The root, which has no parent, stays in place. A nested svg or a use target
        // breaks the chain.
        for (std::size_t p = 0; p < n; ++p) {
            const std::size_t parent = index_[p].parent;
            if (parent == DocumentIndex::kNone) continue;
            const std::string& parent_name = index_[parent].name;
            in_place[p] = in_place[parent] && !is_never_drawn_in_place(parent_name) &&
                          (parent_name == "g" || (parent_name == "svg" && index_[parent].parent == DocumentIndex::kNone) ||
                           parent_name == "a" || parent_name == "switch");
        }
        // Only elements whose entry here is exactly 1 are layered; others count as `without`.
        drawings_ = index_.drawings();
        std::vector<std::size_t> filtered;
        filters_.assign(n, std::nullopt);
        masks_.assign(n, std::nullopt);
        // The root at index 0 is never layered. A value of "none" or an empty value counts as no
        // filter or mask.
        for (std::size_t p = 1; p < n; ++p) {
            if (!is_graphic(index_[p].name)) continue;
            const std::string style = style_attribute(index_[p].element.Get());
            const auto given = [&](std::string_view property) -> std::optional<std::string> {
                const auto value = specified_value(index_[p].element.Get(), style, property);
                if (!value || trim_css_space(*value) == "none" || trim_css_space(*value).empty()) return std::nullopt;
                return std::string(*value);
            };
            filters_[p] = given("filter");
            masks_[p] = given("mask");
            if (filters_[p] || masks_[p]) filtered.push_back(p);
        }
        // The depth counts filtered or masked ancestors, not all ancestors. MAX_LAYER_NESTING is
        // tested against this depth.
        for (std::size_t p : filtered) {
            int depth = 0;
            for (std::size_t a = index_[p].parent; a != DocumentIndex::kNone; a = index_[a].parent) {
                if (filters_[a] || masks_[a]) ++depth;
            }
            filtered_above[p] = depth;
        }
        const RootSize root = read_root_size(index_[0].element.Get());
        to_pixels_ = root_user_to_pixels(root, context_.width, context_.height);
        viewport_ = root.view_box ? ViewportSize{root.view_box->width, root.view_box->height}
                                  : ViewportSize{root.width.value_or(context_.width), root.height.value_or(context_.height)};
        // The pixel budget grows with the square of the thumbnail's longest edge. One budget is
        // shared by every layer in the document.
        pixel_budget_ = LAYER_PIXELS_PER_SQUARED_EDGE * double(std::max(context_.width, context_.height)) *
                        double(std::max(context_.width, context_.height));
        // Innermost first: a descendant comes after its ancestors in document order.
        for (auto it = filtered.rbegin(); it != filtered.rend(); ++it) {
            const std::size_t p = *it;
            // An element used in more than one place, inside a container not drawn in place, or
            // not displayed is left with its filter untouched.
            if (!in_place[p] || drawings_[p] != 1 || styles_.at(p).display_none) {
                ++counts_.without;
                continue;
            }
            if (filtered_above[p] >= MAX_LAYER_NESTING) {
                log_budget("filters nest deeper than " + std::to_string(MAX_LAYER_NESTING) + " levels");
                continue;
            }
            if (layers_ >= MAX_LAYERS_PER_DOCUMENT) {
                log_budget("more than " + std::to_string(MAX_LAYERS_PER_DOCUMENT) + " filtered elements");
                continue;
            }
            // Document errors end the whole pass. Per-element failures inside layer() only change
            // the counts.
            if (auto done = layer(p); !done) return std::unexpected(std::move(done.error()));
        }
        return counts_;
    }

private:
    void log_budget(const std::string& what) {
        ++counts_.over_budget;
        // Only the first four are logged, though every one is counted.
        if (counts_.over_budget <= 4) {
            log_debug("rewrite_filters: Layer budget spent (" + what + "); the element is drawn without its filter");
        }
    }

    // The box of a shape or image alone, in its own user space.
    std::optional<Box> own_box(const DocumentIndex::Element& entry) {
        // Percentage lengths of shapes resolve against the root viewport. An image's missing or
        // unparsable x, y, width or height is taken as 0.
        if (const auto kind = shape_kind(entry.name)) {
            const auto extent = shape_extent(
                *kind, [&](std::string_view name) { return session_.attribute(entry.element.Get(), name); },
                viewport_);
            if (!extent || extent->box.empty) return std::nullopt;
            return extent->box;
        }
        if (entry.name == "image") {
            const auto number = [&](std::string_view name) {
                const auto text = attribute_value(entry.element.Get(), name);
                return text ? absolute_length(*text).value_or(0) : 0.0;
            };
            return Box::of(number("x"), number("y"), number("width"), number("height"));
        }
        return std::nullopt;
    }

    // The box of element `top`'s shapes (and of what its <use> elements draw,
    // `uses` levels deep), in the space that `root_to_space` maps the root's user
    // space into.
    Box content_box(std::size_t top, const Affine& root_to_space, int uses) {
        // This walks top's subtree by index. Jumping d to entry.end − 1 lets the loop's increment
        // land just past a skipped subtree.
        Box box;
        for (std::size_t d = top; d < index_[top].end; ++d) {
            const DocumentIndex::Element& entry = index_[d];
            if (d != top && is_never_drawn_in_place(entry.name)) {
                d = entry.end - 1;
                continue;
            }
            // When uses reaches 0, a <use> falls through to own_box, which has no box for it, so
            // it adds nothing.
            if (entry.name == "use" && uses > 0 && !entry.href.empty()) {
                const auto target = index_.find(entry.href);
                // A target inside top's own subtree is skipped, which stops a use from measuring
                // its own ancestor forever.
                if (!target || (*target >= top && *target < index_[top].end)) continue;
                const auto number = [&](std::string_view name) {
                    const auto text = attribute_value(entry.element.Get(), name);
                    return text ? absolute_length(*text).value_or(0) : 0.0;
                };
                // The target's space under the use: the use's, moved by x and y.
                const std::size_t parent = index_[*target].parent;
                // The target's parent transform is undone so that the target's to_root stands as
                // if placed under the use. A non-invertible parent drops that use.
                const auto parent_inverse =
                    parent == DocumentIndex::kNone ? std::optional<Affine>(Affine{}) : styles_.to_root(parent).inverse();
                if (!parent_inverse) continue;
                const Affine target_root_to_use =
                    root_to_space * styles_.to_root(d) * Affine::translate(number("x"), number("y")) * *parent_inverse;
                box.include(content_box(*target, target_root_to_use, uses - 1));
                // The use's own children are not measured; only its target's content is.
                d = entry.end - 1;
                continue;
            }
            const auto own = own_box(entry);
            if (!own || own->empty) continue;
            // Each shape's own box is mapped through its full transform. The union is therefore
            // the box of the transformed corners, in top's user space.
            box.include(own->transformed(root_to_space * styles_.to_root(d)));
        }
        return box;
    }

    // The element's bounding box in its own user space.
    Box bounding_box(std::size_t p) {
        // Mapping back by the inverse of the element's own to_root puts the box in its user space.
        // A non-invertible transform gives an empty box, which makes objectBoundingBox regions and
        // units hide the element.
        const auto inverse = styles_.to_root(p).inverse();
        if (!inverse) return Box{};
        return content_box(p, *inverse, 4);
    }

    // The filter element's primitives, each with its attributes.
    std::vector<FilterPrimitive> primitives_of(std::size_t filter) {
        std::vector<FilterPrimitive> primitives;
        // Only direct children are visited, because c jumps past each child's subtree. Primitives
        // beyond MAX_FILTER_PRIMITIVES are dropped silently.
        for (std::size_t c = filter + 1; c < index_[filter].end; c = index_[c].end) {
            const DocumentIndex::Element& entry = index_[c];
            if (!entry.name.starts_with("fe")) continue;
            if (primitives.size() >= MAX_FILTER_PRIMITIVES) break;
            FilterPrimitive primitive;
            primitive.name = entry.name;
            primitive.attributes = attributes_of(entry.element.Get());
            // Every child is recorded in `children`. feMergeNode children are also listed in
            // merge_inputs, with "" for a missing `in`, which the graph resolves as the previous
            // output.
            for (std::size_t m = c + 1; m < entry.end; m = index_[m].end) {
                if (index_[m].name == "feMergeNode") {
                    primitive.merge_inputs.push_back(attribute_value(index_[m].element.Get(), "in").value_or(""));
                }
                FilterPrimitive child;
                child.name = index_[m].name;
                child.attributes = attributes_of(index_[m].element.Get());
                primitive.children.push_back(std::move(child));
            }
            primitives.push_back(std::move(primitive));
        }
        return primitives;
    }

    Result<void> hide(std::size_t p) {
        IXMLDOMElement* element = index_[p].element.Get();
        ++counts_.hidden;
        // display:none is appended to the existing style. Other declarations stay, but this one
        // comes last.
        return set_attribute(element, "style", append_declarations(style_attribute(element), "display:none"));
    }

    // The user-space region of a filter or mask: its units attribute with
    // x, y, width, height (-10 %, -10 %, 120 %, 120 % of the box by default).
    std::optional<Box> region_of(IXMLDOMElement* filter, std::string_view units, const Box& bbox) {
        // userSpaceOnUse lengths resolve against the root viewport, so a percentage is a share of
        // it. Otherwise a percentage becomes a fraction, and any other value is used as a fraction
        // as it stands.
        const bool user_units = attribute_value(filter, units).value_or("") == "userSpaceOnUse";
        const auto length = [&](std::string_view name, double fallback_fraction, double base) -> double {
            const auto text = attribute_value(filter, name);
            const auto parsed = text ? parse_length(*text) : std::nullopt;
            if (!parsed) return fallback_fraction * base;
            if (user_units) return parsed->resolve(base);
            return parsed->unit == LengthUnit::percent ? parsed->value / 100 : parsed->value;
        };
        // The fallbacks are fractions of the viewport in user units. For example, a viewport 100
        // wide gives x = −10 and width = 120.
        if (user_units) {
            const double x = length("x", -0.1, viewport_.width), y = length("y", -0.1, viewport_.height);
            const double w = length("width", 1.2, viewport_.width), h = length("height", 1.2, viewport_.height);
            // The negated tests also reject NaN. A region of zero or negative size, or a bounding
            // box without area, gives nothing, and the caller then hides the element.
            if (!(w > 0) || !(h > 0)) return std::nullopt;
            return Box::of(x, y, w, h);
        }
        if (bbox.empty || !(bbox.width() > 0) || !(bbox.height() > 0)) return std::nullopt;
        const double x = length("x", -0.1, 1), y = length("y", -0.1, 1);
        const double w = length("width", 1.2, 1), h = length("height", 1.2, 1);
        if (!(w > 0) || !(h > 0)) return std::nullopt;
        // For example, a box at (10, 20) sized 100 × 50 with the defaults gives (0, 15) sized 120
        // × 60.
        return Box::of(bbox.x0 + x * bbox.width(), bbox.y0 + y * bbox.height(), w * bbox.width(), h * bbox.height());
    }

    // The elements the copied text refers to, and what they refer to, as
    // text; those inside element `p` are in the copy already.
    std::string referenced_text(std::size_t p, std::string_view copied) {
        // This is a worklist. Each serialized target's own references are queued too, so chains
        // are followed. The `seen` set stops cycles and duplicates, and MAX_LAYER_REFERENCES caps
        // how many are copied.
        std::vector<std::string> pending;
        referenced_ids(copied, pending);
        std::set<std::string, std::less<>> seen;
        std::string out;
        std::size_t taken = 0;
        while (!pending.empty() && taken < MAX_LAYER_REFERENCES) {
            std::string id = std::move(pending.back());
            pending.pop_back();
            if (!seen.insert(id).second) continue;
            const auto target = index_.find(id);
            // The root (index 0) is never copied, since that would pull in the whole document.
            if (!target || *target == 0) continue;
            // Already inside the copy.
            if (*target >= p && *target < index_[p].end) continue;
            const auto xml = serialize_xml(index_[*target].element.Get());
            if (!xml) continue;
            auto filled = session_.filled_part(*xml);
            if (!filled) continue;
            referenced_ids(*filled, pending);
            out += *filled;
            ++taken;
        }
        return out;
    }

    // What a mask adds to the layer: its content's document and the steps
    // that keep the drawing where the mask shows.
    struct MaskPlan {
        // `position` is the mask element's index in the index, and `region` is in the masked
        // element's user space.
        std::size_t position = 0;
        Box region;
        bool alpha = false;
        bool linear = false;
        bool bounding_box_content = false;
    };

    std::optional<MaskPlan> mask_plan(std::size_t p, const Box& bbox, bool& hidden) {
        // Every path that returns nothing also sets `hidden`, so a caller that checks `hidden` can
        // then use the plan without further checks.
        const auto id = url_id(*masks_[p]);
        const auto target = id ? index_.find(*id) : std::nullopt;
        if (!target || index_[*target].name != "mask") {
            log_debug("rewrite_filters: The mask " + *masks_[p] + " does not resolve; the element is not drawn");
            hidden = true;
            return std::nullopt;
        }
        IXMLDOMElement* mask = index_[*target].element.Get();
        const auto region = region_of(mask, "maskUnits", bbox);
        if (!region) {
            hidden = true;
            return std::nullopt;
        }
        MaskPlan plan;
        plan.position = *target;
        plan.region = *region;
        const std::string style = style_attribute(mask);
        // These are read from the mask element itself. Anything other than "alpha" means a
        // luminance mask, and anything other than "linearRGB" means sRGB.
        plan.alpha = trim_css_space(specified_value(mask, style, "mask-type").value_or("")) == "alpha";
        plan.linear = trim_css_space(specified_value(mask, style, "color-interpolation").value_or("")) == "linearRGB";
        plan.bounding_box_content = attribute_value(mask, "maskContentUnits").value_or("") == "objectBoundingBox";
        if (plan.bounding_box_content && (bbox.empty || !(bbox.width() > 0) || !(bbox.height() > 0))) {
            hidden = true;
            return std::nullopt;
        }
        return plan;
    }

    // The mask's content drawn in the layer's pixels, clipped to its region.
    std::optional<std::string> mask_document(const MaskPlan& plan, const Affine& element_to_layer, const Box& bbox,
                                             std::uint32_t width, std::uint32_t height) {
        // If any child fails to serialize, the whole mask is dropped. The caller then draws the
        // element without its filter rather than unmasked.
        auto children = child_elements(index_[plan.position].element.Get());
        if (!children) return std::nullopt;
        std::string content;
        for (const auto& child : *children) {
            const auto xml = serialize_xml(child.Get());
            if (!xml) return std::nullopt;
            auto filled = session_.filled_part(*xml);
            if (!filled) return std::nullopt;
            content += *filled;
        }
        // For objectBoundingBox content, the unit square maps onto the box. For example, 0.5
        // becomes bbox.x0 + 0.5 × width.
        const Affine content_map = plan.bounding_box_content
                                       ? Affine::translate(bbox.x0, bbox.y0) * Affine::scale(bbox.width(), bbox.height())
                                       : Affine{};
        const std::string inherited = styles_.at(plan.position).paint.style_text();
        const Box& r = plan.region;
        // The clip rectangle sits inside the group whose transform maps element space to layer
        // pixels, so the region is given in the element's user space.
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
               std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
               std::to_string(width) + " " + std::to_string(height) + "\"><defs>" +
               referenced_text(plan.position, content) + "<clipPath id=\"tarnvik-mask-region\"><rect x=\"" +
               number_text(r.x0) + "\" y=\"" + number_text(r.y0) + "\" width=\"" + number_text(r.width()) +
               "\" height=\"" + number_text(r.height()) + "\"/></clipPath></defs><g transform=\"" +
               matrix_text(element_to_layer) + "\" clip-path=\"url(#tarnvik-mask-region)\"><g transform=\"" +
               matrix_text(content_map) + "\" style=\"" + inherited + "\">" + content + "</g></g></svg>";
    }

    // Steps after the filter's: the drawing kept where the mask shows, by
    // its luminance (sRGB coefficients, on linear values when it asks) or alpha.
    static void add_mask_steps(std::vector<EffectStep>& steps, const MaskPlan& plan) {
        // When a filter is present, its graph ends on its output step. Otherwise the mask applies
        // to the element's drawing directly.
        const int drawing = steps.empty() ? EffectStep::kSourceGraphic : int(steps.size()) - 1;
        int coverage = EffectStep::kMaskImage;
        // Alpha masks use the mask image as it is, so its alpha is the coverage.
        if (!plan.alpha) {
            if (plan.linear) {
                EffectStep to_linear;
                to_linear.kind = EffectStep::Kind::table;
                to_linear.inputs = {coverage};
                std::vector<float> table(256);
                for (int i = 0; i < 256; ++i) {
                    const double c = i / 255.0;
                    table[std::size_t(i)] = float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
                }
                // Only colour is converted; the alpha table stays empty and untouched.
                to_linear.tables = {table, table, table, {}};
                steps.push_back(std::move(to_linear));
                coverage = int(steps.size()) - 1;
            }
            EffectStep luminance;
            luminance.kind = EffectStep::Kind::color_matrix;
            luminance.inputs = {coverage};
            luminance.matrix = {};
            // Index 3, 7 and 11 are the alpha column for inputs R, G and B in the 5 × 4 layout.
            // Output alpha is the luminance and R, G, B become 0. On premultiplied values this
            // equals luminance times the mask's alpha.
            luminance.matrix[3] = 0.2125f;
            luminance.matrix[7] = 0.7154f;
            luminance.matrix[11] = 0.0721f;
            luminance.matrix_on_premultiplied = true;
            steps.push_back(std::move(luminance));
            coverage = int(steps.size()) - 1;
        }
        EffectStep kept;
        kept.kind = EffectStep::Kind::composite;
        // The drawing is composited onto the coverage with source-in. For example, with a filter
        // ending at step 4 and a luminance mask, steps 5 and 6 are added and step 6 is {5, 4}.
        kept.inputs = {coverage, drawing};
        kept.mode = 2;  // source in
        steps.push_back(std::move(kept));
    }

    Result<void> layer(std::size_t p) {
        IXMLDOMElement* element = index_[p].element.Get();
        const Box bbox = bounding_box(p);
        // This maps the element's user space to thumbnail pixels. The region, offsets and picture
        // placement all go through it.
        const Affine to_device = to_pixels_ * styles_.to_root(p);
        FilterGraph graph;
        std::optional<Box> region;
        if (filters_[p]) {
            const auto id = url_id(*filters_[p]);
            // A filter value that is not a url, such as blur(2px), is left in place and counted as
            // `without`.
            if (!id) {
                // CSS filter functions are not drawn yet.
                ++counts_.without;
                return {};
            }
            const auto filter = index_.find(*id);
            if (!filter || index_[*filter].name != "filter") {
                log_debug("rewrite_filters: The filter #" + *id + " does not resolve; the element is not drawn");
                return hide(p);
            }
            IXMLDOMElement* filter_element = index_[*filter].element.Get();
            region = region_of(filter_element, "filterUnits", bbox);
            if (!region) return hide(p);
            FilterSpace space;
            space.user_to_pixels = to_device;
            space.bounding_box = bbox;
            space.bounding_box_units =
                attribute_value(filter_element, "primitiveUnits").value_or("") == "objectBoundingBox";
            if (const auto value =
                    specified_value(filter_element, style_attribute(filter_element), "color-interpolation-filters")) {
                const std::string_view space_name = trim_css_space(*value);
                space.linear_rgb = !(space_name == "sRGB" || space_name == "auto");
            }
            // Bounding-box primitive units with no box cannot scale lengths, so the element is
            // hidden.
            if (space.bounding_box_units && (bbox.empty || !(bbox.width() > 0) || !(bbox.height() > 0))) return hide(p);
            auto cached = primitives_.find(*filter);
            // The cache is keyed by the filter element's index, so elements that share a filter
            // read its primitives once.
            if (cached == primitives_.end()) cached = primitives_.emplace(*filter, primitives_of(*filter)).first;
            graph = build_filter_graph(cached->second, space);
            if (graph.outcome == FilterGraph::Outcome::undrawn) {
                log_debug("rewrite_filters: Filter #" + *id + " draws nothing (" + graph.reason + ")");
                return hide(p);
            }
            // An unsupported filter leaves the element exactly as it was, still carrying its
            // filter.
            if (graph.outcome == FilterGraph::Outcome::unsupported) {
                ++counts_.without;
                if (counts_.without <= 4) {
                    log_debug("rewrite_filters: Filter #" + *id + " has " + graph.reason +
                              ", not drawn yet; the element is drawn without it");
                }
                return {};
            }
        }
        std::optional<MaskPlan> mask;
        if (masks_[p]) {
            bool hidden = false;
            mask = mask_plan(p, bbox, hidden);
            if (hidden) return hide(p);
            // With both a filter and a mask, the layer covers only where both regions overlap.
            if (!region) {
                region = mask->region;
            } else {
                region->x0 = std::max(region->x0, mask->region.x0);
                region->y0 = std::max(region->y0, mask->region.y0);
                region->x1 = std::min(region->x1, mask->region.x1);
                region->y1 = std::min(region->y1, mask->region.y1);
                if (!(region->x1 > region->x0) || !(region->y1 > region->y0)) return hide(p);
            }
        }
        // The layer: the region's device box, within the thumbnail and the
        // effects' reach around it.
        const Box device = region->transformed(to_device);
        const double reach = std::min(graph.reach, double(std::max(context_.width, context_.height)));
        // For example, a 200 × 100 thumbnail with reach 18 and a device box from (−50, 10) to
        // (150, 300) gives x0 −18, y0 10, x1 150, y1 118, which is 168 × 108 pixels.
        const double x0 = std::floor(std::max(device.x0, -reach));
        const double y0 = std::floor(std::max(device.y0, -reach));
        const double x1 = std::ceil(std::min(device.x1, double(context_.width) + reach));
        const double y1 = std::ceil(std::min(device.y1, double(context_.height) + reach));
        if (!(x1 > x0) || !(y1 > y0)) return hide(p);
        const double pixels = (x1 - x0) * (y1 - y0);
        // An over-budget layer is skipped and the element keeps its filter. The budget is not
        // spent.
        if (spent_pixels_ + pixels > pixel_budget_) {
            log_budget("layer pixels past " + number_text(pixel_budget_));
            return {};
        }
        const auto width = static_cast<std::uint32_t>(x1 - x0), height = static_cast<std::uint32_t>(y1 - y0);

        // The element alone, without what applies after its filter, under
        // the painting properties it inherits.
        auto copy = clone_node(element);
        if (!copy) return std::unexpected(std::move(copy.error()));
        auto copied = as_element(copy->Get());
        if (!copied) return std::unexpected(std::move(copied.error()));
        for (std::string_view name : {"filter", "clip-path", "mask", "opacity"}) {
            if (auto removed = remove_attribute(copied->Get(), name); !removed) {
                return std::unexpected(std::move(removed.error()));
            }
        }
        const std::string own_style = style_attribute(element);
        if (!own_style.empty()) {
            // Only style declarations that act after the filter are dropped from the copy. Fill,
            // stroke and the rest stay on it.
            const StyleParts parts = split_style(own_style, applies_after_filter);
            if (auto set = set_attribute(copied->Get(), "style", parts.kept); !set) {
                return std::unexpected(std::move(set.error()));
            }
        }
        const auto copy_xml = serialize_xml(copied->Get());
        if (!copy_xml) return std::unexpected(copy_xml.error());
        const auto filled = session_.filled_part(*copy_xml);
        // A copy whose text cannot be completed is left unfiltered rather than failing the pass.
        if (!filled) {
            ++counts_.without;
            return {};
        }
        const std::size_t parent = index_[p].parent;
        // This maps the parent's user space to layer pixels. Subtracting x0 and y0 puts the
        // layer's corner at the origin.
        const Affine parent_to_layer =
            Affine::translate(-x0, -y0) * to_pixels_ * (parent == DocumentIndex::kNone ? Affine{} : styles_.to_root(parent));
        LayerRequest request;
        request.width = width;
        request.height = height;
        request.steps = std::move(graph.steps);
        // The parent's painting properties are put on the wrapper so the lone copy inherits fill,
        // stroke and the like as it did in place.
        const std::string inherited = parent == DocumentIndex::kNone ? std::string() : styles_.at(parent).paint.style_text();
        request.document = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
                           std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
                           std::to_string(width) + " " + std::to_string(height) + "\"><defs>" +
                           referenced_text(p, *filled) + "</defs><g transform=\"" + matrix_text(parent_to_layer) +
                           "\" style=\"" + inherited + "\">" + *filled + "</g></svg>";
        if (mask) {
            // The mask is drawn at the same layer offset, in element space, so its pixels line up
            // with the drawing's.
            auto text = mask_document(*mask, Affine::translate(-x0, -y0) * to_device, bbox, width, height);
            if (!text) {
                ++counts_.without;
                return {};
            }
            request.mask_document = std::move(*text);
            add_mask_steps(request.steps, *mask);
        }
        if (spent_bytes_ + request.document.size() + request.mask_document.size() > MAX_LAYER_DOCUMENT_BYTES) {
            log_budget("layer documents past " + std::to_string(MAX_LAYER_DOCUMENT_BYTES) + " bytes");
            return {};
        }
        // Budgets are spent before painting, so a layer that then fails to paint still uses its
        // share.
        spent_bytes_ += request.document.size() + request.mask_document.size();
        spent_pixels_ += pixels;
        ++layers_;
        auto png = context_.painter->paint_png(request);
        if (!png) {
            log_debug("rewrite_filters: The layer could not be drawn (" + png.error().debug_text() +
                      "); the element is drawn without its filter");
            ++counts_.without;
            return {};
        }

        // In the element's place: a group with what applies after the
        // filter, in the element's user space, holding the picture.
        IXMLDOMDocument2* document = session_.document();
        auto group = create_element_like(document, element, "g");
        if (!group) return std::unexpected(std::move(group.error()));
        // Only these no-namespace attributes move to the group. Filter and mask attributes are not
        // copied.
        copy_attributes(element, group->Get(), [](const AttributeName& name) {
            return name.namespace_uri.empty() &&
                   (name.local_name == "transform" || name.local_name == "clip-path" ||
                    name.local_name == "opacity" || name.local_name == "style" || name.local_name == "visibility" ||
                    name.local_name == "display");
        });
        if (!own_style.empty()) {
            // The filter and the mask are done.
            const StyleParts parts =
                split_style(own_style, [](std::string_view name) { return name == "filter" || name == "mask"; });
            if (auto set = set_attribute(group->Get(), "style", parts.kept); !set) {
                return std::unexpected(std::move(set.error()));
            }
        }
        auto picture = create_element_like(document, element, "image");
        if (!picture) return std::unexpected(std::move(picture.error()));
        // The group carries the element's transform, so the picture is placed in element space.
        // Layer pixel (0, 0) is device (x0, y0), mapped back through the inverse.
        const auto inverse = to_device.inverse();
        if (!inverse) return hide(p);
        const Affine placed = *inverse * Affine::translate(x0, y0);
        for (const auto& [name, value] :
             {std::pair<std::string_view, std::string>{"x", "0"}, {"y", "0"}, {"width", std::to_string(width)},
              {"height", std::to_string(height)}, {"preserveAspectRatio", "none"}, {"transform", matrix_text(placed)}}) {
            if (auto set = set_attribute(picture->Get(), name, value); !set) return std::unexpected(std::move(set.error()));
        }
        // The PNG is embedded as a base64 data URL, so the document needs no separate file.
        if (auto set = set_namespaced_attribute(document, picture->Get(), "xlink:href", XLINK_NAMESPACE,
                                                "data:image/png;base64," + base64(*png));
            !set) {
            return std::unexpected(std::move(set.error()));
        }
        if (auto appended = append_child(group->Get(), picture->Get()); !appended) {
            return std::unexpected(std::move(appended.error()));
        }
        // The element and its whole subtree are replaced by the group. Later, its ancestors'
        // clones see only the picture.
        if (auto replaced = replace_node(element, group->Get()); !replaced) {
            return std::unexpected(std::move(replaced.error()));
        }
        ++counts_.layered;
        return {};
    }

    DomSession& session_;
    const RewriteContext& context_;
    const DocumentIndex& index_;
    ComputedStyles& styles_;
    // This is per element, compared to 1 in run().
    std::vector<double> drawings_;
    // These hold each element's specified filter and mask values, with nothing for "none" or an
    // empty value.
    std::vector<std::optional<std::string>> filters_;
    std::vector<std::optional<std::string>> masks_;
    // Each filter's primitives, read once for all the elements it filters.
    std::map<std::size_t, std::vector<FilterPrimitive>> primitives_;
    Affine to_pixels_;
    ViewportSize viewport_;
    // The pixel budget is set in run() and compared against spent_pixels_ before each layer.
    double pixel_budget_ = 0;
    double spent_pixels_ = 0;
    std::size_t spent_bytes_ = 0;
    int layers_ = 0;
    Counts counts_;
};

}  // namespace

Result<long> rewrite_filters(DomSession& session, const RewriteContext& context) {
    // Without a painter or a size, nothing can be drawn, so the document is left unchanged and 0
    // is returned.
    if (!context.painter || context.width == 0 || context.height == 0) return 0;
    auto built = session.index();
    if (!built) return std::unexpected(std::move(built.error()));
    auto computed = session.styles();
    if (!computed) return std::unexpected(std::move(computed.error()));
    FilterPass pass(session, context, **built, **computed);
    auto counts = pass.run();
    if (!counts) return std::unexpected(std::move(counts.error()));
    if (counts->layered > 0) log_debug("rewrite_filters: Drew " + std::to_string(counts->layered) + " filtered elements as layers");
    if (counts->hidden > 0) log_debug("rewrite_filters: " + std::to_string(counts->hidden) + " filtered elements draw nothing");
    if (counts->without > 0) {
        log_debug("rewrite_filters: " + std::to_string(counts->without) + " elements drawn without their filter");
    }
    // The total counts only elements the document changed: those replaced with a picture and those
    // hidden.
    return counts->layered + counts->hidden;
}

}  // namespace tarnvik
