/*
 * Recognizes the twelve paint properties by name, ignoring ASCII case, and builds each span's
 * paint list from its style declarations. paint_declarations starts from the inherited list; for
 * each known, non-empty declaration it drops the earlier entry of that property and appends the
 * new one, with its value interned in PaintValues. paint_text writes the entries back as style
 * text in list order.
 */
#include "rewrites/text/text_style.h"

#include <algorithm>
#include <array>

#include "common/text.h"
#include "svg/svg_values.h"

namespace tarnvik {
namespace {

using std::string_view;

// A property's position here is the index stored in SpanPaint entries, so reordering this array
// changes what stored indices mean.
constexpr std::array<string_view, 12> kPaintProperties = {
    "fill",           "fill-opacity",    "stroke",          "stroke-width",
    "stroke-opacity", "stroke-dasharray", "stroke-dashoffset", "stroke-linecap",
    "stroke-linejoin", "stroke-miterlimit", "color",          "visibility"};

bool same(string_view a, string_view b) noexcept { return equals_ignoring_ascii_case(a, b); }

}  // namespace

bool is_paint_property(string_view name) noexcept {
    return std::any_of(kPaintProperties.begin(), kPaintProperties.end(), [&](string_view n) { return same(name, n); });
}

const std::string* PaintValues::intern(string_view value) {
    // The transparent hash and equal_to<> look the value up without building a string. Set
    // elements keep their addresses across rehashing, so returned pointers stay valid while the
    // set lives.
    if (const auto found = values_.find(value); found != values_.end()) return &*found;
    return &*values_.emplace(value).first;
}

SpanPaint paint_declarations(const SpanPaint& inherited, std::span<const Declaration> declarations,
                             PaintValues& values) {
    SpanPaint paint = inherited;
    for (const Declaration& d : declarations) {
        const auto property = std::find_if(kPaintProperties.begin(), kPaintProperties.end(),
                                           [&](string_view name) { return same(d.name, name); });
        if (property == kPaintProperties.end() || d.value.empty()) continue;
        const auto index = static_cast<std::uint8_t>(property - kPaintProperties.begin());
        // Removing and then appending moves a redeclared property last: inherited fill and stroke,
        // then a new fill, gives stroke, fill.
        std::erase_if(paint.entries, [&](const auto& entry) { return entry.first == index; });
        paint.entries.emplace_back(index, values.intern(trim_xml_space(d.value)));
    }
    return paint;
}

std::string paint_text(const SpanPaint& paint) {
    std::string text;
    for (const auto& [index, value] : paint.entries) {
        // The separator goes only between pairs: fill=red and stroke=blue give
        // "fill:red;stroke:blue".
        if (!text.empty()) text += ';';
        text.append(kPaintProperties[index]);
        text += ':';
        text.append(*value);
    }
    return text;
}

}  // namespace tarnvik
