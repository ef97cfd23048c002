// Markers drawn as copies of their content at a shape's vertices, seen
// through the whole render: the pixels the stand-in draws from what the
// renderer is given, and the log.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/budgets.h"
#include "config/preferences.h"
#include "render_test_support.h"
#include "support/test_log.h"

namespace tarnvik {
namespace {

using test::Drawn;
using test::expect_pixels;
using test::logged;
using test::occurrences;
using test::Pixel;
using test::Probe;

// Channels run blue, green, red, alpha: red sets the third, blue the first, and green is at half
// intensity, as the SVG keyword gives it.
constexpr Pixel kClear{0, 0, 0, 0};
constexpr Pixel kRed{0, 0, 255, 255};
constexpr Pixel kGreen{0, 128, 0, 255};
constexpr Pixel kBlue{255, 0, 0, 255};

class MarkerRewrite : public test::RenderTest {};

// At 40 x 20 pixels, one unit a pixel.
Drawn draw(std::string_view body) {
    // EXPECT rather than ASSERT lets a failed draw still return its result, so the caller's pixel
    // checks run.
    Drawn drawn = test::draw(test::svg_document("viewBox='0 0 40 20'", body), 40, 20);
    EXPECT_TRUE(drawn.ok) << drawn.error;
    return drawn;
}

// A square marker of `side` units filled with `fill`, its reference point
// at `ref`, in user units unless `units` says otherwise.
std::string square(std::string_view id, std::string_view fill, std::string_view extra = "",
                   std::string_view side = "4") {
    // The marker's width, its height and the rect all use side, so the content fills the marker
    // box exactly. extra goes into the marker tag as it stands and carries refX, refY, orient or
    // markerUnits. A side of 0 gives a zero-sized marker.
    return "<marker id='" + std::string(id) + "' markerWidth='" + std::string(side) + "' markerHeight='" +
           std::string(side) + "' " + std::string(extra) + "><rect width='" + std::string(side) + "' height='" +
           std::string(side) + "' fill='" + std::string(fill) + "'/></marker>";
}

TEST_F(MarkerRewrite, PlacesTurnsAndScalesMarkersAtVertices) {
    // In the first case markerUnits defaults to strokeWidth, so stroke-width 2 doubles the 4-unit
    // square to 8 and refY 2 to 4. Anchored at the end (20, 10), the square spans x 20..28 and y
    // 6..14, which is why (29, 10) and (19, 10) stay clear. With userSpaceOnUse the square stays 4
    // wide: x 20..24, y 8..12.
    const struct {
        const char* what;
        std::string body;
        std::vector<Probe> probes;
    } cases[] = {
        {"an arrowhead at a line's end, in stroke widths",
         square("a", "red", "refY='2' orient='auto'") +
             "<line x1='2' y1='10' x2='20' y2='10' stroke='none' stroke-width='2' marker-end='url(#a)'/>",
         // 8 x 8 from (20, 6).
         {{21, 7, kRed}, {27, 13, kRed}, {29, 10, kClear}, {19, 10, kClear}}},
        {"userSpaceOnUse ignores the stroke",
         square("a", "red", "refY='2' markerUnits='userSpaceOnUse'") +
             "<line x1='2' y1='10' x2='20' y2='10' stroke-width='2' marker-end='url(#a)'/>",
         {{21, 9, kRed}, {23, 11, kRed}, {25, 10, kClear}, {21, 13, kClear}}},
        {"orient auto follows a line down",
         square("a", "red", "refY='2' orient='auto' markerUnits='userSpaceOnUse'") +
             "<line x1='10' y1='2' x2='10' y2='15' marker-end='url(#a)'/>",
         // Turned a quarter: x 8..12, y 15..19.
         {{8, 15, kRed}, {11, 18, kRed}, {13, 17, kClear}, {11, 14, kClear}}},
        {"auto-start-reverse points the start backwards",
         square("a", "red", "refY='2' orient='auto-start-reverse' markerUnits='userSpaceOnUse'") +
             "<line x1='10' y1='10' x2='30' y2='10' marker-start='url(#a)' marker-end='url(#a)'/>",
         {{7, 10, kRed}, {12, 9, kClear}, {31, 10, kRed}, {28, 9, kClear}}},
        {"start, mid and end on a polyline",
         square("s", "red", "refX='1' refY='1' markerUnits='userSpaceOnUse'", "2") +
             square("m", "green", "refX='1' refY='1' markerUnits='userSpaceOnUse'", "2") +
             square("e", "blue", "refX='1' refY='1' markerUnits='userSpaceOnUse'", "2") +
             "<polyline points='5,5 20,5 35,5' fill='none' marker-start='url(#s)' marker-mid='url(#m)' "
             "marker-end='url(#e)'/>",
         {{5, 5, kRed}, {20, 5, kGreen}, {35, 5, kBlue}, {12, 5, kClear}}},
        {"the marker shorthand in a style, an arc and a closepath",
         square("m", "green", "refX='1' refY='1' markerUnits='userSpaceOnUse'", "2") +
             "<g style='marker: url(#m)'><path d='M5 15 A5 5 0 0 1 15 15 L25 15 Z' fill='none'/></g>",
         {{5, 15, kGreen}, {15, 15, kGreen}, {25, 15, kGreen}, {10, 15, kClear}}},
        {"a viewBox fitted into the box and clipped to it",
         "<marker id='v' markerWidth='4' markerHeight='4' viewBox='0 0 2 2' refX='1' refY='1' "
         "markerUnits='userSpaceOnUse'><rect x='-1' y='-1' width='4' height='4' fill='red'/></marker>"
         "<line x1='10' y1='10' x2='30' y2='10' marker-start='url(#v)'/>",
         {{8, 8, kRed}, {11, 11, kRed}, {13, 13, kClear}, {6, 6, kClear}}},
        {"overflow visible shows what lies outside the box",
         "<marker id='v' markerWidth='4' markerHeight='4' viewBox='0 0 2 2' refX='1' refY='1' overflow='visible' "
         "markerUnits='userSpaceOnUse'><rect x='-1' y='-1' width='4' height='4' fill='red'/></marker>"
         "<line x1='10' y1='10' x2='30' y2='10' marker-start='url(#v)'/>",
         {{13, 13, kRed}, {6, 6, kRed}, {15, 15, kClear}}},
        {"context-stroke paints with the shape's stroke",
         square("c", "context-stroke", "refY='2' markerUnits='userSpaceOnUse'") +
             "<line x1='2' y1='10' x2='20' y2='10' stroke='blue' stroke-width='0.5' marker-end='url(#c)'/>",
         {{22, 9, kBlue}}},
        {"content inherits from the marker's place, not the shape's",
         "<g fill='green'><marker id='i' markerWidth='4' markerHeight='4' markerUnits='userSpaceOnUse'>"
         "<rect width='4' height='4'/></marker></g>"
         "<g fill='red'><path d='M10 10 L20 10' marker-end='url(#i)'/></g>",
         {{22, 12, kGreen}}},
        {"a shape drawn through a use brings its markers",
         square("a", "red", "markerUnits='userSpaceOnUse'") +
             "<defs><line id='l' x1='2' y1='2' x2='10' y2='2' marker-end='url(#a)'/></defs>"
             "<use href='#l' y='10'/>",
         {{11, 13, kRed}, {11, 3, kClear}}},
        {"the shape's transform moves its markers",
         square("a", "red", "markerUnits='userSpaceOnUse'") +
             "<path d='M0 0 L10 0' transform='translate(5 5)' marker-end='url(#a)'/>",
         {{16, 6, kRed}, {11, 1, kClear}}},
    };
    // The viewBox 0 0 2 2 in a 4-unit box scales by 2, so the reference sits 2 units in and the
    // box at (10, 10) covers 8..12. The rect from -1 to 3 becomes 6..14, clipped to the box unless
    // overflow is visible, which is why (13, 13) and (6, 6) differ between the two cases while
    // (15, 15) stays clear.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // auto-start-reverse turns only the start marker half round, so at (10, 10) it covers x
        // 6..10 while the end marker at (30, 10) covers 30..34. The polyline's 2-unit squares,
        // with their reference at (1, 1), sit centred on each vertex.
        const Drawn drawn = draw(c.body);
        // After use offsets and transforms, the marker lands at the shape's final point: the used
        // line ends at (10, 12) and the translated path at (15, 5). The unmoved spots (11, 3) and
        // (11, 1) therefore stay clear.
        expect_pixels(drawn, c.probes);
    }
}

// A marker here would cover (11, 11) at a start of (10, 10) or (21, 11) at an end of (20, 10).
// Both stay clear because the shapes themselves paint nothing there.
TEST_F(MarkerRewrite, OtherShapesAndMissingMarkersDrawNoMarkers) {
    const std::string cases[] = {
        // SVG 1.1 marks only paths, lines, polylines and polygons.
        square("a", "red", "markerUnits='userSpaceOnUse'") +
            "<rect x='10' y='10' width='5' height='5' fill='none' marker-start='url(#a)'/>",
        square("a", "red") + "<line x1='10' y1='10' x2='20' y2='10' marker-end='url(#missing)'/>",
        square("a", "red", "", "0") + "<line x1='10' y1='10' x2='20' y2='10' marker-end='url(#a)'/>",
        // A marker's own content and clip content are never marked.
        square("a", "red") + "<clipPath id='c'><path d='M10 10 L20 10' marker-end='url(#a)'/></clipPath>",
    };
    for (const std::string& body : cases) {
        SCOPED_TRACE(body);
        const Drawn drawn = draw(body);
        // The clear pixels, the missing Drew log line and the lack of any tarnvik-marker text in
        // the document given to the renderer each show that no copy was made.
        expect_pixels(drawn, {{11, 11, kClear}, {21, 11, kClear}});
        EXPECT_FALSE(logged("rewrite_markers: Drew"));
        EXPECT_EQ(drawn.document.find("tarnvik-marker"), std::string::npos) << drawn.document;
    }
}

// A marker-end that names no marker element leaves the document byte for byte as given, and
// nothing is logged under rewrite_markers.
TEST_F(MarkerRewrite, ADocumentWithoutMarkersKeepsItsBytes) {
    const std::string document = test::svg_document(
        "viewBox='0 0 40 20'", "<path d='M0 0 L10 10' stroke='red' marker-end='url(#a)'/>");
    const Drawn drawn = test::draw(document, 40, 20);
    ASSERT_TRUE(drawn.ok) << drawn.error;
    EXPECT_EQ(drawn.document, document);
    EXPECT_FALSE(logged("rewrite_markers"));
}

// Each line draws one end marker whose content is a description of about
// 1.1 MB: seven copies fit in the budget, an eighth does not.
TEST_F(MarkerRewrite, CopiesStopAtTheBudget) {
    constexpr std::size_t kContent = 1'100'000;
    // 7 × 1,100,000 is 7.7 MB and 8 × 1,100,000 is 8.8 MB, so compilation fails unless
    // MAX_MARKER_COPY_BYTES lies between them.
    static_assert(7 * kContent < MAX_MARKER_COPY_BYTES && 8 * kContent > MAX_MARKER_COPY_BYTES);
    const std::string marker = "<marker id='a' markerUnits='userSpaceOnUse' markerWidth='1' markerHeight='1'><desc>" +
                               std::string(kContent, 'x') + "</desc><rect width='1' height='1' fill='red'/></marker>";
    // Line i runs from (0, 2i) to (2 + 2i, 2i), and its 1-unit marker covers the unit square from
    // that end point. The seventh line's marker lands at (14, 12) and the eighth's at (16, 14).
    const auto lines = [](int count) {
        std::string out;
        for (int i = 0; i < count; ++i) {
            out += "<line x1='0' y1='" + std::to_string(2 * i) + "' x2='" + std::to_string(2 + 2 * i) + "' y2='" +
                   std::to_string(2 * i) + "' marker-end='url(#a)'/>";
        }
        return out;
    };
    {
        const Drawn drawn = draw(marker + lines(7));
        EXPECT_TRUE(logged("rewrite_markers: Drew 7 markers on 7 shapes"));
        EXPECT_FALSE(logged("Marker budget spent"));
        expect_pixels(drawn, {{14, 12, kRed}});
    }
    {
        const Drawn drawn = draw(marker + lines(8));
        EXPECT_TRUE(logged("rewrite_markers: Drew 7 markers on 7 shapes"));
        EXPECT_TRUE(logged("Marker budget spent, 1 shapes drawn without their markers"));
        // The eighth line is drawn without its marker, so (16, 14) stays clear while the seventh
        // marker at (14, 12) is still red.
        expect_pixels(drawn, {{14, 12, kRed}, {16, 14, kClear}});
    }
}

}  // namespace
}  // namespace tarnvik
