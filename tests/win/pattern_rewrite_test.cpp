// Patterns drawn as tiles: what the renderer is given (through the stand-in's
// record of the document) and what it draws, through the whole render
// pipeline.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/com_apartment_scope.h"
#include "config/preferences.h"
#include "document/dom_pass.h"
#include "dom/msxml_document.h"
#include "render/render_pipeline.h"
#include "render_test_support.h"
#include "styles_vtable_patch.h"
#include "support/test_log.h"

namespace tarnvik {
namespace {

using test::bytes_of;
using test::Pixel;
using test::read_dib;

constexpr Pixel kClear{0, 0, 0, 0};
constexpr Pixel kRed{0, 0, 255, 255};
constexpr Pixel kBlue{255, 0, 0, 255};
constexpr Pixel kYellow{0, 255, 255, 255};
constexpr Pixel kBlack{0, 0, 0, 255};

std::string svg(std::string_view attributes, std::string_view body) { return test::svg_document(attributes, body); }

using Rendered = test::Drawn;
using test::occurrences;
using test::Probe;

Rendered render(const std::string& document, std::uint32_t size) { return test::draw(document, size, size); }

bool close_to(const Pixel& actual, const Pixel& expected, int tolerance) {
    return std::abs(actual.b - expected.b) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
           std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.a - expected.a) <= tolerance;
}

// The log line of the rewrite, or empty.
std::string pattern_line(const Rendered& r) {
    for (const auto& line : r.log) {
        if (line.starts_with("rewrite_patterns: Drew")) return line;
    }
    return {};
}

class PatternRewrite : public ::testing::Test {
protected:
    void SetUp() override { HARDWARE_ACCELERATION_ENABLED = false; }
    test::ScopedLogCapture log_;
};

struct PixelCase {
    const char* what;
    std::string document;
    std::vector<Probe> probes;
    int tolerance = 2;
};

void run(const std::vector<PixelCase>& cases) {
    for (const PixelCase& c : cases) {
        const Rendered r = render(c.document, 100);
        ASSERT_TRUE(r.ok) << c.what;
        for (const Probe& p : c.probes) {
            EXPECT_TRUE(close_to(r.image.at(p.x, p.y), p.expected, c.tolerance))
                << c.what << " at (" << p.x << "," << p.y << "): " << r.image.at(p.x, p.y) << "\n"
                << r.document;
        }
    }
}

// A 10 x 10 tile: red left half, blue right half.
constexpr std::string_view kHalves =
    "<pattern id='p' width='10' height='10' patternUnits='userSpaceOnUse'>"
    "<rect width='5' height='10' fill='red'/><rect x='5' width='5' height='10' fill='blue'/></pattern>";

TEST_F(PatternRewrite, TilesFillTheShapeOnThePatternsGrid) {
    run({
        {"user-space tiles, clipped to the shape",
         svg("viewBox='0 0 100 100'", std::string(kHalves) + "<rect x='20' y='20' width='60' height='60' fill='url(#p)'/>"),
         {{22, 50, kRed}, {27, 50, kBlue}, {72, 50, kRed}, {77, 50, kBlue}, {10, 50, kClear}, {85, 50, kClear},
          {50, 10, kClear}}},
        {"a document that does not declare the xlink namespace",
         "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 100'>" + std::string(kHalves) +
             "<rect width='100' height='100' fill='url(#p)'/></svg>",
         {{2, 50, kRed}, {7, 50, kBlue}, {92, 50, kRed}}},
        {"the stroke is drawn above the tiles",
         svg("viewBox='0 0 100 100'", std::string(kHalves) + "<rect x='20' y='20' width='60' height='60' "
                                                             "fill='url(#p)' stroke='black' stroke-width='4'/>"),
         {{20, 50, kBlack}, {23, 50, kRed}, {80, 50, kBlack}, {50, 21, kBlack}}},
        {"bounding-box units: the tile is a quarter of the box, from its corner",
         svg("viewBox='0 0 100 100'",
             "<pattern id='p' width='.25' height='1'><rect width='5' height='100' fill='red'/></pattern>"
             "<rect x='20' width='80' height='100' fill='url(#p)'/>"),
         {{22, 50, kRed}, {27, 50, kClear}, {42, 50, kRed}, {47, 50, kClear}, {10, 50, kClear}}},
        {"bounding-box content units scale the content by the box",
         svg("viewBox='0 0 100 100'",
             "<pattern id='p' width='.5' height='1' patternContentUnits='objectBoundingBox'>"
             "<rect width='.25' height='1' fill='red'/></pattern>"
             "<rect x='20' width='80' height='100' fill='url(#p)'/>"),
         {{25, 50, kRed}, {45, 50, kClear}, {65, 50, kRed}, {85, 50, kClear}}},
        {"viewBox with preserveAspectRatio: a square content centred in a 20 x 10 tile",
         svg("viewBox='0 0 100 100'",
             "<pattern id='p' width='20' height='10' patternUnits='userSpaceOnUse' viewBox='0 0 1 1'>"
             "<rect width='1' height='1' fill='red'/></pattern>"
             "<rect width='100' height='100' fill='url(#p)'/>"),
         {{10, 5, kRed}, {2, 5, kClear}, {17, 5, kClear}, {30, 15, kRed}}},
        {"patternTransform turns the grid",
         svg("viewBox='0 0 100 100'",
             "<pattern id='p' width='10' height='10' patternUnits='userSpaceOnUse' patternTransform='rotate(90)'>"
             "<rect width='5' height='10' fill='red'/></pattern>"
             "<rect width='100' height='100' fill='url(#p)'/>"),
         {{50, 2, kRed}, {50, 7, kClear}, {50, 12, kRed}}},
        {"fill-rule evenodd clips as clip-rule evenodd",
         svg("viewBox='0 0 100 100'", std::string(kHalves) +
                                          "<path fill-rule='evenodd' fill='url(#p)' "
                                          "d='M10 10H90V90H10Z M30 30H70V70H30Z'/>"),
         {{12, 50, kRed}, {50, 50, kClear}, {17, 50, kBlue}}},
        {"fill-opacity weakens the tiles",
         svg("viewBox='0 0 100 100'",
             std::string(kHalves) + "<rect width='100' height='100' fill='url(#p)' fill-opacity='.5'/>"),
         {{2, 50, Pixel{0, 0, 255, 128}}, {7, 50, Pixel{255, 0, 0, 128}}}},
        {"content takes the properties of the pattern's place, not the shape's",
         svg("viewBox='0 0 100 100'",
             "<g fill='blue'><pattern id='p' width='10' height='10' patternUnits='userSpaceOnUse'>"
             "<rect width='10' height='10'/></pattern></g>"
             "<rect width='100' height='100' fill='url(#p)' stroke='red' stroke-width='0'/>"),
         {{50, 50, kBlue}}},
    });
}

// Text becomes glyph paths before the patterns are laid: text filled with a
// pattern is tiled through its glyphs' outlines, and text in a pattern's
// content is drawn in each tile. The glyph is a full block (U+2588), 0.71 em
// wide in Liberation Sans.
TEST_F(PatternRewrite, TextIsTiledAndDrawnInTiles) {
    const std::string block = "font-family='Liberation Sans' fill='red'>\xE2\x96\x88</text>";
    const std::vector<PixelCase> cases = {
        {"text filled with a pattern",
         svg("viewBox='0 0 100 100'",
             std::string(kHalves) + "<text x='0' y='90' font-family='Liberation Sans' font-size='100' "
                                    "fill='url(#p)'>\xE2\x96\x88</text>"),
         {{2, 50, kRed}, {7, 50, kBlue}, {62, 50, kRed}, {85, 50, kClear}}},
        {"text in a pattern's content",
         svg("viewBox='0 0 100 100'",
             "<pattern id='t' width='20' height='20' patternUnits='userSpaceOnUse'>"
             "<text x='0' y='16' font-size='20' " + block + "</pattern>"
             "<rect width='100' height='100' fill='url(#t)'/>"),
         {{5, 10, kRed}, {17, 10, kClear}, {25, 10, kRed}, {45, 70, kRed}}},
    };
    run(cases);
    for (const PixelCase& c : cases) {
        const Rendered r = render(c.document, 100);
        EXPECT_EQ(r.document.find("tarnvik-value"), std::string::npos) << c.what << "\n" << r.document;
        EXPECT_EQ(r.document.find("<text"), std::string::npos) << c.what << "\n" << r.document;
    }
}

std::atomic<std::size_t> longest_value_set{0};
void* original_set_attribute = nullptr;

// IXMLDOMElement::setAttribute, noting the longest text value MSXML is given.
HRESULT STDMETHODCALLTYPE measuring_set_attribute(IXMLDOMElement* element, BSTR name, VARIANT value) {
    if (value.vt == VT_BSTR && value.bstrVal) {
        const std::size_t length = ::SysStringLen(value.bstrVal);
        std::size_t longest = longest_value_set.load();
        while (length > longest && !longest_value_set.compare_exchange_weak(longest, length)) {
        }
    }
    using SetAttribute = HRESULT(STDMETHODCALLTYPE*)(IXMLDOMElement*, BSTR, VARIANT);
    return reinterpret_cast<SetAttribute>(original_set_attribute)(element, name, value);
}

// The values of every d attribute of the text, in order.
std::vector<std::string> path_data_of(std::string_view text) {
    std::vector<std::string> values;
    for (std::size_t at = text.find(" d=\""); at != std::string_view::npos; at = text.find(" d=\"", at + 1)) {
        const std::size_t start = at + 4;
        values.emplace_back(text.substr(start, text.find('"', start) - start));
    }
    return values;
}

// Glyph path data stays out of MSXML until serialisation even where patterns
// read and copy it: text filled with a pattern (its glyph outlines become the
// tiles' clip, a copy) and text in a pattern's content drawn in two tile
// groups (the second a copy of the content). Every copy holds the data.
TEST_F(PatternRewrite, GlyphDataIsDeferredAndEveryCopyOfItIsFilled) {
    const std::string line = "Glyphs of a line long enough to make kilobytes of path data";
    const std::string document = svg(
        "viewBox='0 0 400 200'",
        std::string(kHalves) +
            "<pattern id='t' width='.5' height='.5'><text x='0' y='12' font-family='Liberation Sans' "
            "font-size='12' fill='red'>" + line + "</text></pattern>"
            "<text x='0' y='190' font-family='Liberation Sans' font-size='20' fill='url(#p)'>" + line + "</text>"
            "<rect width='400' height='100' fill='url(#t)'/><rect y='100' width='300' height='60' fill='url(#t)'/>");
    std::thread([&] {
        const auto scope = ComApartmentScope::enter();
        ASSERT_TRUE(scope.has_value());
        auto loaded = load_msxml_document(bytes_of("<svg/>"), "unused");
        ASSERT_TRUE(loaded && loaded->loaded);
        Microsoft::WRL::ComPtr<IXMLDOMElement> root;
        ASSERT_EQ(loaded->document->get_documentElement(&root), S_OK);
        test::ScopedVtablePatch patch(root.Get(), test::vtable_slot(&IXMLDOMElement::setAttribute),
                                      reinterpret_cast<void*>(&measuring_set_attribute));
        original_set_attribute = patch.original();
        longest_value_set = 0;
        RewriteContext context;
        context.width = context.height = 400;
        const auto prepared = preprocess_svg_with_msxml(bytes_of(document), ByteScan::everything(), context);
        ASSERT_TRUE(prepared);
        const std::string out(reinterpret_cast<const char*>(prepared->data()), prepared->size());
        EXPECT_EQ(out.find("tarnvik-value"), std::string::npos) << out;
        EXPECT_EQ(out.find("<text"), std::string::npos) << out;
        EXPECT_NE(out.find("tarnvik-pattern-tile-1"), std::string::npos) << "a second tile group of t\n" << out;
        // Every long value is a run of glyphs, and each is written where it
        // was made and in the copy the pattern rewrite made of it.
        std::map<std::string, int> glyph_runs;
        for (std::string& data : path_data_of(out)) {
            if (data.size() > 1000) ++glyph_runs[std::move(data)];
        }
        ASSERT_EQ(glyph_runs.size(), 2u) << out;
        for (const auto& [data, count] : glyph_runs) EXPECT_EQ(count, 2) << data.substr(0, 40);
        // Deferred: MSXML was never given a value of that size.
        EXPECT_LT(longest_value_set.load(), 1000u);
    }).join();
}

TEST_F(PatternRewrite, PaintIsFoundThroughStylesheetsInheritanceAndHrefChains) {
    run({
        {"a stylesheet rule",
         svg("viewBox='0 0 100 100'",
             "<style>.dots{fill:url(#p)}</style>" + std::string(kHalves) +
                 "<rect class='dots' width='100' height='100'/>"),
         {{2, 50, kRed}, {7, 50, kBlue}}},
        {"inherited from a group, through a style attribute",
         svg("viewBox='0 0 100 100'",
             std::string(kHalves) + "<g style='fill:url(#p)'><g><circle cx='50' cy='50' r='40'/></g></g>"),
         {{47, 50, kBlue}, {52, 50, kRed}, {5, 5, kClear}}},
        {"an id longer than a short string holds",
         svg("viewBox='0 0 100 100'",
             "<pattern id='a-pattern-with-a-long-id' width='10' height='10' patternUnits='userSpaceOnUse'>"
             "<rect width='5' height='10' fill='red'/></pattern>"
             "<g fill='url(#a-pattern-with-a-long-id)'><rect width='100' height='100'/></g>"),
         {{2, 50, kRed}, {7, 50, kClear}}},
        {"href: attributes and children from the chain",
         svg("viewBox='0 0 100 100'",
             "<pattern id='a' width='10' height='10' patternUnits='userSpaceOnUse'>"
             "<rect width='5' height='10' fill='red'/></pattern>"
             "<pattern id='b' xlink:href='#a' patternTransform='translate(5)'/>"
             "<rect width='100' height='100' fill='url(#b)'/>"),
         {{2, 50, kClear}, {7, 50, kRed}}},
        {"href over xlink:href when both are given, whichever comes first",
         svg("viewBox='0 0 100 100'",
             "<pattern id='a' width='10' height='10' patternUnits='userSpaceOnUse'>"
             "<rect width='5' height='10' fill='red'/></pattern>"
             "<pattern id='c' width='10' height='10' patternUnits='userSpaceOnUse'>"
             "<rect x='5' width='5' height='10' fill='red'/></pattern>"
             "<pattern id='b' xlink:href='#c' href='#a'/>"
             "<rect width='100' height='100' fill='url(#b)'/>"),
         {{2, 50, kRed}, {7, 50, kClear}}},
        {"an href cycle ends",
         svg("viewBox='0 0 100 100'",
             "<pattern id='a' href='#b' width='10' height='10' patternUnits='userSpaceOnUse'>"
             "<rect width='5' height='10' fill='red'/></pattern><pattern id='b' href='#a'/>"
             "<rect width='100' height='100' fill='url(#b)'/>"),
         {{2, 50, kRed}, {7, 50, kClear}}},
    });
}

TEST_F(PatternRewrite, WhatTheRendererIsGiven) {
    const Rendered r = render(
        svg("viewBox='0 0 100 100'",
            std::string(kHalves) + "<rect id='s' x='20' y='20' width='60' height='60' fill='url(#p)' opacity='.5' "
                                   "transform='translate(1 1)' style='stroke:black;clip-path:url(#none)'/>"),
        100);
    ASSERT_TRUE(r.ok);
    // One tile group, a row of 6 uses of it and 5 uses of that row (the box
    // 20..80 meets the cells from 20 to 80).
    EXPECT_EQ(occurrences(r.document, "tarnvik-pattern-tile-0\""), 1u + 6u) << r.document;
    EXPECT_EQ(occurrences(r.document, "#tarnvik-pattern-line-0\""), 5u) << r.document;
    // What applies to the whole shape moved to the group in its place, with
    // its id; the shape keeps its stroke and loses its fill.
    EXPECT_NE(r.document.find(" id=\"s\" transform=\"translate(1 1)\" opacity=\".5\" "
                              "style=\"clip-path:url(#none);\">"),
              std::string::npos)
        << r.document;
    EXPECT_NE(r.document.find("<rect x=\"20\" y=\"20\" width=\"60\" height=\"60\" fill=\"url(#p)\" "
                              "style=\"stroke:black;fill:none;\"/>"),
              std::string::npos)
        << r.document;
    EXPECT_EQ(pattern_line(r),
              "rewrite_patterns: Drew 1 shapes with 36 tiles of 1 tile groups; filled 0 shapes with one colour "
              "(0 over the tile budget, 0 with tiles under a pixel), 0 with nothing (a pattern that paints "
              "nothing); stroked 0 shapes with their pattern's colour");
}

TEST_F(PatternRewrite, UnresolvedReferencesKeepTheDocumentAsItWas) {
    const std::string document = svg(
        "viewBox='0 0 10 10'",
        "<pattern id='p' width='1' height='1'/><linearGradient id='g'><stop stop-color='red'/></linearGradient>"
        "<rect width='5' height='10' fill='url(#missing) blue'/><rect x='5' width='5' height='10' fill='url(#g)'/>");
    const Rendered r = render(document, 10);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.document, document);
    EXPECT_EQ(pattern_line(r), "");
    EXPECT_EQ(r.image.at(2, 5), kBlue);
    EXPECT_EQ(r.image.at(7, 5), kRed);
}

TEST_F(PatternRewrite, PatternsThatPaintNothingFillWithNothing) {
    const Rendered r = render(
        svg("viewBox='0 0 10 10'",
            "<rect width='10' height='10' fill='yellow'/>"
            "<pattern id='empty' width='1' height='1'/>"
            "<pattern id='zero' width='0' height='1'><rect width='9' height='9'/></pattern>"
            "<rect width='5' height='10' fill='url(#empty) red'/><rect x='5' width='5' height='10' fill='url(#zero)'/>"),
        10);
    EXPECT_EQ(r.image.at(2, 5), kYellow) << "no fallback colour once the pattern is found";
    EXPECT_EQ(r.image.at(7, 5), kYellow);
    EXPECT_NE(pattern_line(r).find(", 2 with nothing"), std::string::npos) << pattern_line(r);
}

// Strokes are painted with the pattern's stand-in colour: its content's
// paints over one another, each weakened by the share of the tile it covers.
TEST_F(PatternRewrite, StrokesTakeThePatternsColour) {
    const Rendered r = render(
        svg("viewBox='0 0 100 100'",
            "<pattern id='p' width='10' height='10' patternUnits='userSpaceOnUse'>"
            "<rect width='10' height='10' fill='white'/><rect width='10' height='5' fill='black'/></pattern>"
            "<line x1='0' y1='50' x2='100' y2='50' stroke='url(#p)' stroke-width='20'/>"),
        100);
    EXPECT_TRUE(close_to(r.image.at(50, 50), Pixel{128, 128, 128, 255}, 2)) << r.image.at(50, 50);
    EXPECT_EQ(r.image.at(50, 30), kClear);
    EXPECT_NE(pattern_line(r).find("stroked 1 shapes"), std::string::npos);
}

// Past 2,000 tiles for a shape, 20,000 for a document, or with tiles under a
// device pixel, a shape is filled with the stand-in colour, and the log says
// why. A hostile grid is measured, never built.
TEST_F(PatternRewrite, BudgetsAndTinyTilesFallBackToOneColour) {
    const std::string quarter_red =
        "<pattern id='p' width='10' height='10' patternUnits='userSpaceOnUse'>"
        "<rect width='5' height='5' fill='red'/></pattern>";
    const std::string tiny =
        "<pattern id='t' width='.001' height='.001' patternUnits='userSpaceOnUse'>"
        "<rect width='.0005' height='.0005' fill='red'/></pattern>";
    const struct {
        const char* what;
        std::string body;
        std::string counts;
        bool one_shape = true;
    } cases[] = {
        // 50 x 50 = 2,500 tiles of 2 pixels.
        {"over the shape's budget", "<rect width='500' height='500' fill='url(#p)'/>",
         "filled 1 shapes with one colour (1 over the tile budget, 0 with tiles under a pixel)"},
        // 1,600 tiles each: the thirteenth shape would pass 20,000.
        {"over the document's budget",
         [] {
             std::string shapes;
             for (int i = 0; i < 13; ++i) shapes += "<rect width='400' height='400' fill='url(#p)'/>";
             return shapes;
         }(),
         "Drew 12 shapes with 19200 tiles of 1 tile groups; filled 1 shapes with one colour (1 over the tile "
         "budget",
         false},
        {"a 0.001-unit tile on a 10,000-unit rectangle", "<rect width='10000' height='10000' fill='url(#t)'/>",
         "filled 1 shapes with one colour (0 over the tile budget, 1 with tiles under a pixel)"},
    };
    for (const auto& c : cases) {
        const Rendered r = render(svg("viewBox='0 0 1000 1000'", quarter_red + tiny + c.body), 100);
        ASSERT_TRUE(r.ok) << c.what;
        EXPECT_NE(pattern_line(r).find(c.counts), std::string::npos) << c.what << ": " << pattern_line(r);
        // A quarter of each tile is red: red at a quarter's strength.
        if (c.one_shape) {
            EXPECT_TRUE(close_to(r.image.at(20, 20), Pixel{0, 0, 255, 64}, 2)) << c.what << ": " << r.image.at(20, 20);
        }
    }
}

// A pattern in bounding-box units needs a tile group for each size of shape,
// each a copy of its content: past 4 MiB of content copied in a document
// (serialised bytes, not elements: one element may hold a megabyte) the
// shapes take the pattern's colour.
TEST_F(PatternRewrite, CopiesOfBigContentAreBounded) {
    struct Case {
        const char* what;
        std::string content;  // about 400 KB either way
        const char* counts;
    };
    std::string rects;
    for (int i = 0; i < 9'200; ++i) rects += "<rect width='.5' height='.5' fill='red'/>";
    std::string data;
    for (int i = 0; i < 27'000; ++i) data += "M0 0h.5v.5h-.5z";
    const Case cases[] = {
        // The first group takes the content; 10 more copy about 400 KB each.
        {"9,200 small elements", rects, "Drew 11 shapes with 11 tiles of 11 tile groups; filled 89 shapes"},
        {"one 400 KB path", "<path fill='red' d='" + data + "'/>",
         "Drew 11 shapes with 11 tiles of 11 tile groups; filled 89 shapes"},
    };
    std::string shapes;
    for (int i = 1; i <= 100; ++i) {
        shapes += "<rect width='" + std::to_string(10 + i) + "' height='100' fill='url(#p)'/>";
    }
    for (const Case& c : cases) {
        const Rendered r = render(svg("viewBox='0 0 1000 1000'",
                                      "<pattern id='p' width='1' height='1' patternContentUnits='objectBoundingBox'>" +
                                          c.content + "</pattern>" + shapes),
                                  100);
        ASSERT_TRUE(r.ok) << c.what;
        EXPECT_NE(pattern_line(r).find(c.counts), std::string::npos) << c.what << ": " << pattern_line(r);
    }
}

// A pattern whose content paints with the pattern itself, or uses the shape
// that the pattern fills: neither loops, and the shape is still drawn.
TEST_F(PatternRewrite, PatternsThatUseThemselvesEnd) {
    const Rendered self = render(
        svg("viewBox='0 0 100 100'",
            "<pattern id='p' width='10' height='10' patternUnits='userSpaceOnUse'>"
            "<rect width='5' height='10' fill='red'/><rect x='5' width='5' height='10' fill='url(#p)'/></pattern>"
            "<rect width='100' height='100' fill='url(#p)'/>"),
        100);
    ASSERT_TRUE(self.ok);
    EXPECT_EQ(self.image.at(2, 50), kRed);
    EXPECT_TRUE(close_to(self.image.at(7, 50), Pixel{0, 0, 255, 128}, 2)) << "its own colour, itself counted empty";

    const Rendered used = render(
        svg("viewBox='0 0 100 100'",
            "<pattern id='p' width='10' height='10' patternUnits='userSpaceOnUse'>"
            "<rect width='5' height='10' fill='red'/><use xlink:href='#shape'/></pattern>"
            "<g id='shape'><rect width='100' height='100' fill='url(#p)'/></g>"),
        100);
    ASSERT_TRUE(used.ok);
    EXPECT_EQ(used.image.at(2, 50), kRed);
    EXPECT_EQ(used.image.at(7, 50), kClear);
    EXPECT_TRUE(std::ranges::any_of(used.log, [](const std::string& line) {
        return line == "rewrite_patterns: Removed 1 <use> elements from pattern content that would draw the tiles "
                       "inside themselves";
    }));
}

// A grid taller than it is wide is laid column by column: the uses besides
// the tiles are one per further column.
TEST_F(PatternRewrite, TallGridsAreLaidByColumns) {
    const Rendered r = render(
        svg("viewBox='0 0 100 100'",
            std::string(kHalves) + "<rect x='40' width='20' height='100' fill='url(#p)'/>"),
        100);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(occurrences(r.document, "#tarnvik-pattern-tile-0\""), 10u) << r.document;
    EXPECT_EQ(occurrences(r.document, "#tarnvik-pattern-line-0\""), 1u) << r.document;
    EXPECT_NE(pattern_line(r).find("Drew 1 shapes with 20 tiles"), std::string::npos) << pattern_line(r);
    for (const LONG y : {2, 50, 97}) {
        EXPECT_EQ(r.image.at(42, y), kRed) << y;
        EXPECT_EQ(r.image.at(57, y), kBlue) << y;
        EXPECT_EQ(r.image.at(37, y), kClear) << y;
    }
}

// A shape used elsewhere by its id brings its tiles along.
TEST_F(PatternRewrite, UsedShapesKeepTheirTiles) {
    run({
        {"use of a tiled shape",
         svg("viewBox='0 0 100 100'", std::string(kHalves) +
                                          "<defs><rect id='r' width='40' height='40' fill='url(#p)'/></defs>"
                                          "<use xlink:href='#r' x='50' y='50'/>"),
         {{52, 60, kRed}, {57, 60, kBlue}, {20, 20, kClear}}},
    });
}

// A shape is drawn once for itself and once for each drawing of each <use>
// of it or of an ancestor: its tiles count that many times against the
// document's budget. 1,600 tiles drawn 13 times pass 20,000.
TEST_F(PatternRewrite, UsesOfTiledShapesCountTheirTiles) {
    const std::string pattern =
        "<pattern id='p' width='10' height='10' patternUnits='userSpaceOnUse'>"
        "<rect width='5' height='5' fill='red'/></pattern>";
    const auto uses = [](std::string_view id, int count) {
        std::string out;
        for (int i = 0; i < count; ++i) out += "<use xlink:href='#" + std::string(id) + "'/>";
        return out;
    };
    const struct {
        const char* what;
        std::string body;
        const char* counts;
    } cases[] = {
        {"11 uses of the shape", "<rect id='r' width='400' height='400' fill='url(#p)'/>" + uses("r", 11),
         "Drew 1 shapes with 1600 tiles"},
        {"12 uses of the shape", "<rect id='r' width='400' height='400' fill='url(#p)'/>" + uses("r", 12),
         "filled 1 shapes with one colour (1 over the tile budget"},
        {"3 uses of a group, and a group of 3 more used 3 times",
         "<g id='g'><rect width='400' height='400' fill='url(#p)'/></g>" + uses("g", 3) + "<g id='u'>" +
             uses("g", 3) + "</g>" + uses("u", 3),
         "filled 1 shapes with one colour (1 over the tile budget"},
    };
    for (const auto& c : cases) {
        const Rendered r = render(svg("viewBox='0 0 1000 1000'", pattern + c.body), 100);
        ASSERT_TRUE(r.ok) << c.what;
        EXPECT_NE(pattern_line(r).find(c.counts), std::string::npos) << c.what << ": " << pattern_line(r);
    }
}

// Tiles drawn times the bytes of their content: 1,600 tiles of 48 KB of
// content would have the renderer read 77 MB; the shape takes the colour.
TEST_F(PatternRewrite, ContentDrawnInEveryTileIsBounded) {
    std::string data;
    for (int i = 0; i < 4'000; ++i) data += "M0 0h5v5h-5z";
    const struct {
        const char* what;
        std::string shape;
        const char* counts;
    } cases[] = {
        {"16 tiles", "<rect width='40' height='40' fill='url(#p)'/>", "Drew 1 shapes with 16 tiles"},
        {"1,600 tiles", "<rect width='400' height='400' fill='url(#p)'/>",
         "filled 1 shapes with one colour (1 over the tile budget"},
    };
    for (const auto& c : cases) {
        const Rendered r = render(svg("viewBox='0 0 1000 1000'",
                                      "<pattern id='p' width='10' height='10' patternUnits='userSpaceOnUse'>"
                                      "<path fill='red' d='" + data + "'/></pattern>" + c.shape),
                                  100);
        ASSERT_TRUE(r.ok) << c.what;
        EXPECT_NE(pattern_line(r).find(c.counts), std::string::npos) << c.what << ": " << pattern_line(r);
    }
}

// Patterns whose content paints with the next pattern, two thousand deep: the
// stand-in colour is weighed 16 deep, the innermost counted empty, and the
// shape is drawn with its tiles.
TEST_F(PatternRewrite, ChainsOfPatternPaintsEnd) {
    std::string patterns;
    constexpr int kDepth = 2000;
    for (int i = 0; i < kDepth; ++i) {
        patterns += "<pattern id='p" + std::to_string(i) + "' width='10' height='10' patternUnits='userSpaceOnUse'>"
                    "<rect width='5' height='10' fill='red'/><rect x='5' width='5' height='10' fill='url(#p" +
                    std::to_string(i + 1) + ")'/></pattern>";
    }
    const Rendered r = render(svg("viewBox='0 0 100 100'", patterns + "<rect width='100' height='100' fill='url(#p0)'/>"), 100);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.image.at(2, 50), kRed);
    EXPECT_NE(pattern_line(r).find("Drew 1 shapes with 100 tiles"), std::string::npos) << pattern_line(r);
    EXPECT_TRUE(std::ranges::any_of(r.log, [](const std::string& line) {
        return line.starts_with("stand_in:") && line.find("deeper than 16") != std::string::npos;
    }));
}

// Patterns nested ten deep, each pattern's content painted with the next and
// every tile smaller than the last: drawn as tiles within tiles, the grid of
// the innermost pattern shows, where one colour per pattern would compound
// to almost nothing.
TEST_F(PatternRewrite, NestedPatternsAreDrawnAsTilesWithinTiles) {
    std::string nested;
    for (int i = 0; i < 10; ++i) {
        const std::string tile = std::to_string(100 >> (i / 2)), side = std::to_string(50 >> (i / 2));
        nested += "<pattern id='n" + std::to_string(i) + "' width='" + tile + "' height='" + tile +
                  "' patternUnits='userSpaceOnUse'><rect width='" + side + "' height='" + side + "' fill='" +
                  (i == 9 ? std::string("green") : "url(#n" + std::to_string(i + 1) + ")") + "'/></pattern>";
    }
    const Rendered r = render(
        svg("viewBox='0 0 1000 1000'", nested + "<rect width='1000' height='1000' fill='url(#n0)'/>"), 1000);
    ASSERT_TRUE(r.ok);
    constexpr Pixel kGreen{0, 128, 0, 255};
    // Only the first 3 units of every 100 lie inside the first square of every level.
    for (const auto& [x, y] : {std::pair{1, 1}, std::pair{101, 1}, std::pair{1, 901}, std::pair{201, 301}}) {
        EXPECT_TRUE(close_to(r.image.at(x, y), kGreen, 2)) << x << "," << y << ": " << r.image.at(x, y);
    }
    for (const auto& [x, y] : {std::pair{4, 1}, std::pair{1, 4}, std::pair{51, 1}, std::pair{75, 75}}) {
        EXPECT_EQ(r.image.at(x, y), kClear) << x << "," << y;
    }
    EXPECT_NE(pattern_line(r).find("Drew 1 shapes with 100 tiles"), std::string::npos) << pattern_line(r);

    // Two tile sizes of the outer pattern: the second tile group is a copy
    // of the first's content, nested tiles and all.
    run({{"a copied tile group keeps its nested tiles",
          svg("viewBox='0 0 100 100'",
              "<pattern id='q' width='4' height='4' patternUnits='userSpaceOnUse'>"
              "<rect width='2' height='2' fill='red'/></pattern>"
              "<pattern id='p' width='.5' height='.5'><rect width='10' height='10' fill='url(#q)'/></pattern>"
              "<rect width='40' height='40' fill='url(#p)'/><rect x='50' width='40' height='80' fill='url(#p)'/>"),
          {{1, 1, kRed}, {3, 1, kClear}, {5, 5, kRed}, {21, 1, kRed}, {13, 1, kClear},
           {51, 1, kRed}, {53, 1, kClear}, {55, 1, kRed}, {51, 41, kRed}, {61, 1, kClear}}}});
}

// Tiles within tiles multiply: 100 tiles, each drawing 1,600 of the inner
// pattern, pass the document's tile budget, so the inner pattern takes its
// colour (red over half its tile) while the outer one is still tiled.
TEST_F(PatternRewrite, NestedTilesPastTheBudgetTakeTheirColour) {
    const Rendered r = render(
        svg("viewBox='0 0 100 100'",
            "<pattern id='q' width='.25' height='.25' patternUnits='userSpaceOnUse'>"
            "<rect width='.125' height='.25' fill='red'/></pattern>"
            "<pattern id='p' width='10' height='10' patternUnits='userSpaceOnUse'>"
            "<rect width='10' height='10' fill='url(#q)'/></pattern>"
            "<rect width='100' height='100' fill='url(#p)'/>"),
        100);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(close_to(r.image.at(50, 50), Pixel{0, 0, 255, 128}, 2)) << r.image.at(50, 50);
    EXPECT_NE(pattern_line(r).find("Drew 1 shapes with 100 tiles"), std::string::npos) << pattern_line(r);
    EXPECT_TRUE(std::ranges::any_of(r.log, [](const std::string& line) {
        return line.starts_with("plan_shape:") && line.find("would pass the tile budget") != std::string::npos;
    }));
}

// A <use> in pattern content is taken out only when it would draw a tiled
// shape: what it draws is followed to its end, however wide.
TEST_F(PatternRewrite, UsesInContentAreFollowedToTheirEnd) {
    std::string many = "<g id='many'>";
    std::string rects;
    for (int i = 0; i < 100; ++i) {
        many += "<use xlink:href='#r" + std::to_string(i) + "'/>";
        rects += "<rect id='r" + std::to_string(i) + "' width='5' height='10' fill='red'/>";
    }
    many += "</g>";
    const Rendered kept = render(
        svg("viewBox='0 0 100 100'",
            "<defs>" + rects + many + "</defs>"
            "<pattern id='p' width='10' height='10' patternUnits='userSpaceOnUse'><use xlink:href='#many'/></pattern>"
            "<rect width='100' height='100' fill='url(#p)'/>"),
        100);
    ASSERT_TRUE(kept.ok);
    EXPECT_EQ(kept.image.at(2, 50), kRed);
    EXPECT_EQ(kept.image.at(7, 50), kClear);
    EXPECT_FALSE(std::ranges::any_of(kept.log, [](const std::string& line) { return line.find("Removed") != std::string::npos; }));

    // A chain of uses ending at a group that holds the tiled shape.
    std::string looping = "<g id='u0'><rect width='100' height='100' fill='url(#p)'/></g>";
    for (int i = 1; i <= 100; ++i) {
        looping += "<use id='u" + std::to_string(i) + "' xlink:href='#u" + std::to_string(i - 1) + "' x='1000'/>";
    }
    const Rendered removed = render(
        svg("viewBox='0 0 100 100'",
            "<pattern id='p' width='10' height='10' patternUnits='userSpaceOnUse'>"
            "<rect width='5' height='10' fill='red'/><use xlink:href='#u100'/></pattern>" + looping),
        100);
    ASSERT_TRUE(removed.ok);
    EXPECT_EQ(removed.image.at(2, 50), kRed);
    EXPECT_TRUE(std::ranges::any_of(removed.log, [](const std::string& line) {
        return line.starts_with("rewrite_patterns: Removed 1 <use>");
    }));
}

// Ids of the document that begin as the rewrite's would: it takes a prefix
// that none begins with, however many are taken.
TEST_F(PatternRewrite, TileIdsTakeAPrefixNoIdUses) {
    std::string taken = "<g id='tarnvik-pattern-x'/><g id='tarnvik-patternx-'/>";
    for (int i = 1; i <= 20; ++i) taken += "<g id='tarnvik-pattern" + std::to_string(i) + "-tile-0'/>";
    const Rendered r = render(svg("viewBox='0 0 100 100'", taken + std::string(kHalves) +
                                                              "<rect width='100' height='100' fill='url(#p)'/>"),
                              100);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.image.at(2, 50), kRed);
    EXPECT_EQ(r.image.at(7, 50), kBlue);
    EXPECT_NE(r.document.find("id=\"tarnvik-pattern21-tile-0\""), std::string::npos) << r.document;
}

}  // namespace
}  // namespace tarnvik
