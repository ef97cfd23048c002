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
// "!unterminated", "!budget" or "!deep" for a malformed document, else the new text.
std::string run(std::string_view text) {
    const DoctypeRemoval result = remove_doctype(bytes_of(text));
    switch (result.outcome) {
        case DoctypeOutcome::unchanged: return "=";
        case DoctypeOutcome::unterminated: return "!unterminated";
        case DoctypeOutcome::over_budget: return "!budget";
        case DoctypeOutcome::too_deep: return "!deep";
        case DoctypeOutcome::removed: break;
    }
    return {reinterpret_cast<const char*>(result.bytes.data()), result.bytes.size()};
}

std::string repeat(std::string_view text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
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

TEST(DoctypeRemoval, ExpandsTheGeneralEntitiesOfTheInternalSubset) {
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
        // Predefined entities inside a value stay as written; quotes are escaped.
        {"<svg a='&q;'/>", "<svg a='&quot;it&apos;s&quot;'/>"},
        // External, parameter, undeclared entities and markup are left for the
        // XML reader to refuse.
        {"<svg a='&ext;&pe;&tag;&none;'/>", "<svg a='&ext;&pe;&tag;&none;'/>"},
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
    // Levels small enough for the budget are expanded.
    EXPECT_EQ(run(subset + "<svg>&lol1;</svg>" + std::string(100, ' ')),
              "<svg>" + repeat("lol", 10) + "</svg>" + std::string(100, ' '));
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

TEST(DoctypeRemoval, ReferencesInsideAnEntitysValueAreExpanded) {
    constexpr std::string_view subset =
        "<!DOCTYPE s [\n"
        "  <!ENTITY g '&#x67;&#103;'>\n"
        "  <!ENTITY p '&apos;&amp;&lt;&quot;&gt;'>\n"
        "  <!ENTITY nested 'x&g;y&p;z'>\n"
        "  <!ENTITY twice '&#38;#60;'>\n"      // "&#60;" once declared: the character '<' where used
        "  <!ENTITY lines 'a&#10;b&#9;c'>\n"   // white space as characters: a value may turn it into blanks
        "  <!ENTITY markup '&#60;g/>'>\n"      // "<g/>" once declared: markup
        "  <!ENTITY nul '&#0;'>\n"             // not a character XML allows
        "  <!ENTITY outside '&ext;'>\n"
        "  <!ENTITY ext SYSTEM 'file:///etc/passwd'>\n"
        "  <!ENTITY deeper '&markup;'>\n"
        "  <!ENTITY lt 'not this'>\n"          // the predefined meaning holds
        "]>";
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"<s a='&g;'/>", "<s a='&#x67;&#103;'/>"},
        {"<s a=\"&p;\"/>", "<s a=\"&apos;&amp;&lt;&quot;&gt;\"/>"},
        {"<s>&nested;</s>", "<s>x&#x67;&#103;y&apos;&amp;&lt;&quot;&gt;z</s>"},
        {"<s>&twice;</s>", "<s>&#60;</s>"},
        {"<s a='&lines;'/>", "<s a='a\nb\tc'/>"},
        {"<s>&lt;&amp;&#60;</s>", "<s>&lt;&amp;&#60;</s>"},
        // Left as written: MSXML, without the declaration, refuses them.
        {"<s>&markup;&nul;&outside;&deeper;</s>", "<s>&markup;&nul;&outside;&deeper;</s>"},
    };
    for (const auto& [body, expected] : cases) {
        EXPECT_EQ(run(std::string(subset) + std::string(body)), expected) << body;
    }
}

// e1 refers to e2, ..., the last holds "z".
std::string chain(int length) {
    std::string subset = "<!DOCTYPE s [";
    for (int i = 1; i < length; ++i) {
        subset += "<!ENTITY e" + std::to_string(i) + " '&e" + std::to_string(i + 1) + ";'>";
    }
    return subset + "<!ENTITY e" + std::to_string(length) + " 'z'>]>";
}

TEST(DoctypeRemoval, EntitiesNestAtMostSixtyFourLevels) {
    EXPECT_EQ(run(chain(MAX_ENTITY_DEPTH) + "<s a='&e1;'/>"), "<s a='z'/>");
    EXPECT_EQ(run(chain(MAX_ENTITY_DEPTH + 1) + "<s a='&e1;'/>"), "!deep");
    // The same whatever was expanded before: the tail first, then the head.
    EXPECT_EQ(run(chain(MAX_ENTITY_DEPTH + 1) + "<s a='&e2;' b='&e1;'/>"), "!deep");
    EXPECT_EQ(run(chain(MAX_ENTITY_DEPTH + 1) + "<s a='&e2;' b='&e3;'/>"), "<s a='z' b='z'/>");
}

TEST(DoctypeRemoval, AChainTwoHundredThousandDeepIsRefusedWithoutExhaustingTheStack) {
    const std::string document = chain(200'000) + "<s a='&e1;'/>";
    const DoctypeRemoval result = remove_doctype(bytes_of(document));
    EXPECT_EQ(result.outcome, DoctypeOutcome::too_deep);
    EXPECT_LE(result.steps, 2 * document.size());
}

// Each entity refers `width` times to the one below; the lowest is empty. The
// internal subset is padded with blanks to make the whole `size` bytes long.
std::string fan_out(int levels, int width, std::size_t size = 0) {
    std::string subset = "<!DOCTYPE s[<!ENTITY a ''>";
    std::string below = "a";
    for (int level = 1; level <= levels; ++level) {
        const std::string name(1, static_cast<char>('a' + level));
        subset += "<!ENTITY " + name + " '" + repeat("&" + below + ";", static_cast<std::size_t>(width)) + "'>";
        below = name;
    }
    const std::string body = "]><s a='&" + below + ";'></s>";
    return subset + std::string(size > subset.size() + body.size() ? size - subset.size() - body.size() : 0, ' ') +
           body;
}

// Expanding an entity reads each declaration once and writes nothing for
// what expands to nothing: the work is a small multiple of the input, where
// entity by entity it would be the product of the widths.
TEST(DoctypeRemoval, FanOutsOfEmptyEntitiesAreAnsweredAtOnce) {
    const struct {
        std::string document;
        std::string_view what;
    } cases[] = {
        // 481 bytes; entity by entity, 4^13 expansions.
        {fan_out(13, 4, 481), "narrow and deep"},
        // A billion empty expansions, used ten thousand times.
        {fan_out(9, 10) + repeat("<s>&j;</s>", 10'000), "wide"},
    };
    for (const auto& [document, what] : cases) {
        const DoctypeRemoval result = remove_doctype(bytes_of(document));
        EXPECT_EQ(result.outcome, DoctypeOutcome::removed) << what;
        EXPECT_TRUE(std::string_view(reinterpret_cast<const char*>(result.bytes.data()), result.bytes.size())
                        .starts_with("<s a=''></s>")) << what;
        EXPECT_LE(result.steps, 2 * document.size()) << what;
    }
    EXPECT_EQ(fan_out(13, 4, 481).size(), 481u);
}

TEST(DoctypeRemoval, WritingOutIsBoundedByWhatIsWritten) {
    // The 64-level chain, used as often as the budget allows: each use walks
    // its levels once.
    const std::string head = chain(MAX_ENTITY_DEPTH) + "<s>";
    const std::string document = head + repeat("&e1;", 1000) + "</s>";
    const DoctypeRemoval result = remove_doctype(bytes_of(document));
    ASSERT_EQ(result.outcome, DoctypeOutcome::removed);
    EXPECT_EQ(result.bytes.size(), 3 + 1000 + 4u);
    EXPECT_LE(result.steps, 2 * head.size() + 1000 * MAX_ENTITY_DEPTH);
}

}  // namespace
}  // namespace tarnvik
