/*
 * For every ellipse in the document index, reads rx and ry against the root viewport. Where one
 * radius is missing or negative and the other is usable, the missing one is written out in user
 * units. When neither is usable, each negative one is set to 0. The document is edited in place,
 * and the count of ellipses changed is returned.
 */
#include "rewrites/shape/ellipse_radius_rewrite.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "diagnostics/debug_log.h"
#include "dom/dom_edit.h"
#include "dom/dom_session.h"
#include "svg/svg_paint.h"
#include "svg/svg_values.h"

namespace tarnvik {
namespace {

enum class Radius { usable, font_relative, missing, negative };

struct Read {
    Radius kind = Radius::missing;
    double value = 0;  // user units, when usable
};

// A missing or unreadable radius reads as missing. The sign is checked before the unit, so "-2em"
// counts as negative, not font-relative.
Read read_radius(const std::optional<std::string>& text, double percent_of) {
    if (!text) return {};
    const std::string_view trimmed = trim_xml_space(*text);
    const auto length = parse_length(trimmed);
    if (!length) return {};  // "auto" and anything unreadable
    if (length->value < 0) return {Radius::negative, 0};
    switch (length->unit) {
        case LengthUnit::user: return {Radius::usable, length->value};
        // "50%" on a viewport 300 wide gives 150.
        case LengthUnit::percent: return {Radius::usable, length->value / 100 * percent_of};
        case LengthUnit::em:
        case LengthUnit::ex: return {Radius::font_relative, 0};
    }
    // Any unit the switch does not list counts as missing.
    return {};
}

}  // namespace

Result<long> rewrite_ellipse_radii(DomSession& session, const RewriteContext&) {
    auto built = session.index();
    if (!built) return std::unexpected(std::move(built.error()));
    const DocumentIndex& index = **built;
    // The root is index 0, so an empty index has nothing to read and nothing to change.
    if (index.size() == 0) return 0;
    // Percentages are of the root's viewBox, else its width and height.
    const ViewportSize viewport =
        root_percentage_base(read_root_size(index[0].element.Get())).value_or(ViewportSize{100, 100});
    long rewritten = 0;
    for (std::size_t position = 0; position < index.size(); ++position) {
        if (index[position].name != "ellipse") continue;
        IXMLDOMElement* ellipse = index[position].element.Get();
        const Read rx = read_radius(attribute_value(ellipse, "rx"), viewport.width);
        const Read ry = read_radius(attribute_value(ellipse, "ry"), viewport.height);
        const auto lacks = [](const Read& r) { return r.kind == Radius::missing || r.kind == Radius::negative; };
        if (!lacks(rx) && !lacks(ry)) continue;
        // A font-relative radius leaves the whole ellipse alone, even if the other radius is
        // missing, because its size is not yet known here.
        if (rx.kind == Radius::font_relative || ry.kind == Radius::font_relative) continue;
        std::string x_text, y_text;
        // Example: rx missing and ry "20%" on a viewport 200 high writes rx="40".
        if (lacks(rx) && ry.kind == Radius::usable) x_text = number_text(ry.value);
        else if (lacks(ry) && rx.kind == Radius::usable) y_text = number_text(rx.value);
        else {
            // Neither holds: the ellipse is not drawn, and a negative radius is written as 0.
            if (rx.kind == Radius::negative) x_text = "0";
            if (ry.kind == Radius::negative) y_text = "0";
            // Both radii missing: there is nothing to write, and the ellipse is not counted.
            if (x_text.empty() && y_text.empty()) continue;
        }
        // An empty text marks a radius that stays as written.
        for (const auto& [name, text] : {std::pair<std::string_view, const std::string&>{"rx", x_text}, {"ry", y_text}}) {
            if (text.empty()) continue;
            // On failure the error is returned; an rx written just before stays written.
            if (auto set = set_attribute(ellipse, name, text); !set) return std::unexpected(std::move(set.error()));
        }
        ++rewritten;
    }
    if (rewritten > 0) {
        log_debug("rewrite_ellipse_radii: Gave " + std::to_string(rewritten) +
                  " ellipses the radius that SVG 2 takes from the other");
    }
    return rewritten;
}

}  // namespace tarnvik
