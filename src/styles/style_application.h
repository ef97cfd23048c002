// Writes parsed stylesheet rules into the style attributes of the elements
// they select. Only a lone class selector (".name") and a lone type selector
// ("name") are carried out; every other selector is skipped.
#pragma once

#include <cstdint>

#include "common/com_error.h"
#include "common/file_limits.h"
#include "common/platform_interfaces.h"
#include "styles/css_parser.h"

namespace tarnvik {

// The most bytes of stylesheet declarations one call may write, all elements
// together: more would make a document larger than any the handler takes in.
inline constexpr std::uint64_t STYLE_WRITE_BUDGET = MAX_FILE_SIZE;

// Each element a rule matches gets the rule's declarations in front of its
// existing style, rule after rule in list order, so rules earlier in the list
// stand later and prevail. A class rule matches an element that has the name
// among its class tokens (split on XML white space), a type rule one whose
// local name is the name, in any namespace; both compare case-sensitively,
// and a name that fails is_valid_css_name is skipped.
//
// The document is walked once and every element written once, with the value
// that applying the rules one by one would leave. Before anything is written
// the declarations to write are counted: more than `budget` bytes fail with
// ERROR_FILE_TOO_LARGE. A failed selection also fails before anything is
// written.
//
// Only when calls fail does the result differ from rule-by-rule application:
// a failed selection or count leaves no rule applied rather than the earlier
// ones; a node that cannot be fetched or queried misses every rule at once,
// not one; an unreadable local name or class counts as none; the style is
// read once and written once, so a failed write keeps the element's original
// style rather than the rules written before it.
[[nodiscard]] Result<void> apply_css_rules(IXMLDOMDocument2* document, const CssRuleList& rules,
                                           std::uint64_t budget = STYLE_WRITE_BUDGET);

}  // namespace tarnvik
