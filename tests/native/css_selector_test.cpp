/*
 * Checks selector parsing, matching, specificity, list splitting, substring search and cascade
 * order against a fixed SVG fixture. A small reader turns XML text into a SelectorTree: each
 * element carries its parent index, sorted classes and attributes, and an emptiness flag.
 * matched() runs one parsed selector over that tree and prints the ids of the matching elements in
 * document order, or "invalid" when parsing fails. The cascade table matches a whole stylesheet,
 * picks one element with a second selector and maps the layout's before and after indices back to
 * declaration texts. Two tests bound the matching work by counting steps against a budget.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "styles/css_parser.h"
#include "styles/css_selector.h"
#include "styles/selector_matching.h"

namespace tarnvik {
namespace {

// A small XML reader for the fixtures: elements, quoted attributes, text.
SelectorTree tree_of(std::string_view xml) {
    // Elements are appended in the order their start tags appear, so an element's index is its
    // document-order position and a parent's index is always lower than its children's.
    SelectorTree tree;
    // Indices of elements whose start tag has been read but not yet closed; back() is the parent
    // of whatever comes next.
    std::vector<std::size_t> open;
    std::size_t pos = 0;
    while (pos < xml.size()) {
        if (xml[pos] != '<') {
            const std::size_t end = xml.find('<', pos);
            // Only text with a character other than a space marks the open element as not empty;
            // text outside every element is skipped.
            if (!open.empty() && xml.substr(pos, end - pos).find_first_not_of(' ') != std::string_view::npos) {
                tree.elements[open.back()].is_empty = false;
            }
            pos = end;
            continue;
        }
        // A closing tag only pops the open stack and its name is not compared with the start tag,
        // so the fixtures have to be well nested.
        if (xml[pos + 1] == '/') {
            open.pop_back();
            pos = xml.find('>', pos) + 1;
            continue;
        }
        ++pos;
        // The name ends at a space, a slash or '>', so attributes must be separated by single
        // spaces and written as name=quoted value, with no spaces around '='.
        const std::size_t name_end = xml.find_first_of(" />", pos);
        SelectorElement element;
        element.name = std::string(xml.substr(pos, name_end - pos));
        pos = name_end;
        while (xml[pos] == ' ') {
            ++pos;
            // A space just before '/>' or '>' ends the attribute loop without reading an
            // attribute.
            if (xml[pos] == '/' || xml[pos] == '>') break;
            const std::size_t eq = xml.find('=', pos);
            std::string name(xml.substr(pos, eq - pos));
            // Either quote character works, and the value runs to the next occurrence of that same
            // character, so class='a b' yields the value a b.
            const char quote = xml[eq + 1];
            const std::size_t value_end = xml.find(quote, eq + 2);
            std::string value(xml.substr(eq + 2, value_end - eq - 2));
            pos = value_end + 1;
            if (name == "id") element.id = value;
            if (name == "class") {
                // Splits the class value at spaces and skips the empty pieces that repeated spaces
                // leave; 'layer top' gives layer and top.
                for (std::size_t s = 0; s < value.size();) {
                    const std::size_t e = std::min(value.find(' ', s), value.size());
                    if (e > s) element.classes.push_back(value.substr(s, e - s));
                    s = e + 1;
                }
                // Classes, and attributes below, are stored sorted, so the tree holds them in a
                // fixed order whatever their order in the source.
                std::ranges::sort(element.classes);
            }
            // id and class also stay in the attribute list, so attribute selectors see them like
            // any other attribute.
            element.attributes.emplace_back(std::move(name), std::move(value));
        }
        std::ranges::sort(element.attributes);
        // A '/' here means a self-closing tag such as <rect .../>: the element is recorded but
        // never opened, so it stays empty and takes no children.
        const bool closed = xml[pos] == '/';
        pos = xml.find('>', pos) + 1;
        // A child element also makes its parent non-empty, which is why g:empty matches only g3 in
        // kDrawing.
        if (!open.empty()) tree.elements[open.back()].is_empty = false;
        // Parents are kept in a vector parallel to elements; top-level elements get kNone, so in
        // kDrawing only root has no parent.
        tree.parents.push_back(open.empty() ? SelectorTree::kNone : open.back());
        tree.elements.push_back(std::move(element));
        if (!closed) open.push_back(tree.elements.size() - 1);
    }
    // Called once the whole tree and its parent links are built, before any matching.
    tree.number_siblings();
    return tree;
}

// The ids (or names) of the elements the selector matches, in document order.
std::string matched(std::string_view selector_text, std::string_view xml) {
    const auto selector = parse_selector(selector_text);
    if (!selector) return "invalid";
    const SelectorTree tree = tree_of(xml);
    const std::vector<Selector> selectors{*selector};
    // A budget of a million steps is far above what kDrawing needs, so these cases never reach it.
    const SelectorMatches matches = match_selectors(tree, selectors, 1'000'000);
    std::string out;
    for (std::size_t e = 0; e < tree.elements.size(); ++e) {
        // With a single selector, a non-empty list for e means that selector matched e.
        if (matches.of(e).empty()) continue;
        if (!out.empty()) out += ' ';
        // Elements print by id, or by tag name when they have none, joined by single spaces; no
        // match gives the empty string.
        out += tree.elements[e].id.empty() ? tree.elements[e].name : tree.elements[e].id;
    }
    return out;
}

// Nine elements in document order: root, g1, r1, c1, r2, g2, r3, t1, g3. g1's children r1, c1, r2
// and g2 are at positions 1 to 4, g2's only child is r3, t1 holds text and g3 holds nothing, which
// is what the :empty cases check.
constexpr std::string_view kDrawing =
    "<svg id='root'>"
    "<g id='g1' class='layer top'>"
    "<rect id='r1' class='a' fill='red' lang='en-GB'/>"
    "<circle id='c1' data-x='one two'/>"
    "<rect id='r2' class='a b' href='#shape-9'/>"
    "<g id='g2'><rect id='r3'/></g>"
    "</g>"
    "<text id='t1'>Hi</text>"
    "<g id='g3'></g>"
    "</svg>";

struct SelectorCase {
    const char* name;
    const char* selector;
    const char* expected;  // ids in document order; "" none; "invalid"
};

class SelectorTable : public testing::TestWithParam<SelectorCase> {};

TEST_P(SelectorTable, MatchesAsBrowsersDo) {
    EXPECT_EQ(matched(GetParam().selector, kDrawing), GetParam().expected) << GetParam().selector;
}

// Worked examples: #g1 > :nth-child(2n + 2) takes positions 2 and 4 among g1's four children, c1
// and g2, while -n+2 takes positions 2 and 1, r1 and c1. :last-child picks root as the sole
// top-level element, then g2, r3 and g3.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SelectorTable,
    testing::Values(
        SelectorCase{"type", "rect", "r1 r2 r3"},
        SelectorCase{"universal", "*", "root g1 r1 c1 r2 g2 r3 t1 g3"},
        SelectorCase{"class", ".a", "r1 r2"},
        SelectorCase{"two_classes", ".a.b", "r2"},
        SelectorCase{"id", "#c1", "c1"},
        SelectorCase{"type_and_id", "circle#c1", "c1"},
        SelectorCase{"type_and_wrong_id", "rect#c1", ""},
        SelectorCase{"descendant", "g rect", "r1 r2 r3"},
        SelectorCase{"descendant_deep", "svg g g rect", "r3"},
        SelectorCase{"child", "#g1 > rect", "r1 r2"},
        SelectorCase{"child_chain", "svg>g>g>rect", "r3"},
        SelectorCase{"adjacent", "rect + circle", "c1"},
        SelectorCase{"adjacent_not_next", "circle + g", ""},
        SelectorCase{"general_sibling", "circle ~ *", "r2 g2"},
        SelectorCase{"general_sibling_not_cousin", "#r1 ~ rect", "r2"},
        SelectorCase{"attribute_exists", "[fill]", "r1"},
        SelectorCase{"attribute_equals", "[fill=red]", "r1"},
        SelectorCase{"attribute_equals_quoted", "[href=\"#shape-9\"]", "r2"},
        SelectorCase{"attribute_includes", "[data-x~=two]", "c1"},
        SelectorCase{"attribute_includes_no_part", "[data-x~=tw]", ""},
        SelectorCase{"attribute_dash", "[lang|=en]", "r1"},
        SelectorCase{"attribute_prefix", "[href^='#shape']", "r2"},
        SelectorCase{"attribute_suffix", "[href$='-9']", "r2"},
        SelectorCase{"attribute_substring", "[href*=ape]", "r2"},
        SelectorCase{"attribute_case_sensitive", "[fill=RED]", ""},
        SelectorCase{"first_child", "rect:first-child", "r1 r3"},
        SelectorCase{"last_child", ":last-child", "root g2 r3 g3"},
        SelectorCase{"only_child", ":only-child", "root r3"},
        SelectorCase{"nth_child_odd", "#g1 > :nth-child(odd)", "r1 r2"},
        SelectorCase{"nth_child_an_b", "#g1 > :nth-child(2n + 2)", "c1 g2"},
        SelectorCase{"nth_child_negative_a", "#g1 > :nth-child(-n+2)", "r1 c1"},
        SelectorCase{"nth_last_child", "#g1 > :nth-last-child(1)", "g2"},
        SelectorCase{"nth_of_type", "rect:nth-of-type(2)", "r2"},
        SelectorCase{"first_of_type", "#g1 > :first-of-type", "r1 c1 g2"},
        SelectorCase{"last_of_type", "#g1 > rect:last-of-type", "r2"},
        SelectorCase{"root", ":root", "root"},
        SelectorCase{"empty", "g:empty", "g3"},
        SelectorCase{"empty_not_with_text", "text:empty", ""},
        SelectorCase{"not_class", "rect:not(.a)", "r3"},
        SelectorCase{"not_type", "#g1 > :not(rect)", "c1 g2"},
        SelectorCase{"not_attribute", "rect:not([href])", "r1 r3"},
        SelectorCase{"not_structural", "#g1 > :not(:first-child)", "c1 r2 g2"},
        SelectorCase{"not_universal", ":not(*)", ""},
        SelectorCase{"escape", "#\\63 1", "c1"},
        SelectorCase{"namespace_any", "*|rect", "r1 r2 r3"},
        SelectorCase{"hover_matches_nothing", "rect:hover", ""},
        SelectorCase{"pseudo_element_matches_nothing", "rect::before", ""},
        SelectorCase{"legacy_pseudo_element_matches_nothing", "rect:after", ""},
        SelectorCase{"undeclared_namespace", "svg|rect", "invalid"},
        SelectorCase{"no_namespace_matches_nothing", "|rect", ""},
        SelectorCase{"unknown_pseudo_class", "rect:frobnicate", "invalid"},
        SelectorCase{"not_of_compound", "rect:not(.a.b)", "invalid"},
        SelectorCase{"not_of_pseudo_element", ":not(::before)", "invalid"},
        SelectorCase{"dangling_combinator", "g >", "invalid"},
        SelectorCase{"class_starting_with_digit", ".1a", "invalid"},
        SelectorCase{"unclosed_attribute", "[fill", "invalid"},
        SelectorCase{"bad_nth", ":nth-child(2x)", "invalid"}),
    [](const testing::TestParamInfo<SelectorCase>& param_info) { return std::string(param_info.param.name); });

TEST(SelectorSpecificity, CountsIdsClassesAndTypes) {
    // Counts are ids, then classes with attribute and pseudo-class tests, then types. In g#x >
    // .a:not(#y) the #y inside :not counts as an id, giving {2, 1, 1}; ::before counts as a type,
    // so rect::before is {0, 0, 2}.
    const std::pair<const char*, Specificity> cases[] = {
        {"*", {0, 0, 0}},
        {"rect", {0, 0, 1}},
        {"g rect", {0, 0, 2}},
        {".a", {0, 1, 0}},
        {"rect[fill]:first-child", {0, 2, 1}},
        {"#x", {1, 0, 0}},
        {"g#x > .a:not(#y)", {2, 1, 1}},
        {":not(rect)", {0, 0, 1}},
        {"rect::before", {0, 0, 2}},
    };
    for (const auto& [text, expected] : cases) {
        const auto selector = parse_selector(text);
        ASSERT_TRUE(selector) << text;
        EXPECT_EQ(selector->specificity, expected) << text;
    }
}

TEST(SelectorList, SplitsAtTopLevelCommasOnly) {
    // Commas inside brackets or parentheses do not split, surrounding spaces are trimmed and the
    // empty entry between two commas is dropped.
    EXPECT_EQ(split_selector_list(" a , [t='x,y'] ,:not(b) , , c "),
              (std::vector<std::string_view>{"a", "[t='x,y']", ":not(b)", "c"}));
}

TEST(SelectorText, SubstringSearch) {
    // Each found pair has a partial match that fails partway and must resume inside itself: in
    // aaab the match of aab starts at index 1, after a mismatch at index 2. An empty pattern is
    // found in x.
    const std::pair<std::string_view, std::string_view> found[] = {
        {"aaab", "aab"}, {"abcabd", "abd"}, {"x", ""}, {"abababc", "ababc"}};
    for (const auto& [value, pattern] : found) EXPECT_TRUE(contains_text(value, pattern)) << value;
    // The missing pairs include one where the pattern is longer than the value.
    const std::pair<std::string_view, std::string_view> missing[] = {{"aaaa", "aab"}, {"ab", "abc"}, {"abab", "abb"}};
    for (const auto& [value, pattern] : missing) EXPECT_FALSE(contains_text(value, pattern)) << value;
}

// The cascade: which text each element gets, and where.
struct CascadeCase {
    const char* name;
    const char* stylesheet;
    const char* element;  // selector of the one element of kDrawing to look at
    // Expected texts laid out before the element, weakest first; the cases show an empty text here
    // for a rule whose matching declarations are all important, with its declaration listed in
    // after instead.
    std::vector<std::string> before;
    // Important declarations, also weakest first: in important_by_specificity rect's fill:blue
    // precedes #r1's fill:red.
    std::vector<std::string> after;
};

class CascadeTable : public testing::TestWithParam<CascadeCase> {};

TEST_P(CascadeTable, OrdersTheDeclarations) {
    const CssRuleList list = parse_css_rules(GetParam().stylesheet).take_list();
    const StyleSelectors styles(list);
    const SelectorTree tree = tree_of(kDrawing);
    const auto target = parse_selector(GetParam().element);
    ASSERT_TRUE(target);
    const SelectorMatches matches = match_selectors(tree, styles.selectors, 1'000'000);
    const SelectorMatches which = match_selectors(tree, std::vector<Selector>{*target}, 1'000'000);
    // Starts one past the end as a not-found mark; the loop keeps the last element the target
    // selector matches, and the assertion fails if none did.
    std::size_t element = tree.elements.size();
    for (std::size_t e = 0; e < tree.elements.size(); ++e) {
        if (!which.of(e).empty()) element = e;
    }
    ASSERT_LT(element, tree.elements.size());
    // The layout's indices point into list.texts(), which the loops below turn back into
    // declaration strings.
    const CascadeLayout layout = cascade_layout(list, styles, matches.of(element));
    std::vector<std::string> before, after;
    for (const std::size_t t : layout.before) before.push_back(list.texts()[t]);
    for (const std::size_t t : layout.after) after.push_back(list.texts()[t]);
    EXPECT_EQ(before, GetParam().before);
    EXPECT_EQ(after, GetParam().after);
}

// Later entries in before outrank earlier ones: #r2 at {1, 0, 0} beats .a at {0, 1, 0}, so
// fill:red comes last even though its rule is written first.
INSTANTIATE_TEST_SUITE_P(
    Order, CascadeTable,
    testing::Values(
        CascadeCase{"specificity_over_source_order", "#r2{fill:red} .a{fill:blue}", "#r2",
                    {"fill:blue;", "fill:red;"}, {}},
        CascadeCase{"source_order_at_equal_specificity", ".b{fill:red} .a{fill:blue}", "#r2",
                    {"fill:red;", "fill:blue;"}, {}},
        CascadeCase{"descendant_outranks_type", "g rect{fill:red} rect{fill:blue}", "#r1",
                    {"fill:blue;", "fill:red;"}, {}},
        CascadeCase{"important_after_the_element", ".a{fill:red!important} #r1{fill:blue}", "#r1",
                    {"", "fill:blue;"}, {"fill:red;"}},
        CascadeCase{"important_by_specificity", "#r1{fill:red !IMPORTANT} rect{fill:blue ! important}",
                    "#r1", {"", ""}, {"fill:blue;", "fill:red;"}},
        CascadeCase{"media_screen_in_place", "rect{fill:red} @media screen{.a{fill:blue}} .a{fill:green}",
                    "#r1", {"fill:red;", "fill:blue;", "fill:green;"}, {}},
        CascadeCase{"media_print_dropped", "@media print{.a{fill:blue}} .a{fill:green}", "#r1",
                    {"fill:green;"}, {}},
        CascadeCase{"invalid_selector_drops_its_rule", ".a, rect:frobnicate{fill:red} .a{stroke:blue}",
                    "#r1", {"stroke:blue;"}, {}},
        // Rules that do not contend keep the order the style pass has always
        // written: the rule met first last.
        CascadeCase{"uncontended_keep_their_order", "rect{x:1} .a{y:2}", "#r1", {"y:2;", "x:1;"}, {}},
        CascadeCase{"longhand_contends_with_shorthand", "rect{font:12px serif} .a{font-size:20px}", "#r1",
                    {"font:12px serif;", "font-size:20px;"}, {}}),
    [](const testing::TestParamInfo<CascadeCase>& param_info) { return std::string(param_info.param.name); });

// Matching costs a fixed number of steps per element and selector part,
// however the selectors are shaped.
TEST(SelectorMatching, StepsGrowLinearlyWithElementsAndParts) {
    // An svg with 2000 nested g elements, the innermost holding 8000 spaces that leave it empty;
    // the tree has 2001 elements.
    std::string deep = "<svg>";
    for (int i = 0; i < 2000; ++i) deep += "<g>";
    deep += std::string(2000 * 4, ' ');
    for (int i = 0; i < 2000; ++i) deep += "</g>";
    deep += "</svg>";
    const SelectorTree tree = tree_of(deep);
    // g repeated 201 times, then rect, under descendant combinators; the tree has no rect.
    std::string long_selector = "g";
    for (int i = 0; i < 200; ++i) long_selector += " g";
    long_selector += " rect";
    // None of the three can match: there is no rect, svg is the only non-g element and has no
    // ancestors for the eight universal compounds, and every g is an only child, so ~ and + find
    // no sibling. The work must still stay within three steps per element per part.
    const std::vector<Selector> selectors{*parse_selector(long_selector), *parse_selector("* * * * * * * * :not(g)"),
                                          *parse_selector("g ~ g + g > g g")};
    std::size_t parts = 0;
    for (const Selector& s : selectors) parts += s.parts.size();
    const SelectorMatches matches = match_selectors(tree, selectors, 1'000'000'000);
    EXPECT_FALSE(matches.over_budget);
    EXPECT_LE(matches.steps, 3 * tree.elements.size() * parts);
    // No selector matched, so the match list is empty.
    EXPECT_EQ(matches.selectors.size(), 0u);
}

TEST(SelectorMatching, PastTheBudgetNothingMatches) {
    const SelectorTree tree = tree_of(kDrawing);
    const std::vector<Selector> selectors{*parse_selector("*")};
    // One step per element: the compound of "*" has no test.
    const SelectorMatches within = match_selectors(tree, selectors, tree.elements.size());
    // With nine elements, a budget of nine suffices and each element appears once in the matches.
    EXPECT_FALSE(within.over_budget);
    EXPECT_EQ(within.selectors.size(), tree.elements.size());
    // One step short, the pass reports over_budget and returns no matches at all rather than a
    // partial set.
    const SelectorMatches past = match_selectors(tree, selectors, tree.elements.size() - 1);
    EXPECT_TRUE(past.over_budget);
    EXPECT_TRUE(past.selectors.empty());
}

}  // namespace
}  // namespace tarnvik
