#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "rewrites/text/text_layout.h"

namespace tarnvik {
namespace {

std::string text_of(const std::vector<TextCharacter>& characters) {
    std::string text;
    for (const TextCharacter& c : characters) append_utf8(text, c.code);
    return text;
}

TEST(TextLayout, DefaultWhiteSpaceDropsLineBreaksTrimsAndCollapsesAcrossSpans) {
    std::vector<TextSpan> spans(3);
    spans[1].parent = 0;
    spans[2].parent = 0;
    const struct {
        std::vector<TextPiece> pieces;
        std::string expected;
    } cases[] = {
        {{{0, "  Hello \n\t World  "}}, "Hello World"},
        {{{0, "a\nb"}}, "ab"},  // a line break is removed, not made a blank
        {{{0, " x "}, {1, "  "}, {2, " y "}}, "x y"},
        {{{1, "a"}, {0, " "}, {2, "b"}}, "a b"},
        {{{0, "\n  \t "}}, ""},
        {{}, ""},
        {{{0, "caf\xC3\xA9 \xE4\xB8\xAD"}}, "caf\xC3\xA9 \xE4\xB8\xAD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_of(collapse_white_space(spans, c.pieces)), c.expected);
    }
    // Each character knows its span.
    const std::vector<TextPiece> pieces = {{1, "ab"}, {2, "c"}};
    const auto characters = collapse_white_space(spans, pieces);
    EXPECT_EQ(characters, (std::vector<TextCharacter>{{U'a', 1}, {U'b', 1}, {U'c', 2}}));
}

TEST(TextLayout, PreservedWhiteSpaceKeepsEveryBlank) {
    std::vector<TextSpan> spans(2);
    spans[0].preserve_space = true;
    spans[1].parent = 0;  // default inside preserve
    EXPECT_EQ(text_of(collapse_white_space(spans, std::vector<TextPiece>{{0, " a\n\tb  "}})), " a  b  ");
    EXPECT_EQ(text_of(collapse_white_space(spans, std::vector<TextPiece>{{0, "a "}, {1, "  b  "}})), "a b");
}

TEST(TextLayout, PositionListsApplyPerCharacterInnermostFirst) {
    // <text x="10 20 30 40" dy="1"><tspan x="100">abc</tspan>de</text>
    std::vector<TextSpan> spans(2);
    spans[0].x = {10, 20, 30, 40};
    spans[0].dy = {1};
    spans[1].parent = 0;
    spans[1].x = {100};
    const std::vector<TextCharacter> characters = {{U'a', 1}, {U'b', 1}, {U'c', 1}, {U'd', 0}, {U'e', 0}};
    const auto positions = character_positions(spans, characters);
    ASSERT_EQ(positions.size(), 5u);
    EXPECT_EQ(positions[0].x, 100.0);  // the tspan's own
    EXPECT_EQ(positions[1].x, 20.0);   // its list is spent: the text's, at index 1
    EXPECT_EQ(positions[2].x, 30.0);
    EXPECT_EQ(positions[3].x, 40.0);
    EXPECT_EQ(positions[4].x, std::nullopt);
    EXPECT_EQ(positions[0].dy, 1.0);
    EXPECT_EQ(positions[1].dy, 0.0);
    // A span without characters takes nothing from the lists.
    std::vector<TextSpan> empty_span(3);
    empty_span[0].x = {5, 6};
    empty_span[1].parent = 0;
    empty_span[1].x = {50};
    empty_span[2].parent = 0;
    const auto shifted = character_positions(empty_span, std::vector<TextCharacter>{{U'a', 2}, {U'b', 2}});
    EXPECT_EQ(shifted[0].x, 5.0);
    EXPECT_EQ(shifted[1].x, 6.0);
}

TEST(TextLayout, AdvancesSpacingKerningAndAnchorsPlaceEachCharacter) {
    std::vector<TextSpan> spans(1);
    spans[0].letter_spacing = 1;
    spans[0].word_spacing = 10;
    const std::vector<TextCharacter> characters = {{U'a', 0}, {U' ', 0}, {U'b', 0}, {U'c', 0}};
    std::vector<CharacterPosition> positions(4);
    positions[0].x = 100;
    positions[0].y = 50;
    positions[2].dx = 2;
    positions[3].dy = -3;
    const std::vector<CharacterAdvance> advances = {{5, 0}, {3, 0}, {5, 0}, {5, -1}};
    const auto placed = lay_out_text(spans, characters, positions, advances);
    EXPECT_EQ(placed, (std::vector<GlyphPosition>{{100, 50}, {106, 50}, {122, 50}, {127, 47}}));

    // Anchored at the end: the chunk (pen from 100 to 133) moves left by 33.
    spans[0].anchor = TextAnchor::end;
    const auto ended = lay_out_text(spans, characters, positions, advances);
    EXPECT_EQ(ended.front(), (GlyphPosition{67, 50}));
    spans[0].anchor = TextAnchor::middle;
    EXPECT_EQ(lay_out_text(spans, characters, positions, advances).front(), (GlyphPosition{83.5, 50}));
}

TEST(TextLayout, CharactersJoinedInOneClusterTakeNoSpacing) {
    // "ab" drawn as one glyph on a, then c: letter-spacing follows a's
    // cluster and c, not b.
    std::vector<TextSpan> spans(1);
    spans[0].letter_spacing = 2;
    const std::vector<TextCharacter> characters = {{U'a', 0}, {U'b', 0}, {U'c', 0}};
    std::vector<CharacterPosition> positions(3);
    positions[0].x = 0;
    const std::vector<CharacterAdvance> advances = {{8, 0}, {0, 0, true}, {5, 0}};
    const auto placed = lay_out_text(spans, characters, positions, advances);
    EXPECT_EQ(placed[1].x, 10);
    EXPECT_EQ(placed[2].x, 10);
}

TEST(TextLayout, EveryAbsolutePositionStartsAChunkAnchoredOnItsOwn) {
    // <text text-anchor="middle"><tspan x="0" y="0">ab</tspan><tspan x="0" y="20">c</tspan></text>
    std::vector<TextSpan> spans(3);
    spans[0].anchor = spans[1].anchor = spans[2].anchor = TextAnchor::middle;
    spans[1].parent = spans[2].parent = 0;
    spans[1].x = {0};
    spans[1].y = {0};
    spans[2].x = {0};
    spans[2].y = {20};
    const std::vector<TextCharacter> characters = {{U'a', 1}, {U'b', 1}, {U'c', 2}};
    const auto positions = character_positions(spans, characters);
    const std::vector<CharacterAdvance> advances = {{4, 0}, {6, 7}, {8, 9}};
    const auto placed = lay_out_text(spans, characters, positions, advances);
    // Kerning applies inside the first chunk only; each chunk is centred on 0.
    EXPECT_EQ(placed, (std::vector<GlyphPosition>{{-8.5, 0}, {2.5, 0}, {-4, 20}}));
}

// Four characters of advance 5 each in span 0 and a fifth after them in
// span 1, its sibling.
struct LengthCase {
    const char* name;
    std::optional<double> length;
    bool glyphs;
    std::vector<double> x;
    double scale;
};

TEST(TextLayout, TextLengthSpacesOrScalesTheCharactersAndMovesTheTextAfterThem) {
    const LengthCase cases[] = {
        {"none", std::nullopt, false, {0, 5, 10, 15, 20}, 1},
        {"wider", 26, false, {0, 7, 14, 21, 26}, 1},
        {"narrower", 14, false, {0, 3, 6, 9, 14}, 1},
        {"scaled", 30, true, {0, 7.5, 15, 22.5, 30}, 1.5},
        {"zero", 0, true, {0, 0, 0, 0, 0}, 0},
    };
    for (const LengthCase& c : cases) {
        std::vector<TextSpan> spans(3);
        spans[1].parent = spans[2].parent = 0;
        spans[1].text_length = c.length;
        spans[1].spacing_and_glyphs = c.glyphs;
        const std::vector<TextCharacter> characters = {{U'a', 1}, {U'b', 1}, {U'c', 1}, {U'd', 1}, {U'e', 2}};
        const std::vector<CharacterAdvance> advances(5, {5, 0});
        const auto placed = lay_out_text(spans, characters, character_positions(spans, characters), advances);
        ASSERT_EQ(placed.size(), 5u);
        for (std::size_t i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(placed[i].x, c.x[i]) << c.name << " " << i;
        EXPECT_DOUBLE_EQ(placed[0].scale_x, c.scale) << c.name;
        EXPECT_DOUBLE_EQ(placed[4].scale_x, 1) << c.name;
    }
}

TEST(TextLayout, AnInnerTextLengthIsResolvedFirstAndCountsAsOneCharacter) {
    // <text textLength="40" text-anchor="end"><tspan textLength="20">ab</tspan>cd</text>
    std::vector<TextSpan> spans(2);
    spans[0].text_length = 40;
    spans[0].anchor = spans[1].anchor = TextAnchor::end;  // inherited
    spans[1].parent = 0;
    spans[1].text_length = 20;
    const std::vector<TextCharacter> characters = {{U'a', 1}, {U'b', 1}, {U'c', 0}, {U'd', 0}};
    std::vector<CharacterPosition> positions(4);
    positions[0].x = 100;
    positions[1].dx = 1;  // part of the span's width: its gap takes it back
    const std::vector<CharacterAdvance> advances(4, {5, 0});
    const auto placed = lay_out_text(spans, characters, positions, advances);
    // The span: "ab" is 11 wide, its one gap grows by 9, so it ends at 20.
    // The text: 30 wide as three units, whose two gaps grow by 5 each; then
    // the 40 are anchored at their end, 100.
    EXPECT_EQ(placed, (std::vector<GlyphPosition>{{60, 0}, {75, 0}, {85, 0}, {95, 0}}));
}

TEST(TextLayout, RotateListsHoldTheirLastValueForTheRestOfTheirSpan) {
    // <text rotate="10 20">ab<tspan rotate="-5">cd</tspan>ef<tspan>g</tspan></text>
    std::vector<TextSpan> spans(3);
    spans[0].rotate = {10, 20};
    spans[1].parent = spans[2].parent = 0;
    spans[1].rotate = {-5};
    const std::vector<TextCharacter> characters = {{U'a', 0}, {U'b', 0}, {U'c', 1}, {U'd', 1},
                                                   {U'e', 0}, {U'f', 0}, {U'g', 2}};
    const auto positions = character_positions(spans, characters);
    const std::vector<double> expected = {10, 20, -5, -5, 20, 20, 20};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(positions[i].rotate, expected[i]) << i;
    const std::vector<CharacterAdvance> advances(7, {5, 0});
    EXPECT_EQ(lay_out_text(spans, characters, positions, advances)[2].rotate, -5);
}

}  // namespace
}  // namespace tarnvik
