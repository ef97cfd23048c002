/*
 * Finds every nested <svg> whose overflow, read through specified_value from the style or the
 * attribute, is auto or scroll. For each, it removes any overflow declaration from the style
 * attribute and then writes visible or hidden as the overflow attribute. The root <svg> is
 * skipped, a document without a root returns 0, and the first failed edit returns its error.
 */
#include "rewrites/structure/overflow_rewrite.h"

#include <optional>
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

// What Direct2D draws for an overflow value that it does not read.
std::optional<std::string_view> readable_overflow(std::string_view value) {
    value = trim_xml_space(value);
    // Any other value, visible and hidden included, returns nullopt and is left as written.
    if (value == "auto") return "visible";
    if (value == "scroll") return "hidden";
    return std::nullopt;
}

// The property name is trimmed, so a declaration such as " overflow " is split out as well.
bool is_overflow(std::string_view name) { return trim_xml_space(name) == "overflow"; }

}  // namespace

Result<long> rewrite_overflow(DomSession& session, const RewriteContext&) {
    IXMLDOMDocument2* document = session.document();
    ComPtr<IXMLDOMElement> root;
    // A missing root is not an error; nothing is rewritten.
    if (FAILED(document->get_documentElement(&root)) || !root) return 0;
    auto viewports = svg_elements_named(document, "svg");
    if (!viewports) return std::unexpected(std::move(viewports.error()));
    long rewritten = 0;
    for (const auto& svg : *viewports) {
        // An <svg> with no parent element is the root.
        if (!parent_element(svg.Get())) continue;  // the root's overflow is the canvas's
        const std::string style = style_attribute(svg.Get());
        const auto value = specified_value(svg.Get(), style, "overflow");
        const auto readable = value ? readable_overflow(*value) : std::nullopt;
        if (!readable) continue;
        // The declaration goes, so the attribute it overrode speaks again.
        if (!style.empty()) {
            const StyleParts parts = split_style(style, is_overflow);
            // The style is rewritten only when an overflow declaration was actually split out of
            // it.
            if (!parts.moved.empty()) {
                if (auto set = set_attribute(svg.Get(), "style", parts.kept); !set) return std::unexpected(std::move(set.error()));
            }
        }
        // Written last, so that with the declaration already gone the new attribute is the value
        // that applies.
        if (auto set = set_attribute(svg.Get(), "overflow", *readable); !set) return std::unexpected(std::move(set.error()));
        ++rewritten;
    }
    if (rewritten > 0) {
        log_debug("rewrite_overflow: Gave " + std::to_string(rewritten) +
                  " nested viewports an overflow that Direct2D reads");
    }
    return rewritten;
}

}  // namespace tarnvik
