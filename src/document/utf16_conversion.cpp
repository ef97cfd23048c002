/*
 * Recognises UTF-16 from the first bytes, builds 16-bit units in the detected byte order, and
 * converts them with utf16_to_utf8. The declaration's encoding is then renamed to UTF-8. Text that
 * is not recognised gets the default result: not_utf16 and no bytes.
 */
#include "document/utf16_conversion.h"

#include <optional>
#include <string>

#include "common/text.h"
#include "document/xml_declaration.h"

namespace tarnvik {
namespace {

enum class ByteOrder { little, big };

struct Detected {
    ByteOrder order;
    std::size_t skip;  // the byte-order mark
};

std::optional<Detected> detect(std::span<const std::byte> d) noexcept {
    // Past the end it returns 0x100, which no byte equals, so a short input fails each test
    // instead of reading out of range.
    const auto at = [&](std::size_t i) { return i < d.size() ? std::to_integer<unsigned>(d[i]) : 0x100u; };
    if (at(0) == 0xFF && at(1) == 0xFE) return Detected{ByteOrder::little, 2};
    if (at(0) == 0xFE && at(1) == 0xFF) return Detected{ByteOrder::big, 2};
    const bool utf32 = at(2) == 0 && at(3) == 0;
    if (at(0) == '<' && at(1) == 0 && !utf32) return Detected{ByteOrder::little, 0};
    if (at(0) == 0 && at(1) == '<' && !utf32) return Detected{ByteOrder::big, 0};
    return std::nullopt;
}

}  // namespace

Utf16Conversion convert_utf16(std::span<const std::byte> document) {
    const auto detected = detect(document);
    if (!detected) return {};
    const std::span<const std::byte> units = document.subspan(detected->skip);
    std::u16string text;
    text.reserve(units.size() / 2 + 1);
    // high is the offset of the more significant byte in each pair. Example: little-endian 3C 00
    // makes 0x00 << 8 | 0x3C, which is '<'.
    const std::size_t high = detected->order == ByteOrder::big ? 0 : 1;
    for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
        text.push_back(static_cast<char16_t>(std::to_integer<unsigned>(units[i + high]) << 8 |
                                             std::to_integer<unsigned>(units[i + 1 - high])));
    }
    // An odd count leaves one byte that the loop never read.
    if (units.size() % 2 != 0) text.push_back(u'\uFFFD');
    std::string utf8 = utf16_to_utf8(text);
    // Needed because the declaration still names UTF-16 while the bytes are now UTF-8.
    declare_utf8(utf8);
    const auto* first = reinterpret_cast<const std::byte*>(utf8.data());
    return {Utf16Outcome::converted, std::vector<std::byte>(first, first + utf8.size())};
}

}  // namespace tarnvik
