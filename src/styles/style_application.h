// Writes parsed stylesheet rules into the style attributes of the elements
// they select. Only a lone class selector (".name") and a lone type selector
// ("name") are carried out; every other selector is skipped.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/com_error.h"
#include "common/platform_interfaces.h"
#include "styles/css_parser.h"

namespace tarnvik {

// The XPath expression for a selector, or nothing when it is skipped. The name
// has passed is_valid_css_name, so it is spliced in without escaping.
[[nodiscard]] std::optional<std::string> xpath_for_selector(std::string_view selector);

// Each matched element gets the rule's declarations in front of its existing
// style, so rules applied earlier stand later and prevail. A failed selection
// or count ends the call; rules not yet applied are not applied.
[[nodiscard]] Result<void> apply_css_rules(IXMLDOMDocument2* document,
                                           std::span<const CssRule> rules);

}  // namespace tarnvik
