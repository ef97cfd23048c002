/*
 * Finds the encoding value of a leading XML declaration by plain text search and reports its
 * offset and size. declared_encoding returns a view of that value. declare_utf8 puts "UTF-8" in
 * its place, through one template that serves both std::string and byte vectors.
 */
#include "document/xml_declaration.h"

namespace tarnvik {
namespace {

using std::string_view;

bool is_xml_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

constexpr string_view kUtf8 = "UTF-8";

template <typename Text>
void replace_encoding(Text& text) {
    const string_view view(reinterpret_cast<const char*>(text.data()), text.size());
    const auto value = find_declared_encoding(view);
    // A value already spelt exactly "UTF-8" leaves the text alone. Any other spelling, "utf-8"
    // included, is replaced.
    if (!value || view.substr(value->offset, value->size) == kUtf8) return;
    const auto at = text.begin() + static_cast<std::ptrdiff_t>(value->offset);
    const auto* utf8 = reinterpret_cast<const typename Text::value_type*>(kUtf8.data());
    // erase returns the position where the old value stood, so "UTF-8" goes in there whether the
    // text shrinks or grows.
    text.insert(text.erase(at, at + static_cast<std::ptrdiff_t>(value->size)), utf8, utf8 + kUtf8.size());
}

}  // namespace

std::optional<EncodingValue> find_declared_encoding(string_view text) noexcept {
    // "<?xml" followed by space; "<?xml-stylesheet" is a processing instruction.
    if (!text.starts_with("<?xml") || text.size() < 6 || !is_xml_space(text[5])) return std::nullopt;
    // Cut at the first "?>", or at the end when there is none, so an "encoding" later in the
    // document is not taken.
    const string_view declaration = text.substr(0, text.find("?>"));
    const std::size_t key = declaration.find("encoding");
    if (key == string_view::npos) return std::nullopt;
    // 8 is the length of "encoding". Any mix of spaces and '=' is skipped before the opening
    // quote.
    std::size_t i = key + 8;
    while (i < declaration.size() && (is_xml_space(declaration[i]) || declaration[i] == '=')) ++i;
    if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) return std::nullopt;
    // The closing quote must match the opening one. For encoding="UTF-16" the size is 6 and the
    // offset is just past the quote.
    const std::size_t close = declaration.find(declaration[i], i + 1);
    if (close == string_view::npos) return std::nullopt;
    return EncodingValue{i + 1, close - i - 1};
}

string_view declared_encoding(string_view text) noexcept {
    const auto value = find_declared_encoding(text);
    return value ? text.substr(value->offset, value->size) : string_view();
}

void declare_utf8(std::string& text) { replace_encoding(text); }
void declare_utf8(std::vector<std::byte>& text) { replace_encoding(text); }

}  // namespace tarnvik
