// Style application: which elements a rule selects and what their style
// attribute becomes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "styles/style_application.h"
#include "styles_failing_calls.h"
#include "styles_cascade_oracle.h"
#include "styles_test_support.h"
#include "support/test_log.h"

namespace tarnvik {
namespace {

using test::to_bytes;
using tarnvik::apply_css_rules;
using test::apply_css_rules;

constexpr std::string_view kSvgNs = "http://www.w3.org/2000/svg";

// Fixture holding a COM apartment, the loaded document and a log capture. Members are destroyed in
// reverse order of declaration, so log_ and then doc_ release their objects before scope_ leaves
// the apartment; keep scope_ declared first.
class StyleApplication : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scope_.has_value()); }

    // Replaces doc_ with a freshly parsed document. A failed ASSERT here only returns from this
    // helper, not from the test. The load can succeed as a call yet report that the XML did not
    // parse, so both checks are needed.
    void load(std::string_view xml) {
        auto loaded = load_msxml_document(to_bytes(xml), "unused");
        ASSERT_TRUE(loaded.has_value()) << loaded.error().debug_text();
        ASSERT_TRUE(loaded->loaded) << xml;
        doc_ = std::move(*loaded);
    }

    // The style attribute of the element with this id; nothing when absent.
    std::optional<std::string> style_of(std::string_view id) {
        // Only item 0 of the selection is used, so with a duplicated id the first element in
        // document order is the one read.
        auto list = select_nodes(doc_.document.Get(), "//*[@id='" + std::string(id) + "']");
        EXPECT_TRUE(list.has_value());
        if (!list) return std::nullopt;
        auto node = node_item(list->Get(), 0);
        EXPECT_TRUE(node.has_value()) << id;
        if (!node) return std::nullopt;
        auto element = as_element(node->Get());
        auto name = make_bstr("style");
        auto value = get_attribute(element->Get(), name->get());
        auto text = variant_to_text(*value);
        // Both a failed conversion and an absent attribute come back as nullopt. A present but
        // empty style gives "", which the tables tell apart from nullopt.
        return text ? *text : std::nullopt;
    }

    // Serialised snapshot used for before/after comparisons. On failure it gives the "<error>"
    // marker, which differs from any real serialisation.
    std::string xml() { return serialize_xml(doc_.document.Get()).value_or("<error>"); }

    Result<ComApartmentScope> scope_ = ComApartmentScope::enter();
    MsxmlDocument doc_;
    test::ScopedLogCapture log_;
};

// One table row. name becomes the gtest parameter name, so it must be unique and hold only
// letters, digits and underscores. style is nullopt when no style attribute may be written at all.
struct ApplyCase {
    const char* name;
    std::vector<CssRule> rules;
    std::string element;  // one element with id "t", inside an SVG root
    std::optional<std::string> style;
};

class StyleApplicationTable : public StyleApplication,
                              public testing::WithParamInterface<ApplyCase> {};

// The element sits under an SVG root that declares the SVG namespace both as default and under
// prefix s, so <s:rect> and <rect> are the same element type.
TEST_P(StyleApplicationTable, GivesTheStyle) {
    load("<svg xmlns='" + std::string(kSvgNs) + "' xmlns:s='" + std::string(kSvgNs) + "'>" +
         GetParam().element + "</svg>");
    ASSERT_TRUE(apply_css_rules(doc_.document.Get(), GetParam().rules).has_value());
    EXPECT_EQ(style_of("t"), GetParam().style) << xml();
}

// The rows fix the output form. A rule's declarations go before the existing inline style, which
// gets a trailing ';' ("stroke:blue" becomes "fill:red;stroke:blue;"). Class matches whole
// whitespace-separated tokens, tabs included, case-sensitively. A type matches the local name in
// any namespace. Empty declarations still write a style. When two rules match, the later rule's
// text goes in front: rect gives "x:1;", then .a makes "y:2;x:1;".
INSTANTIATE_TEST_SUITE_P(
    Cases, StyleApplicationTable,
    testing::Values(
        ApplyCase{"class_no_style", {{".a", "fill:red;"}}, "<rect id='t' class='a'/>", "fill:red;"},
        ApplyCase{"class_among_tokens",
                  {{".a", "fill:red;"}},
                  "<rect id='t' class=' first  a \t last' style='stroke:blue'/>",
                  "fill:red;stroke:blue;"},
        ApplyCase{"inline_stands_last",
                  {{".a", "fill:red;"}},
                  "<rect id='t' class='a' style='fill:green;'/>",
                  "fill:red;fill:green;"},
        ApplyCase{"class_token_not_prefix", {{".a", "fill:red;"}}, "<rect id='t' class='ab'/>",
                  std::nullopt},
        ApplyCase{"class_case_sensitive", {{".a", "fill:red;"}}, "<rect id='t' class='A'/>",
                  std::nullopt},
        ApplyCase{"type_unprefixed", {{"rect", "fill:red;"}}, "<rect id='t' style='x:1'/>",
                  "fill:red;x:1;"},
        ApplyCase{"type_prefixed", {{"rect", "fill:red;"}}, "<s:rect id='t' style='x:1'/>",
                  "fill:red;x:1;"},
        ApplyCase{"type_other_namespace",
                  {{"rect", "fill:red;"}},
                  "<rect xmlns='urn:other' id='t'/>",
                  "fill:red;"},
        ApplyCase{"type_case_sensitive", {{"RECT", "fill:red;"}}, "<rect id='t'/>", std::nullopt},
        ApplyCase{"empty_declarations_keep_style", {{"a", ""}}, "<a id='t' style='x:1'/>", "x:1;"},
        ApplyCase{"empty_declarations_write_empty_style", {{"a", ""}}, "<a id='t'/>", ""},
        ApplyCase{"unicode_class",
                  {{".gr\xc3\xb6\xc3\x9f" "e", "fill:red;"}},
                  "<rect id='t' class='gr\xc3\xb6\xc3\x9f" "e'/>",
                  "fill:red;"},
        ApplyCase{"first_applied_prevails",
                  {{"rect", "x:1;"}, {".a", "y:2;"}},
                  "<rect id='t' class='a'/>",
                  "y:2;x:1;"}),
    [](const testing::TestParamInfo<ApplyCase>& param_info) {
        return std::string(param_info.param.name);
    });

// None of these selectors selects an element here. Some are valid but unmatched, such as rect.b.
// Others use combinators, attribute selectors, pseudo-classes, namespace prefixes or invalid
// identifiers. The last two carry quote and XPath union syntax that must not widen the match. The
// document must come back byte for byte.
TEST_F(StyleApplication, SelectorsThatMatchNothingChangeNothing) {
    load("<svg xmlns='http://www.w3.org/2000/svg' id='s'><g id='g' class='a b'>"
         "<rect id='r' class='a'/><text id='x1' class='1a'>t</text></g></svg>");
    const std::string before = xml();
    const std::vector<CssRule> rules = {
        {"#q", "f:1;"},    {"g + rect", "f:1;"}, {"rect ~ g", "f:1;"},  {"text > rect", "f:1;"},
        {"rect.b", "f:1;"}, {"[fill]", "f:1;"},  {"rect:hover", "f:1;"}, {"rect::before", "f:1;"},
        {"g:empty", "f:1;"}, {"rect:not(.a)", "f:1;"}, {"svg:first-child > text", "f:1;"},
        {"svg|rect", "f:1;"}, {".", "f:1;"},       {".1a", "f:1;"},     {".-a", "f:1;"},
        {"-rect", "f:1;"},  {"1a", "f:1;"},       {".a']", "f:1;"},     {"rect']|//*['", "f:1;"},
    };
    ASSERT_TRUE(apply_css_rules(doc_.document.Get(), rules).has_value());
    EXPECT_EQ(xml(), before);
}

// r1 is matched by both rules and r2 only by rect, whose declarations precede r2's own "s:0". The
// line matches nothing, so it gains no style attribute.
TEST_F(StyleApplication, EveryMatchedElementGetsEveryMatchingRule) {
    load("<svg xmlns='http://www.w3.org/2000/svg'><rect id='r1' class='a'/><g>"
         "<rect id='r2' style='s:0'/></g><circle id='c' class='a'/><line id='l'/></svg>");
    const std::vector<CssRule> rules = {{".a", "f:1;"}, {"rect", "g:2;h:3;"}};
    ASSERT_TRUE(apply_css_rules(doc_.document.Get(), rules).has_value());
    EXPECT_EQ(style_of("r1"), "g:2;h:3;f:1;");
    EXPECT_EQ(style_of("r2"), "g:2;h:3;s:0;");
    EXPECT_EQ(style_of("c"), "f:1;");
    EXPECT_EQ(style_of("l"), std::nullopt);
}

// The fourth argument is the match budget. "*" over svg, g and rect costs exactly 3 checks, so a
// budget of 3 passes. With 2 nothing is applied and one log line explains it, yet the call still
// succeeds.
TEST_F(StyleApplication, MatchingPastItsBudgetAppliesNothing) {
    // "*" costs one check per element: three elements, three checks.
    const CssRuleList rules(std::vector<CssRule>{{"*", "f:1;"}});
    load("<svg xmlns='http://www.w3.org/2000/svg' id='s'><g id='g'/><rect id='r'/></svg>");
    ASSERT_TRUE(tarnvik::apply_css_rules(doc_.document.Get(), rules, STYLE_WRITE_BUDGET, 3).has_value());
    EXPECT_EQ(style_of("r"), "f:1;");
    load("<svg xmlns='http://www.w3.org/2000/svg' id='s'><g id='g'/><rect id='r'/></svg>");
    (void)test::read_log_messages();
    ASSERT_TRUE(tarnvik::apply_css_rules(doc_.document.Get(), rules, STYLE_WRITE_BUDGET, 2).has_value());
    EXPECT_EQ(style_of("r"), std::nullopt);
    const auto lines = test::read_log_messages();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("exceeds the style match budget"), std::string::npos) << lines[0];
}

// Checks the test oracle's selector-to-XPath translation. Class tokens use the
// concat/normalize-space idiom so ".a-b" does not hit "a-bc". Types use local-name() so the
// namespace is ignored. Invalid or empty selectors give nullopt.
TEST(StyleXPath, OracleTemplates) {
    using test::xpath_for_selector;
    EXPECT_EQ(xpath_for_selector(".a-b")->xpath,
              "//*[contains(concat(' ', normalize-space(@class), ' '), ' a-b ')]");
    EXPECT_EQ(xpath_for_selector("rect")->xpath, "//*[local-name()='rect']");
    EXPECT_EQ(xpath_for_selector("g rect")->xpath, "//*[local-name()='g']//*[local-name()='rect']");
    EXPECT_EQ(xpath_for_selector("rect.a")->classes, 1);
    EXPECT_EQ(xpath_for_selector("rect.a")->types, 1);
    EXPECT_EQ(xpath_for_selector(".1a"), std::nullopt);
    EXPECT_EQ(xpath_for_selector(""), std::nullopt);
}

// The one selection of the candidate elements fails: the call ends before
// anything is written.
TEST_F(StyleApplication, FailedSelectionWritesNothing) {
    // query is the one candidate selection the code makes. It is every element when some rule is a
    // type selector, and only elements with a class attribute when all rules are class selectors.
    struct Case {
        std::vector<CssRule> rules;
        const char* query;  // the candidates: all elements when a type rule may match
    };
    const Case cases[] = {
        {{{"rect", "a:1;"}, {".c", "b:2;"}, {"line", "c:3;"}}, "//*"},
        {{{".r", "a:1;"}, {".c", "b:2;"}}, "//*[@class]"},
    };
    for (const Case& c : cases) {
        load("<svg xmlns='http://www.w3.org/2000/svg'><rect id='r' class='r'/>"
             "<circle id='c' class='c'/><line id='l'/></svg>");
        const std::string before = xml();
        // Makes exactly that selection fail with E_OUTOFMEMORY. The code must pass that code
        // through unchanged and leave the document as it was.
        test::ScopedFailingSelection failing(doc_.document.Get(), c.query, E_OUTOFMEMORY);

        const auto applied = apply_css_rules(doc_.document.Get(), c.rules);
        ASSERT_FALSE(applied.has_value()) << c.query;
        EXPECT_EQ(applied.error().code(), E_OUTOFMEMORY);
        EXPECT_EQ(xml(), before) << c.query;
    }
}

// setAttribute counted, passed on.
int attribute_writes = 0;
// Filled from the patch after it is installed, so the counting hook can forward each call to the
// real setAttribute.
HRESULT(STDMETHODCALLTYPE* original_set_attribute)(IXMLDOMElement*, BSTR, VARIANT) = nullptr;

HRESULT STDMETHODCALLTYPE set_attribute_counted(IXMLDOMElement* self, BSTR name, VARIANT value) {
    ++attribute_writes;
    return original_set_attribute(self, name, value);
}

// The patch replaces a vtable slot, and the test's count of 3 shows the other elements share that
// vtable. r1 (classes a, b, a) matches three rules and r2 two, yet each matched element is written
// exactly once. The line is never written.
TEST_F(StyleApplication, EachMatchedElementIsWrittenOnce) {
    load("<svg xmlns='http://www.w3.org/2000/svg'><rect id='r1' class='a b a'/><g>"
         "<rect id='r2' class='b' style='s:0'/></g><circle id='c' class='a'/><line id='l'/></svg>");
    auto root = select_nodes(doc_.document.Get(), "/*");
    ASSERT_TRUE(root.has_value());
    auto element = node_item(root->Get(), 0);
    ASSERT_TRUE(element.has_value());
    attribute_writes = 0;
    {
        test::ScopedVtablePatch patch(element->Get(),
                                      test::vtable_slot(&IXMLDOMElement::setAttribute),
                                      reinterpret_cast<void*>(&set_attribute_counted));
        original_set_attribute = reinterpret_cast<decltype(original_set_attribute)>(patch.original());
        const std::vector<CssRule> rules = {{".a", "f:1;"}, {"rect", "g:2;"}, {".b", "h:3;"}};
        ASSERT_TRUE(apply_css_rules(doc_.document.Get(), rules).has_value());
    }
    // Read after the inner scope has closed, so the patch is already undone when the style is read
    // back.
    EXPECT_EQ(attribute_writes, 3);
    EXPECT_EQ(style_of("r1"), "h:3;g:2;f:1;");
    EXPECT_EQ(style_of("r2"), "h:3;g:2;s:0;");
    EXPECT_EQ(style_of("c"), "f:1;");
    EXPECT_EQ(style_of("l"), std::nullopt);
}

// The third argument is the write budget in bytes. r1 takes "y:2;x:1;" (8 bytes), r2 "x:1;" (4)
// and c "y:2;" (4), 16 in all. With 15 the call fails with ERROR_FILE_TOO_LARGE, writes nothing
// and logs one line. The same document then takes a budget of 16 and reports 16 bytes.
TEST_F(StyleApplication, DeclarationsOverTheBudgetAreRefusedBeforeAnyWrite) {
    // Three elements match 4 + 4 + 8 bytes of declarations: 16 in all.
    load("<svg xmlns='http://www.w3.org/2000/svg'><rect id='r1' class='a'/>"
         "<rect id='r2'/><circle id='c' class='a'/></svg>");
    const std::string before = xml();
    const CssRuleList rules(std::vector<CssRule>{{"rect", "x:1;"}, {".a", "y:2;"}});
    const auto refused = apply_css_rules(doc_.document.Get(), rules, 15);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code(), hresult_from_win32(ERROR_FILE_TOO_LARGE));
    EXPECT_EQ(refused.error().message(), "Stylesheet declarations to inline exceed the style write budget");
    EXPECT_EQ(xml(), before);
    EXPECT_EQ(test::read_log_messages(),
              std::vector<std::string>{"apply_css_rules: Error - Declarations to inline exceed the style "
                                       "write budget: at least 16 bytes (budget: 15 bytes)"});

    const auto applied = apply_css_rules(doc_.document.Get(), rules, 16);
    ASSERT_TRUE(applied.has_value());
    EXPECT_EQ(*applied, 16u);
    EXPECT_EQ(style_of("r1"), "y:2;x:1;");
    EXPECT_EQ(style_of("r2"), "x:1;");
    EXPECT_EQ(style_of("c"), "y:2;");
}

// The budget counts what MSXML will write: a quote in a declaration is six
// bytes ("&quot;"), and what the document grows by stays within the count.
TEST_F(StyleApplication, TheBudgetCountsDeclarationsAsTheyAreSerialised) {
    load("<svg xmlns='http://www.w3.org/2000/svg'><text id='t' class='a'/><text id='u' class='a'/></svg>");
    const std::string before = xml();
    // 'font-family:"A&B";' is 18 bytes, with three characters MSXML may escape.
    const CssRuleList rules(std::vector<CssRule>{{".a", "font-family:\"A&B\";"}});
    // The budget counts each of the three escapable characters as six bytes: 18 + 3 × 5 = 33 per
    // element, 66 for the two texts. Sixty-five is refused.
    const std::uint64_t counted = 2 * (18 + 3 * 5);
    const auto refused = apply_css_rules(doc_.document.Get(), rules, counted - 1);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(xml(), before);
    const auto applied = apply_css_rules(doc_.document.Get(), rules, counted);
    ASSERT_TRUE(applied.has_value());
    EXPECT_EQ(*applied, counted);
    EXPECT_EQ(style_of("t"), "font-family:\"A&B\";");
    // Each element gains the value and ' style=""' around it.
    EXPECT_LE(xml().size(), before.size() + counted + 2 * std::string_view(" style=\"\"").size());
}

// Clears out before failing, so the caller never reads an uninitialised VARIANT.
HRESULT STDMETHODCALLTYPE get_attribute_fails(IXMLDOMElement*, BSTR, VARIANT* out) {
    ::VariantInit(out);
    return E_FAIL;
}

HRESULT STDMETHODCALLTYPE set_attribute_fails(IXMLDOMElement*, BSTR, VARIANT) {
    return E_ACCESSDENIED;
}

// getAttribute fails while the rule is applied, so the existing "x:1" is treated as absent. The
// written style therefore holds only the rule's "f:1;".
TEST_F(StyleApplication, UnreadableStyleCountsAsNone) {
    load("<svg xmlns='http://www.w3.org/2000/svg'><rect id='r' style='x:1'/></svg>");
    auto root = select_nodes(doc_.document.Get(), "/*");
    ASSERT_TRUE(root.has_value());
    auto element = node_item(root->Get(), 0);
    ASSERT_TRUE(element.has_value());
    {
        test::ScopedVtablePatch patch(element->Get(),
                                      test::vtable_slot(&IXMLDOMElement::getAttribute),
                                      reinterpret_cast<void*>(&get_attribute_fails));
        ASSERT_TRUE(apply_css_rules(doc_.document.Get(), {{{"rect", "f:1;"}}}).has_value());
    }
    EXPECT_EQ(style_of("r"), "f:1;");
}

// setAttribute refuses every write, yet the call still reports success and the serialised document
// is unchanged. The patch stays active until the test ends, but xml() only serialises and never
// calls setAttribute.
TEST_F(StyleApplication, FailedWritesAreIgnored) {
    load("<svg xmlns='http://www.w3.org/2000/svg'><rect id='r' style='x:1'/></svg>");
    const std::string before = xml();
    auto root = select_nodes(doc_.document.Get(), "/*");
    ASSERT_TRUE(root.has_value());
    auto element = node_item(root->Get(), 0);
    ASSERT_TRUE(element.has_value());
    test::ScopedVtablePatch patch(element->Get(), test::vtable_slot(&IXMLDOMElement::setAttribute),
                                  reinterpret_cast<void*>(&set_attribute_fails));
    EXPECT_TRUE(apply_css_rules(doc_.document.Get(), {{{"rect", "f:1;"}}}).has_value());
    EXPECT_EQ(xml(), before);
}

}  // namespace
}  // namespace tarnvik
