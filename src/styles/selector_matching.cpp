/*
 * Matches parsed selectors against a flat element list in one forward pass, then orders an
 * element's declaration texts for writing. Parts flattens every selector's compounds and buckets
 * them by a required id, class or type. match_selectors walks the elements with a stack of open
 * ancestors and tests a part only when the part before it is related through its combinator,
 * recording each selector whose last part matches. StyleSelectors parses each rule's selector and
 * notes what the selectors use; cascade_layout takes the selector indices matched for one element
 * and sorts the texts they reach.
 */
#include "styles/selector_matching.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/text.h"

namespace tarnvik {
namespace {

// Transparent hashing, together with std::equal_to<>, lets add_found look keys up by string_view
// without building a std::string.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
using PartIndex = std::unordered_map<std::string, std::vector<std::uint32_t>, TextHash, std::equal_to<>>;

// Every part of every selector, flattened, and the parts an element may
// match found by the one name a part requires (an id, else a class, else a
// type), so an element tries only the parts that could fit it.
struct Parts {
    // Points into the caller's selectors, so that span must outlive Parts.
    std::vector<const CompoundSelector*> compound;
    std::vector<Combinator> combinator;  // to the part before; meaningless for a first part
    // first marks a selector's leftmost part, subject its rightmost, whose match means the whole
    // selector matches.
    std::vector<bool> first, subject;
    std::vector<std::uint32_t> selector;
    PartIndex by_id, by_class, by_name;
    std::vector<std::uint32_t> any;

    // Parts of one selector get consecutive indices, so for a part that is not first, part - 1 is
    // the part its combinator joins to.
    explicit Parts(std::span<const Selector> selectors) {
        for (std::uint32_t s = 0; s < selectors.size(); ++s) {
            const Selector& sel = selectors[s];
            for (std::size_t k = 0; k < sel.parts.size(); ++k) {
                const auto part = static_cast<std::uint32_t>(compound.size());
                compound.push_back(&sel.parts[k]);
                combinator.push_back(k == 0 ? Combinator::descendant : sel.combinators[k - 1]);
                first.push_back(k == 0);
                subject.push_back(k + 1 == sel.parts.size());
                selector.push_back(s);
                file(sel.parts[k], part);
            }
        }
    }

    // The key comes from a non-negated test only, since an element without that id, class or name
    // cannot match the compound; a negated test cannot serve as a key. Parts with no key go to any
    // and are tried on every element. Each part lands in one bucket, and buckets fill in
    // increasing index order.
    void file(const CompoundSelector& part, std::uint32_t index) {
        using Kind = SimpleTest::Kind;
        const auto keyed = [&](Kind kind) -> const SimpleTest* {
            const auto found = std::ranges::find_if(
                part.tests, [&](const SimpleTest& test) { return test.kind == kind && !test.negated; });
            return found == part.tests.end() ? nullptr : &*found;
        };
        if (const SimpleTest* id = keyed(Kind::id)) {
            by_id[id->name].push_back(index);
        } else if (const SimpleTest* name = keyed(Kind::class_name)) {
            by_class[name->name].push_back(index);
        } else if (const SimpleTest* type = keyed(Kind::type)) {
            by_name[type->name].push_back(index);
        } else {
            any.push_back(index);
        }
    }
};

void add_found(const PartIndex& index, std::string_view key, std::vector<std::uint32_t>& out) {
    if (index.empty()) return;
    const auto found = index.find(key);
    if (found != index.end()) out.insert(out.end(), found->second.begin(), found->second.end());
}

}  // namespace

// With no parent list, is_root is cleared on every element and the sibling positions are left as
// they are.
void SelectorTree::number_siblings() {
    if (parents.empty()) {
        for (SelectorElement& element : elements) element.is_root = false;
        return;
    }
    // Children and children of each name counted per parent; the root level
    // is the parent kNone.
    std::unordered_map<std::size_t, std::uint32_t> children;
    std::map<std::pair<std::size_t, std::string_view>, std::uint32_t> of_name;
    // The first pass numbers from the start and leaves each counter at its total; the second
    // derives positions from the end. The second of three children gets 3 - 2 + 1 = 2.
    for (std::size_t e = 0; e < elements.size(); ++e) {
        SelectorElement& element = elements[e];
        element.is_root = parents[e] == kNone;
        element.index = ++children[parents[e]];
        element.type_index = ++of_name[{parents[e], element.name}];
    }
    for (std::size_t e = 0; e < elements.size(); ++e) {
        SelectorElement& element = elements[e];
        element.index_from_end = children[parents[e]] - element.index + 1;
        element.type_index_from_end = of_name[{parents[e], element.name}] - element.type_index + 1;
    }
}

// Matches come back packed: the selectors matching element e are result.selectors[first[e]] up to
// first[e + 1]. Without parents, every element sits under the document and nothing is pushed, so
// no combinator ever finds a related element and only one-part selectors can match.
SelectorMatches match_selectors(const SelectorTree& tree, std::span<const Selector> selectors,
                                 std::uint64_t step_budget) {
    SelectorMatches result;
    result.first.assign(tree.elements.size() + 1, 0);
    const Parts parts(selectors);
    const std::size_t part_count = parts.compound.size();
    const bool structured = !tree.parents.empty();

    // Open ancestors of the element being matched: the parts each matched,
    // the parts their children have matched so far (for "~") and the parts
    // their last child matched (for "+"). Entry 0 stands for the document.
    struct Open {
        std::size_t element;
        std::vector<std::uint32_t> matched;
        std::vector<std::uint32_t> marked_children;
        std::vector<std::uint32_t> last_child;
    };
    std::vector<Open> open(1, Open{SelectorTree::kNone, {}, {}, {}});
    // Per part: how many open ancestors match it, and the depths at which an
    // earlier sibling matched it (innermost last).
    std::vector<std::uint32_t> ancestors(part_count, 0);
    std::vector<std::vector<std::uint32_t>> sibling_depths(part_count);

    // A closed element's matches become its parent's last child's ("+").
    const auto close = [&] {
        Open& closing = open.back();
        // Ancestor counts are decremented before matched is moved into the parent's last_child.
        // The depths recorded for this element's children are popped, so children of a later
        // parent do not see them.
        for (const std::uint32_t part : closing.matched) --ancestors[part];
        for (const std::uint32_t part : closing.marked_children) sibling_depths[part].pop_back();
        open[open.size() - 2].last_child = std::move(closing.matched);
        open.pop_back();
    };

    std::vector<std::uint32_t> candidates;
    for (std::size_t e = 0; e < tree.elements.size(); ++e) {
        const SelectorElement& element = tree.elements[e];
        // Every open element other than this parent is closed first, which relies on elements
        // listed in document order, each after its parent. depth is then the same for all children
        // of one parent: 1 at the root level.
        const std::size_t parent = structured ? tree.parents[e] : SelectorTree::kNone;
        while (open.size() > 1 && open.back().element != parent) close();
        const auto depth = static_cast<std::uint32_t>(open.size());
        Open& up = open.back();

        candidates.assign(parts.any.begin(), parts.any.end());
        add_found(parts.by_name, element.name, candidates);
        if (!element.id.empty()) add_found(parts.by_id, element.id, candidates);
        for (const std::string& name : element.classes) add_found(parts.by_class, name, candidates);
        // Each bucket is sorted and a part is in one bucket only; classes
        // repeated on an element are not (the tokens are unique).
        if (!std::ranges::is_sorted(candidates)) std::ranges::sort(candidates);

        // This is filled in candidate order, so it is sorted, and it later becomes up.matched or a
        // last_child, both searched by binary_search.
        std::vector<std::uint32_t> matched;
        for (const std::uint32_t part : candidates) {
            ++result.steps;
            if (!parts.first[part]) {
                const std::uint32_t before = part - 1;
                bool related = false;
                switch (parts.combinator[part]) {
                    case Combinator::descendant:
                        related = ancestors[before] > 0;
                        break;
                    case Combinator::child:
                        related = std::ranges::binary_search(up.matched, before);
                        break;
                    case Combinator::adjacent:
                        // last_child holds the matches of the sibling closed just now, so only the
                        // immediately preceding element counts; for a first child it is empty.
                        related = std::ranges::binary_search(up.last_child, before);
                        break;
                    case Combinator::sibling:
                        // The innermost recorded depth equals this one only if an earlier child of
                        // the same parent matched.
                        related = !sibling_depths[before].empty() && sibling_depths[before].back() == depth;
                        break;
                }
                if (!related) continue;
            }
            if (matches_compound(*parts.compound[part], element, result.steps)) matched.push_back(part);
        }
        // The budget is checked once per element, after all its candidates. Once it is exceeded,
        // every match is dropped and first reset to zeros, so the result is never partly filled.
        if (result.steps > step_budget) {
            result.over_budget = true;
            result.first.assign(tree.elements.size() + 1, 0);
            result.selectors.clear();
            return result;
        }

        for (const std::uint32_t part : matched) {
            if (parts.subject[part]) result.selectors.push_back(parts.selector[part]);
        }
        // Only this element's run is sorted, starting at first[e].
        std::sort(result.selectors.begin() + result.first[e], result.selectors.end());
        result.first[e + 1] = static_cast<std::uint32_t>(result.selectors.size());
        if (!structured) continue;

        for (const std::uint32_t part : matched) {
            std::vector<std::uint32_t>& depths = sibling_depths[part];
            // Two siblings matching the same part record its depth once, so it is popped once when
            // up closes.
            if (depths.empty() || depths.back() != depth) {
                depths.push_back(depth);
                up.marked_children.push_back(part);
            }
            ++ancestors[part];
        }
        open.push_back(Open{e, std::move(matched), {}, {}});
    }
    while (open.size() > 1) close();
    return result;
}

// selectors and rule_of stay parallel: selectors[i] was read from rule rule_of[i]. A selector that
// fails to parse marks every declaration text of its rule unusable. Since selectors of one list
// share their texts, cascade_layout then skips those texts for the list's other selectors too.
StyleSelectors::StyleSelectors(const CssRuleList& list) : usable_text(list.texts().size(), true) {
    const auto rules = list.rules();
    for (std::size_t r = 0; r < rules.size(); ++r) {
        auto selector = parse_selector(rules[r].selector);
        if (!selector) {
            for (const std::size_t text : list.text_indices(rules[r])) usable_text[text] = false;
            continue;
        }
        for (const CompoundSelector& part : selector->parts) {
            for (const SimpleTest& test : part.tests) {
                uses_names |= test.kind == SimpleTest::Kind::type;
                uses_ids |= test.kind == SimpleTest::Kind::id;
                uses_classes |= test.kind == SimpleTest::Kind::class_name;
                if (test.kind == SimpleTest::Kind::attribute) attribute_names.push_back(test.name);
            }
        }
        uses_attributes |= selector->uses_attributes;
        uses_structure |= selector->uses_structure;
        selectors.push_back(std::move(*selector));
        rule_of.push_back(r);
    }
    std::ranges::sort(attribute_names);
    attribute_names.erase(std::unique(attribute_names.begin(), attribute_names.end()), attribute_names.end());
}

namespace {

// The declarations' property names, each by the part before its first "-",
// so that a shorthand and its longhands ("font", "font-size") count as one.
std::vector<std::string> property_families(std::string_view text) {
    std::vector<std::string> families;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view declaration = text.substr(start, end - start);
        // Example: " font-Size: 2px" gives the family "font". A segment with no ':' uses the whole
        // segment as its name.
        std::string_view name = trim_white_space(declaration.substr(0, declaration.find(':')));
        name = name.substr(0, name.find('-'));
        std::string family;
        for (const char c : name) family.push_back(ascii_lower(c));
        families.push_back(std::move(family));
        start = end + 1;
    }
    return families;
}

// Per property family, the text whose declaration prevails in `order`.
std::map<std::string, std::size_t> winners(const CssRuleList& list, std::span<const std::size_t> order) {
    std::map<std::string, std::size_t> won;
    for (const std::size_t text : order) {
        // A later text in order overwrites an earlier one, so each family maps to its last text.
        for (std::string& family : property_families(list.texts()[text])) won[std::move(family)] = text;
    }
    return won;
}

}  // namespace

// before receives the usable normal texts and after the important ones, each ordered from lowest
// to highest precedence.
CascadeLayout cascade_layout(const CssRuleList& list, const StyleSelectors& styles,
                             std::span<const std::uint32_t> matched) {
    struct Entry {
        bool important;
        Specificity specificity;
        std::size_t text;
    };
    std::vector<Entry> entries;
    for (const std::uint32_t s : matched) {
        const CssRuleList::Rule& rule = list.rules()[styles.rule_of[s]];
        for (const std::size_t text : list.text_indices(rule)) {
            if (!styles.usable_text[text]) continue;
            entries.push_back({list.is_important(text), styles.selectors[s].specificity, text});
        }
    }
    // A text reached through two selectors of its list counts once, at the
    // higher specificity.
    std::ranges::sort(entries, [](const Entry& a, const Entry& b) {
        return a.text != b.text ? a.text < b.text : a.specificity > b.specificity;
    });
    // unique keeps the first entry of each text's run, which the sort placed at the highest
    // specificity.
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const Entry& a, const Entry& b) { return a.text == b.text; }),
                  entries.end());
    // Entries are ordered by specificity and then by text index, so a later text in before
    // overrides an earlier one.
    std::ranges::stable_sort(entries, [](const Entry& a, const Entry& b) {
        if (a.important != b.important) return !a.important;
        if (a.specificity != b.specificity) return a.specificity < b.specificity;
        return a.text < b.text;
    });

    CascadeLayout layout;
    for (const Entry& entry : entries) (entry.important ? layout.after : layout.before).push_back(entry.text);
    if (!layout.after.empty() || matched.size() < 2) return layout;

    // The order the style pass has always written: rule by rule, the rule met
    // first in the stylesheet last.
    std::vector<std::size_t> rules;
    // Duplicate rule indices are removed so each rule's texts appear once, highest rule index
    // first.
    for (const std::uint32_t s : matched) rules.push_back(styles.rule_of[s]);
    std::ranges::sort(rules, std::greater<>());
    rules.erase(std::unique(rules.begin(), rules.end()), rules.end());
    std::vector<std::size_t> former;
    for (const std::size_t r : rules) {
        for (const std::size_t text : list.text_indices(list.rules()[r])) {
            if (styles.usable_text[text]) former.push_back(text);
        }
    }
    // The former order is kept only when every property family ends on the same text either way.
    // Example: rules 0 "rect{fill:red}" and 1 ".a{fill:blue}" give before = [t0, t1] by
    // specificity but former = [t1, t0]. fill ends at t1 in one and at t0 in the other, so the
    // specificity order stays.
    if (winners(list, former) == winners(list, layout.before)) layout.before = std::move(former);
    return layout;
}

}  // namespace tarnvik
