// Takes the document type declaration out of a document before MSXML or the
// renderer sees it: MSXML refuses any document that has one (DTDs are
// prohibited), so its stylesheet would be lost. The general entities of the
// internal subset are expanded where the document uses them; nothing else in
// the declaration is kept, resolved or fetched.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "common/budgets.h"

namespace tarnvik {

enum class DoctypeOutcome {
    unchanged,       // use the bytes as they are
    removed,         // use `bytes`
    unterminated,    // malformed: the declaration (or its internal subset) never ends
    over_budget,     // malformed: the entities used would expand past the budget, or endlessly
    too_deep,        // malformed: an entity used nests more than MAX_ENTITY_DEPTH levels
};

// (Not std::expected: the fuzzing build's clang cannot use it with this
// standard library.)
struct DoctypeRemoval {
    DoctypeOutcome outcome = DoctypeOutcome::unchanged;
    std::vector<std::byte> bytes;
    // The work entity expansion did: bytes of entity text read and pieces
    // written. Each entity is read once however often it is used, so this
    // stays within a small multiple of the input (see the fuzzer's bound).
    std::size_t steps = 0;
};

// Unchanged for documents without a document type declaration in their prolog
// and for documents that are not in an ASCII-compatible encoding (UTF-16 and
// UTF-32, with or without a byte-order mark). Otherwise the bytes with every
// declaration in the prolog removed and the general entities of the internal
// subset expanded in text and attribute values (never inside comments, CDATA
// sections or processing instructions, nor before the root element), as XML
// expands them: character references, the predefined entities and references
// to other internal entities within an entity's value included. What comes
// out is escaped so that it cannot end an attribute value or form markup.
// A reference to an entity that expands to markup, or that refers to an entity
// not declared here (or external), is left as written for the XML reader to
// refuse, but counts against the budget as a full expansion would. An entity
// that refers to itself is an endless expansion, over the budget.
DoctypeRemoval remove_doctype(std::span<const std::byte> document);

}  // namespace tarnvik
