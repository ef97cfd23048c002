#include "render/fit_svg_to_viewport.h"

#include <array>
#include <string>

#include "common/win_text.h"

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

}  // namespace

void fit_svg_to_viewport(ID2D1SvgElement* root) {
    std::array<wchar_t, 64> view_box{};
    if (!read_attribute(root, L"viewBox", view_box)) {
        std::array<wchar_t, 32> width{};
        std::array<wchar_t, 32> height{};
        const bool has_width = read_attribute(root, L"width", width);
        const bool has_height = read_attribute(root, L"height", height);
        if (has_width && has_height) {
            // Carried over as written: units and percentages are not interpreted.
            const std::wstring synthesised =
                to_wide("0 0 " + buffer_text(width) + " " + buffer_text(height));
            root->SetAttributeValueString(L"viewBox", D2D1_SVG_ATTRIBUTE_STRING_TYPE_SVG,
                                          synthesised.c_str());
        }
    }
    root->RemoveAttribute(L"height");
    root->RemoveAttribute(L"width");
}

}  // namespace tarnvik
