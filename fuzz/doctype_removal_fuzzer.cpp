// libFuzzer target for the pure steps of document preparation, in their
// order: the conversion of UTF-16 to UTF-8, then the removal of the document
// type declaration. Any bytes are taken without a fault; converted text is
// UTF-8 whose declaration names no other encoding; the result never carries a
// declaration in its prolog, and entity expansion stays within its budget and
// its bound on work.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "document/doctype_removal.h"
#include "document/utf16_conversion.h"
#include "document/xml_declaration.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

std::string_view text_of(std::span<const std::byte> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::byte> input = std::as_bytes(std::span(data, size));
    const auto utf8 = tarnvik::convert_utf16(input);
    if (utf8.outcome == tarnvik::Utf16Outcome::converted) {
        const std::string_view text = text_of(utf8.bytes);
        // Each code unit gives at most three bytes; a lone last byte three.
        require(text.size() <= 3 * (size / 2) + 3);
        const std::string_view encoding = tarnvik::declared_encoding(text);
        require(encoding.empty() || encoding == "UTF-8");
        // Only a NUL character among the first two can make it look like UTF-16 again.
        require(tarnvik::convert_utf16(utf8.bytes).outcome == tarnvik::Utf16Outcome::not_utf16 ||
                (text.size() >= 2 && (text[0] == '\0' || text[1] == '\0')));
        input = utf8.bytes;
    } else {
        require(utf8.bytes.empty());
    }

    const auto result = tarnvik::remove_doctype(input);
    const std::size_t budget = std::min(tarnvik::MAX_ENTITY_EXPANSION, input.size());
    require(result.steps <= 2 * input.size() + tarnvik::MAX_ENTITY_DEPTH * budget);
    if (result.outcome != tarnvik::DoctypeOutcome::removed) {
        require(result.bytes.empty());
        return 0;
    }
    // What was removed is at least "<!DOCTYPE>"; what was added is within the
    // budget, which is never more than the input.
    require(result.bytes.size() + 10 <= input.size() + budget);
    require(tarnvik::remove_doctype(result.bytes).outcome == tarnvik::DoctypeOutcome::unchanged);
    return 0;
}
