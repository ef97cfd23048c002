// The one-walk style application against the cascade oracle, on generated
// documents: every element's computed declarations must agree, for the
// application alone and for the whole pre-pass.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "document/dom_pass.h"
#include "styles/css_extraction.h"
#include "styles/css_parser.h"
#include "styles/style_application.h"
#include "styles_cascade_oracle.h"
#include "styles_test_support.h"
#include "support/css_rule_inspection.h"

namespace tarnvik {
namespace {

using test::extract_css_from_svg_data;
using test::to_bytes;
using test::to_text;

// Element names: plain, prefixed in the SVG namespace, in another namespace
// (by prefix, or by a default namespace set on the element), non-ASCII.
constexpr std::array<std::string_view, 9> kElementNames = {
    "rect", "circle", "g", "s:rect", "o:rect", "gr\u00f6\u00dfe", "\u7bb1", "text", "o:g"};
// Class tokens, some of them never a valid selector name, some differing
// from others only in case or by a suffix.
constexpr std::array<std::string_view, 10> kTokens = {
    "a", "b", "c1", "gr\u00f6\u00dfe", "\u7bb1", "A", "a-b", "_x", "1a", "ab"};
// Separators between tokens: blanks, tabs, line feeds and carriage returns,
// written literally (an attribute's literal tab or line feed is read as a
// blank) and as character references (kept as they are).
constexpr std::array<std::string_view, 8> kSeparators = {" ",    "  ",    "\t",    "\n",
                                                         "&#9;", "&#10;", "&#13;", " &#9; "};
constexpr std::array<std::string_view, 8> kStyles = {
    "x:1", "x:1;", "", " ", ";", "fill:red; stroke:blue", "opacity:.5;fill:none", "a:1 !important"};
constexpr std::array<std::string_view, 25> kSelectors = {".a",      ".b",
                                                         ".c1",     ".gr\u00f6\u00dfe",
                                                         ".\u7bb1", ".A",
                                                         ".a-b",    "._x",
                                                         ".1a",     ".ab",
                                                         "rect",    "circle",
                                                         "g",       "gr\u00f6\u00dfe",
                                                         "\u7bb1",  "text",
                                                         "RECT",    "#id",
                                                         "g rect",  "*",
                                                         "rect.a",  ".",
                                                         "s|rect",  ".a.b",
                                                         "o:rect"};
constexpr std::array<std::string_view, 6> kDeclarations = {
    "fill:red", " stroke : blue ", "opacity:.5", " ", "x:1", "y:\u00e9"};

class Generator {
public:
    explicit Generator(unsigned seed) : random_(seed) {}

    std::string stylesheet() {
        std::string css;
        const int blocks = below(8) + 1;
        for (int b = 0; b < blocks; ++b) {
            std::string rule;
            const int selectors = below(3) + 1;
            for (int s = 0; s < selectors; ++s) {
                if (s) rule += below(2) ? "," : " ,\n ";
                rule += pick(kSelectors);
            }
            rule += " {";
            const int declarations = below(4);
            for (int d = 0; d < declarations; ++d) {
                if (d) rule += ';';
                rule += pick(kDeclarations);
            }
            if (below(2)) rule += ';';
            if (below(6) == 0) rule += " !important";
            rule += "}\n";
            css += below(5) == 0 ? "@media screen { " + rule + "}\n" : rule;
        }
        return css;
    }

    std::string document() {
        std::string svg =
            "<svg xmlns='http://www.w3.org/2000/svg' xmlns:s='http://www.w3.org/2000/svg' "
            "xmlns:o='urn:other'";
        svg += attributes();
        svg += "><style>" + stylesheet() + "</style>";
        if (below(4) == 0) svg += "<style>" + stylesheet() + "</style>";
        const int children = below(6) + 1;
        for (int i = 0; i < children; ++i) svg += element(2);
        return svg + "</svg>";
    }

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

private:
    template <std::size_t N>
    std::string_view pick(const std::array<std::string_view, N>& values) {
        return values[static_cast<std::size_t>(below(static_cast<int>(N)))];
    }

    std::string attributes() {
        std::string out;
        if (below(3)) {
            out += " class='";
            if (below(3) == 0) out += pick(kSeparators);
            const int tokens = below(5);
            for (int t = 0; t < tokens; ++t) {
                if (t) out += pick(kSeparators);
                out += pick(kTokens);  // repeats come by chance
            }
            if (below(3) == 0) out += pick(kSeparators);
            out += "'";
        }
        if (below(2)) out += " style='" + std::string(pick(kStyles)) + "'";
        return out;
    }

    std::string element(int depth) {
        const std::string name(pick(kElementNames));
        std::string out = "<" + name + attributes();
        if (below(8) == 0) out += " xmlns='urn:default'";
        if (depth == 0 || below(2)) return out + "/>";
        out += ">";
        const int children = below(4);
        for (int i = 0; i < children; ++i) out += below(4) ? element(depth - 1) : "t";
        return out + "</" + name + ">";
    }

    std::mt19937 random_;
};

class StyleDifferential : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scope_.has_value()); }

    static MsxmlDocument load(std::string_view xml) {
        auto loaded = load_msxml_document(to_bytes(xml), "unused");
        EXPECT_TRUE(loaded && loaded->loaded) << xml;
        return loaded ? std::move(*loaded) : MsxmlDocument{};
    }

    Result<ComApartmentScope> scope_ = ComApartmentScope::enter();
};

constexpr int kDocuments = 300;

TEST_F(StyleDifferential, OneWalkMatchesTheCascadeOracle) {
    Generator generate(20261213);
    int styled = 0;
    for (int n = 0; n < kDocuments; ++n) {
        const std::string xml = generate.document();
        const std::string css = generate.stylesheet();
        const CssRuleList rules = parse_css_rules(strip_css_comments(css)).take_list();

        MsxmlDocument one_walk = load(xml);
        MsxmlDocument oracle = load(xml);
        ASSERT_TRUE(one_walk.document && oracle.document);
        const auto before = test::computed_styles(oracle.document.Get());
        ASSERT_TRUE(apply_css_rules(one_walk.document.Get(), rules).has_value());
        const auto expected = test::cascade_oracle(oracle.document.Get(), rules);
        ASSERT_TRUE(expected && before);
        const auto computed = test::computed_styles(one_walk.document.Get());
        ASSERT_TRUE(computed.has_value());
        ASSERT_EQ(*computed, *expected)
            << "document " << n << ":\n" << xml << "\nrules:\n" << css << "\nout:\n" << serialize_xml(one_walk.document.Get()).value_or("");
        if (*expected != *before) ++styled;
    }
    // The documents are not trivially left alone.
    EXPECT_GT(styled, kDocuments / 2);
}

// The whole pre-pass (which may style the first pass's document instead of
// loading the input again, and cleans every mark) against the oracle on the
// input with the stylesheet the first pass collects.
TEST_F(StyleDifferential, PrePassMatchesTheCascadeOracle) {
    Generator generate(1213);
    int cleaned = 0;
    int styled = 0;
    for (int n = 0; n < kDocuments; ++n) {
        std::string xml = generate.document();
        // A "!important" that only the parser sees: the first pass writes the
        // cleaned <style> text back, so its document is no longer the input's.
        if (generate.below(8) == 0) {
            xml.insert(xml.find("</style>"), "a{x:1 &#33;important}");
        }
        // The style steps only: the generator's <text> elements would
        // otherwise become outlines.
        const ByteScan style_steps{true, static_cast<std::uint32_t>(Found::style) |
                                             static_cast<std::uint32_t>(Found::important)};
        auto result = preprocess_svg_with_msxml(to_bytes(xml), style_steps);
        ASSERT_TRUE(result.has_value()) << result.error().debug_text() << "\n" << xml;
        const std::string output = to_text(*result);

        auto extraction = extract_css_from_svg_data(to_bytes(xml));
        ASSERT_TRUE(extraction.has_value());
        const std::string_view css = trim_white_space(extraction->css_text);
        const CssRuleList rules =
            css.empty() ? CssRuleList() : parse_css_rules(strip_css_comments(css)).take_list();
        MsxmlDocument drawn = load(output);
        MsxmlDocument oracle = load(xml);
        ASSERT_TRUE(drawn.document && oracle.document);
        const auto expected = test::cascade_oracle(oracle.document.Get(), rules);
        ASSERT_TRUE(expected.has_value());
        const auto computed = test::computed_styles(drawn.document.Get());
        ASSERT_TRUE(computed.has_value());
        ASSERT_EQ(*computed, *expected) << "document " << n << ":\n" << output;
        if (xml.find("!important") != std::string::npos) ++cleaned;
        if (output != xml) ++styled;
    }
    // Both roads are taken: the first pass's document styled, and a new load.
    EXPECT_GT(cleaned, kDocuments / 10);
    EXPECT_LT(cleaned, kDocuments * 9 / 10);
    EXPECT_GT(styled, kDocuments / 2);
}

}  // namespace
}  // namespace tarnvik
