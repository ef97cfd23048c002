/*
 * Checks how text spans' unicode-bidi and direction are turned into a UTF-16 string with bidi
 * controls. It also covers when text must go to a shaper, how override spans change the levels an
 * analyzer gives, and how levels become a visual order within chunks. BidiText pairs each output
 * unit with the index of its character, and control units carry NO_CHARACTER.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/unicode_tables.h"
#include "rewrites/text/text_bidi.h"

namespace tarnvik {
namespace {

// Each code point becomes one character owned by spans[i]. With no spans given, every character
// belongs to span 0.
std::vector<TextCharacter> characters_of(std::u32string_view text, std::vector<std::size_t> spans) {
    std::vector<TextCharacter> characters;
    for (std::size_t i = 0; i < text.size(); ++i) characters.push_back({text[i], spans.empty() ? 0 : spans[i]});
    return characters;
}

TEST(TextBidi, SpansOpenAndCloseTheControlsOfTheirUnicodeBidi) {
    // <text>a<tspan 1>b<tspan 2>c</tspan></tspan>d</text>
    std::vector<TextSpan> spans(3);
    spans[1].parent = 0;
    spans[2].parent = 1;
    const auto characters = characters_of(U"abcd", {0, 1, 2, 0});
    const struct {
        UnicodeBidi outer, inner;
        Direction direction;
        std::u16string expected;
    } cases[] = {
        {UnicodeBidi::normal, UnicodeBidi::normal, Direction::rtl, u"abcd"},
        {UnicodeBidi::embed, UnicodeBidi::normal, Direction::rtl, u"a\u202Bbc\u202Cd"},
        {UnicodeBidi::embed, UnicodeBidi::embed, Direction::ltr, u"a\u202Ab\u202Ac\u202C\u202Cd"},
        {UnicodeBidi::bidi_override, UnicodeBidi::isolate, Direction::rtl, u"a\u202Eb\u2067c\u2069\u202Cd"},
        {UnicodeBidi::isolate_override, UnicodeBidi::plaintext, Direction::ltr,
         u"a\u2066\u202Db\u2068c\u2069\u202C\u2069d"},
    };
    for (const auto& c : cases) {
        spans[1].unicode_bidi = c.outer;
        spans[2].unicode_bidi = c.inner;
        spans[1].direction = spans[2].direction = c.direction;
        // Embed opens RLE or LRE and isolate opens RLI, closing with PDF or PDI. bidi_override
        // opens RLO. isolate_override opens an isolate and then an override, closing both in
        // reverse. plaintext opens FSI.
        const BidiText text = bidi_text(spans, characters);
        EXPECT_EQ(text.units, c.expected);
        // Each unit knows its character; the controls belong to none.
        ASSERT_EQ(text.characters.size(), text.units.size());
        for (std::size_t u = 0; u < text.units.size(); ++u) {
            // The letters here are ASCII and every control is U+2000 or above, so the unit's value
            // tells the two apart.
            const bool control = text.units[u] >= 0x2000;
            EXPECT_EQ(text.characters[u] == NO_CHARACTER, control) << u;
            if (!control) {
                EXPECT_EQ(characters[text.characters[u]].code, char32_t(text.units[u]));
            }
        }
    }
    // The <text> itself only overrides; its direction is the paragraph's.
    spans[0].unicode_bidi = UnicodeBidi::bidi_override;
    spans[0].direction = Direction::rtl;
    spans[1].unicode_bidi = spans[2].unicode_bidi = UnicodeBidi::normal;
    // On the root, bidi_override still wraps the whole text in RLO ... PDF, but embed adds
    // nothing.
    EXPECT_EQ(bidi_text(spans, characters).units, u"\u202Eabcd\u202C");
    spans[0].unicode_bidi = UnicodeBidi::embed;
    EXPECT_EQ(bidi_text(spans, characters).units, u"abcd");
}

TEST(TextBidi, CharactersBeyondTheBasicPlaneTakeTwoUnits) {
    std::vector<TextSpan> spans(1);
    const BidiText text = bidi_text(spans, characters_of(U"a\U0001F600b", {}));
    // U+1F600 takes a surrogate pair, and both units map back to character 1.
    EXPECT_EQ(text.units, u"a\U0001F600b");
    EXPECT_EQ(text.characters, (std::vector<std::size_t>{0, 1, 1, 2}));
}

TEST(TextBidi, DeeplyNestedSpansCostAboutTheirNumber) {
    // 10,000 nested embeddings, a character in each: one control opens and
    // one closes per span.
    constexpr std::size_t kDepth = 10000;
    std::vector<TextSpan> spans(kDepth);
    std::vector<std::size_t> owners;
    for (std::size_t s = 0; s < kDepth; ++s) {
        if (s > 0) spans[s].parent = s - 1;
        spans[s].unicode_bidi = UnicodeBidi::embed;
        owners.push_back(s);
    }
    const BidiText text = bidi_text(spans, characters_of(std::u32string(kDepth, U'x'), owners));
    // The root span's embed adds nothing. Each of the other 9,999 spans adds one opening and one
    // closing control to the 10,000 characters.
    EXPECT_EQ(text.units.size(), kDepth + 2 * (kDepth - 1));
}

TEST(TextBidi, OnlyRightToLeftMarkedAndComplexTextNeedsTheShaper) {
    std::vector<TextSpan> spans(2);
    spans[1].parent = 0;
    const struct {
        std::u32string_view text;
        bool shaped;
    } cases[] = {
        {U"Plain Latin, caf\u00E9 \u201Cquoted\u201D \u2013 1\u20AC", false},
        {U"\u0645\u0631\u062D\u0628\u0627", true},  // Arabic
        {U"\u05E9\u05DC\u05D5\u05DD", true},        // Hebrew
        {U"e\u0301", true},                          // a combining mark
        {U"\u0915\u094D\u0937", true},               // Devanagari conjunct
        {U"a\u202Eb", true},                         // a bidi control
        {U"\u4E2D\u6587", false},                    // Han needs no shaper
    };
    for (const auto& c : cases) {
        // Right-to-left scripts, combining marks, Indic conjuncts and bidi controls need shaping.
        // Latin with typographic punctuation and Han do not.
        EXPECT_EQ(needs_shaper(spans, characters_of(c.text, {})), c.shaped) << std::string(c.text.begin(), c.text.end());
    }
    spans[1].direction = Direction::rtl;
    // Plain Latin still needs the shaper once a span sets rtl or isolates.
    EXPECT_TRUE(needs_shaper(spans, characters_of(U"abc", {})));
    spans[1].direction = Direction::ltr;
    spans[1].unicode_bidi = UnicodeBidi::isolate;
    EXPECT_TRUE(needs_shaper(spans, characters_of(U"abc", {})));
}

TEST(TextBidi, OverridesSetOneLevelInTheirDirection) {
    // <text>a<tspan 1>bc<tspan 2>de</tspan></tspan>f</text>
    std::vector<TextSpan> spans(3);
    spans[1].parent = 0;
    spans[2].parent = 1;
    const auto characters = characters_of(U"abcdef", {0, 1, 1, 2, 2, 0});
    const struct {
        UnicodeBidi outer, inner;
        Direction outer_direction, inner_direction;
        std::vector<std::uint8_t> analyzed, expected;
    } cases[] = {
        // Nothing overrides: the analyzer's levels stand.
        {UnicodeBidi::embed, UnicodeBidi::normal, Direction::rtl, Direction::rtl, {0, 1, 1, 1, 1, 0}, {0, 1, 1, 1, 1, 0}},
        // Levels an analyzer that ignores the controls gives, raised to the direction.
        {UnicodeBidi::bidi_override, UnicodeBidi::normal, Direction::rtl, Direction::ltr, {0, 0, 0, 0, 0, 0},
         {0, 1, 1, 1, 1, 0}},
        {UnicodeBidi::bidi_override, UnicodeBidi::normal, Direction::ltr, Direction::ltr, {0, 1, 1, 0, 1, 0},
         {0, 2, 2, 2, 2, 0}},
        // An inner override sits above its outer one.
        {UnicodeBidi::bidi_override, UnicodeBidi::isolate_override, Direction::rtl, Direction::ltr,
         {0, 0, 0, 0, 0, 0}, {0, 1, 1, 2, 2, 0}},
        // Levels an analyzer that follows them gives are kept.
        {UnicodeBidi::bidi_override, UnicodeBidi::bidi_override, Direction::rtl, Direction::ltr,
         {0, 1, 1, 2, 2, 0}, {0, 1, 1, 2, 2, 0}},
    };
    for (const auto& c : cases) {
        spans[1].unicode_bidi = c.outer;
        spans[2].unicode_bidi = c.inner;
        spans[1].direction = c.outer_direction;
        spans[2].direction = c.inner_direction;
        // In the third case, the analyzer's level 1 inside an ltr override lifts the whole span to
        // the next even level, 2. In the fourth, the inner override sits one level above the outer
        // one's 1.
        std::vector<std::uint8_t> levels = c.analyzed;
        apply_overrides(spans, characters, levels);
        EXPECT_EQ(levels, c.expected);
    }
}

TEST(TextBidi, VisualOrderReversesEachLevelFromTheHighestDown) {
    const struct {
        std::vector<std::uint8_t> levels;
        std::vector<std::size_t> expected;
    } cases[] = {
        {{0, 0, 0}, {0, 1, 2}},
        {{1, 1, 1}, {2, 1, 0}},
        {{0, 1, 1, 0}, {0, 2, 1, 3}},
        // Numbers inside right-to-left text keep their order.
        {{1, 1, 2, 2, 1}, {4, 2, 3, 1, 0}},
        {{}, {}},
    };
    // Runs are reversed from the highest level down to level 1. For {1,1,2,2,1}, indices 2 and 3
    // swap first, then the whole line reverses to 4,2,3,1,0.
    for (const auto& c : cases) EXPECT_EQ(visual_order(c.levels), c.expected);
}

TEST(TextBidi, EachChunkIsReorderedAndStartsWhereItsFirstCharacterSaid) {
    std::vector<CharacterPosition> positions(5);
    positions[0].x = 10;
    positions[0].y = 20;
    positions[1].dx = 3;
    positions[3].x = 50;
    const std::vector<std::uint8_t> levels = {1, 1, 1, 1, 1};
    // A new chunk starts at each character with an absolute x, here at 0 and 3, and each chunk is
    // reversed on its own. The chunk's starting x and y move to its first visual slot, while dx
    // stays with the character it was set on.
    const VisualText visual = reorder_chunks(positions, levels);
    EXPECT_EQ(visual.order, (std::vector<std::size_t>{2, 1, 0, 4, 3}));
    EXPECT_EQ(visual.positions[0].x, 10);
    EXPECT_EQ(visual.positions[0].y, 20);
    EXPECT_FALSE(visual.positions[2].x);
    EXPECT_EQ(visual.positions[1].dx, 3);  // dx stays with its character
    EXPECT_EQ(visual.positions[3].x, 50);
    EXPECT_FALSE(visual.positions[4].x);
}

TEST(UnicodeTables, MarksAndDefaultIgnorables) {
    // U+0301 is a combining acute accent; ZWJ and the bidi control U+202E are default-ignorable,
    // while a space is not.
    EXPECT_TRUE(is_mark(0x0301));
    EXPECT_TRUE(is_mark(0x064E));  // Arabic fatha
    EXPECT_FALSE(is_mark(U'a'));
    EXPECT_TRUE(is_default_ignorable(0x200D));  // ZWJ
    EXPECT_TRUE(is_default_ignorable(0x202E));
    EXPECT_FALSE(is_default_ignorable(U' '));
}

}  // namespace
}  // namespace tarnvik
