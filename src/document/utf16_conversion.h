// UTF-16 documents converted to UTF-8 before anything else reads them, so
// that the DOCTYPE step, the byte scan and the DOM pass see them as any other
// document: a UTF-16 document's entities would otherwise never be expanded.
// Pure: the outcome is a value.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace tarnvik {

enum class Utf16Outcome {
    not_utf16,  // use the bytes as they are
    converted,  // use `bytes`
};

// (Not std::expected: the fuzzing build's clang cannot use it with this
// standard library.)
struct Utf16Conversion {
    Utf16Outcome outcome = Utf16Outcome::not_utf16;
    std::vector<std::byte> bytes;
};

// UTF-16 is recognised by its byte-order mark (FF FE little-endian, FE FF
// big-endian) or, without one, by a first character '<' written in two bytes
// of which one is zero (and not followed by two zero bytes, which is UTF-32).
// The result is UTF-8 without a byte-order mark; an unpaired surrogate or a
// lone last byte becomes U+FFFD, and an XML declaration that names an
// encoding names UTF-8.
Utf16Conversion convert_utf16(std::span<const std::byte> document);

}  // namespace tarnvik
