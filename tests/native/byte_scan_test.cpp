/*
 * Tests scan_document, a byte-level pre-scan that reports three things: which features would need
 * the DOM pass (as bits in found), the largest attribute count of any one start tag, and whether
 * the document's encoding can be read at all. Each table row is given as text and passed through
 * scan as raw bytes. The results are checked against the expected bits. needs_dom_pass must agree
 * with whether any bit is set. Documents in an encoding the scan cannot read must come back with
 * several feature bits set at once, so they go through the DOM pass.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "document/byte_scan.h"

namespace tarnvik {
namespace {

// Views the text as a byte span without copying, so each row can be written as a literal. The span
// covers exactly text.size() bytes, so the embedded NULs in the UTF-16 and UTF-32 rows are kept.
ByteScan scan(std::string_view text) {
    return scan_document(std::as_bytes(std::span(text.data(), text.size())));
}

// Gives a Found enumerator's value as it appears in result.found. Each row below expects at most
// one such value.
constexpr std::uint32_t bit(Found f) { return static_cast<std::uint32_t>(f); }

// Rows pair each feature with a trigger and with near misses that must stay at 0: a different
// case, a longer name, "! important" with a space, the words used only as ids, and forms that
// Direct2D reads itself.
TEST(ByteScan, FindsWhatTheDomPassHandles) {
    const struct {
        std::string_view document;
        std::uint32_t found;
    } cases[] = {
        {"<svg><rect/></svg>", 0},
        {"<svg><style>a{}</style></svg>", bit(Found::style)},
        {"<svg:svg xmlns:svg='x'><svg:style/></svg:svg>", bit(Found::style)},
        {"<svg><STYLE/></svg>", 0},  // XML names are case-sensitive
        {"<svg><styles/><stylesheet/></svg>", 0},
        {"<svg><rect style='fill:red !important'/></svg>", bit(Found::important)},
        {"<svg><!-- !important --></svg>", bit(Found::important)},
        {"<svg><rect style='fill:red ! important'/></svg>", 0},
        {"<svg><a href='#'/><animate/></svg>", bit(Found::link)},
        {"<svg><a\n/></svg>", bit(Found::link)},
        {"<svg><switch><g/></switch></svg>", bit(Found::switch_element)},
        {"<svg><symbol id='s'/></svg>", bit(Found::symbol)},
        {"<svg><text>x</text><textPath/></svg>", bit(Found::text)},
        {"<svg><pattern id='p'/></svg>", bit(Found::pattern)},
        {"<svg><x:pattern/></svg>", bit(Found::pattern)},
        {"<svg><marker id='m'/><path marker-end='url(#m)'/></svg>", bit(Found::marker)},
        {"<svg><path marker-end='url(#m)'/><markers/></svg>", 0},  // a marker needs its element
        {"<svg><svg overflow='auto'/></svg>", bit(Found::overflow_keyword)},
        {"<svg><svg style='overflow : scroll'/></svg>", bit(Found::overflow_keyword)},
        {"<svg><svg overflow=\"visible\" style='overflow:hidden'/></svg>", 0},  // Direct2D reads these
        {"<svg><path style='paint-order:stroke'/></svg>", bit(Found::paint_order)},
        {"<svg><rect filter='url(#f)'/></svg>", bit(Found::filter)},
        {"<svg><g style='filter: blur(2px)'/></svg>", bit(Found::filter)},
        {"<svg><rect mask='url(#m)'/></svg>", bit(Found::mask)},
        {"<svg><rect style='mask : url(#m)'/></svg>", bit(Found::mask)},
        // Filters and masks that nothing applies, and ids made of the words.
        {"<svg><filter id='filter1'/><mask id='mask2' maskUnits='userSpaceOnUse'/><rect id='filter3'/></svg>", 0},
        {"<svg><clipPath id='c'/><rect clip-path='url(#c)'/></svg>", bit(Found::clip_path)},
        {"<svg><rect clip-path='url(#c)'/><clipPaths/></svg>", 0},  // a clip needs its element
        {"<svg><g style='clip-rule:evenodd'/></svg>", bit(Found::clip_rule)},
        {"<svg><g style='transform : rotate(45deg)'/></svg>", bit(Found::css_transform)},
        {"<svg><g transform-origin='center' transform='rotate(4)'/></svg>", bit(Found::css_transform)},
        {"<svg><g transform='rotate(4)' gradientTransform='scale(2)'/></svg>", 0},  // Direct2D reads these
        {"<svg><g systemLanguage='fi'/></svg>", bit(Found::conditions)},
        {"<svg><g requiredExtensions='x'/></svg>", bit(Found::conditions)},
        {"<svg><ellipse rx='4' ry='2'/><ellipse ry = \"3\" rx='1e1'></ellipse></svg>", 0},
        {"<svg><ellipse ry='2'/></svg>", bit(Found::ellipse_radius)},
        {"<svg><ellipse rx='auto' ry='2'/></svg>", bit(Found::ellipse_radius)},
        {"<svg><ellipse rx='4' ry=' -2'/></svg>", bit(Found::ellipse_radius)},
        {"<svg><x:ellipse cx='1'>", bit(Found::ellipse_radius)},
        // Conservative: comments and CDATA sections count, and so does a tag
        // cut off by the end of the data.
        {"<svg><!-- <text> --></svg>", bit(Found::text)},
        {"<svg><![CDATA[<switch>]]></svg>", bit(Found::switch_element)},
        {"<svg><symbol", bit(Found::symbol)},
        {"<svg>a < b</svg>", 0},
        // Colour forms Direct2D does not read.
        {"<svg><rect fill='RGBA(1,2,3,.5)'/></svg>", bit(Found::color_form)},
        {"<svg><rect fill='hsl(0,0%,0%)'/></svg>", bit(Found::color_form)},
        {"<svg><rect fill='#abcd'/></svg>", bit(Found::color_form)},
        {"<svg><rect fill='#abcdef80'/></svg>", bit(Found::color_form)},
        {"<svg><rect fill='Transparent'/></svg>", bit(Found::color_form)},
        {"<svg><stop style='stop-color: inherit'/></svg>", bit(Found::color_form)},
        {"<svg><rect fill='#abcdef' stroke='#abc' style='font-family:inherit'/></svg>", 0},
        {"", 0},
    };
    // Every row, the empty document included, must count as readable, since none of them declares
    // a foreign encoding.
    for (const auto& c : cases) {
        const ByteScan result = scan(c.document);
        EXPECT_TRUE(result.readable) << c.document;
        EXPECT_EQ(result.found, c.found) << c.document;
        // For a readable document, needs_dom_pass is expected to be exactly "some bit was found".
        EXPECT_EQ(result.needs_dom_pass(), c.found != 0) << c.document;
    }
}

// Only '=' signs outside quoted values and inside a start tag count. For example, "<svg a='1 <g
// b=1 c=2 d=3/>" gives 3, not 1: the quote opened by a='1 does not hide the '<' that starts the
// next tag.
TEST(ByteScan, CountsTheMostAttributesOfOneStartTag) {
    const struct {
        std::string_view document;
        std::size_t most;
    } cases[] = {
        {"<svg><rect/></svg>", 0},
        {"<svg a='1' b=\"2\"><rect x='1'/></svg>", 2},
        {"<svg><rect style='a=b;c=d' d=\"x='y'\"/></svg>", 2},  // '=' in quotes is a value's
        {"<svg a='1'><g b='1' c='1' d='1'>x=y</g></svg>", 3},    // text is no tag's
        {"<svg a='1 <g b=1 c=2 d=3/>", 3},                        // a tag ends at the next '<'
        {"<svg a='1' b='2'", 2},                                  // cut off by the end of the data
    };
    for (const auto& c : cases) EXPECT_EQ(scan(c.document).most_attributes, c.most) << c.document;
    // One tag with 5000 attributes must be counted exactly, so the count is not capped at any
    // lower number.
    std::string many = "<svg";
    for (int i = 0; i < 5000; ++i) many += " a" + std::to_string(i) + "='1'";
    EXPECT_EQ(scan(many + "/>").most_attributes, 5000u);
}

TEST(ByteScan, AnEncodingItCannotReadTakesTheDomRoad) {
    const std::string_view unreadable[] = {
        std::string_view("\xFF\xFE<\0s\0v\0g\0", 10),           // UTF-16 with a byte-order mark
        std::string_view("<\0s\0v\0g\0/\0>\0", 12),             // UTF-16 without one
        std::string_view("\0\0\0<\0\0\0s", 8),                  // UTF-32
        "\x4C\x6F\xA7\x94",                                     // "<?xm" in EBCDIC
        "<?xml version='1.0' encoding='UTF-7'?><svg/>",
        "<?xml version='1.0' encoding=\"Shift_JIS\"?><svg/>",
    };
    for (const std::string_view document : unreadable) {
        const ByteScan result = scan(document);
        EXPECT_FALSE(result.readable);
        EXPECT_TRUE(result.needs_dom_pass());
        // An unreadable document must report style, text and a rewritable feature together, so a
        // caller testing any one of these flags sees it.
        EXPECT_TRUE(result.has(Found::style) && result.has(Found::text) && result.has_rewritable());
    }
    // A UTF-8 byte-order mark, leading white space, and declarations of UTF-8, ISO-8859-1,
    // windows-1252 or no encoding at all are expected to read. A bare <svg/> then needs no DOM
    // pass.
    const std::string_view readable[] = {
        "\xEF\xBB\xBF<svg/>",
        "  \n<svg/>",
        "<?xml version='1.0' encoding='utf-8'?><svg/>",
        "<?xml version='1.0' encoding='ISO-8859-1'?><svg/>",
        "<?xml version='1.0' encoding='windows-1252'?><svg/>",
        "<?xml version='1.0'?><svg/>",
    };
    for (const std::string_view document : readable) {
        const ByteScan result = scan(document);
        EXPECT_TRUE(result.readable) << document;
        EXPECT_FALSE(result.needs_dom_pass()) << document;
    }
}

}  // namespace
}  // namespace tarnvik
