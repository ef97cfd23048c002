// The pre-pass driver: its roads, its errors, the COM balance of its two
// passes, and hostile documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/com_apartment_scope.h"
#include "document/byte_scan.h"
#include "document/dom_pass.h"
#include "document/prepare_document.h"
#include "dom/msxml_document.h"
#include "styles_failing_calls.h"
#include "styles_test_support.h"
#include "support/gzip.h"
#include "support/iat_patch.h"
#include "support/test_log.h"

namespace tarnvik {
namespace {

using test::to_bytes;
using test::to_text;

constexpr std::string_view kSuccessPrefix =
    "preprocess_svg_with_msxml: Successfully applied styles, returning ";

std::string svg(std::string_view body) {
    return "<svg xmlns='http://www.w3.org/2000/svg'>" + std::string(body) + "</svg>";
}

class Preprocess : public testing::Test {
protected:
    // The output as text; a failure of the test when the pre-pass fails.
    std::string run(std::string_view input) {
        auto result = preprocess_svg_with_msxml(to_bytes(input));
        if (!result) {
            ADD_FAILURE() << result.error().debug_text();
            return {};
        }
        return to_text(*result);
    }

    static std::string success_line(std::size_t bytes) {
        return std::string(kSuccessPrefix) + std::to_string(bytes) + " bytes of modified SVG";
    }

    test::ScopedLogCapture log_;
};

TEST_F(Preprocess, NothingToApplyGivesTheInputByteForByte) {
    // Text MSXML would re-serialise differently (quotes, blanks, declaration).
    const std::string inputs[] = {
        "<?xml version='1.0'?>\n<svg  xmlns='http://www.w3.org/2000/svg'><rect fill='red' /></svg>",
        svg("<style>  \n\t</style><rect/>"),
        svg("<style>/* a{fill:red} */</style><rect/>"),
        svg("<style>@media print { }</style><rect/>"),
        svg("<style>, {fill:red} no block</style>"),
    };
    for (const std::string& input : inputs) EXPECT_EQ(run(input), input);
    EXPECT_TRUE(test::read_log_messages().empty());
}

TEST_F(Preprocess, ImportantOnlyInAnAttributeGivesTheCleanedDocument) {
    const std::string input = svg("<rect  style='fill:red !important'/>");
    const std::string output = run(input);
    EXPECT_NE(output, input);
    EXPECT_NE(output.find("style=\"fill:red \""), std::string::npos) << output;
    EXPECT_EQ(output.find("!important"), std::string::npos) << output;
    EXPECT_TRUE(test::read_log_messages().empty());
}

TEST_F(Preprocess, CommentOnlyStylesheetGivesTheCleanedDocument) {
    const std::string output = run(svg("<style>/* x !important */</style><rect/>"));
    EXPECT_NE(output.find("<style>/* x  */</style>"), std::string::npos) << output;
    EXPECT_EQ(test::read_log_messages(),
              std::vector<std::string>{
                  "extract_css_from_svg_data: Cleaned !important from <style> element"});
}

TEST_F(Preprocess, ApplicableRuleGivesTheStyledSerialisationAndLogsItsLength) {
    const std::string output =
        run(svg("<style>.a{fill:red} rect{stroke:blue}</style><rect class='a' style='x:1'/>"));
    // The first selector met prevails over a later one for the same element.
    EXPECT_NE(output.find("style=\"stroke:blue;fill:red;x:1;\""), std::string::npos) << output;
    EXPECT_EQ(test::read_log_messages(), std::vector<std::string>{success_line(output.size())});
}

TEST_F(Preprocess, AtRuleStatementsAreSkippedWithoutLosingTheRest) {
    const std::string output =
        run(svg("<style>@import url(x.css);\n@font-face{font-family:f}.a{fill:red}</style><rect class='a'/>"));
    EXPECT_NE(output.find("style=\"fill:red;\""), std::string::npos) << output;
}

TEST_F(Preprocess, ImportantOnTheElementOutranksImportantRules) {
    const std::string output = run(svg(
        "<style>rect{fill:red !important; stroke:blue !important}</style>"
        "<rect style='fill:black !important;opacity:.5'/><circle style='x:1 !important'/>"));
    EXPECT_NE(output.find("style=\"opacity:.5;fill:red;stroke:blue;fill:black;\""), std::string::npos) << output;
    // Elements no rule matches lose their marks too.
    EXPECT_NE(output.find("style=\"x:1 \""), std::string::npos) << output;
    EXPECT_EQ(output.find("!important"), std::string::npos) << output;
}

TEST_F(Preprocess, ImportantAndRulesTogether) {
    // The cascade: plain rules by specificity and order, the element's own
    // style above them, the important rule above that.
    const std::string output = run(svg(
        "<style>.a{fill:red !important} @media screen{.a{fill:blue}} .a{stroke:green}</style>"
        "<rect class='a' style='fill:black; opacity:1 !important'/>"));
    EXPECT_NE(output.find("style=\"fill:blue;stroke:green;fill:black;fill:red;opacity:1;\""),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("!important"), std::string::npos) << output;
}

TEST_F(Preprocess, OnlySkippedSelectorsStillRunTheSecondPass) {
    const std::string input =
        svg("<style>rect:hover{fill:red} g rect::before{fill:blue} #none{x:1}</style><g><rect  id='r'/></g>");
    const std::string output = run(input);
    EXPECT_NE(output, input);
    EXPECT_EQ(output.find("style="), std::string::npos) << output;
    EXPECT_EQ(test::read_log_messages(), std::vector<std::string>{success_line(output.size())});
}

// A document MSXML cannot parse comes back as it is, for the renderer to
// decide on, whether MSXML reports "not loaded" or fails its load call.
TEST_F(Preprocess, MalformedDocument) {
    for (const std::string& input : test::unparsable_styled_documents()) {
        test::delete_log_file();
        EXPECT_EQ(run(input), input);
        EXPECT_EQ(test::read_log_messages(),
                  std::vector<std::string>{
                      "extract_css_from_svg_data: MSXML failed to parse SVG, returning no CSS"});
    }
}

// Load patched to report "not loaded": on every call, or from the second on.
int load_calls = 0;
int first_refused_call = 0;
HRESULT(STDMETHODCALLTYPE* original_load)(IXMLDOMDocument*, VARIANT, VARIANT_BOOL*) = nullptr;

HRESULT STDMETHODCALLTYPE load_refusing_from(IXMLDOMDocument* self, VARIANT source,
                                             VARIANT_BOOL* loaded) {
    if (++load_calls >= first_refused_call) {
        *loaded = VARIANT_FALSE;
        return S_FALSE;
    }
    return original_load(self, source, loaded);
}

class PreprocessWithPatchedLoad : public Preprocess {
protected:
    void refuse_from_call(int call) {
        load_calls = 0;
        first_refused_call = call;
        ASSERT_TRUE(pin_.ready());
        patch_.emplace(pin_.document(), test::vtable_slot(&IXMLDOMDocument::load),
                       reinterpret_cast<void*>(&load_refusing_from));
        original_load = reinterpret_cast<decltype(original_load)>(patch_->original());
    }

    test::MsxmlClassPin pin_;
    std::optional<test::ScopedVtablePatch> patch_;
};

TEST_F(PreprocessWithPatchedLoad, NotLoadedInTheFirstPassGivesTheInput) {
    refuse_from_call(1);
    const std::string input = svg("<style>a{fill:red !important}</style><a/>");
    EXPECT_EQ(run(input), input);
    EXPECT_EQ(test::read_log_messages(),
              std::vector<std::string>{
                  "extract_css_from_svg_data: MSXML failed to parse SVG, returning no CSS"});
}

TEST_F(PreprocessWithPatchedLoad, NotLoadedInTheSecondPassIsAnError) {
    refuse_from_call(2);
    // "!important" makes the first pass change its document, so the second loads anew.
    auto result =
        preprocess_svg_with_msxml(to_bytes(svg("<style>a{fill:red !important}</style><a/>")));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code(), E_FAIL);
    EXPECT_EQ(result.error().message(), "MSXML failed to load SVG data. It may be malformed.");
    EXPECT_EQ(load_calls, 2);
}

// Memory streams that fail from the second call on.
int stream_calls = 0;
IStream* (WINAPI* original_mem_stream)(const BYTE*, UINT) = nullptr;

IStream* WINAPI mem_stream_failing_second(const BYTE* data, UINT size) {
    return ++stream_calls >= 2 ? nullptr : original_mem_stream(data, size);
}

TEST_F(Preprocess, MissingMemoryStreamInTheSecondPass) {
    stream_calls = 0;
    test::ScopedIatPatch patch(::GetModuleHandleW(nullptr), "shlwapi.dll", "SHCreateMemStream",
                               reinterpret_cast<void*>(&mem_stream_failing_second));
    ASSERT_TRUE(patch.patched());
    original_mem_stream = reinterpret_cast<decltype(original_mem_stream)>(patch.original());
    auto result =
        preprocess_svg_with_msxml(to_bytes(svg("<style>a{fill:red !important}</style><a/>")));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code(), E_FAIL);
    EXPECT_EQ(result.error().message(), "Failed to create memory stream for MSXML");
}

TEST_F(Preprocess, FailedSelectionInTheSecondPassIsAnError) {
    test::MsxmlClassPin pin;
    ASSERT_TRUE(pin.ready());
    // Only the selection of the style pass's candidates: all elements, when a
    // type rule is to be applied.
    test::ScopedFailingSelection failing(pin.document(), "//*", E_ACCESSDENIED);
    auto result = preprocess_svg_with_msxml(to_bytes(svg("<style>a{fill:red}</style><a/>")));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code(), E_ACCESSDENIED);
    EXPECT_TRUE(test::read_log_messages().empty());
}

TEST_F(Preprocess, FailedSerialisationInTheSecondPassIsAnError) {
    test::MsxmlClassPin pin;
    ASSERT_TRUE(pin.ready());
    test::ScopedFailingSerialisation failing(pin.document(), E_OUTOFMEMORY);
    auto result = preprocess_svg_with_msxml(to_bytes(svg("<style>rect{fill:red}</style><rect/>")));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code(), E_OUTOFMEMORY);
    EXPECT_TRUE(test::read_log_messages().empty());
}

TEST_F(PreprocessWithPatchedLoad, AnUnchangedFirstPassDocumentIsStyledWithoutASecondLoad) {
    refuse_from_call(1000);  // counts only
    const std::string output =
        run(svg("<style>.a{fill:red}</style><rect class='a'/>"));
    EXPECT_EQ(load_calls, 1);
    EXPECT_NE(output.find("style=\"fill:red;\""), std::string::npos) << output;
}

TEST_F(PreprocessWithPatchedLoad, AStyleTextWrittenBackMeansASecondLoad) {
    refuse_from_call(1000);
    // Only the parsed text holds "!important": the first pass cleans the
    // <style> text in its document, which the output must not show.
    const std::string output =
        run(svg("<style>.a{fill:red &#33;important}</style><rect class='a'/>"));
    EXPECT_EQ(load_calls, 2);
    EXPECT_NE(output.find("<style>.a{fill:red !important}</style>"), std::string::npos) << output;
    EXPECT_NE(output.find("style=\"fill:red;\""), std::string::npos) << output;
}

// The text of the document's <desc> element as an XML reader that honours the
// declaration reads it.
std::string text_as_read(std::string_view document) {
    const auto scope = ComApartmentScope::enter();
    if (!scope) return "(no COM)";
    auto loaded = load_msxml_document(to_bytes(document), "unused");
    if (!loaded || !loaded->loaded) return "(not loaded)";
    auto texts = select_nodes(loaded->document.Get(), "//*[local-name()='desc']");
    if (!texts) return "(no selection)";
    auto node = node_item(texts->Get(), 0);
    if (!node) return "(no desc element)";
    return node_text(node->Get()).value_or("(unreadable)");
}

// What the DOM pass hands on is UTF-8, and says so: MSXML keeps the input's
// declaration when it serialises (under Wine "ISO-8859-1" stays), and a
// reader of the output, or the second pass of the pre-pass itself, would take
// each UTF-8 byte beyond ASCII for a character of its own.
TEST_F(Preprocess, OutputDeclaresTheUtf8ItIsWrittenIn) {
    const std::string head = "<?xml version='1.0' encoding='ISO-8859-1'?>\n";
    for (const std::string_view rule : {".a{fill:red}", ".a{fill:red !important}"}) {
        SCOPED_TRACE(rule);
        // "café" in ISO-8859-1: the last letter is the one byte 0xE9.
        const std::string input =
            head + svg("<style>" + std::string(rule) + "</style><desc class='a'>caf\xE9</desc>");
        ASSERT_EQ(text_as_read(input), "caf\xC3\xA9");
        const std::string output = run(input);
        EXPECT_NE(output.find("caf\xC3\xA9"), std::string::npos) << output;
        EXPECT_EQ(text_as_read(output), "caf\xC3\xA9") << output;
    }
}

// A document in an encoding the byte scan cannot read (GBK, Shift_JIS, ...)
// takes every rewrite, and must take it as a document the scan reads
// does: white space between spans kept for the text layout, and glyph path
// data in the DOM where the pattern rewrite reads and copies outlines.
TEST_F(Preprocess, UnreadableEncodingsAreRewrittenAsReadableOnesAre) {
    const std::string text = "<text x='0' y='40' font-size='40' font-family='Liberation Sans'";
    const std::string pattern =
        "<pattern id='p' width='10' height='10' patternUnits='userSpaceOnUse'>"
        "<rect width='5' height='10' fill='red'/></pattern>";
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        {"a blank between spans", text + "><tspan>a</tspan> <tspan>b</tspan></text>"},
        {"text filled with a pattern", pattern + text + " fill='url(#p)'>ab</text>"},
        {"text in a pattern's content",
         "<pattern id='t' width='40' height='40' patternUnits='userSpaceOnUse'>" + text +
             ">ab</text></pattern><rect width='100' height='100' fill='url(#t)'/>"},
    };
    const auto rewritten = [&](std::string_view encoding, const std::string& body) {
        const std::string input = "<?xml version='1.0' encoding='" + std::string(encoding) + "'?>" +
                                  "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 100'>" + body +
                                  "</svg>";
        const auto bytes = to_bytes(input);
        auto result = preprocess_svg_with_msxml(bytes, scan_document(bytes));
        if (!result) return "(failed: " + result.error().debug_text() + ")";
        std::string output = to_text(*result);
        // Only the declaration may differ.
        if (output.starts_with("<?xml")) output.erase(0, output.find("?>") + 2);
        return output;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string readable = rewritten("UTF-8", c.body);
        EXPECT_EQ(readable.find("<text"), std::string::npos) << readable;
        // GBK: ASCII stays one byte, but the second byte of a pair may look
        // like ASCII, so the scan does not read it.
        const std::string unreadable = rewritten("GBK", c.body);
        EXPECT_EQ(unreadable.find("tarnvik-value"), std::string::npos) << unreadable;
        EXPECT_EQ(unreadable, readable);
    }
}

TEST_F(Preprocess, DeclarationsOverTheWriteBudgetAreRefused) {
    // 1,100 elements x 100,000 bytes of declarations: over 105,906,176.
    const std::string body(99'990, 'x');
    std::string input = svg("<style>a{f:" + body + "}</style>" + [] {
        std::string elements;
        for (int i = 0; i < 1100; ++i) elements += "<a/>";
        return elements;
    }());
    auto result = preprocess_svg_with_msxml(to_bytes(input));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code(), hresult_from_win32(ERROR_FILE_TOO_LARGE));
    EXPECT_EQ(result.error().message(), "Stylesheet declarations to inline exceed the style write budget");
    EXPECT_EQ(test::read_log_messages(),
              std::vector<std::string>{"apply_css_rules: Error - Declarations to inline exceed the style write "
                                       "budget: at least 105992580 bytes (budget: 105906176 bytes)"});
}

// A document of 200,000 bytes whose one rule (of `declaration`) selects
// `elements` elements; padded to that size with blanks after the root.
std::string rule_on_elements(const std::string& declaration, std::size_t elements) {
    std::string body = "<style>t{" + declaration + "}</style>";
    for (std::size_t i = 0; i < elements; ++i) body += "<t/>";
    const std::string document = svg(body);
    return document + std::string(200'000 - document.size(), ' ');
}

// Prepared for drawing, a document's stylesheet may write at most eight times
// the file's size (above a floor of 1 MiB): one byte more is refused at once,
// before anything is written, with a line that names the budget. Quotes count
// as the "&quot;" MSXML writes for them.
TEST_F(Preprocess, PreparedDocumentsWriteStylesWithinABudgetOfTheirSize) {
    const std::uint64_t budget = style_write_budget(200'000);
    ASSERT_EQ(budget, 8 * 200'000u);
    const std::string plain = "f:" + std::string(9'997, 'x');      // 10,000 bytes with its ";"
    const std::string quoted = "f:" + std::string(1'664, '"') + "x";  // 1,668 bytes, 9,988 serialised
    const struct {
        std::string document;
        bool refused;
    } cases[] = {
        {rule_on_elements(plain, 160), false},
        {rule_on_elements(plain, 161), true},
        {rule_on_elements(quoted, 160), false},
        {rule_on_elements(quoted, 161), true},
    };
    for (const auto& [document, refused] : cases) {
        ASSERT_EQ(document.size(), 200'000u);
        test::delete_log_file();
        const auto prepared = prepare_document(to_bytes(document), 16, 16);
        EXPECT_EQ(!prepared.has_value(), refused);
        const auto lines = test::read_log_messages();
        const bool named = std::ranges::any_of(lines, [&](const std::string& line) {
            return line.starts_with("apply_css_rules: Error - Declarations to inline exceed the style write budget") &&
                   line.ends_with("(budget: " + std::to_string(budget) + " bytes)");
        });
        EXPECT_EQ(named, refused);
    }
}

// gzip data has the budget of the document it inflates to: the 200,000-byte
// documents above, gzipped to a few kilobytes, are styled or refused as they
// are, though their rules write far more than eight times the gzip data.
TEST_F(Preprocess, GzippedDocumentsWriteStylesWithinABudgetOfTheirInflatedSize) {
    const std::uint64_t budget = style_write_budget(200'000);
    const std::string plain = "f:" + std::string(9'997, 'x');
    for (const auto& [elements, refused] : {std::pair{160u, false}, std::pair{161u, true}}) {
        SCOPED_TRACE(elements);
        const std::string packed = test::gzip_of(rule_on_elements(plain, elements));
        ASSERT_LT(style_write_budget(packed.size()), 160 * 10'000u);
        test::delete_log_file();
        const auto prepared = prepare_document(to_bytes(packed), 16, 16);
        EXPECT_EQ(!prepared.has_value(), refused);
        if (prepared) {
            EXPECT_NE(to_text(*prepared).find("<t style=\"" + plain + ";\"/>"), std::string::npos);
        }
        const auto lines = test::read_log_messages();
        const bool named = std::ranges::any_of(lines, [&](const std::string& line) {
            return line.starts_with("apply_css_rules: Error - Declarations to inline exceed the style write budget") &&
                   line.ends_with("(budget: " + std::to_string(budget) + " bytes)");
        });
        EXPECT_EQ(named, refused);
    }
}

TEST_F(Preprocess, OutputTooLongForA32BitLengthIsRefused) {
    EXPECT_TRUE(check_styled_size(0xFFFF'FFFFull).has_value());
    const auto refused = check_styled_size(0x1'0000'0000ull);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code(), hresult_from_win32(ERROR_FILE_TOO_LARGE));
    EXPECT_EQ(refused.error().message(), "Styled SVG too large");
    EXPECT_EQ(test::read_log_messages(),
              std::vector<std::string>{"preprocess_svg_with_msxml: Error - Styled SVG too large: "
                                       "4294967296 bytes (max: 4294967295 bytes)"});
}

// --- COM balance -------------------------------------------------------------

struct BalanceCase {
    const char* name;
    std::string input;
};

const BalanceCase kBalanceCases[] = {
    {"no_css", svg("<rect/>")},
    {"styled", svg("<style>rect{fill:red}</style><rect/>")},
    {"cleaned_and_styled", svg("<style>rect{fill:red !important}</style><rect/>")},
    {"malformed", "<svg><style>rect{fill:red}</style>"},
};

TEST(PreprocessCom, ThreadWithoutComIsLeftWithoutCom) {
    for (const BalanceCase& c : kBalanceCases) {
        std::thread([&] {
            ASSERT_EQ(test::probe_com_state(), test::ComState::uninitialised);
            const auto result = preprocess_svg_with_msxml(to_bytes(c.input));
            EXPECT_TRUE(result.has_value()) << c.name;
            EXPECT_EQ(test::probe_com_state(), test::ComState::uninitialised) << c.name;
        }).join();
    }
}

TEST(PreprocessCom, ApartmentThreadedThreadKeepsItsOneInitialisation) {
    for (const BalanceCase& c : kBalanceCases) {
        std::thread([&] {
            ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
            const auto result = preprocess_svg_with_msxml(to_bytes(c.input));
            EXPECT_TRUE(result.has_value()) << c.name;
            EXPECT_EQ(test::probe_com_state(), test::ComState::apartment_threaded) << c.name;
            ::CoUninitialize();
            // Exactly one initialisation was left: ours.
            EXPECT_EQ(test::probe_com_state(), test::ComState::uninitialised) << c.name;
        }).join();
    }
}

TEST(PreprocessCom, FailureInTheSecondPassLeavesNoInitialisation) {
    std::thread([] {
        stream_calls = 0;
        test::ScopedIatPatch patch(::GetModuleHandleW(nullptr), "shlwapi.dll", "SHCreateMemStream",
                                   reinterpret_cast<void*>(&mem_stream_failing_second));
        original_mem_stream = reinterpret_cast<decltype(original_mem_stream)>(patch.original());
        const auto result =
            preprocess_svg_with_msxml(to_bytes(svg("<style>a{fill:red !important}</style><a/>")));
        EXPECT_FALSE(result.has_value());
        EXPECT_EQ(test::probe_com_state(), test::ComState::uninitialised);
    }).join();
}

TEST(PreprocessCom, MultithreadedApartmentCannotRunThePrePass) {
    std::thread([] {
        ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        const auto result = preprocess_svg_with_msxml(to_bytes(svg("<rect/>")));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code(), RPC_E_CHANGED_MODE);
        EXPECT_EQ(result.error().message(), "Failed to initialize COM");
        ::CoUninitialize();
    }).join();
}

// --- hostile documents ---------------------------------------------------------

TEST(PreprocessHostile, EntityExpansionBombIsNotExpanded) {
    std::string bomb = "<?xml version='1.0'?>\n<!DOCTYPE svg [\n<!ENTITY lol 'lol'>\n";
    bomb += "<!ENTITY lol1 '&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;'>\n";
    for (int i = 2; i <= 9; ++i) {
        bomb += "<!ENTITY lol" + std::to_string(i) + " '";
        for (int j = 0; j < 10; ++j) bomb += "&lol" + std::to_string(i - 1) + ";";
        bomb += "'>\n";
    }
    bomb += "]>\n<svg xmlns='http://www.w3.org/2000/svg'><style>.a{fill:red !important}</style>"
            "<text class='a'>&lol9;</text></svg>";
    // MSXML refuses it at once (Windows' prohibits the DTD and reports "not
    // loaded"; Wine's fails the load call): nothing is expanded, and the input
    // comes back as it is.
    auto result = preprocess_svg_with_msxml(to_bytes(bomb));
    ASSERT_TRUE(result.has_value()) << result.error().debug_text();
    EXPECT_EQ(to_text(*result), bomb);
}

TEST(PreprocessHostile, ExternalEntityIsNeverRead) {
    wchar_t temp[MAX_PATH];
    ASSERT_GT(::GetTempPathW(MAX_PATH, temp), 0u);
    const std::wstring path = std::wstring(temp) + L"tarnvik_styles_secret.txt";
    constexpr std::string_view kSecret = "TARNVIK-SECRET-5d81c2";
    {
        std::ofstream file(std::filesystem::path(path), std::ios::binary);
        file << kSecret;
    }
    std::string url = "file:///";
    for (const wchar_t c : path) url += c == L'\\' ? '/' : static_cast<char>(c);

    const std::string documents[] = {
        "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY xxe SYSTEM '" + url + "'>]>" +
            svg("<style>.a{fill:red !important} .b{content:'&xxe;'}</style>"
                "<text class='a'>&xxe;</text>"),
        "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY xxe SYSTEM '" + url + "'>]>" + svg("<style>rect{fill:red}</style><rect/><text>&xxe;</text>"),
    };
    // Wine's MSXML loads the documents and leaves the entity unexpanded (Windows'
    // would report "not loaded" and give the input back): styled, never read.
    for (const std::string& document : documents) {
        auto result = preprocess_svg_with_msxml(to_bytes(document));
        ASSERT_TRUE(result.has_value()) << result.error().debug_text();
        EXPECT_NE(to_text(*result).find("fill:red"), std::string::npos) << to_text(*result);
        EXPECT_EQ(to_text(*result).find(kSecret), std::string::npos) << to_text(*result);
    }
    ::DeleteFileW(path.c_str());
}

}  // namespace
}  // namespace tarnvik
