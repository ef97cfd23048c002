// The first MSXML pass: CSS collected from <style> elements, "!important"
// removed, and the document re-serialised when the input held it.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "styles/css_extraction.h"
#include "styles_failing_calls.h"
#include "styles_test_support.h"
#include "support/iat_patch.h"
#include "support/test_log.h"

namespace tarnvik {
namespace {

using test::extract_css_from_svg_data;
using test::to_bytes;
using test::to_text;

// Tests the first MSXML pass, which collects the CSS text of <style> elements and strips the exact
// text "!important" from the document. Each test reads what the pass logged through the capture
// held by the fixture, so the logged lines are part of each result. A cleaned document is returned
// only when the raw input held the exact mark; near misses leave it absent. Failures are injected
// by patching the vtable of a pinned MSXML document, the import of SHCreateMemStream, or the
// thread's apartment, and each must end the pass with its own code and message.
constexpr std::string_view kCleanedLine =
    "extract_css_from_svg_data: Cleaned !important from <style> element";
constexpr std::string_view kNotParsedLine =
    "extract_css_from_svg_data: MSXML failed to parse SVG, returning no CSS";

std::string svg(std::string_view body) {
    return "<svg xmlns='http://www.w3.org/2000/svg'>" + std::string(body) + "</svg>";
}

class CssExtractionTest : public testing::Test {
protected:
    // On an error this records a test failure but returns an empty extraction, so the caller's
    // expectations still run and report what they see.
    CssExtraction extract(std::string_view xml) {
        auto result = extract_css_from_svg_data(to_bytes(xml));
        if (!result) {
            ADD_FAILURE() << result.error().debug_text();
            return {};
        }
        return std::move(*result);
    }

    // Captures the log for the fixture's lifetime; test::read_log_messages returns the lines
    // written since it began.
    test::ScopedLogCapture log_;
};

TEST_F(CssExtractionTest, NoStyleNoImportantGivesNothingAndLogsNothing) {
    const CssExtraction result = extract(svg("<rect style='fill:red'/>"));
    EXPECT_EQ(result.css_text, "");
    EXPECT_FALSE(result.cleaned_svg.has_value());
    EXPECT_TRUE(test::read_log_messages().empty());
}

TEST_F(CssExtractionTest, StyleTextsInDocumentOrderEachWithALineFeed) {
    const CssExtraction result = extract(
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:o='urn:other'><style>a{x:1}</style>"
        "<g><o:style>b{y:2}</o:style><style/></g><style><![CDATA[c>d{z:3}]]></style></svg>");
    // The o:style element in another namespace is still read. The empty <style/> contributes a
    // lone line feed, and the CDATA text comes through unescaped, so "c>d" keeps its ">".
    EXPECT_EQ(result.css_text, "a{x:1}\nb{y:2}\n\nc>d{z:3}\n");
    EXPECT_FALSE(result.cleaned_svg.has_value());
}

TEST_F(CssExtractionTest, StylesOfAnotherLanguageAreNotRead) {
    const CssExtraction result = extract(
        svg("<style type='text/x-less'>a{x:1}</style><style type=' TEXT/CSS '>b{y:2}</style>"
            "<style type=''>c{z:3}</style><style type='text/css;x'>d{w:4}</style>"));
    // ' TEXT/CSS ' and an empty type are both accepted, while 'text/x-less' and 'text/css;x' are
    // skipped. Each skip logs one line, which gives the two lines expected here.
    EXPECT_EQ(result.css_text, "b{y:2}\nc{z:3}\n");
    EXPECT_EQ(test::read_log_messages(),
              std::vector<std::string>(2, "extract_css_from_svg_data: Skipped a <style> element whose type is not text/css"));
}

TEST_F(CssExtractionTest, ImportantIsCleanedFromStylesAndAttributes) {
    const CssExtraction result =
        extract(svg("<style>.a{fill:red !important}</style><style>.b{x:1}</style>"
                    "<rect style='stroke:blue!important;a:1 !important'/><circle style='c:1'/>"));
    // The text keeps its marks for the cascade; the document loses them.
    EXPECT_EQ(result.css_text, ".a{fill:red !important}\n.b{x:1}\n");
    ASSERT_TRUE(result.cleaned_svg.has_value());
    const std::string cleaned = to_text(*result.cleaned_svg);
    EXPECT_EQ(cleaned.find("!important"), std::string::npos) << cleaned;
    // Only the mark itself is removed, so the blank before it stays: "fill:red !important" becomes
    // "fill:red ".
    EXPECT_NE(cleaned.find(".a{fill:red }"), std::string::npos) << cleaned;
    // The serialised attribute comes back in double quotes with each mark removed and its leading
    // blank kept.
    EXPECT_NE(cleaned.find("style=\"stroke:blue;a:1 \""), std::string::npos) << cleaned;
    EXPECT_NE(cleaned.find("style=\"c:1\""), std::string::npos) << cleaned;
    EXPECT_EQ(test::read_log_messages(), std::vector<std::string>{std::string(kCleanedLine)});
}

TEST_F(CssExtractionTest, OnlyTheExactTextIsRemovedInOnePass) {
    const CssExtraction result =
        extract(svg("<style>a{x:1 ! important;y:2 !IMPORTANT;z:3 !imp!importantortant}</style>"));
    // The collected text keeps every near miss, along with the exact mark embedded in
    // "!imp!importantortant". Removing that embedded mark would join its two halves back into the
    // exact text.
    EXPECT_EQ(result.css_text, "a{x:1 ! important;y:2 !IMPORTANT;z:3 !imp!importantortant}\n");
    // The raw input held the exact text, so the document comes back serialised.
    EXPECT_TRUE(result.cleaned_svg.has_value());
    EXPECT_EQ(test::read_log_messages().size(), 1u);
}

TEST_F(CssExtractionTest, NearMissesLeaveTheDocumentAlone) {
    const CssExtraction result = extract(svg("<style>a{x:1 ! important;y:2 !IMPORTANT}</style>"));
    EXPECT_EQ(result.css_text, "a{x:1 ! important;y:2 !IMPORTANT}\n");
    // With no exact mark anywhere in the input, there is no cleaned document and nothing is
    // logged.
    EXPECT_FALSE(result.cleaned_svg.has_value());
    EXPECT_TRUE(test::read_log_messages().empty());
}

TEST_F(CssExtractionTest, ImportantOutsideStylesStillGivesACleanedDocument) {
    for (const std::string_view body :
         {"<rect style='fill:red !important'/>", "<!-- !important --><rect/>"}) {
        // The mark here sits in an attribute or in a comment, not in a <style>. The document is
        // still re-serialised, but no "Cleaned" line is logged for it.
        const CssExtraction result = extract(svg(body));
        EXPECT_EQ(result.css_text, "");
        ASSERT_TRUE(result.cleaned_svg.has_value()) << body;
        const std::string cleaned = to_text(*result.cleaned_svg);
        EXPECT_NE(cleaned.find("<rect"), std::string::npos) << cleaned;
        EXPECT_EQ(cleaned.find("fill:red !important"), std::string::npos) << cleaned;
    }
    EXPECT_TRUE(test::read_log_messages().empty());
}

// Not loaded, whether MSXML says so or fails its load call: logged, and no CSS.
TEST_F(CssExtractionTest, MalformedDocumentGivesNoCss) {
    for (const std::string& document : test::unparsable_styled_documents()) {
        // The log is cleared for each document, so each one must produce exactly one "not parsed"
        // line of its own.
        test::delete_log_file();
        const CssExtraction result = extract(document);
        EXPECT_EQ(result.css_text, "") << document.substr(0, 80);
        EXPECT_FALSE(result.cleaned_svg.has_value());
        EXPECT_EQ(test::read_log_messages(), std::vector<std::string>{std::string(kNotParsedLine)});
    }
}

// Reports VARIANT_FALSE with S_FALSE without reading the input. This is how MSXML answers for a
// document it could not parse.
HRESULT STDMETHODCALLTYPE load_reports_not_loaded(IXMLDOMDocument*, VARIANT, VARIANT_BOOL* loaded) {
    *loaded = VARIANT_FALSE;
    return S_FALSE;
}

TEST_F(CssExtractionTest, NotLoadedIsLoggedAndGivesNothing) {
    test::MsxmlClassPin pin;
    ASSERT_TRUE(pin.ready());
    // The patch goes on the pinned document's vtable. The extraction's own document must share
    // that vtable for the expectations below to hold.
    test::ScopedVtablePatch patch(pin.document(), test::vtable_slot(&IXMLDOMDocument::load),
                                  reinterpret_cast<void*>(&load_reports_not_loaded));
    const CssExtraction result = extract(svg("<style>a{x:1 !important}</style>"));
    EXPECT_EQ(result.css_text, "");
    EXPECT_FALSE(result.cleaned_svg.has_value());
    EXPECT_EQ(test::read_log_messages(), std::vector<std::string>{std::string(kNotParsedLine)});
}

// Selections and serialisation that fail end the pass with their code.
TEST_F(CssExtractionTest, FailedSelectionsEndThePass) {
    test::MsxmlClassPin pin;
    ASSERT_TRUE(pin.ready());
    // The input holds both a <style> and the mark, so both selections are made. Failing either one
    // alone must end the pass with E_ACCESSDENIED.
    for (const char* query : {"//*[local-name()='style']", "//*[@style]"}) {
        test::ScopedFailingSelection failing(pin.document(), query, E_ACCESSDENIED);
        auto result = extract_css_from_svg_data(
            to_bytes(svg("<style>a{x:1}</style><rect style='y:2 !important'/>")));
        ASSERT_FALSE(result.has_value()) << query;
        EXPECT_EQ(result.error().code(), E_ACCESSDENIED);
    }
    // Without "!important" in the input the attribute pass never runs.
    test::ScopedFailingSelection failing(pin.document(), "//*[@style]", E_ACCESSDENIED);
    // With a <style> but no mark, the failing attribute query is never reached, and the CSS comes
    // through.
    auto result = extract_css_from_svg_data(to_bytes(svg("<style>a{x:1}</style>")));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->css_text, "a{x:1}\n");
}

// A document the byte scan saw no <style> in is not searched for one: the
// failing search is never made.
TEST_F(CssExtractionTest, NoSearchForStyleElementsWhereTheScanSawNone) {
    test::MsxmlClassPin pin;
    ASSERT_TRUE(pin.ready());
    test::ScopedFailingSelection failing(pin.document(), "//*[local-name()='style']", E_ACCESSDENIED);
    const auto scope = ComApartmentScope::enter();
    const auto input = to_bytes(svg("<rect width='1'/>"));
    // With may_have_style false, the style search is not made, so the patched failure is never
    // hit. Having no mark, the loaded document is handed back unchanged.
    auto unsearched = extract_css_keeping_document(input, false, /*may_have_style=*/false);
    ASSERT_TRUE(unsearched.has_value()) << unsearched.error().debug_text();
    EXPECT_TRUE(unsearched->loaded);
    EXPECT_EQ(unsearched->extraction.css_text, "");
    EXPECT_TRUE(unsearched->unchanged_document.has_value());
    // The same input with may_have_style true makes the search and meets the injected failure.
    auto searched = extract_css_keeping_document(input, false, /*may_have_style=*/true);
    ASSERT_FALSE(searched.has_value());
    EXPECT_EQ(searched.error().code(), E_ACCESSDENIED);
}

TEST_F(CssExtractionTest, FailedSerialisationEndsThePass) {
    test::MsxmlClassPin pin;
    ASSERT_TRUE(pin.ready());
    test::ScopedFailingSerialisation failing(pin.document(), E_OUTOFMEMORY);
    // The input has a mark, so serialisation is required, and its E_OUTOFMEMORY must surface as
    // the pass's code.
    auto result = extract_css_from_svg_data(to_bytes(svg("<rect style='y:2 !important'/>")));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code(), E_OUTOFMEMORY);
}

// Element texts that cannot be read, or written back, for the texts marked "SKIP".
HRESULT(STDMETHODCALLTYPE* original_get_text)(IXMLDOMNode*, BSTR*) = nullptr;

// Calls through to the saved get_text. When the text contains "SKIP", it frees the returned
// string, clears the output and reports E_FAIL.
HRESULT STDMETHODCALLTYPE get_text_failing_when_marked(IXMLDOMNode* self, BSTR* out) {
    const HRESULT hr = original_get_text(self, out);
    if (SUCCEEDED(hr) && bstr_to_utf8(*out).find("SKIP") != std::string::npos) {
        // UniqueBstr takes ownership, so the string is freed even though *out is cleared.
        UniqueBstr discard(*out);
        *out = nullptr;
        return E_FAIL;
    }
    return hr;
}

HRESULT STDMETHODCALLTYPE put_text_fails(IXMLDOMNode*, BSTR) { return E_ACCESSDENIED; }

TEST_F(CssExtractionTest, UnreadableStyleTextsAreSkippedAndFailedWritesIgnored) {
    test::MsxmlClassPin pin;
    ASSERT_TRUE(pin.ready());
    auto elements = select_nodes(pin.document(), "/*");
    ASSERT_TRUE(elements.has_value());
    auto element = node_item(elements->Get(), 0);
    ASSERT_TRUE(element.has_value());

    // The patch is applied to the root element's vtable. The <style> elements met during
    // extraction are expected to share it.
    test::ScopedVtablePatch read_patch(element->Get(), test::vtable_slot(&IXMLDOMNode::get_text),
                                       reinterpret_cast<void*>(&get_text_failing_when_marked));
    // The saved pointer must be set after patching and before extracting, because the replacement
    // calls through it.
    original_get_text = reinterpret_cast<decltype(original_get_text)>(read_patch.original());
    test::ScopedVtablePatch write_patch(element->Get(), test::vtable_slot(&IXMLDOMNode::put_text),
                                        reinterpret_cast<void*>(&put_text_fails));

    const CssExtraction result = extract(
        svg("<style>a{x:1 !important}</style><style>SKIP{y:2}</style><style>b{z:3}</style>"));
    // The style whose text could not be read is left out entirely, and the others keep their
    // order.
    EXPECT_EQ(result.css_text, "a{x:1 !important}\nb{z:3}\n");
    ASSERT_TRUE(result.cleaned_svg.has_value());
    // The write-back failed, so the serialised document keeps the old text.
    EXPECT_NE(to_text(*result.cleaned_svg).find("a{x:1 !important}"), std::string::npos);
    EXPECT_EQ(test::read_log_messages(), std::vector<std::string>{std::string(kCleanedLine)});
}

// Returns null, as a failed SHCreateMemStream does.
IStream* WINAPI no_mem_stream(const BYTE*, UINT) { return nullptr; }

TEST_F(CssExtractionTest, MissingMemoryStream) {
    // Redirects the executable module's own import of SHCreateMemStream from shlwapi.dll.
    test::ScopedIatPatch patch(::GetModuleHandleW(nullptr), "shlwapi.dll", "SHCreateMemStream",
                               reinterpret_cast<void*>(&no_mem_stream));
    ASSERT_TRUE(patch.patched());
    auto result = extract_css_from_svg_data(to_bytes(svg("<style>a{x:1}</style>")));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code(), E_FAIL);
    EXPECT_EQ(result.error().message(), "Failed to create memory stream for CSS extraction");
}

TEST_F(CssExtractionTest, ThreadInTheMultithreadedApartmentFails) {
    // The result starts out holding a value, so the assertion below fails only if the extraction
    // itself reports an error.
    Result<CssExtraction> result = CssExtraction{};
    std::thread([&] {
        // The thread joins the multithreaded apartment first. The extraction's own COM
        // initialisation then fails with RPC_E_CHANGED_MODE, which the pass reports as "Failed to
        // initialize COM".
        ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        result = extract_css_from_svg_data(to_bytes(svg("<style>a{x:1}</style>")));
        ::CoUninitialize();
    }).join();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code(), RPC_E_CHANGED_MODE);
    EXPECT_EQ(result.error().message(), "Failed to initialize COM");
}

}  // namespace
}  // namespace tarnvik
