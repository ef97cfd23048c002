// The XML declaration at the start of a document: the encoding it names, and
// that name replaced by UTF-8 once the text is UTF-8 whatever it was read as.
// Pure: no Windows, built natively.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnvik {

// Where the value of the declaration's encoding stands (without its quotes).
struct EncodingValue {
    std::size_t offset = 0;
    std::size_t size = 0;
};

// Only a declaration at the very start counts, as XML allows none elsewhere.
[[nodiscard]] std::optional<EncodingValue> find_declared_encoding(std::string_view text) noexcept;

// The encoding the declaration names, or empty.
[[nodiscard]] std::string_view declared_encoding(std::string_view text) noexcept;

// Makes the declaration, if it names an encoding, name UTF-8. For text that
// is UTF-8 already: a reader that honours the declaration (MSXML, Direct2D's
// parser) would otherwise misread every character beyond ASCII.
void declare_utf8(std::string& text);
void declare_utf8(std::vector<std::byte>& text);

}  // namespace tarnvik
