/*
 * Tests the step that turns a UTF-16 document, in either byte order and with or without a byte
 * order mark, into UTF-8 and renames a declared encoding to UTF-8, while other input is reported
 * as not_utf16 with no bytes. The helpers below build UTF-16 bytes from a u16string and fold each
 * result into one comparable string. The last test shows why the order matters: the doctype step
 * finds and expands entities only once the document has been converted.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "document/doctype_removal.h"
#include "document/utf16_conversion.h"
#include "document/xml_declaration.h"

namespace tarnvik {
namespace {

// The view points into `text`'s storage, so the string must outlive it.
std::span<const std::byte> bytes_of(std::string_view text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

// Copies the bytes into a string so results compare as text, embedded NULs included.
std::string text_of(const std::vector<std::byte>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// `text` (ASCII or BMP characters given as UTF-16 code units) in UTF-16 of
// either byte order.
std::string utf16(std::u16string_view text, bool big_endian) {
    // Each code unit is split into two bytes: for 0x20AC, big-endian gives 0x20 then 0xAC, and
    // little-endian gives 0xAC then 0x20.
    std::string out;
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        out += big_endian ? high : low;
        out += big_endian ? low : high;
    }
    return out;
}

// "=" when the bytes are not UTF-16, else the UTF-8 text.
std::string convert(std::string_view bytes) {
    const Utf16Conversion result = convert_utf16(bytes_of(bytes));
    // A refused input must also come back with no bytes; "=" cannot be mistaken for a real result
    // here.
    if (result.outcome == Utf16Outcome::not_utf16) {
        EXPECT_TRUE(result.bytes.empty());
        return "=";
    }
    return text_of(result.bytes);
}

TEST(Utf16Conversion, RecognisesBothByteOrdersWithOrWithoutAMark) {
    const std::u16string svg = u"<svg a='\u00e9\u20ac\U0001F600'/>";
    const std::string expected = "<svg a='\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80'/>";
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        const std::string mark = big ? "\xFE\xFF" : "\xFF\xFE";
        // The mark itself is dropped from the UTF-8 output.
        EXPECT_EQ(convert(mark + utf16(svg, big)), expected);
        EXPECT_EQ(convert(utf16(svg, big)), expected);
        // With a mark, anything may follow; without one, the first character is '<'.
        EXPECT_EQ(convert(mark + utf16(u" \n<svg/>", big)), " \n<svg/>");
        // A mark with nothing after it converts to empty text rather than being refused.
        EXPECT_EQ(convert(mark), "");
    }
}

TEST(Utf16Conversion, LeavesOtherEncodingsAlone) {
    // Each input must be refused, including UTF-32, whose first bytes look like a UTF-16 '<', and
    // a lone byte too short for one unit.
    for (const std::string_view bytes : {
             std::string_view("<svg/>"),
             std::string_view("\xEF\xBB\xBF<svg/>"),         // UTF-8 with a mark
             std::string_view("<\0\0\0s\0\0\0", 8),            // UTF-32, little-endian
             std::string_view("\0\0\0<\0\0\0s", 8),            // UTF-32, big-endian
             std::string_view("\0\0\xFE\xFF", 4),
             std::string_view("<", 1),
             std::string_view("", 0),
         }) {
        // The size is streamed to tell failures apart, since several inputs hold NUL bytes.
        EXPECT_EQ(convert(bytes), "=") << bytes.size();
    }
}

// The unpaired high surrogate turns into U+FFFD and the 'x' after it is kept; the odd last byte,
// too short for a unit, becomes another U+FFFD.
TEST(Utf16Conversion, BrokenUnitsBecomeReplacementCharacters) {
    // An unpaired high surrogate, then a lone last byte.
    EXPECT_EQ(convert(std::string("\xFF\xFE<\0\x00\xD8x\0y", 9)), "<\xEF\xBF\xBDx\xEF\xBF\xBD");
}

// Only the encoding of a declaration at the very start is rewritten, to uppercase UTF-8, and its
// quotes, spacing and other pseudo-attributes are kept.
TEST(Utf16Conversion, TheDeclarationNamesUtf8Afterwards) {
    const std::pair<std::u16string_view, std::string_view> cases[] = {
        {u"<?xml version='1.0' encoding='UTF-16'?><svg/>", "<?xml version='1.0' encoding='UTF-8'?><svg/>"},
        {u"<?xml version=\"1.0\" encoding = \"utf-16\" standalone=\"no\"?>\n<svg/>",
         "<?xml version=\"1.0\" encoding = \"UTF-8\" standalone=\"no\"?>\n<svg/>"},
        // No encoding named: UTF-8 is what a reader assumes.
        {u"<?xml version='1.0'?><svg/>", "<?xml version='1.0'?><svg/>"},
        // Not a declaration.
        {u"<?xml-stylesheet encoding='UTF-16'?><svg/>", "<?xml-stylesheet encoding='UTF-16'?><svg/>"},
        {u"<svg><?xml version='1.0' encoding='UTF-16'?></svg>", "<svg><?xml version='1.0' encoding='UTF-16'?></svg>"},
    };
    // Every case is given little-endian with a mark.
    for (const auto& [document, expected] : cases) {
        EXPECT_EQ(convert("\xFF\xFE" + utf16(document, false)), expected);
    }
}

TEST(XmlDeclaration, FindsTheEncodingOfADeclarationAtTheStart) {
    // An empty result means that no encoding was found: none declared, an unterminated value, or a
    // declaration not at the first byte.
    EXPECT_EQ(declared_encoding("<?xml version='1.0' encoding='ISO-8859-1'?><s/>"), "ISO-8859-1");
    EXPECT_EQ(declared_encoding("<?xml version='1.0'?><s encoding='x'/>"), "");
    EXPECT_EQ(declared_encoding("<?xml version='1.0' encoding='x"), "");
    EXPECT_EQ(declared_encoding(" <?xml version='1.0' encoding='x'?>"), "");

    std::string text = "<?xml version='1.0' encoding='ISO-8859-1'?><s/>";
    // declare_utf8 rewrites in place and works on both a string and a byte vector.
    declare_utf8(text);
    EXPECT_EQ(text, "<?xml version='1.0' encoding='UTF-8'?><s/>");
    std::vector<std::byte> bytes(bytes_of("<?xml version=\"1.0\" encoding=\"UTF-16\"?>").begin(),
                                 bytes_of("<?xml version=\"1.0\" encoding=\"UTF-16\"?>").end());
    declare_utf8(bytes);
    EXPECT_EQ(text_of(bytes), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
}

// What the conversion is for: a UTF-16 document's declaration is taken out and
// its entities expanded, as any document's.
TEST(Utf16Conversion, ThenTheDoctypeStepExpandsItsEntities) {
    const std::u16string document =
        u"<?xml version='1.0' encoding='UTF-16'?>\n"
        u"<!DOCTYPE svg [<!ENTITY g '#00ff00'>]>\n"
        u"<svg xmlns='http://www.w3.org/2000/svg'><rect fill='&g;'/></svg>";
    for (const bool big : {false, true}) {
        const std::string bytes = (big ? "\xFE\xFF" : "\xFF\xFE") + utf16(document, big);
        // Before conversion the doctype step leaves the UTF-16 bytes unchanged.
        EXPECT_EQ(remove_doctype(bytes_of(bytes)).outcome, DoctypeOutcome::unchanged);
        const Utf16Conversion utf8 = convert_utf16(bytes_of(bytes));
        ASSERT_EQ(utf8.outcome, Utf16Outcome::converted);
        const DoctypeRemoval removal = remove_doctype(utf8.bytes);
        ASSERT_EQ(removal.outcome, DoctypeOutcome::removed);
        // The doctype is removed but its newline stays, hence two newlines, and &g; is expanded in
        // the attribute.
        EXPECT_EQ(text_of(removal.bytes),
                  "<?xml version='1.0' encoding='UTF-8'?>\n\n"
                  "<svg xmlns='http://www.w3.org/2000/svg'><rect fill='#00ff00'/></svg>");
    }
}

}  // namespace
}  // namespace tarnvik
