// CSS selectors as browsers apply them to SVG: one selector of a rule's list
// read into compound parts joined by combinators, with its specificity, and
// the test of one compound against what an element offers. Pure: the element
// is plain data, so the matching is tested without a document.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnvik {

// (ids, classes with attributes and pseudo-classes, types), compared in that order.
struct Specificity {
    std::uint32_t ids = 0;
    std::uint32_t classes = 0;
    std::uint32_t types = 0;
    friend auto operator<=>(const Specificity&, const Specificity&) = default;
};

// What selectors may ask of one element.
struct SelectorElement {
    std::string name;  // local name
    std::string id;
    // Class tokens, sorted and unique.
    std::vector<std::string> classes;
    // Attributes by qualified name, sorted by name; only when a selector asks.
    std::vector<std::pair<std::string, std::string>> attributes;
    bool is_root = false;
    // No child element and no text.
    bool is_empty = true;
    // Counted from 1 among the element siblings, and among those of its name.
    std::uint32_t index = 1, index_from_end = 1;
    std::uint32_t type_index = 1, type_index_from_end = 1;
};

enum class Combinator : std::uint8_t { descendant, child, adjacent, sibling };

struct SimpleTest {
    enum class Kind : std::uint8_t { type, id, class_name, attribute, nth, root, empty, never };
    // Attribute operators: exists, "=", "~=", "|=", "^=", "$=", "*=".
    enum class Operator : std::uint8_t { exists, equals, includes, dash, prefix, suffix, substring };

    Kind kind = Kind::never;
    bool negated = false;
    Operator op = Operator::exists;
    std::string name;   // type, id, class or attribute name
    std::string value;  // attribute value
    // an+b, counted among all siblings or those of the element's name, from
    // the start or from the end.
    int a = 0, b = 0;
    bool of_type = false, from_end = false;
    // :only-child and :only-of-type: first and last at once.
    bool only = false;
};

struct CompoundSelector {
    std::vector<SimpleTest> tests;
};

struct Selector {
    // Left to right; combinators[i] joins parts[i] and parts[i + 1].
    std::vector<CompoundSelector> parts;
    std::vector<Combinator> combinators;
    Specificity specificity;
    // Uses attribute tests, or anything that needs the element's place in the tree.
    bool uses_attributes = false;
    bool uses_structure = false;
};

// Reads one selector of a list (already split at its top-level commas).
// Nothing for text that is not a selector, which invalidates its whole rule
// as in browsers (so does a namespace prefix, which no @namespace declares
// here). Selectors that no browser applies to a drawing (dynamic
// pseudo-classes, pseudo-elements) read as selectors that match nothing.
[[nodiscard]] std::optional<Selector> parse_selector(std::string_view text);

// The test of one compound against an element. `steps` grows by the work
// done, so callers can hold it to a budget.
[[nodiscard]] bool matches_compound(const CompoundSelector& compound, const SelectorElement& element,
                                    std::uint64_t& steps);

// Whether `value` holds `pattern`, in time linear in both.
[[nodiscard]] bool contains_text(std::string_view value, std::string_view pattern);

// Splits a selector list at its top-level commas (not inside strings,
// parentheses or brackets); segments are trimmed, empty ones kept out.
[[nodiscard]] std::vector<std::string_view> split_selector_list(std::string_view text);

}  // namespace tarnvik
