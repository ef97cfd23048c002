// Text that needs a shaper: bidi order, joining, clusters and their
// positions, and the budgets that hold shaping bombs. The test prefix has
// exactly the fonts of Debian's fonts-liberation and fonts-dejavu-core (see
// cmake/wine-server.sh); DejaVu Sans covers Arabic and Hebrew.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "common/budgets.h"
#include "config/preferences.h"
#include "render_test_support.h"
#include "support/test_log.h"

namespace tarnvik {
namespace {

using test::DibImage;
using test::Drawn;
using test::logged;

Drawn draw(const std::string& body) {
    Drawn drawn = test::draw(test::svg_document("viewBox='0 0 256 256' font-family='DejaVu Sans'", body), 256, 256);
    EXPECT_TRUE(drawn.ok) << drawn.error;
    return drawn;
}

std::string text(std::string_view attributes, std::string_view content) {
    return "<text " + std::string(attributes) + ">" + std::string(content) + "</text>";
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string all;
    for (std::size_t i = 0; i < times; ++i) all += piece;
    return all;
}

// The columns of the pixels at least half covered: [left, right).
struct Ink {
    int left = 0, right = 0;
    [[nodiscard]] bool empty() const { return right <= left; }
    [[nodiscard]] int width() const { return right - left; }
};

Ink ink(const DibImage& image) {
    Ink box{image.width, 0};
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (image.at(x, y).a < 128) continue;
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x + 1);
        }
    }
    return box.right <= box.left ? Ink{} : box;
}

bool same_pixels(const DibImage& a, const DibImage& b) {
    return a.width == b.width && a.height == b.height && a.bytes == b.bytes;
}

// Hebrew: alef, bet.
constexpr std::string_view kAlef = "\xD7\x90";
constexpr std::string_view kBet = "\xD7\x91";
// Arabic beh, and the zero-width non-joiner that keeps letters apart.
constexpr std::string_view kBeh = "\xD8\xA8";
constexpr std::string_view kNonJoiner = "\xE2\x80\x8C";

class TextShaping : public test::RenderTest {};

TEST_F(TextShaping, RightToLeftLettersAreDrawnInVisualOrder) {
    const std::string at = "x='20' y='150' font-size='60' fill='red'";
    const std::string logical = std::string(kAlef) + std::string(kBet);
    const std::string reversed = std::string(kBet) + std::string(kAlef);
    const Drawn hebrew = draw(text(at, logical));
    // The same letters forced left to right in the reverse order look the same.
    const Drawn forced = draw(text(at + " direction='ltr' unicode-bidi='bidi-override'", reversed));
    const Drawn unreversed = draw(text(at + " direction='ltr' unicode-bidi='bidi-override'", logical));
    ASSERT_FALSE(ink(hebrew.image).empty());
    EXPECT_TRUE(same_pixels(hebrew.image, forced.image));
    EXPECT_FALSE(same_pixels(hebrew.image, unreversed.image));
    // An embedded left-to-right word stays in its order inside right-to-left text.
    const Drawn embedded = draw(text(at, "<tspan direction='rtl' unicode-bidi='bidi-override'>" + reversed + "</tspan>"));
    EXPECT_TRUE(same_pixels(embedded.image, unreversed.image));
}

TEST_F(TextShaping, ARightToLeftChunkStartsAtItsRightEnd) {
    const std::string hebrew = std::string(kAlef) + std::string(kBet) + std::string(kAlef);
    const Ink start = ink(draw(text("x='200' y='150' font-size='40' direction='rtl'", hebrew)).image);
    EXPECT_NEAR(start.right, 200, 6);
    EXPECT_LT(start.left, 150);
    const Ink end = ink(draw(text("x='50' y='150' font-size='40' direction='rtl' text-anchor='end'", hebrew)).image);
    EXPECT_NEAR(end.left, 50, 6);
    // Left-to-right letters in right-to-left text line up the same way.
    EXPECT_NEAR(ink(draw(text("x='200' y='150' font-size='40' direction='rtl'", "abc")).image).right, 200, 6);
}

TEST_F(TextShaping, ArabicLettersJoin) {
    // Joined, the three letters take their narrow initial, medial and final
    // forms; kept apart by non-joiners, their wide isolated ones.
    const std::string at = "x='20' y='150' font-size='60'";
    const std::string joined = repeated(kBeh, 3);
    const std::string apart = std::string(kBeh) + std::string(kNonJoiner) + std::string(kBeh) +
                              std::string(kNonJoiner) + std::string(kBeh);
    const Ink together = ink(draw(text(at, joined)).image);
    const Ink separate = ink(draw(text(at, apart)).image);
    ASSERT_FALSE(together.empty());
    EXPECT_LT(together.width(), separate.width() * 0.8);
    // The non-joiner itself draws nothing and is not a missing character.
    EXPECT_FALSE(logged("No font has"));
}

TEST_F(TextShaping, ACharacterInsideAClusterTakesNoPositionOfItsOwn) {
    // e and a combining acute: one cluster, placed where the e is.
    const std::string content = "e\xCC\x81";
    const Drawn listed = draw(text("x='20 200' y='150 40' font-size='60' fill='red'", content));
    const Drawn single = draw(text("x='20' y='150' font-size='60' fill='red'", content));
    EXPECT_TRUE(same_pixels(listed.image, single.image));
    EXPECT_LT(ink(listed.image).right, 100);
}

TEST_F(TextShaping, LatinInShapedTextKernsAsElsewhere) {
    // T and e kern in DejaVu Sans; followed by a Hebrew letter (which puts
    // the text through the shaper), the Latin letters are drawn the same.
    const std::string at = "x='10' y='150' font-size='60' fill='red'";
    const DibImage plain = draw(text(at, "TeTe")).image;
    const DibImage shaped = draw(text(at, "TeTe " + std::string(kAlef))).image;
    const Ink latin = ink(plain);
    ASSERT_FALSE(latin.empty());
    for (int y = 0; y < plain.height; ++y) {
        for (int x = 0; x < latin.right; ++x) ASSERT_EQ(plain.at(x, y), shaped.at(x, y)) << x << ", " << y;
    }
}

TEST_F(TextShaping, LetterSpacingTurnsTheOptionalLigaturesOff) {
    // DejaVu Sans draws fi, fl and ffi as one glyph each (the Hebrew letter
    // puts the text through the shaper); spaced, as seven letters. Lam and
    // alef make one glyph either way: that ligature is required.
    const std::string latin = "fiflffi" + std::string(kAlef);
    const std::string lam_alef = "\xD9\x84\xD8\xA7";
    const struct {
        std::string attributes, content;
        std::string_view glyphs;
    } cases[] = {
        {"", latin, "paths of 4 glyphs"},
        {"letter-spacing='1'", latin, "paths of 8 glyphs"},
        {"", lam_alef, "paths of 1 glyphs"},
        {"letter-spacing='1'", lam_alef, "paths of 1 glyphs"},
    };
    for (const auto& c : cases) {
        draw(text("x='10' y='110' font-size='22' " + c.attributes, c.content));
        EXPECT_TRUE(logged(c.glyphs)) << c.attributes << " " << c.glyphs;
    }
}

TEST_F(TextShaping, ShapedTextKeepsTheGlyphBudget) {
    draw(text("x='0' y='100' font-size='1'", repeated(kBeh, GLYPH_BUDGET + 10)));
    EXPECT_TRUE(logged("rewrite_texts: Glyph budget of 20000 spent; left out 10 characters"));
}

TEST_F(TextShaping, MarksStackedPastTheirBudgetAreLeftOut) {
    // 100,000 acute accents on one a: the first 30 are shaped, and the rest
    // of the budget's characters are left out.
    const Drawn drawn = draw(text("x='20' y='150' font-size='40'", "a" + repeated("\xCC\x81", 100'000)));
    EXPECT_FALSE(ink(drawn.image).empty());
    EXPECT_TRUE(logged("rewrite_texts: Mark budget of 30 marks on one character spent; left out 19969 marks"));
}

TEST_F(TextShaping, NestedBidiControlsAreDrawn) {
    // 10,000 right-to-left embeddings deep as characters, and 200 as spans
    // (as deep as the XML reader nests elements): the analyzer stops nesting
    // at its depth, and the letters are drawn.
    const Drawn controls = draw(text("x='10' y='100' font-size='8'",
                                     repeated("\xE2\x80\xAB" + std::string(kAlef), 10'000) +
                                         repeated("\xE2\x80\xAC", 10'000)));
    EXPECT_FALSE(ink(controls.image).empty());
    EXPECT_FALSE(logged("No font has"));
    const Drawn spans = draw(text("x='10' y='100' font-size='8'",
                                  repeated("<tspan direction='rtl' unicode-bidi='embed'>a", 200) +
                                      repeated("</tspan>", 200)));
    EXPECT_FALSE(ink(spans.image).empty());
}

}  // namespace
}  // namespace tarnvik
