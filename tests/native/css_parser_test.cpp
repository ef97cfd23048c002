/*
 * Tests strip_css_comments, parse_css_rules and the two structures the parser hands on. CssRuleMap
 * is keyed by selector: it joins the bodies of a repeated selector in order and keeps selectors in
 * the order first met. CssRuleList keeps each block's body text once and gives each selector
 * indices into those texts. The cases cover strings, escapes, unclosed blocks and comments, @media
 * queries that keep or drop rules, skipped at-rules, and nesting past the parser's depth limit.
 * Declarations come out trimmed, each ended by ';', with !important ones moved after the normal
 * ones of their block.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "styles/css_parser.h"
#include "support/css_rule_inspection.h"

namespace tarnvik {
namespace {

using test::expanded;
using test::reference_count;
using test::take_rules;
using test::text_indices;
using Rules = std::vector<CssRule>;

// Comments are stripped before parsing. Stripping ignores quotes, as the
// comment_in_string_still_comment case shows.
Rules parse(std::string_view stylesheet) {
    CssRuleMap map = parse_css_rules(strip_css_comments(stylesheet));
    return take_rules(map);
}

std::string media_blocks(int first, int count) {
    std::string text;
    for (int i = first; i < first + count; ++i) {
        text += "@media screen { .s" + std::to_string(i) + "{f:" + std::to_string(i) + "} }\n";
    }
    return text;
}

struct ParseCase {
    const char* name;
    std::string stylesheet;
    Rules rules;  // in the order the map hands them on
};

class CssParse : public testing::TestWithParam<ParseCase> {};

// Expected rules are listed in the order the map hands them on, which is the order in which each
// selector was first met.
TEST_P(CssParse, GivesTheRules) { EXPECT_EQ(parse(GetParam().stylesheet), GetParam().rules); }

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, CssParse,
    testing::Values(
        ParseCase{"closed_comment", "a{fill:red} /* b{fill:blue} */", {{"a", "fill:red;"}}},
        ParseCase{"unclosed_comment", "a{fill:red} /* never closed b{fill:blue}",
                  {{"a", "fill:red;"}}},
        ParseCase{"comment_joins", "a/**/b{x:1}", {{"ab", "x:1;"}}},
        ParseCase{"selector_list", "a, b {x:1}", {{"a", "x:1;"}, {"b", "x:1;"}}},
        ParseCase{"repeated_selector", "a{x:1} a{y:2}", {{"a", "x:1;y:2;"}}},
        ParseCase{"empty_declarations", "a{ ; x : 1 ;; }", {{"a", "x : 1;"}}},
        ParseCase{"empty_body", "a{}", {{"a", ""}}},
        ParseCase{"brace_in_string", "a{content:'}'; x:1}", {{"a", "content:'}';x:1;"}}},
        ParseCase{"unclosed_block", "a{x:1", {}},
        ParseCase{"media_for_screen_in_place", ".x{f:0} @media screen { .x{f:1} } .x{f:3}",
                  {{".x", "f:0;f:1;f:3;"}}},
        ParseCase{"media_print_dropped", ".x{f:0} @media print { .x{f:1} } .x{f:3}", {{".x", "f:0;f:3;"}}},
        ParseCase{"media_queries",
                  "@media not print { .x{f:1} } @media not screen { .x{f:2} } @media only screen and (min-width: 9px),"
                  " print { .x{f:3} } @media (orientation: landscape) { .x{f:4} } @media ALL { .x{f:5} }",
                  {{".x", "f:1;f:3;f:4;f:5;"}}},
        ParseCase{"at_rules_in_order", "@media all { .x{f:1} } @media screen { .x{f:2} }", {{".x", "f:1;f:2;"}}},
        ParseCase{"import_and_charset_skipped", "@charset \"a;b\";\n@import url(x.css) screen;\n.a{fill:red}",
                  {{".a", "fill:red;"}}},
        ParseCase{"font_face_and_keyframes_skipped",
                  "@font-face{font-family:x; src:url(a)} @keyframes k{from{a:1} to{a:2}} .a{b:1}", {{".a", "b:1;"}}},
        ParseCase{"unknown_at_rule_skipped", "@frob { .a{x:1} } .b{y:2}", {{".b", "y:2;"}}},
        ParseCase{"important_apart", "a{x:1 !important; y:2; z:3!IMPORTANT}", {{"a", "y:2;x:1;z:3;"}}},
        ParseCase{"selector_list_commas_in_brackets", "[t='a,b'], c{x:1}", {{"[t='a,b']", "x:1;"}, {"c", "x:1;"}}},
        // More cases from the same rules.
        ParseCase{"nested_at_rules_flattened",
                  "@supports (x) { @media screen { rect{a:1} } .c{b:2} } circle{c:3}",
                  {{"rect", "a:1;"}, {".c", "b:2;"}, {"circle", "c:3;"}}},
        ParseCase{"case_sensitive_keys_trimmed", " rect {a:1} RECT{b:2}\n rect\t{c:3}",
                  {{"rect", "a:1;c:3;"}, {"RECT", "b:2;"}}},
        ParseCase{"unicode_white_space_trimmed", "\u3000.a\u00A0{\u2003x:1\u2028}",
                  {{".a", "x:1;"}}},
        ParseCase{"zero_width_space_is_not_white_space", "\u200Ba {x:1}", {{"\u200Ba", "x:1;"}}},
        ParseCase{"empty_selectors_skipped", ", ,{x:1} a,,b{y:2}", {{"a", "y:2;"}, {"b", "y:2;"}}},
        ParseCase{"escaped_brace", "a{content:\\}; x:1} b{y:2}",
                  {{"a", "content:\\};x:1;"}, {"b", "y:2;"}}},
        ParseCase{"escaped_quote_in_string", "a{content:\"\\\"}\"} b{y:2}",
                  {{"a", "content:\"\\\"}\";"}, {"b", "y:2;"}}},
        ParseCase{"other_quote_inside_string", "a{content:\"'}\"} b{y:2}",
                  {{"a", "content:\"'}\";"}, {"b", "y:2;"}}},
        ParseCase{"unclosed_string_drops_rest", "a{x:1} b{content:'} c{y:2}", {{"a", "x:1;"}}},
        ParseCase{"nested_rule_body_split_at_semicolons", "a{ b{x:1} y:2 }",
                  {{"a", "b{x:1} y:2;"}}},
        ParseCase{"brace_as_last_character", "a{x:1} b{", {{"a", "x:1;"}}},
        ParseCase{"no_block", "just text; no rules", {}},
        ParseCase{"empty_at_rule", "@media print {}", {}},
        ParseCase{"comment_opening_star_does_not_close", "/*/ a{x:1} */b{y:2}", {{"b", "y:2;"}}},
        ParseCase{"comment_star_run", "/***/a{x:1}/* ** **/", {{"a", "x:1;"}}},
        ParseCase{"comment_in_string_still_comment", "a{x:1} '/*' b{y:2} */ c{z:3}",
                  {{"a", "x:1;"}, {"' c", "z:3;"}}},
        ParseCase{"slash_then_comment", "a//*x*/{x:1}", {{"a/", "x:1;"}}}),
    [](const testing::TestParamInfo<ParseCase>& param_info) { return std::string(param_info.param.name); });

TEST(CssComments, StripTable) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"a/", "a/"}, {"/", "/"}, {"a/b", "a/b"}, {"/**/", ""}, {"/*", ""}, {"/*/", ""},
        {"//**/x", "/x"}, {"a/***/b", "ab"}, {"x/* \u00e9 */y", "xy"}, {"\u00e9/", "\u00e9/"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(strip_css_comments(text), expected) << text;
    }
}

// 300 sibling blocks are all read, so the limit applies to nesting depth, not to the number of
// at-rules.
TEST(CssParse, SiblingAtRulesAreAllRead) {
    const Rules rules = parse(media_blocks(1, 300));
    ASSERT_EQ(rules.size(), 300u);
    EXPECT_EQ(rules.front(), (CssRule{".s1", "f:1;"}));
    EXPECT_EQ(rules.back(), (CssRule{".s300", "f:300;"}));
}

TEST(CssParse, AtRulesNestedPastTheStackAreDropped) {
    // Each level keeps the text after it waiting: 255 levels are read, the
    // deeper ones dropped, and nothing is scanned again from scratch (a parser
    // that did would never finish this).
    constexpr int depth = 100000;
    std::string text;
    for (int i = 0; i < depth; ++i) text += "@media all{.x{f:" + std::to_string(i) + "}";
    text += std::string(depth, '}');
    text += ".y{g:1}";
    // Two rules are expected: .x with f:0 through f:254 from the levels kept, and .y after all the
    // closing braces.
    const Rules rules = parse(text);
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_TRUE(rules[0].declarations.starts_with("f:0;f:1;f:2;"));
    EXPECT_TRUE(rules[0].declarations.ends_with(";f:254;"));
    EXPECT_EQ(rules[1], (CssRule{".y", "g:1;"}));
}

TEST(CssParse, BracesHiddenInStringsDoNotConfuseNestedAtRules) {
    // The outer block's matcher sees "{" inside strings; the inner parse finds
    // them with a plain search.
    const Rules rules = parse("@media all{ a['{']{x:1} '}' @supports (x){ b{y:2} } } c{z:3}");
    EXPECT_EQ(rules, (Rules{{"a['", "']{x:1} ';"}, {"' @supports (x)", "b{y:2};"}, {"c", "z:3;"}}));
}

// keep_declarations stores a body and returns its index, and append ties a selector to that index.
// "b" gets x and z joined in append order and stays ahead of "a". take_rules moves the rules out
// and leaves the map empty.
TEST(CssRuleMap, KeepsFirstMetOrderAndFinds) {
    CssRuleMap map;
    const std::size_t x = map.keep_declarations("x:1;");
    const std::size_t y = map.keep_declarations("y:2;");
    const std::size_t z = map.keep_declarations("z:3;");
    map.append("b", x);
    map.append("a", y);
    map.append("b", z);
    EXPECT_EQ(test::find(map, "b"), "x:1;z:3;");
    EXPECT_EQ(test::find(map, "c"), std::nullopt);
    EXPECT_EQ(take_rules(map), (Rules{{"b", "x:1;z:3;"}, {"a", "y:2;"}}));
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(test::find(map, "b"), std::nullopt);
}

// texts holds one body per block, in source order. Each rule lists indices into it, so "a" gets 0
// and, from the media block, 3. ".b" joins texts 0 and 1 into "x:1;y:2;z:3;", 12 characters long.
// Rules keep the order first met.
TEST(CssRuleList, SelectorsOfAListShareTheBodyText) {
    const CssRuleList list =
        parse_css_rules("a, .b ,c{ x:1 ; y:2 } .b{z:3} d{} @media screen { a{w:0} }").take_list();
    const std::vector<std::string> texts(list.texts().begin(), list.texts().end());
    EXPECT_EQ(texts, (std::vector<std::string>{"x:1;y:2;", "z:3;", "", "w:0;"}));
    ASSERT_EQ(list.size(), 4u);
    const auto rules = list.rules();
    EXPECT_EQ(rules[0].selector, "a");
    EXPECT_EQ(text_indices(list, rules[0]), (std::vector<std::size_t>{0, 3}));
    EXPECT_EQ(text_indices(list, rules[1]), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(text_indices(list, rules[2]), (std::vector<std::size_t>{0}));
    EXPECT_EQ(text_indices(list, rules[3]), (std::vector<std::size_t>{2}));
    EXPECT_EQ(list.declarations(rules[1]), "x:1;y:2;z:3;");
    EXPECT_EQ(list.declarations_size(rules[1]), 12u);
    EXPECT_EQ(expanded(list), (Rules{{"a", "x:1;y:2;w:0;"}, {".b", "x:1;y:2;z:3;"},
                                      {"c", "x:1;y:2;"}, {"d", ""}}));
}

// reference_count must equal the number of selectors while texts holds a single body, so each
// selector refers to one shared text.
TEST(CssRuleList, ManySelectorsOfOneLargeBodyKeepItOnce) {
    // 100,000 selectors sharing a 5 KB body: one text, not 500 MB of copies.
    std::string body;
    while (body.size() < 5000) body += "fill:#" + std::to_string(100000 + body.size()) + ";";
    std::string css;
    for (int i = 0; i < 100000; ++i) css += (i ? ",.s" : ".s") + std::to_string(i);
    css += "{" + body + "}";
    const CssRuleList list = parse_css_rules(css).take_list();
    ASSERT_EQ(list.size(), 100000u);
    ASSERT_EQ(list.texts().size(), 1u);
    EXPECT_EQ(list.texts()[0], body);
    EXPECT_EQ(reference_count(list), 100000u);
    for (const CssRuleList::Rule& rule : list.rules()) {
        ASSERT_EQ(text_indices(list, rule), std::vector<std::size_t>{0}) << rule.selector;
    }
    EXPECT_EQ(list.rules().back().selector, ".s99999");
}

// Building from a vector keeps each entry as its own rule and its own text, so the repeated "a" is
// not merged.
TEST(CssRuleList, FromRulesKeepsRepeatedSelectorsApart) {
    const Rules rules = {{"a", "x:1;"}, {".b", ""}, {"a", "y:2;"}};
    const CssRuleList list(rules);
    EXPECT_EQ(expanded(list), rules);
    EXPECT_EQ(list.texts().size(), 3u);
}

}  // namespace
}  // namespace tarnvik
