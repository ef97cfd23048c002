// The byte scan: one pass over a prepared document that tells whether it needs
// the DOM pass at all, and which of its steps. A document with no <style>
// element, no "!important" and nothing a compatibility rewrite handles goes to
// the renderer as it is, without an MSXML load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tarnvik {

// What the scan can find; each is one bit of ByteScan::found.
enum class Found : std::uint32_t {
    style = 1u << 0,      // a <style> element, under any prefix
    important = 1u << 1,  // the text "!important" anywhere
    link = 1u << 2,       // <a>
    switch_element = 1u << 3,  // <switch>
    symbol = 1u << 4,     // <symbol>
    text = 1u << 5,       // <text>
    pattern = 1u << 6,    // <pattern>
    marker = 1u << 7,     // <marker>
    // "overflow" given as auto or scroll (an attribute or a declaration),
    // which Direct2D does not read.
    overflow_keyword = 1u << 8,
    paint_order = 1u << 9,  // the text "paint-order" anywhere
    // A colour form Direct2D does not read (rgba(, hsl, transparent, #rgba,
    // #rrggbbaa, any case) or a stop-color of "inherit".
    color_form = 1u << 10,
    filter = 1u << 11,  // "filter" then '=' or ':' after blanks
    mask = 1u << 12,    // "mask" then '=' or ':' after blanks
    clip_path = 1u << 13,  // <clipPath>
    clip_rule = 1u << 14,  // the text "clip-rule" anywhere
    // "transform" as a CSS declaration (then ':' after blanks), or the text
    // "transform-origin".
    css_transform = 1u << 15,
    // The text "systemLanguage" or "requiredExtensions": conditions that hold
    // on any element.
    conditions = 1u << 16,
    // An <ellipse> without rx or ry, or with one that is "auto" or negative.
    ellipse_radius = 1u << 17,
};

struct ByteScan {
    // The scan can read the document's markup: it is in an encoding in which
    // every ASCII character is one byte of its own. When it is not, the scan
    // knows nothing and every step of the DOM pass runs.
    bool readable = true;
    std::uint32_t found = 0;
    // The most attributes one start tag has (each '=' outside quotes counts).
    std::size_t most_attributes = 0;

    [[nodiscard]] bool has(Found what) const noexcept {
        return !readable || (found & static_cast<std::uint32_t>(what)) != 0;
    }
    // The scan read the document and found it: unlike has(), not assumed.
    [[nodiscard]] bool saw(Found what) const noexcept {
        return readable && (found & static_cast<std::uint32_t>(what)) != 0;
    }
    // The element of this local name ("a", "switch", "symbol", "text",
    // "pattern", "marker", "clipPath", "style") may be in the document; any other name may be too.
    // "overflow", "paint-order", "color", "clip-rule", "transform" and "systemLanguage" stand for their words; "ellipse" for an
    // ellipse whose radii need SVG 2; "filter" for the words filter and mask (the rewrite that draws both).
    [[nodiscard]] bool may_have_element(std::string_view local_name) const noexcept;
    // Something a compatibility rewrite handles.
    [[nodiscard]] bool has_rewritable() const noexcept;
    [[nodiscard]] bool needs_dom_pass() const noexcept {
        return !readable || found != 0;
    }
    // As if everything were there: every step runs.
    [[nodiscard]] static ByteScan everything() noexcept { return {false, 0, 0}; }
};

// Conservative: an element is counted wherever its start tag could stand,
// comments and CDATA sections included, so a document is never sent past the
// DOM pass that needs it.
[[nodiscard]] ByteScan scan_document(std::span<const std::byte> document) noexcept;

}  // namespace tarnvik
