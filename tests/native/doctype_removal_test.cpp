#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "document/doctype_removal.h"

namespace tarnvik {
namespace {

std::span<const std::byte> bytes_of(std::string_view text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

// What the step makes of `text`: "=" when the bytes are to be used unchanged,
// "!unterminated" or "!budget" for a malformed document, else the new text.
std::string run(std::string_view text) {
    const DoctypeRemoval result = remove_doctype(bytes_of(text));
    switch (result.outcome) {
        case DoctypeOutcome::unchanged: return "=";
        case DoctypeOutcome::unterminated: return "!unterminated";
        case DoctypeOutcome::over_budget: return "!budget";
        case DoctypeOutcome::removed: break;
    }
    return {reinterpret_cast<const char*>(result.bytes.data()), result.bytes.size()};
}

constexpr std::string_view kSvg11 =
    "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
    "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">";

TEST(DoctypeRemoval, RemovesTheDeclarationFromTheProlog) {
    const std::string svg11(kSvg11);
    const std::pair<std::string, std::string> cases[] = {
        {"<?xml version='1.0'?>\n" + svg11 + "\n<svg/>", "<?xml version='1.0'?>\n\n<svg/>"},
        {"\xEF\xBB\xBF" + svg11 + "<svg/>", "\xEF\xBB\xBF<svg/>"},
        {"<!-- c --><?pi x?>\n " + svg11 + "<svg/>", "<!-- c --><?pi x?>\n <svg/>"},
        // A '>' or ']' inside a literal does not end anything.
        {"<!DOCTYPE svg SYSTEM 'a>b]'><svg/>", "<svg/>"},
        {"<!DOCTYPE svg [ <!ELEMENT svg ANY> <!ATTLIST svg a CDATA '>]'> ]><svg/>", "<svg/>"},
        {"<!DOCTYPE svg [<!-- ]> --><?pi ]>?>]><svg/>", "<svg/>"},
        // Later text that looks like a declaration is not in the prolog.
        {"<!DOCTYPE a><svg><!DOCTYPE b></svg>", "<svg><!DOCTYPE b></svg>"},
        {"<!DOCTYPE svg>", ""},
        // Every declaration in the prolog goes; the first binding of a name holds.
        {"<!DOCTYPE a [<!ENTITY e '1'>]><!-- x --><!DOCTYPE b [<!ENTITY e '2'>]><s a='&e;'/>",
         "<!-- x --><s a='1'/>"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(run(input), expected) << input;
}

TEST(DoctypeRemoval, LeavesOtherDocumentsAsTheyAre) {
    const std::string svg11(kSvg11);
    const std::string cases[] = {
        "<svg/>",
        "",
        "<?xml version='1.0'?><svg><![CDATA[" + svg11 + "]]></svg>",
        "<svg/>" + svg11,                // after the root element
        "<!-- unterminated " + svg11,     // hidden in a comment
        "<!doctype svg><svg/>",          // XML names are case-sensitive
        std::string("\xFF\xFE<\0!\0D\0", 8) + "OCTYPE",  // UTF-16 with a byte-order mark
        std::string("\0<\0!\0D\0O", 8),  // UTF-16 without one
        std::string("<\0!\0D\0O\0", 8),
    };
    for (const auto& input : cases) EXPECT_EQ(run(input), "=") << input;
}

TEST(DoctypeRemoval, UnterminatedDeclarationIsMalformed) {
    for (std::string_view input : {"<!DOCTYPE svg", "<!DOCTYPE svg [<!ENTITY a 'x'>", "<!DOCTYPE svg 'x>",
                                   "<!DOCTYPE svg [<!ENTITY a 'x>]><svg/>", "<!DOCTYPE svg [<!-- ]><svg/>"}) {
        EXPECT_EQ(run(input), "!unterminated") << input;
    }
}

TEST(DoctypeRemoval, ExpandsPlainGeneralEntities) {
    constexpr std::string_view subset =
        "<!DOCTYPE svg [\n"
        "  <!ENTITY ns_svg \"http://www.w3.org/2000/svg\">\n"
        "  <!ENTITY fill 'red'>\n"
        "  <!ENTITY fill 'blue'>\n"  // the first declaration binds
        "  <!ENTITY q '\"it&apos;s\"'>\n"
        "  <!ENTITY mark \"a'b>c\">\n"
        "  <!ENTITY % pe 'x'>\n"
        "  <!ENTITY ext SYSTEM 'file:///etc/passwd'>\n"
        "  <!ENTITY tag '<g/>'>\n"
        "]>";
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"<svg xmlns='&ns_svg;' fill=\"&fill;\"/>", "<svg xmlns='http://www.w3.org/2000/svg' fill=\"red\"/>"},
        {"<svg><t>&fill;&fill; &amp;&#60;&lt;</t></svg>", "<svg><t>redred &amp;&#60;&lt;</t></svg>"},
        {"<svg a=\"&mark;\"/>", "<svg a=\"a&apos;b&gt;c\"/>"},
        // Entities that are not plain are left for the XML reader to refuse.
        {"<svg a='&q;&ext;&pe;&tag;&none;'/>", "<svg a='&q;&ext;&pe;&tag;&none;'/>"},
        {"<svg><!-- &fill; --><![CDATA[&fill;]]><?pi &fill;?>&fill</svg>",
         "<svg><!-- &fill; --><![CDATA[&fill;]]><?pi &fill;?>&fill</svg>"},
        {"<svg>& fill;&;&fill", "<svg>& fill;&;&fill"},
        {"<svg><!-- &fill;", "<svg><!-- &fill;"},
        // Text before the root element is not XML: nothing there is expanded.
        {"&fill;<svg>&fill;</svg>", "&fill;<svg>red</svg>"},
    };
    for (const auto& [body, expected] : cases) {
        EXPECT_EQ(run(std::string(subset) + std::string(body)), expected) << body;
    }
}

TEST(DoctypeRemoval, BillionLaughsHitsTheBudgetAtOnce) {
    std::string subset = "<!DOCTYPE lolz [<!ENTITY lol 'lol'>";
    for (int n = 1; n <= 9; ++n) {
        subset += "<!ENTITY lol" + std::to_string(n) + " '";
        for (int k = 0; k < 10; ++k) subset += "&lol" + (n == 1 ? std::string() : std::to_string(n - 1)) + ";";
        subset += "'>";
    }
    subset += "]>";
    EXPECT_EQ(run(subset + "<svg>&lol9;</svg>"), "!budget");
    // Levels small enough for the budget are counted but left as written.
    EXPECT_EQ(run(subset + "<svg>&lol1;</svg>" + std::string(100, ' ')), "<svg>&lol1;</svg>" + std::string(100, ' '));
    EXPECT_EQ(run(subset + "<svg>&lol3;</svg>"), "!budget");  // 3,000 bytes, more than the document
}

TEST(DoctypeRemoval, BudgetIsTheSmallerOfOneMebibyteAndTheInput) {
    // Ten uses of a 10-byte entity expand to 100 bytes: allowed in a document
    // of 100 bytes, refused in one of 99.
    const std::string header = "<!DOCTYPE s [<!ENTITY e 'abcdefghij'>]><s>";
    std::string uses;
    for (int i = 0; i < 10; ++i) uses += "&e;";
    const std::string padding(100 - header.size() - uses.size() - 4, ' ');
    std::string expanded;
    for (int i = 0; i < 10; ++i) expanded += "abcdefghij";
    ASSERT_EQ((header + padding + uses + "</s>").size(), 100u);
    EXPECT_EQ(run(header + padding + uses + "</s>"), "<s>" + padding + expanded + "</s>");
    EXPECT_EQ(run(header + padding.substr(1) + uses + "</s>"), "!budget");

    // In a document larger than 1 MiB the limit is 1 MiB: two uses of a
    // 512 KiB entity fit, three do not, though they are less than the input.
    const std::string half(512 * 1024, 'x');
    const std::string big = "<!DOCTYPE s [<!ENTITY h '" + half + "'>]><s>" + std::string(1024 * 1024, ' ');
    EXPECT_EQ(run(big + "&h;&h;</s>").size(), 3 + 1024 * 1024 + 2 * half.size() + 4);
    EXPECT_EQ(run(big + "&h;&h;&h;</s>"), "!budget");
}

TEST(DoctypeRemoval, SelfReferenceIsOverTheBudget) {
    EXPECT_EQ(run("<!DOCTYPE s [<!ENTITY a '&b;'><!ENTITY b '&a;'>]><s>&a;</s>"), "!budget");
    EXPECT_EQ(run("<!DOCTYPE s [<!ENTITY a '&a;'>]><s a='&a;'/>"), "!budget");
    // Declared but unused: no harm.
    EXPECT_EQ(run("<!DOCTYPE s [<!ENTITY a '&a;'>]><s/>"), "<s/>");
}

}  // namespace
}  // namespace tarnvik
