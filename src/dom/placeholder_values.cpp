/*
 * Keeps large attribute values out of the DOM by handing out numbered placeholder strings, then
 * puts the escaped values back into the serialised text. add and add_again append a shared value
 * and return the prefix, its index and '#'. find recognises text that is exactly one placeholder,
 * fill and fill_part splice values into serialised text through fill_text, and filled_size counts
 * the length before splicing. A placeholder's index is its position in values_, and entries are
 * only ever appended, so an index handed out stays valid for the life of the object.
 */
#include "dom/placeholder_values.h"

#include <charconv>

namespace tarnvik {
namespace {

// "#tarnvik-value-" index "#": only letters, digits, '-' and '#', which every
// serialiser writes as they are.
constexpr std::string_view kPrefix = "#tarnvik-value-";

// Writes the markup characters, and tab, newline and carriage return, as character references, so
// an XML parse of the attribute does not turn that whitespace into spaces. For example, a<b
// becomes a&lt;b.
void append_escaped(std::string& out, std::string_view value) {
    for (const char c : value) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            case '\t': out += "&#9;"; break;
            case '\n': out += "&#10;"; break;
            case '\r': out += "&#13;"; break;
            default: out += c; break;
        }
    }
}

// Gives "#tarnvik-value-12#" for index 12; the closing '#' ends the digits, so a scan cannot
// confuse index 1 with 12.
std::string next_placeholder(std::size_t index) {
    std::string placeholder(kPrefix);
    placeholder += std::to_string(index);
    placeholder += '#';
    return placeholder;
}

}  // namespace

std::string PlaceholderValues::add(std::string value) {
    values_.push_back(std::make_shared<const std::string>(std::move(value)));
    return next_placeholder(values_.size() - 1);
}

// index must be below size(). The new entry points at the same string, so the value is held once
// under two indexes.
std::string PlaceholderValues::add_again(std::size_t index) {
    std::shared_ptr<const std::string> shared = values_[index];
    values_.push_back(std::move(shared));
    return next_placeholder(values_.size() - 1);
}

std::optional<std::size_t> PlaceholderValues::find(std::string_view text) const noexcept {
    if (!text.starts_with(kPrefix)) return std::nullopt;
    const char* end = text.data() + text.size();
    std::size_t index = 0;
    const auto parsed = std::from_chars(text.data() + kPrefix.size(), end, index);
    // Accepts only the prefix, one run of decimal digits and a '#' that ends the text, for an
    // index already handed out; "#tarnvik-value-3#x" gives nothing.
    if (parsed.ec != std::errc{} || parsed.ptr + 1 != end || *parsed.ptr != '#' || index >= values_.size()) {
        return std::nullopt;
    }
    return index;
}

std::optional<std::string> PlaceholderValues::fill(std::string_view serialised) const {
    return fill_text(serialised, true);
}

std::optional<std::string> PlaceholderValues::fill_part(std::string_view serialised) const {
    return fill_text(serialised, false);
}

std::optional<std::string> PlaceholderValues::fill_text(std::string_view serialised, bool whole) const {
    struct Found {
        std::size_t at;
        std::size_t length;
        std::size_t index;
    };
    std::vector<Found> found;
    // Marks each index as it is found, so a second occurrence of the same placeholder rejects the
    // whole text.
    std::vector<bool> seen(values_.size(), false);
    std::size_t total = serialised.size();
    // Searching again one character past each match finds every prefix. Text that starts like a
    // placeholder but does not end as a valid one fails the whole fill.
    for (std::size_t at = serialised.find(kPrefix); at != std::string_view::npos;
         at = serialised.find(kPrefix, at + 1)) {
        const char* digits = serialised.data() + at + kPrefix.size();
        const char* end = serialised.data() + serialised.size();
        std::size_t index = 0;
        const auto parsed = std::from_chars(digits, end, index);
        if (parsed.ec != std::errc{} || parsed.ptr == end || *parsed.ptr != '#') return std::nullopt;
        if (index >= values_.size() || seen[index]) return std::nullopt;
        seen[index] = true;
        const auto length = static_cast<std::size_t>(parsed.ptr + 1 - (serialised.data() + at));
        found.push_back({at, length, index});
        // The total still counts each placeholder's own characters, so it is a starting capacity;
        // escapes can grow the string past it.
        total += values_[index]->size();
    }
    // Indexes are already known to be distinct, so equal counts mean each placeholder occurred
    // exactly once.
    if (whole && found.size() != values_.size()) return std::nullopt;
    std::string out;
    out.reserve(total);
    std::size_t copied = 0;
    // found is in text order, so each gap followed by its escaped value rebuilds the text from
    // left to right.
    for (const Found& f : found) {
        out.append(serialised.substr(copied, f.at - copied));
        append_escaped(out, *values_[f.index]);
        copied = f.at + f.length;
    }
    out.append(serialised.substr(copied));
    return out;
}

// Unlike fill_text, a malformed or unknown candidate stays as plain text instead of failing. For
// example, "x#tarnvik-value-0#" (18 characters) with value "abc" gives 18 + 3 - 17 = 4.
std::size_t PlaceholderValues::filled_size(std::string_view text) const {
    std::size_t total = text.size();
    for (std::size_t at = text.find(kPrefix); at != std::string_view::npos; at = text.find(kPrefix, at + 1)) {
        const char* digits = text.data() + at + kPrefix.size();
        std::size_t index = 0;
        const auto parsed = std::from_chars(digits, text.data() + text.size(), index);
        if (parsed.ec != std::errc{} || parsed.ptr == text.data() + text.size() || *parsed.ptr != '#' ||
            index >= values_.size()) {
            continue;
        }
        total += values_[index]->size();
        total -= static_cast<std::size_t>(parsed.ptr + 1 - (text.data() + at));
    }
    return total;
}

}  // namespace tarnvik
