#include "render/fit_svg_to_viewport.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "common/win_text.h"
#include "document/svg_length.h"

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

// A width or height in user units, written in the shortest form that reads
// back as the same float (the precision the renderer keeps). Nothing for
// percentages, font-relative units and anything that is not a number with an
// absolute unit.
std::optional<std::string> user_unit_text(std::string_view text) {
    const auto length = parse_length(text);
    if (!length || length->unit != LengthUnit::user) return std::nullopt;
    const auto user_units = static_cast<float>(length->value);
    if (!std::isfinite(user_units)) return std::nullopt;
    std::array<char, 32> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), user_units);
    if (written.ec != std::errc{}) return std::nullopt;
    return std::string(buffer.data(), written.ptr);
}

}  // namespace

void fit_svg_to_viewport(ID2D1SvgElement* root) {
    std::array<wchar_t, 64> view_box{};
    if (!read_attribute(root, L"viewBox", view_box)) {
        std::array<wchar_t, 32> width{};
        std::array<wchar_t, 32> height{};
        const bool has_width = read_attribute(root, L"width", width);
        const bool has_height = read_attribute(root, L"height", height);
        if (has_width && has_height) {
            // Absolute units become user units, which the viewBox needs; other
            // sizes (percentages, em, ...) are carried over as written.
            const std::string width_text = buffer_text(width);
            const std::string height_text = buffer_text(height);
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
