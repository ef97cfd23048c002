#include "render/fit_svg_to_viewport.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cwchar>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "common/win_text.h"
#include "svg/root_viewport.h"
#include "svg/svg_values.h"

namespace tarnvik {
namespace {

// An attribute's value read at its whole length; nothing when it is absent or
// either call fails.
std::optional<std::string> read_attribute(ID2D1SvgElement* element, const wchar_t* name) {
    UINT32 length = 0;
    if (FAILED(element->GetAttributeValueLength(name, D2D1_SVG_ATTRIBUTE_STRING_TYPE_SVG, &length))) {
        return std::nullopt;
    }
    if (length == std::numeric_limits<UINT32>::max()) return std::nullopt;  // no room for its NUL
    std::wstring value(std::size_t{length} + 1, L'\0');
    if (FAILED(element->GetAttributeValueString(name, D2D1_SVG_ATTRIBUTE_STRING_TYPE_SVG, value.data(),
                                                length + 1))) {
        return std::nullopt;
    }
    value.resize(std::wcslen(value.c_str()));
    return from_wide(value);
}

// A number in the shortest form that reads back as the same float (the
// precision the renderer keeps); nothing when no float holds it.
std::optional<std::string> float_text(double value) {
    const auto single = static_cast<float>(value);
    if (!std::isfinite(single)) return std::nullopt;
    std::array<char, 32> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), single);
    if (written.ec != std::errc{}) return std::nullopt;
    return std::string(buffer.data(), written.ptr);
}

// A width or height in user units, written as float_text writes it. Nothing
// for percentages, font-relative units and anything that is not a number
// with an absolute unit.
std::optional<std::string> user_unit_text(std::string_view text) {
    const auto user_units = absolute_length(text);
    if (!user_units) return std::nullopt;
    return float_text(*user_units);
}

std::optional<std::wstring> view_box_text(const ViewBox& box) {
    std::string text;
    for (const double value : {box.x, box.y, box.width, box.height}) {
        const auto number = float_text(value);
        if (!number) return std::nullopt;
        text += (text.empty() ? "" : " ") + *number;
    }
    return to_wide(text);
}

// The viewBox that keeps the shape of the root's width x height viewport,
// when that differs from the viewBox's: nothing when the sizes are not both
// absolute or the shapes agree.
std::optional<std::wstring> viewport_shaped_view_box(ID2D1SvgElement* root, const std::string& view_box_text_read,
                                                     std::uint32_t bitmap_width, std::uint32_t bitmap_height) {
    const auto width = read_attribute(root, L"width");
    const auto height = read_attribute(root, L"height");
    if (!width || !height) return std::nullopt;
    const auto box = parse_view_box(view_box_text_read);
    const auto w = absolute_length(*width);
    const auto h = absolute_length(*height);
    if (!box || !w || !h) return std::nullopt;
    const auto aspect = read_attribute(root, L"preserveAspectRatio");
    const AspectRatio ratio = aspect ? parse_aspect_ratio(*aspect) : AspectRatio{};
    const auto shown = viewport_view_box(*box, *w, *h, ratio, bitmap_width, bitmap_height);
    if (!shown) return std::nullopt;
    return view_box_text(*shown);
}

}  // namespace

void fit_svg_to_viewport(ID2D1SvgElement* root, std::uint32_t width, std::uint32_t height) {
    if (const auto view_box = read_attribute(root, L"viewBox")) {
        if (const auto shaped = viewport_shaped_view_box(root, *view_box, width, height)) {
            root->SetAttributeValueString(L"viewBox", D2D1_SVG_ATTRIBUTE_STRING_TYPE_SVG, shaped->c_str());
        }
    } else {
        const auto width_text = read_attribute(root, L"width");
        const auto height_text = read_attribute(root, L"height");
        if (width_text && height_text) {
            // Absolute units become user units, which the viewBox needs; other
            // sizes (percentages, em, ...) are carried over as written.
            const auto width_units = user_unit_text(*width_text);
            const auto height_units = user_unit_text(*height_text);
            const bool both_absolute = width_units && height_units;
            const std::wstring synthesised =
                to_wide("0 0 " + (both_absolute ? *width_units : *width_text) + " " +
                        (both_absolute ? *height_units : *height_text));
            root->SetAttributeValueString(L"viewBox", D2D1_SVG_ATTRIBUTE_STRING_TYPE_SVG,
                                          synthesised.c_str());
        }
    }
    root->RemoveAttribute(L"height");
    root->RemoveAttribute(L"width");
}

}  // namespace tarnvik
