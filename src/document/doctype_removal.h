// Takes the document type declaration out of a document before MSXML or the
// renderer sees it: MSXML refuses any document that has one (DTDs are
// prohibited), so its stylesheet would be lost. General entities of the
// internal subset whose text is plain are expanded where the document uses
// them; nothing else in the declaration is kept, resolved or fetched.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace tarnvik {

// Most bytes that entity expansion may insert into one document (and never
// more than the document's own size).
inline constexpr std::size_t MAX_ENTITY_EXPANSION = 1024 * 1024;

enum class DoctypeOutcome {
    unchanged,       // use the bytes as they are
    removed,         // use `bytes`
    unterminated,    // malformed: the declaration (or its internal subset) never ends
    over_budget,     // malformed: the entities used would expand past the budget
};

// (Not std::expected: the fuzzing build's clang cannot use it with this
// standard library.)
struct DoctypeRemoval {
    DoctypeOutcome outcome = DoctypeOutcome::unchanged;
    std::vector<std::byte> bytes;
};

// Unchanged for documents without a document type declaration in their prolog
// and for documents that are not in an ASCII-compatible encoding (UTF-16 and
// UTF-32, with or without a byte-order mark). Otherwise the bytes with every
// declaration in the prolog removed and the plain general entities expanded in
// text and attribute values (never inside comments, CDATA sections or
// processing instructions, nor before the root element). A reference to an
// entity whose text holds markup or references is left as written, but counts
// against the budget as a full expansion would; so does a reference to an
// entity that refers to itself, as an endless one.
DoctypeRemoval remove_doctype(std::span<const std::byte> document);

}  // namespace tarnvik
