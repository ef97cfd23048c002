// libFuzzer target for the removal of the document type declaration: any
// bytes are taken without a fault, the result never carries a declaration in
// its prolog, and entity expansion stays within its budget.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "document/doctype_removal.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = std::as_bytes(std::span(data, size));
    const auto result = tarnvik::remove_doctype(input);
    if (result.outcome != tarnvik::DoctypeOutcome::removed) {
        require(result.bytes.empty());
        return 0;
    }
    // What was removed is at least "<!DOCTYPE>"; what was added is within the
    // budget, which is never more than the input.
    require(result.bytes.size() + 10 <= 2 * size);
    require(tarnvik::remove_doctype(result.bytes).outcome == tarnvik::DoctypeOutcome::unchanged);
    return 0;
}
