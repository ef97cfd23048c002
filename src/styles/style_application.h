// Writes parsed stylesheet rules into the style attributes of the elements
// they select, as browsers cascade them: selectors of Selectors Level 3,
// ordered by specificity and then source order, the element's own style above
// the plain declarations and the important ones above it.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/com_error.h"
#include "common/budgets.h"
#include "common/platform_interfaces.h"
#include "styles/css_parser.h"

namespace tarnvik {

// What one document may have written (STYLE_WRITE_FACTOR times the size of
// the document, with a floor): the work of the style pass, and of MSXML,
// which serialises all of it, is then bounded by the input. Never above
// STYLE_WRITE_BUDGET.
[[nodiscard]] std::uint64_t style_write_budget(std::uint64_t file_size) noexcept;

// An upper bound of the bytes MSXML writes for `text` in an attribute value:
// a quote, apostrophe, '&', '<', '>', tab or line break may become an escape
// of up to six bytes ("&quot;", "&#xA;").
[[nodiscard]] std::uint64_t serialised_size(std::string_view text) noexcept;

// Selector checks one document may cost (STYLE_MATCH_FACTOR per byte, with a
// floor, never above STYLE_MATCH_BUDGET).
[[nodiscard]] std::uint64_t style_match_budget(std::uint64_t file_size) noexcept;

// Each element the rules match gets their declarations around its existing
// style: the plain ones before it in cascade order, the important ones after
// it (see cascade_layout). Type, class, id and attribute names and values
// compare case-sensitively; a type matches the local name in any namespace.
//
// The document is read once (as a tree only when a selector needs one), every
// selector matched in one walk, and every element written once. Matching past
// `match_budget` checks applies nothing, with a log line. Before anything is
// written the declarations to write are counted as MSXML will write them
// (serialised_size): more than `budget` bytes fail with ERROR_FILE_TOO_LARGE.
// A failed selection or walk also fails before anything is written. The count
// is the result. A node that cannot be queried is skipped; an unreadable name
// or attribute counts as none, and so does an unreadable style; a failed write
// keeps the element's original style.
[[nodiscard]] Result<std::uint64_t> apply_css_rules(IXMLDOMDocument2* document,
                                                    const CssRuleList& rules,
                                                    std::uint64_t budget = STYLE_WRITE_BUDGET,
                                                    std::uint64_t match_budget = STYLE_MATCH_FLOOR);

}  // namespace tarnvik
