#include "render/fit_svg_to_viewport.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "common/win_text.h"
#include "svg/root_viewport.h"
#include "svg/svg_values.h"

namespace tarnvik {
namespace {

// Reads an attribute into a zeroed buffer of N units (NUL included); a value
// that does not fit counts as absent.
template <std::size_t N>
bool read_attribute(ID2D1SvgElement* element, const wchar_t* name, std::array<wchar_t, N>& buffer) {
    buffer.fill(L'\0');
    return SUCCEEDED(element->GetAttributeValueString(name, D2D1_SVG_ATTRIBUTE_STRING_TYPE_SVG,
                                                      buffer.data(), static_cast<UINT32>(N)));
}

// The whole buffer as text, trailing NULs removed.
template <std::size_t N>
std::string buffer_text(const std::array<wchar_t, N>& buffer) {
    std::string text = from_wide({buffer.data(), N});
    text.erase(text.find_last_not_of('\0') + 1);
    return text;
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
    std::array<wchar_t, 32> width{};
    std::array<wchar_t, 32> height{};
    std::array<wchar_t, 64> aspect{};
    const bool has_width = read_attribute(root, L"width", width);
    const bool has_height = read_attribute(root, L"height", height);
    if (!has_width || !has_height) return std::nullopt;
    const auto box = parse_view_box(view_box_text_read);
    const auto w = absolute_length(buffer_text(width));
    const auto h = absolute_length(buffer_text(height));
    if (!box || !w || !h) return std::nullopt;
    const AspectRatio ratio =
        read_attribute(root, L"preserveAspectRatio", aspect) ? parse_aspect_ratio(buffer_text(aspect)) : AspectRatio{};
    const auto shown = viewport_view_box(*box, *w, *h, ratio, bitmap_width, bitmap_height);
    if (!shown) return std::nullopt;
    return view_box_text(*shown);
}

}  // namespace

void fit_svg_to_viewport(ID2D1SvgElement* root, std::uint32_t width, std::uint32_t height) {
    std::array<wchar_t, 64> view_box{};
    if (read_attribute(root, L"viewBox", view_box)) {
        if (const auto shaped = viewport_shaped_view_box(root, buffer_text(view_box), width, height)) {
            root->SetAttributeValueString(L"viewBox", D2D1_SVG_ATTRIBUTE_STRING_TYPE_SVG, shaped->c_str());
        }
    } else {
        std::array<wchar_t, 32> root_width{};
        std::array<wchar_t, 32> root_height{};
        const bool has_width = read_attribute(root, L"width", root_width);
        const bool has_height = read_attribute(root, L"height", root_height);
        if (has_width && has_height) {
            // Absolute units become user units, which the viewBox needs; other
            // sizes (percentages, em, ...) are carried over as written.
            const std::string width_text = buffer_text(root_width);
            const std::string height_text = buffer_text(root_height);
            const auto width_units = user_unit_text(width_text);
            const auto height_units = user_unit_text(height_text);
            const bool both_absolute = width_units && height_units;
            const std::wstring synthesised =
                to_wide("0 0 " + (both_absolute ? *width_units : width_text) + " " +
                        (both_absolute ? *height_units : height_text));
            root->SetAttributeValueString(L"viewBox", D2D1_SVG_ATTRIBUTE_STRING_TYPE_SVG,
                                          synthesised.c_str());
        }
    }
    root->RemoveAttribute(L"height");
    root->RemoveAttribute(L"width");
}

}  // namespace tarnvik
