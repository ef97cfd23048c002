#include "document/byte_scan.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "document/xml_declaration.h"

namespace tarnvik {
namespace {

using std::string_view;

struct Element {
    string_view name;
    Found found;
};

constexpr std::array kElements = {
    Element{"style", Found::style},   Element{"a", Found::link},
    Element{"switch", Found::switch_element}, Element{"symbol", Found::symbol},
    Element{"text", Found::text},     Element{"pattern", Found::pattern},
    Element{"marker", Found::marker}, Element{"clipPath", Found::clip_path},
};

constexpr std::uint32_t kRewritable =
    static_cast<std::uint32_t>(Found::link) | static_cast<std::uint32_t>(Found::switch_element) |
    static_cast<std::uint32_t>(Found::symbol) | static_cast<std::uint32_t>(Found::text) |
    static_cast<std::uint32_t>(Found::pattern) | static_cast<std::uint32_t>(Found::marker) |
    static_cast<std::uint32_t>(Found::overflow_keyword) | static_cast<std::uint32_t>(Found::paint_order) |
    static_cast<std::uint32_t>(Found::color_form) | static_cast<std::uint32_t>(Found::filter) |
    static_cast<std::uint32_t>(Found::mask) | static_cast<std::uint32_t>(Found::clip_path) |
    static_cast<std::uint32_t>(Found::clip_rule) | static_cast<std::uint32_t>(Found::css_transform) |
    static_cast<std::uint32_t>(Found::conditions) | static_cast<std::uint32_t>(Found::ellipse_radius);

bool is_xml_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Characters that may stand in an XML name, read loosely: every byte of a
// multi-byte UTF-8 sequence counts, so a prefix of any script is stepped over.
bool is_name_char(char c) noexcept {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || std::isalnum(u) || c == '_' || c == '-' || c == '.';
}

bool equals_ignoring_case(string_view a, string_view b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Encodings in which every ASCII character is its own single byte and no
// other character uses those bytes.
bool is_plain_encoding(string_view name) noexcept {
    if (equals_ignoring_case(name, "utf-8") || equals_ignoring_case(name, "us-ascii") ||
        equals_ignoring_case(name, "ascii")) {
        return true;
    }
    const auto starts = [&](string_view prefix) {
        return name.size() > prefix.size() && equals_ignoring_case(name.substr(0, prefix.size()), prefix);
    };
    return starts("iso-8859-") || starts("windows-125") || starts("cp125");
}

// UTF-16 and UTF-32 show a byte-order mark or a NUL among the first bytes;
// EBCDIC and other strangers do not begin with '<'; a declaration may name an
// encoding that writes markup otherwise (UTF-7).
bool is_readable(string_view s) noexcept {
    if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
    if (s.substr(0, 4).find('\0') != string_view::npos) return false;
    const std::size_t first = std::ranges::find_if_not(s, is_xml_space) - s.begin();
    if (first < s.size() && s[first] != '<') return false;
    const string_view encoding = declared_encoding(s.substr(std::min(first, s.size())));
    return encoding.empty() || is_plain_encoding(encoding);
}

// The attributes of the start tag whose name ends at `from`: the '=' signs
// outside quotes before its '>'. The count stops at the next '<' as well, so
// the spans counted never overlap and the scan stays linear.
std::size_t attributes_after(string_view s, std::size_t from) noexcept {
    std::size_t count = 0;
    char quote = 0;
    for (std::size_t i = from; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '<') break;
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            break;
        } else if (c == '=') {
            ++count;
        }
    }
    return count;
}

// The start tag whose name ends at `from` lacks an rx or a ry, or gives one
// as "auto" or negative: what an <ellipse> needs SVG 2 for. Stops at the next
// '<' as attributes_after does.
bool lacks_radius(string_view s, std::size_t from) noexcept {
    bool seen[2] = {false, false};
    for (std::size_t i = from; i < s.size() && s[i] != '<' && s[i] != '>' && s[i] != '/';) {
        if (is_xml_space(s[i])) {
            ++i;
            continue;
        }
        const std::size_t name = i;
        while (i < s.size() && s[i] != '=' && !is_xml_space(s[i]) && s[i] != '>' && s[i] != '<') ++i;
        const string_view attribute = s.substr(name, i - name);
        while (i < s.size() && is_xml_space(s[i])) ++i;
        if (i >= s.size() || s[i] != '=') return true;  // not well formed: the DOM pass judges
        ++i;
        while (i < s.size() && is_xml_space(s[i])) ++i;
        if (i >= s.size() || (s[i] != '"' && s[i] != '\'')) return true;
        const char quote = s[i++];
        const std::size_t value = i;
        while (i < s.size() && s[i] != quote && s[i] != '<') ++i;
        if (i >= s.size() || s[i] != quote) return true;
        string_view text = s.substr(value, i - value);
        ++i;
        const int axis = attribute == "rx" ? 0 : attribute == "ry" ? 1 : -1;
        if (axis < 0) continue;
        seen[axis] = true;
        while (!text.empty() && is_xml_space(text.front())) text.remove_prefix(1);
        if (text.empty() || text.front() == '-' || text.substr(0, 4) == "auto") return true;
    }
    return !seen[0] || !seen[1];
}

// "transform-origin", or "transform" then ':' after blanks: the CSS forms,
// which Direct2D does not read (the attribute, transform=, it does).
bool has_css_transform(string_view s) noexcept {
    if (s.find("transform-origin") != string_view::npos) return true;
    constexpr string_view kName = "transform";
    for (std::size_t at = s.find(kName); at != string_view::npos; at = s.find(kName, at + 1)) {
        std::size_t after = at + kName.size();
        while (after < s.size() && is_xml_space(s[after])) ++after;
        if (after < s.size() && s[after] == ':') return true;
    }
    return false;
}

// `name` as a property set: then '=' (an attribute) or ':' (a declaration)
// after blanks. A <filter> or <mask> that nothing names, and ids such as
// "filter1234" that Inkscape writes, need no layer.
bool sets_property(string_view s, string_view name) noexcept {
    for (std::size_t at = s.find(name); at != string_view::npos; at = s.find(name, at + 1)) {
        std::size_t after = at + name.size();
        while (after < s.size() && is_xml_space(s[after])) ++after;
        if (after < s.size() && (s[after] == '=' || s[after] == ':')) return true;
    }
    return false;
}

// "overflow", then '=' or ':' between blanks, a quote perhaps, and "auto" or
// "scroll": the values that a rewrite turns into the two Direct2D reads.
bool has_overflow_keyword(string_view s) noexcept {
    constexpr string_view kName = "overflow";
    for (std::size_t at = s.find(kName); at != string_view::npos; at = s.find(kName, at + 1)) {
        std::size_t i = at + kName.size();
        while (i < s.size() && is_xml_space(s[i])) ++i;
        if (i >= s.size() || (s[i] != '=' && s[i] != ':')) continue;
        ++i;
        while (i < s.size() && is_xml_space(s[i])) ++i;
        if (i < s.size() && (s[i] == '"' || s[i] == '\'')) ++i;
        const string_view rest = s.substr(i);
        if (rest.starts_with("auto") || rest.starts_with("scroll")) return true;
    }
    return false;
}

// The words of the colour forms Direct2D does not read, in any case, a "#"
// with four or eight hex digits, or a "stop-color" with "inherit" soon after.
bool has_color_form(string_view s) noexcept {
    for (std::size_t at = s.find("stop-color"); at != string_view::npos; at = s.find("stop-color", at + 1)) {
        if (s.substr(at, 32).find("inherit") != string_view::npos) return true;
    }
    constexpr string_view kWords[] = {"rgba(", "hsl", "transparent"};
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    const auto hex = [&](char c) { return (c >= '0' && c <= '9') || (lower(c) >= 'a' && lower(c) <= 'f'); };
    for (std::size_t at = 0; at < s.size(); ++at) {
        const char c = lower(s[at]);
        if (c == '#') {
            std::size_t digits = 0;
            while (at + 1 + digits < s.size() && hex(s[at + 1 + digits])) ++digits;
            if (digits == 4 || digits == 8) return true;
            continue;
        }
        for (const string_view word : kWords) {
            if (c != word[0] || s.size() - at < word.size()) continue;
            std::size_t i = 1;
            while (i < word.size() && lower(s[at + i]) == word[i]) ++i;
            if (i == word.size()) return true;
        }
    }
    return false;
}

}  // namespace

bool ByteScan::may_have_element(std::string_view local_name) const noexcept {
    if (local_name == "a") return has(Found::link);
    if (local_name == "switch") return has(Found::switch_element);
    if (local_name == "symbol") return has(Found::symbol);
    if (local_name == "text") return has(Found::text);
    if (local_name == "pattern") return has(Found::pattern);
    if (local_name == "marker") return has(Found::marker);
    if (local_name == "overflow") return has(Found::overflow_keyword);
    if (local_name == "paint-order") return has(Found::paint_order);
    if (local_name == "style") return has(Found::style);
    if (local_name == "color") return has(Found::color_form);
    if (local_name == "filter") return has(Found::filter) || has(Found::mask);
    if (local_name == "clipPath") return has(Found::clip_path);
    if (local_name == "clip-rule") return has(Found::clip_rule);
    if (local_name == "transform") return has(Found::css_transform);
    if (local_name == "systemLanguage") return has(Found::conditions);
    if (local_name == "ellipse") return has(Found::ellipse_radius);
    return true;
}

bool ByteScan::has_rewritable() const noexcept { return !readable || (found & kRewritable) != 0; }

ByteScan scan_document(std::span<const std::byte> document) noexcept {
    const string_view s(reinterpret_cast<const char*>(document.data()), document.size());
    ByteScan scan;
    if (!is_readable(s)) {
        scan.readable = false;
        return scan;
    }
    if (s.find("!important") != string_view::npos) scan.found |= static_cast<std::uint32_t>(Found::important);
    if (has_overflow_keyword(s)) scan.found |= static_cast<std::uint32_t>(Found::overflow_keyword);
    if (s.find("paint-order") != string_view::npos) scan.found |= static_cast<std::uint32_t>(Found::paint_order);
    if (s.find("clip-rule") != string_view::npos) scan.found |= static_cast<std::uint32_t>(Found::clip_rule);
    if (s.find("systemLanguage") != string_view::npos || s.find("requiredExtensions") != string_view::npos) {
        scan.found |= static_cast<std::uint32_t>(Found::conditions);
    }
    if (has_css_transform(s)) scan.found |= static_cast<std::uint32_t>(Found::css_transform);
    if (has_color_form(s)) scan.found |= static_cast<std::uint32_t>(Found::color_form);
    if (sets_property(s, "filter")) scan.found |= static_cast<std::uint32_t>(Found::filter);
    if (sets_property(s, "mask")) scan.found |= static_cast<std::uint32_t>(Found::mask);
    for (std::size_t at = s.find('<'); at != string_view::npos; at = s.find('<', at + 1)) {
        // The qualified name after '<', then its local part.
        std::size_t end = at + 1;
        while (end < s.size() && (is_name_char(s[end]) || s[end] == ':')) ++end;
        // A start tag's name ends at space, '>' or '/'; the end of the data
        // counts too, as a truncated tag is still the renderer's to judge.
        if (end < s.size() && !is_xml_space(s[end]) && s[end] != '>' && s[end] != '/') continue;
        string_view name = s.substr(at + 1, end - at - 1);
        if (const std::size_t colon = name.rfind(':'); colon != string_view::npos) {
            name.remove_prefix(colon + 1);
        }
        for (const Element& element : kElements) {
            if (name == element.name) scan.found |= static_cast<std::uint32_t>(element.found);
        }
        scan.most_attributes = std::max(scan.most_attributes, attributes_after(s, end));
        if (name == "ellipse" && lacks_radius(s, end)) {
            scan.found |= static_cast<std::uint32_t>(Found::ellipse_radius);
        }
    }
    return scan;
}

}  // namespace tarnvik
