// The rewrites of a document's structure for Direct2D (<switch>, <a>,
// <symbol>), seen through the whole render: what the renderer is given and
// the pixels it draws. The user's UI languages are pinned by patching the
// platform call that gives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "config/preferences.h"
#include "render/render_pipeline.h"
#include "render_test_support.h"
#include "support/iat_patch.h"
#include "support/test_log.h"

namespace tarnvik {
namespace {

using test::bytes_of;
using test::last_document;
using test::on_render_thread;
using test::Pixel;
using test::read_dib;

constexpr Pixel kClear{0, 0, 0, 0};
constexpr Pixel kRed{0, 0, 255, 255};

// GetUserPreferredUILanguages answering a fixed list (or failing), and
// counting the reads that fill a buffer.
class PinnedUiLanguages {
public:
    explicit PinnedUiLanguages(std::vector<std::wstring> languages, bool fail = false)
        : patch_(::GetModuleHandleW(nullptr), "kernel32.dll", "GetUserPreferredUILanguages",
                 reinterpret_cast<void*>(&answer)) {
        state() = {std::move(languages), fail, 0};
    }
    [[nodiscard]] bool patched() const { return patch_.patched(); }
    static int reads() { return state().reads; }

private:
    struct State {
        std::vector<std::wstring> languages;
        bool fail = false;
        int reads = 0;
    };
    static State& state() {
        static State pinned;
        return pinned;
    }
    static BOOL WINAPI answer(DWORD flags, PULONG count, PZZWSTR buffer, PULONG length) {
        if (state().fail || !(flags & MUI_LANGUAGE_NAME) || !count || !length) {
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        std::wstring list;
        for (const std::wstring& language : state().languages) list += language + L'\0';
        list += L'\0';
        const auto needed = static_cast<ULONG>(list.size());
        *count = static_cast<ULONG>(state().languages.size());
        if (!buffer) {
            *length = needed;
            return TRUE;
        }
        if (*length < needed) {
            *length = needed;
            ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        std::copy(list.begin(), list.end(), buffer);
        *length = needed;
        ++state().reads;
        return TRUE;
    }
    test::ScopedIatPatch patch_;
};

class StructureRewrites : public test::RenderTest {};

std::string svg(std::string_view view_box, std::string_view body) {
    return test::svg_document("viewBox='" + std::string(view_box) + "'", body);
}

using test::Drawn;
using test::expect_pixels;
using test::logged;
using test::occurrences;
using test::Probe;

bool logged_from(std::string_view operation) {
    return std::ranges::any_of(test::read_log_messages(),
                               [&](const std::string& m) { return m.starts_with(operation); });
}

// Renders at 40 x 20 pixels, a viewBox of 0 0 40 20 being one unit a pixel.
Drawn draw(const std::string& document) {
    Drawn drawn = test::draw(document, 40, 20);
    EXPECT_TRUE(drawn.ok) << drawn.error;
    return drawn;
}

// Each switch's kept child has an id beginning "kept" and a red square under
// (5, 5); what must go has an id beginning "dropped" and is blue.
TEST_F(StructureRewrites, SwitchKeepsOnlyTheFirstChildWhoseConditionsPass) {
    const std::string red = "<rect width='10' height='10' fill='red'/>";
    const std::string blue = "<rect width='10' height='10' fill='blue'/>";
    const struct {
        const char* what;
        std::vector<std::wstring> languages;
        std::string body;
        int switches = 1;  // rewritten, as logged
        int removed = 1;   // child elements
    } cases[] = {
        {"an Illustrator export", {L"en-US"},
         "<switch><foreignObject requiredExtensions='http://ns.adobe.com/AdobeIllustrator/10.0/' "
         "id='dropped' x='0' y='0' width='1' height='1'/><g id='kept'>" + red + "</g></switch>"},
        {"requiredFeatures passes", {L"en-US"},
         "<switch><g id='kept' requiredFeatures='http://www.w3.org/TR/SVG11/feature#Shape'>" + red +
             "</g><g id='dropped'>" + blue + "</g></switch>"},
        {"a child without conditions passes, and the later ones go", {L"en-US"},
         "<switch><g id='kept'>" + red + "</g><g id='dropped' systemLanguage='en'>" + blue + "</g></switch>"},
        {"requiredExtensions present but empty passes", {L"en-US"},
         "<switch><g id='kept' requiredExtensions=''>" + red + "</g></switch>", 1, 0},
        {"systemLanguage equal to a language the user prefers", {L"de-CH", L"fr-FR"},
         "<switch><g id='dropped1' systemLanguage='en'>" + blue + "</g><g id='kept' systemLanguage='fr-FR'>" +
             red + "</g><g id='dropped2'>" + blue + "</g></switch>", 1, 2},
        {"systemLanguage naming the primary subtag", {L"en-US"},
         "<switch><g id='dropped1' systemLanguage='en-GB'>" + blue + "</g><g id='kept' systemLanguage='de, en'>" +
             red + "</g></switch>"},
        {"nested links and switches", {L"en-US"},
         "<a href='#top'><switch><foreignObject requiredExtensions='x' id='dropped1'/>"
         "<a xlink:href='#inner' id='kept'><switch><g id='dropped2' systemLanguage='fr'>" + blue +
             "</g><g id='kept2'>" + red + "</g></switch></a></switch></a>", 2, 2},
        // The inner switch goes with its branch and is not counted.
        {"a switch in a dropped branch", {L"en-US"},
         "<switch><g id='kept'>" + red + "</g><g id='dropped'><switch>" + blue + "</switch></g></switch>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::delete_log_file();
        PinnedUiLanguages languages(c.languages);
        ASSERT_TRUE(languages.patched());
        const Drawn drawn = draw(svg("0 0 40 20", c.body));
        expect_pixels(drawn, {{5, 5, kRed}, {15, 5, kClear}});
        EXPECT_TRUE(logged("rewrite_switches: Rewrote " + std::to_string(c.switches) +
                           " <switch> elements as <g> (0 with no child that passes), removing " +
                           std::to_string(c.removed) + " child elements"))
            << test::read_log_file();
        EXPECT_EQ(drawn.document.find("<switch"), std::string::npos) << drawn.document;
        EXPECT_EQ(drawn.document.find("<a"), std::string::npos) << drawn.document;
        EXPECT_EQ(drawn.document.find("dropped"), std::string::npos) << drawn.document;
        EXPECT_EQ(drawn.document.find("foreignObject"), std::string::npos) << drawn.document;
        EXPECT_NE(drawn.document.find("id=\"kept\""), std::string::npos) << drawn.document;
        // The languages were read once for the request.
        EXPECT_EQ(PinnedUiLanguages::reads(), 1);
    }
}

// Outside a switch too, an element whose conditions fail is not drawn, with
// all it holds; a tag that names a variant of the user's language passes.
TEST_F(StructureRewrites, ConditionsHoldOnAnyElement) {
    PinnedUiLanguages languages({L"fi"});
    ASSERT_TRUE(languages.patched());
    const Drawn drawn = draw(svg("0 0 40 20",
                                 "<rect systemLanguage='sv, fi-FI' width='10' height='10' fill='red'/>"
                                 "<g systemLanguage='sv'><rect x='10' width='10' height='10' fill='blue'/></g>"
                                 "<rect requiredExtensions='x' x='20' width='10' height='10' fill='blue'/>"
                                 "<rect requiredExtensions='' x='30' width='10' height='10' fill='red'/>"));
    expect_pixels(drawn, {{5, 5, kRed}, {15, 5, kClear}, {25, 5, kClear}, {35, 5, kRed}});
    EXPECT_TRUE(logged("rewrite_conditions: Took out 2 elements"));
    EXPECT_EQ(PinnedUiLanguages::reads(), 1);
}

TEST_F(StructureRewrites, SwitchWithNoChildThatPassesDrawsNothing) {
    PinnedUiLanguages languages({L"en-US"});
    ASSERT_TRUE(languages.patched());
    const Drawn drawn = draw(svg("0 0 40 20",
                                 "<switch id='s' opacity='0.5'><rect systemLanguage='fr' width='10' height='10' fill='blue'/>"
                                 "<foreignObject requiredExtensions='x' width='10' height='10'/></switch>"
                                 "<rect x='20' width='10' height='10' fill='red'/>"));
    expect_pixels(drawn, {{5, 5, kClear}, {25, 5, kRed}});
    // A group that keeps the switch's attributes and holds no element.
    EXPECT_EQ(occurrences(drawn.document, "<rect"), 1u) << drawn.document;
    EXPECT_NE(drawn.document.find("id=\"s\""), std::string::npos) << drawn.document;
    EXPECT_NE(drawn.document.find("opacity=\"0.5\""), std::string::npos) << drawn.document;
    EXPECT_TRUE(logged("rewrite_switches: Rewrote 1 <switch> elements as <g> "
                       "(1 with no child that passes), removing 2 child elements"));
}

// With no language from Windows, no systemLanguage passes.
TEST_F(StructureRewrites, SwitchWithoutTheUsersLanguagesTakesAChildWithoutLanguage) {
    PinnedUiLanguages languages({}, /*fail=*/true);
    ASSERT_TRUE(languages.patched());
    const Drawn drawn = draw(svg("0 0 40 20",
                                 "<switch><rect id='dropped' systemLanguage='en' width='10' height='10' fill='blue'/>"
                                 "<rect id='kept' width='10' height='10' fill='red'/></switch>"));
    expect_pixels(drawn, {{5, 5, kRed}});
    EXPECT_EQ(drawn.document.find("dropped"), std::string::npos) << drawn.document;
}

// Text inside a link inside a switch: the structure rewrites keep it, and its
// id, and the text rewrite then draws it as glyphs (a full block, U+2588,
// 0.71 em wide in Liberation Sans).
TEST_F(StructureRewrites, TextInALinkInASwitchIsDrawn) {
    PinnedUiLanguages languages({L"en-US"});
    ASSERT_TRUE(languages.patched());
    const Drawn drawn = draw(svg("0 0 40 20",
                                 "<switch><foreignObject requiredExtensions='x'/><a href='#'>"
                                 "<text id='label' x='0' y='16' font-family='Liberation Sans' font-size='20' "
                                 "fill='red'>\xE2\x96\x88</text></a></switch>"));
    expect_pixels(drawn, {{5, 10, kRed}, {30, 10, kClear}});
    EXPECT_NE(drawn.document.find("id=\"label\""), std::string::npos) << drawn.document;
    for (const std::string_view gone : {"<switch", "<a", "foreignObject", "<text"}) {
        EXPECT_EQ(drawn.document.find(gone), std::string::npos) << gone << "\n" << drawn.document;
    }
}

TEST_F(StructureRewrites, SymbolIsDrawnOnlyThroughUseAtTheUsesSize) {
    // The symbol's fill is inherited by its square, so its attributes must stay.
    const std::string symbol =
        "<symbol id='s' viewBox='0 0 2 2' fill='red'><rect width='2' height='2'/></symbol>";
    const struct {
        const char* what;
        std::string body;
        std::vector<Probe> probes;
    } cases[] = {
        {"used twice, at two sizes",
         symbol + "<use href='#s' x='2' y='2' width='4' height='4'/>"
                  "<use xlink:href='#s' x='20' y='2' width='16' height='16'/>",
         // 2..6 and 20..36; the symbol itself, drawn at 100 %, would cover 10..30.
         {{3, 3, kRed}, {5, 5, kRed}, {7, 7, kClear}, {1, 1, kClear}, {12, 12, kClear},
          {21, 3, kRed}, {35, 17, kRed}, {37, 10, kClear}}},
        {"a use without width or height: 100 %, not the symbol's own size",
         "<symbol id='s' viewBox='0 0 2 2' x='30' y='5' width='3' height='3'>"
         "<rect width='2' height='2' fill='red'/></symbol><use href='#s'/>",
         // 2 x 2 fitted into 40 x 20: 20 x 20, centred.
         {{9, 10, kClear}, {11, 10, kRed}, {28, 18, kRed}, {31, 10, kClear}}},
        {"preserveAspectRatio kept",
         "<symbol id='s' viewBox='0 0 2 2' preserveAspectRatio='none'>"
         "<rect width='2' height='2' fill='red'/></symbol><use href='#s'/>",
         {{1, 1, kRed}, {38, 18, kRed}}},
        {"the use's width alone", symbol + "<use href='#s' width='8'/>",
         // A viewport of 8 x 20: the 2 x 2 box meets it as 8 x 8, centred vertically.
         {{4, 5, kClear}, {4, 7, kRed}, {4, 13, kRed}, {4, 15, kClear}, {9, 10, kClear}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Drawn drawn = draw(svg("0 0 40 20", c.body));
        expect_pixels(drawn, c.probes);
        EXPECT_EQ(drawn.document.find("<symbol"), std::string::npos) << drawn.document;
        EXPECT_EQ(occurrences(drawn.document, "<svg"), 2u) << drawn.document;
        EXPECT_EQ(occurrences(drawn.document, "<defs"), 1u) << drawn.document;
        EXPECT_NE(drawn.document.find("viewBox=\"0 0 2 2\""), std::string::npos) << drawn.document;
    }
    EXPECT_TRUE(logged("rewrite_symbols: Rewrote 1 <symbol> elements as <svg>, 1 of them wrapped in <defs>"));
}

TEST_F(StructureRewrites, SymbolIsWrappedInDefsUnlessItsParentIsOne) {
    // A group drawn through a use holds a symbol that nothing uses: it must
    // stay undrawn, so it gets a <defs> of its own.
    const Drawn drawn = draw(svg(
        "0 0 40 20",
        "<defs><symbol id='a' viewBox='0 0 1 1'><rect width='1' height='1' fill='red'/></symbol>"
        "<g id='group'><symbol id='b'><rect width='40' height='20' fill='blue'/></symbol></g></defs>"
        "<use href='#group'/><use href='#a' x='20' width='10' height='10'/>"));
    expect_pixels(drawn, {{5, 5, kClear}, {25, 5, kRed}, {35, 15, kClear}});
    EXPECT_EQ(occurrences(drawn.document, "<defs"), 2u) << drawn.document;
    EXPECT_TRUE(logged("rewrite_symbols: Rewrote 2 <symbol> elements as <svg>, 1 of them wrapped in <defs>"));
}

// Direct2D reads overflow as visible or hidden: auto shows what lies outside a
// nested viewport and scroll clips it, given as an attribute or a declaration.
TEST_F(StructureRewrites, OverflowAutoAndScrollBecomeWhatDirect2DReads) {
    const auto nested = [](std::string_view overflow) {
        return svg("0 0 40 20", "<svg x='10' y='5' width='10' height='10' " + std::string(overflow) +
                                    "><rect x='-5' width='20' height='10' fill='red'/></svg>");
    };
    const struct {
        const char* what;
        std::string document;
        Pixel outside;
    } cases[] = {
        {"auto", nested("overflow='auto'"), kRed},
        {"auto in the style", nested("overflow='hidden' style='fill:red; overflow: auto'"), kRed},
        {"scroll", nested("overflow='visible' style='overflow:scroll'"), kClear},
        {"auto on a symbol",
         svg("0 0 40 20", "<symbol id='s' overflow='auto'><rect x='-5' width='20' height='10' fill='red'/></symbol>"
                          "<use href='#s' x='10' y='5' width='10' height='10'/>"),
         kRed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Drawn drawn = draw(c.document);
        expect_pixels(drawn, {{12, 10, kRed}, {7, 10, c.outside}});
        EXPECT_TRUE(logged("rewrite_overflow: Gave 1 nested viewports an overflow that Direct2D reads"));
    }
    // The root's overflow is left as it is.
    draw(test::svg_document("viewBox='0 0 40 20' overflow='auto'",
         "<rect width='10' height='10' fill='red'/>"));
    EXPECT_FALSE(logged("rewrite_overflow"));
}

// A document whose only switch, link or symbol is in a comment, a CDATA
// section or another namespace goes through MSXML (the byte scan cannot tell)
// and reaches the renderer byte for byte, without a rewrite's line; the
// languages are read only for a document that may hold a switch.
// Colours of CSS Color 3 reach the renderer as #rrggbb with their alpha in
// the opacity property: the stand-in, like Direct2D, reads SVG 1.1's forms only.
TEST_F(StructureRewrites, ColourFormsAreWrittenAsTheRendererReadsThem) {
    const struct {
        const char* body;
        Pixel expected;  // straight alpha
        const char* written;
    } cases[] = {
        {"<rect width='40' height='20' fill='rgba(255,0,0,0.5)'/>", {0, 0, 255, 128}, "fill-opacity=\"0.5\""},
        {"<rect width='40' height='20' fill='hsl(240, 100%, 50%)'/>", {255, 0, 0, 255}, "fill=\"#0000ff\""},
        {"<rect width='40' height='20' fill='hsla(120,100%,25%,1)'/>", {0, 128, 0, 255}, "fill=\"#008000\""},
        {"<rect width='40' height='20' fill='#f00c'/>", {0, 0, 255, 204}, "fill-opacity=\"0.8\""},
        {"<rect width='40' height='20' fill='#0000FF80'/>", {255, 0, 0, 128}, "fill=\"#0000ff\""},
        {"<rect width='40' height='20' fill='RED' stroke='rgba(0,0,0,0)'/>", {0, 0, 255, 255}, "fill=\"#ff0000\""},
        {"<rect width='40' height='20' fill='red' stroke='transparent' stroke-width='50'/>", {0, 0, 255, 255},
         "stroke-opacity=\"0\""},
        {"<rect width='40' height='20' style='fill:rgba(0,0,255,.5);fill-opacity:.5'/>", {255, 0, 0, 64},
         "fill:#0000ff;fill-opacity:0.25;"},
        {"<rect width='40' height='20' fill='rgb(100%, 0%, 0%)'/>", {0, 0, 255, 255}, "rgb(100%, 0%, 0%)"},
        {"<linearGradient id='g' stop-color='blue'><stop offset='0' style='stop-color:inherit'/>"
         "<stop offset='1' stop-color='inherit'/></linearGradient><rect width='40' height='20' fill='url(#g)'/>",
         {255, 0, 0, 255}, "style=\"stop-color:blue;\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const Drawn drawn = draw(svg("0 0 40 20", c.body));
        const Pixel got = drawn.image.at(20, 10);
        EXPECT_NEAR(got.b, c.expected.b, 1);
        EXPECT_NEAR(got.g, c.expected.g, 1);
        EXPECT_NEAR(got.r, c.expected.r, 1);
        EXPECT_NEAR(got.a, c.expected.a, 1);
        EXPECT_NE(drawn.document.find(c.written), std::string::npos) << drawn.document;
    }
}

TEST_F(StructureRewrites, DocumentWithNothingToRewriteReachesTheRendererUnchanged) {
    const std::string cases[] = {
        "<?xml version='1.0'?>\n" +
            svg("0 0 40 20", "<!-- <switch> <a> --><rect width='10' height='10'   fill='red'/>"),
        svg("0 0 40 20", "<desc><![CDATA[<symbol id='x'/>]]></desc><rect width='10' height='10' fill='red'/>"),
        svg("0 0 40 20", "<x:switch xmlns:x='urn:example'><x:a/></x:switch>"
                         "<rect width='10' height='10' fill='red'/>"),
    };
    for (const std::string& document : cases) {
        SCOPED_TRACE(document);
        test::delete_log_file();
        PinnedUiLanguages languages({L"en-US"});
        ASSERT_TRUE(languages.patched());
        const Drawn drawn = draw(document);
        EXPECT_EQ(drawn.document, document);
        expect_pixels(drawn, {{5, 5, kRed}});
        EXPECT_FALSE(logged_from("rewrite_")) << test::read_log_file();
        EXPECT_FALSE(logged_from("preprocess_svg_with_msxml")) << test::read_log_file();
    }
    PinnedUiLanguages languages({L"en-US"});
    draw(svg("0 0 40 20", "<a href='#'><rect width='10' height='10' fill='red'/></a>"));
    EXPECT_EQ(PinnedUiLanguages::reads(), 0);
}

}  // namespace
}  // namespace tarnvik
