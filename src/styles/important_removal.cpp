#include "styles/important_removal.h"

namespace tarnvik {

bool contains_important(std::string_view text) noexcept {
    return text.find(IMPORTANT_TEXT) != std::string_view::npos;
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
