#include "styles/style_application.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/text.h"
#include "diagnostics/debug_log.h"
#include "dom/msxml_document.h"
#include "styles/css_name.h"

namespace tarnvik {
namespace {

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

template <typename Value>
using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

// Rule positions in list order, by class name and by local name, and the
// length of each usable rule's declaration text.
struct RuleIndex {
    TextMap<std::vector<std::size_t>> by_class;
    TextMap<std::vector<std::size_t>> by_name;
    std::vector<std::uint64_t> sizes;

    explicit RuleIndex(const CssRuleList& rules) : sizes(rules.size()) {
        // Texts are shared between the selectors of a list: each is measured once.
        std::vector<std::uint64_t> text_sizes;
        text_sizes.reserve(rules.texts().size());
        for (const std::string& text : rules.texts()) text_sizes.push_back(serialised_size(text));
        const auto all = rules.rules();
        for (std::size_t i = 0; i < all.size(); ++i) {
            const std::string_view selector = all[i].selector;
            const bool is_class = selector.starts_with('.');
            const std::string_view name = is_class ? selector.substr(1) : selector;
            if (!is_valid_css_name(name)) continue;
            (is_class ? by_class : by_name)[std::string(name)].push_back(i);
            for (const std::size_t text : rules.text_indices(all[i])) sizes[i] += text_sizes[text];
        }
    }
    [[nodiscard]] bool empty() const { return by_class.empty() && by_name.empty(); }
};

// The rules that match one kind of element (one local name and class value),
// in list order, and the bytes of declarations they bring.
struct Match {
    std::vector<std::size_t> rules;
    std::uint64_t size = 0;
};

// XML white space, on which normalize-space splits a class value.
constexpr std::string_view kXmlSpace = " \t\r\n";

Match match_rules(const RuleIndex& index, std::string_view name, std::string_view classes) {
    Match match;
    if (const auto found = index.by_name.find(name); found != index.by_name.end()) {
        match.rules = found->second;
    }
    for (std::size_t start = classes.find_first_not_of(kXmlSpace);
         start != std::string_view::npos;) {
        const std::size_t end = std::min(classes.find_first_of(kXmlSpace, start), classes.size());
        const auto found = index.by_class.find(classes.substr(start, end - start));
        if (found != index.by_class.end()) {
            match.rules.insert(match.rules.end(), found->second.begin(), found->second.end());
        }
        start = classes.find_first_not_of(kXmlSpace, end);
    }
    // A token given twice matches once.
    std::ranges::sort(match.rules);
    match.rules.erase(std::ranges::unique(match.rules).begin(), match.rules.end());
    for (const std::size_t rule : match.rules) match.size += index.sizes[rule];
    return match;
}

std::string attribute_text(IXMLDOMElement* element, BSTR name) {
    const auto value = get_attribute(element, name);
    if (!value) return {};
    auto text = variant_to_text(*value);
    return text && *text ? std::move(**text) : std::string();
}

ComError too_much_to_write(std::uint64_t size, std::uint64_t budget) {
    log_debug("apply_css_rules: Error - Declarations to inline exceed the style write budget: at least " +
              std::to_string(size) + " bytes (budget: " + std::to_string(budget) + " bytes)");
    return ComError::with_message(hresult_from_win32(ERROR_FILE_TOO_LARGE),
                                  "Stylesheet declarations to inline exceed the style write budget");
}

constexpr std::uint32_t kNoMatch = std::numeric_limits<std::uint32_t>::max();

// What the first walk learns: per list position, the kind of element there
// (kNoMatch where no rule matches or the node was skipped).
struct Plan {
    std::vector<Match> kinds;
    std::vector<std::uint32_t> kind_at;
    std::uint64_t size = 0;  // of all writes
};

// The first walk: which rules match each element, and whether all their
// declarations together stay within the budget. Reads only.
Result<Plan> plan_writes(IXMLDOMNodeList* elements, const RuleIndex& index, std::uint64_t budget) {
    auto class_name = make_bstr("class");
    if (!class_name) return std::unexpected(std::move(class_name.error()));

    Plan plan;
    // Elements alike (same local name and class value) match alike.
    TextMap<std::uint32_t> kind_of;
    std::uint64_t total = 0;
    std::string key;
    auto walked =
        for_each_element(elements, [&](IXMLDOMElement* element, long position) -> Result<void> {
            // An unreadable name or class counts as none, as an unreadable style does.
            key.clear();
            if (!index.by_name.empty()) key = local_name(element).value_or(std::string());
            key.push_back('\0');  // cannot occur in a name
            if (!index.by_class.empty()) key += attribute_text(element, class_name->get());

            auto [found, added] =
                kind_of.try_emplace(key, static_cast<std::uint32_t>(plan.kinds.size()));
            if (added) {
                const std::size_t split = key.find('\0');
                plan.kinds.push_back(match_rules(index, std::string_view(key).substr(0, split),
                                                 std::string_view(key).substr(split + 1)));
            }
            const Match& match = plan.kinds[found->second];
            if (match.rules.empty()) return {};
            total += match.size;
            if (total > budget) return std::unexpected(too_much_to_write(total, budget));
            plan.kind_at.resize(static_cast<std::size_t>(position) + 1, kNoMatch);
            plan.kind_at.back() = found->second;
            return {};
        });
    if (!walked) return std::unexpected(std::move(walked.error()));
    plan.size = total;
    return plan;
}

// The value that applying the matching rules one by one leaves: each rule
// puts its declarations in front, after adding ";" to a non-empty value that
// lacks one. Prepending never moves the end of the value, so at most one ";"
// is added, at the very end: when what the last rule finds (the earlier
// rules' declarations and the existing style) is not empty and lacks one.
std::u16string styled_value(const Match& match, const std::vector<std::u16string>& rule_texts,
                            std::string_view existing) {
    std::u16string value;
    const auto append_rule = [&](std::size_t rule) { value += rule_texts[rule]; };
    append_rule(match.rules.back());
    const std::size_t rest = value.size();
    for (auto rule = match.rules.rbegin() + 1; rule != match.rules.rend(); ++rule)
        append_rule(*rule);
    value += utf8_to_utf16(existing);
    if (value.size() > rest && value.back() != u';') value.push_back(u';');
    return value;
}

}  // namespace

Result<std::uint64_t> apply_css_rules(IXMLDOMDocument2* document, const CssRuleList& rules,
                                      std::uint64_t budget) {
    const RuleIndex index(rules);
    if (index.empty()) return 0;

    // One selection: every element when a type rule may match, else the ones
    // with a class attribute.
    auto elements = select_nodes(document, index.by_name.empty() ? "//*[@class]" : "//*");
    if (!elements) return std::unexpected(std::move(elements.error()));
    auto plan = plan_writes(elements->Get(), index, budget);
    if (!plan) return std::unexpected(std::move(plan.error()));

    // Each matching rule's declarations in UTF-16, made once; each rule's whole
    // text is converted, as its own write would convert it. Within the budget.
    std::vector<std::u16string> rule_texts(rules.size());
    std::vector<bool> converted(rules.size());
    for (const Match& kind : plan->kinds) {
        for (const std::size_t rule : kind.rules) {
            if (converted[rule]) continue;
            converted[rule] = true;
            rule_texts[rule] = utf8_to_utf16(rules.declarations(rules.rules()[rule]));
        }
    }

    auto style_name = make_bstr("style");
    if (!style_name) return std::unexpected(std::move(style_name.error()));
    auto written = for_each_element(
        elements->Get(), [&](IXMLDOMElement* element, long position) -> Result<void> {
            const auto at = static_cast<std::size_t>(position);
            if (at >= plan->kind_at.size() || plan->kind_at[at] == kNoMatch) return {};
            // An unreadable or non-string style counts as none: the element is
            // still styled. A failed write leaves the element's old attribute.
            const std::string existing = attribute_text(element, style_name->get());
            (void)set_attribute_utf16(
                element, style_name->get(),
                styled_value(plan->kinds[plan->kind_at[at]], rule_texts, existing));
            return {};
        });
    if (!written) return std::unexpected(std::move(written.error()));
    return plan->size;
}

std::uint64_t style_write_budget(std::uint64_t file_size) noexcept {
    // The factor times any size the intake takes in stays far below 2^64.
    return std::min(STYLE_WRITE_BUDGET, std::max(STYLE_WRITE_FLOOR, STYLE_WRITE_FACTOR * file_size));
}

std::uint64_t serialised_size(std::string_view text) noexcept {
    constexpr std::string_view kEscaped = "\"'&<>\t\n\r";
    const auto escapes = std::ranges::count_if(text, [&](char c) { return kEscaped.find(c) != std::string_view::npos; });
    return text.size() + 5 * static_cast<std::uint64_t>(escapes);
}

}  // namespace tarnvik
