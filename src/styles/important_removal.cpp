/*
 * Finds, strips and separates the "!important" mark. without_important_mark reads it off the end
 * of one declaration; split_inline_style uses that to sort a style attribute's declarations into
 * plain and important ones, then clears any exact "!important" still left in the plain part with
 * remove_important.
 */
#include "styles/important_removal.h"

#include "common/text.h"

namespace tarnvik {

bool contains_important(std::string_view text) noexcept {
    return text.find(IMPORTANT_TEXT) != std::string_view::npos;
}

std::optional<std::string_view> without_important_mark(std::string_view declaration) noexcept {
    constexpr std::string_view kKeyword = "important";
    // Example: "fill:red ! IMPORTANT" leaves rest "fill:red !" and gives "fill:red"; a bare
    // "!important" gives an empty declaration.
    if (declaration.size() < kKeyword.size() + 1) return std::nullopt;
    if (!equals_ignoring_ascii_case(declaration.substr(declaration.size() - kKeyword.size()), kKeyword)) {
        return std::nullopt;
    }
    const std::string_view rest = trim_white_space(declaration.substr(0, declaration.size() - kKeyword.size()));
    if (!rest.ends_with('!')) return std::nullopt;
    return trim_white_space(rest.substr(0, rest.size() - 1));
}

InlineStyle split_inline_style(std::string_view style) {
    InlineStyle out;
    // With no "!" anywhere, the style comes back exactly as written.
    if (style.find('!') == std::string_view::npos) {
        out.normal = style;
        return out;
    }
    std::string normal;
    std::size_t start = 0;
    // The loop runs while start <= size, so a trailing ";" yields a final empty segment, and the
    // ";" stays on the plain part: "a:b;" gives "a:b;".
    while (start <= style.size()) {
        std::size_t end = style.find(';', start);
        if (end == std::string_view::npos) end = style.size();
        const std::string_view segment = style.substr(start, end - start);
        if (const auto important = without_important_mark(trim_white_space(segment))) {
            out.important.append(*important);
            out.important.push_back(';');
        } else {
            if (!normal.empty()) normal.push_back(';');
            normal.append(segment);
        }
        start = end + 1;
    }
    out.normal = remove_important(normal);
    return out;
}

std::string remove_important(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t found; (found = text.find(IMPORTANT_TEXT, pos)) != std::string_view::npos;) {
        out.append(text.substr(pos, found - pos));
        pos = found + IMPORTANT_TEXT.size();
    }
    out.append(text.substr(pos));
    return out;
}

}  // namespace tarnvik
