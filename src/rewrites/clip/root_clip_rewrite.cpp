/*
 * Moves a clip-path on the root svg (other than none) onto a new outer group, with the root's
 * content in an inner group beneath it, so the clip is read in the viewport's space. The outer
 * group gets the inverse of the viewBox-to-viewport map and the inner group the map itself, so
 * drawn content stays where it was. Nothing changes when the root is not an svg element, has no
 * clip-path, or when the map cannot be inverted. The clip-path is then removed from the root's
 * attribute and from its style, and 1 is returned.
 */
#include "rewrites/clip/root_clip_rewrite.h"

#include <string>
#include <string_view>

#include "diagnostics/debug_log.h"
#include "dom/dom_edit.h"
#include "dom/dom_session.h"
#include "svg/svg_paint.h"
#include "svg/svg_values.h"

using Microsoft::WRL::ComPtr;

namespace tarnvik {
namespace {

// Selects the declarations split_style moves out of the root's style.
bool is_clip_path(std::string_view name) { return name == "clip-path"; }

// The root's user space to its viewport: the viewBox into width x height.
Affine user_to_viewport(IXMLDOMElement* root) {
    const auto box = parse_view_box(attribute_value(root, "viewBox").value_or(""));
    const auto width = absolute_length(attribute_value(root, "width").value_or(""));
    const auto height = absolute_length(attribute_value(root, "height").value_or(""));
    // A missing or non-positive viewBox size, width or height gives a default-constructed Affine.
    if (!box || !width || !height || box->width <= 0 || box->height <= 0 || *width <= 0 || *height <= 0) {
        return {};
    }
    // Example: viewBox "0 0 50 50" at width and height 100 is a scale by 2; the outer group gets a
    // scale by 0.5 and the inner one a scale by 2, so the clip's coordinates are read in viewport
    // units.
    return view_box_transform(*box, parse_aspect_ratio(attribute_value(root, "preserveAspectRatio").value_or("")),
                              *width, *height);
}

}  // namespace

Result<long> rewrite_root_clip(DomSession& session, const RewriteContext&) {
    IXMLDOMDocument2* document = session.document();
    ComPtr<IXMLDOMElement> root;
    if (FAILED(document->get_documentElement(&root)) || !root || !is_svg_element(root.Get(), "svg")) return 0;
    const std::string style = style_attribute(root.Get());
    const auto clip = specified_value(root.Get(), style, "clip-path");
    if (!clip || trim_xml_space(*clip) == "none") return 0;
    const Affine forward = user_to_viewport(root.Get());
    const auto back = forward.inverse();
    // A map without an inverse leaves the document unchanged.
    if (!back) return 0;

    auto outer = create_element_like(document, root.Get(), "g");
    if (!outer) return std::unexpected(std::move(outer.error()));
    auto inner = create_element_like(document, root.Get(), "g");
    if (!inner) return std::unexpected(std::move(inner.error()));
    if (auto set = set_attribute(outer->Get(), "clip-path", *clip); !set) return std::unexpected(std::move(set.error()));
    // With an identity map neither group needs a transform; the clip alone moves.
    if (!forward.is_identity()) {
        if (auto set = set_attribute(outer->Get(), "transform", transform_text(*back)); !set) {
            return std::unexpected(std::move(set.error()));
        }
        if (auto set = set_attribute(inner->Get(), "transform", transform_text(forward)); !set) {
            return std::unexpected(std::move(set.error()));
        }
    }
    // Children go into the inner group first, the inner group into the outer, then the outer into
    // the root, which ends with it as its only child.
    if (auto moved = move_children(root.Get(), inner->Get()); !moved) return std::unexpected(std::move(moved.error()));
    if (auto added = append_child(outer->Get(), inner->Get()); !added) return std::unexpected(std::move(added.error()));
    if (auto added = append_child(root.Get(), outer->Get()); !added) return std::unexpected(std::move(added.error()));
    // The root's own clip-path goes, so that no renderer applies it twice.
    if (auto removed = remove_attribute(root.Get(), "clip-path"); !removed) {
        return std::unexpected(std::move(removed.error()));
    }
    // A clip-path given in the style must go too; the style is rewritten with the remaining
    // declarations only when one was actually moved out.
    if (!style.empty()) {
        const StyleParts parts = split_style(style, is_clip_path);
        if (!parts.moved.empty()) {
            if (auto set = set_attribute(root.Get(), "style", parts.kept); !set) {
                return std::unexpected(std::move(set.error()));
            }
        }
    }
    log_debug("rewrite_root_clip: Moved the root's clip-path onto a group in its viewport");
    return 1;
}

}  // namespace tarnvik
