// Writes parsed stylesheet rules into the style attributes of the elements
// they select. Only a lone class selector (".name") and a lone type selector
// ("name") are carried out; every other selector is skipped.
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

// Each element a rule matches gets the rule's declarations in front of its
// existing style, rule after rule in list order, so rules earlier in the list
// stand later and prevail. A class rule matches an element that has the name
// among its class tokens (split on XML white space), a type rule one whose
// local name is the name, in any namespace; both compare case-sensitively,
// and a name that fails is_valid_css_name is skipped.
//
// The document is walked once and every element written once, with the value
// that applying the rules one by one would leave. Before anything is written
// the declarations to write are counted as MSXML will write them
// (serialised_size): more than `budget` bytes fail with ERROR_FILE_TOO_LARGE.
// A failed selection also fails before anything is written. The count is the
// result.
//
// Only when calls fail does the result differ from rule-by-rule application:
// a failed selection or count leaves no rule applied rather than the earlier
// ones; a node that cannot be fetched or queried misses every rule at once,
// not one; an unreadable local name or class counts as none; the style is
// read once and written once, so a failed write keeps the element's original
// style rather than the rules written before it.
[[nodiscard]] Result<std::uint64_t> apply_css_rules(IXMLDOMDocument2* document,
                                                    const CssRuleList& rules,
                                                    std::uint64_t budget = STYLE_WRITE_BUDGET);

}  // namespace tarnvik
