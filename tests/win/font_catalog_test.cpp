// The font catalog over DirectWrite's system collection, which in the test
// prefix holds exactly fonts-liberation and fonts-dejavu-core.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/budgets.h"
#include "rewrites/text/font_catalog.h"

namespace tarnvik {
namespace {

std::shared_ptr<FontCatalog> catalog() {
    auto made = FontCatalog::create();
    if (!made) ADD_FAILURE() << made.error().debug_text();
    return made ? *made : nullptr;
}

TEST(FontCatalog, MatchesTheFirstFamilyTheSystemHas) {
    auto fonts = catalog();
    ASSERT_TRUE(fonts);
    const std::vector<std::string> absent = {"No Such Family", "Arial"};
    EXPECT_EQ(fonts->match(absent, 400, FontStyle::normal), std::nullopt);
    const std::vector<std::string> listed = {"No Such Family", "liberation mono", "DejaVu Sans"};
    const auto mono = fonts->match(listed, 400, FontStyle::normal);
    ASSERT_TRUE(mono);
    const auto m = fonts->glyph(*mono, U'M', 400, FontStyle::normal);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->face, *mono);
    EXPECT_DOUBLE_EQ(fonts->advance(*m), 1229.0 / 2048);
    // Weights that match the same font share its face (and its outlines);
    // bold is another.
    EXPECT_EQ(fonts->match(listed, 420, FontStyle::normal), mono);
    EXPECT_NE(fonts->match(listed, 700, FontStyle::normal), mono);
}

TEST(FontCatalog, FallsBackForCharactersTheFaceLacks) {
    auto fonts = catalog();
    ASSERT_TRUE(fonts);
    const std::vector<std::string> sans = {"Liberation Sans"};
    const auto face = fonts->match(sans, 400, FontStyle::normal);
    ASSERT_TRUE(face);
    // Braille is in DejaVu Sans, not in Liberation Sans.
    const auto braille = fonts->glyph(*face, U'\u28FF', 400, FontStyle::normal);
    ASSERT_TRUE(braille);
    EXPECT_NE(braille->face, *face);
    EXPECT_EQ(fonts->glyph(*face, U'\U0010FFFD', 400, FontStyle::normal), std::nullopt);
    // The missing glyph still has an advance: the room a missing character takes.
    EXPECT_GT(fonts->advance(FontCatalog::missing_glyph(*face)), 0.0);
}

TEST(FontCatalog, KerningAndOutlinesComeFromTheFace) {
    auto fonts = catalog();
    ASSERT_TRUE(fonts);
    const std::vector<std::string> serif = {"Liberation Serif"};
    const auto face = fonts->match(serif, 400, FontStyle::normal);
    ASSERT_TRUE(face);
    const auto a = fonts->glyph(*face, U'A', 400, FontStyle::normal);
    const auto v = fonts->glyph(*face, U'V', 400, FontStyle::normal);
    ASSERT_TRUE(a && v);
    EXPECT_LT(fonts->kerning(*face, a->glyph, v->glyph), 0.0);

    // An outline at the size of one em, y down, above the baseline.
    const auto outline = fonts->outline(*a);
    ASSERT_TRUE(outline);
    ASSERT_FALSE(outline->verbs.empty());
    EXPECT_EQ(outline->verbs.front(), OutlineVerb::move);
    float top = 0;
    for (const OutlinePoint& p : outline->points) top = std::min(top, p.y);
    EXPECT_NEAR(top, -0.66, 0.05);  // the cap height of Times-like capitals
    // Made once: the second request gets the very same outline.
    EXPECT_EQ(fonts->outline(*a).get(), outline.get());
    const std::size_t bytes = fonts->outline_bytes();
    EXPECT_GT(bytes, 0u);
    (void)fonts->outline(*a);
    EXPECT_EQ(fonts->outline_bytes(), bytes);
    // A blank has an outline with nothing in it.
    const auto space = fonts->glyph(*face, U' ', 400, FontStyle::normal);
    ASSERT_TRUE(space);
    EXPECT_TRUE(fonts->outline(*space)->verbs.empty());
}

TEST(FontCatalog, ServesManyThreadsAtOnce) {
    auto fonts = catalog();
    ASSERT_TRUE(fonts);
    const std::vector<std::string> families = {"DejaVu Sans"};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    std::vector<const GlyphOutline*> first(4, nullptr);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                const auto face = fonts->match(families, 400 + 100 * (round % 3), FontStyle::normal);
                if (!face) {
                    ++failures;
                    continue;
                }
                for (char32_t c = U'a'; c <= U'z'; ++c) {
                    const auto glyph = fonts->glyph(*face, c, 400, FontStyle::normal);
                    if (!glyph || !fonts->outline(*glyph)) ++failures;
                }
                const auto g = fonts->glyph(*fonts->match(families, 400, FontStyle::normal), U'g', 400,
                                            FontStyle::normal);
                const GlyphOutline* outline = fonts->outline(*g).get();
                if (!first[t]) first[t] = outline;
                if (first[t] != outline) ++failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(first[0], first[1]);
    EXPECT_EQ(first[0], first[3]);
}

TEST(FontCatalog, PastItsCapsItMakesOutlinesWithoutKeepingThem) {
    // Caps a few entries away: the lookups and the first outlines fill it,
    // later outlines are made and handed out each time, and nothing more is kept.
    auto made = FontCatalog::create({.outline_bytes = MAX_OUTLINE_BYTES, .entries = 8});
    ASSERT_TRUE(made) << made.error().debug_text();
    const std::shared_ptr<FontCatalog> fonts = *made;
    const std::vector<std::string> sans = {"Liberation Sans"};
    const auto face = fonts->match(sans, 400, FontStyle::normal);
    ASSERT_TRUE(face);
    std::vector<std::shared_ptr<const GlyphOutline>> outlines;
    for (char32_t c = U'a'; c <= U'z'; ++c) {
        const auto glyph = fonts->glyph(*face, c, 400, FontStyle::normal);
        ASSERT_TRUE(glyph);
        outlines.push_back(fonts->outline(*glyph));
        ASSERT_TRUE(outlines.back() && !outlines.back()->verbs.empty());
    }
    EXPECT_TRUE(fonts->full());
    EXPECT_EQ(fonts->entries(), 8u);
    const std::size_t bytes = fonts->outline_bytes();
    const auto z = fonts->glyph(*face, U'z', 400, FontStyle::normal);
    const auto again = fonts->outline(*z);
    ASSERT_TRUE(again);
    EXPECT_NE(again.get(), outlines.back().get());
    EXPECT_EQ(again->verbs, outlines.back()->verbs);
    EXPECT_EQ(fonts->outline_bytes(), bytes);
    EXPECT_EQ(fonts->entries(), 8u);
    // The first ones stay kept.
    EXPECT_EQ(fonts->outline(*fonts->glyph(*face, U'a', 400, FontStyle::normal)).get(), outlines.front().get());

    // A byte cap works the same way.
    auto small = FontCatalog::create({.outline_bytes = 1, .entries = MAX_OUTLINES});
    ASSERT_TRUE(small);
    const auto small_face = (*small)->match(sans, 400, FontStyle::normal);
    ASSERT_TRUE(small_face);
    const auto a = (*small)->glyph(*small_face, U'a', 400, FontStyle::normal);
    const auto b = (*small)->glyph(*small_face, U'b', 400, FontStyle::normal);
    ASSERT_TRUE(a && b);
    (void)(*small)->outline(*a);
    const std::size_t entries = (*small)->entries();
    EXPECT_TRUE((*small)->full());
    EXPECT_TRUE((*small)->outline(*b));
    EXPECT_EQ((*small)->entries(), entries);
}

TEST(FontCatalog, ANameLongerThanAnyFontsIsNeitherAskedForNorKept) {
    auto fonts = catalog();
    ASSERT_TRUE(fonts);
    const std::vector<std::string> families = {std::string(MAX_FONT_FAMILY_NAME + 1, 'a'), "DejaVu Sans"};
    EXPECT_TRUE(fonts->match(families, 400, FontStyle::normal));
    EXPECT_EQ(fonts->entries(), 2u);  // DejaVu Sans, and its face at this weight
}

TEST(FontCatalog, TheSharedCatalogIsRenewedAfterItIsReleased) {
    auto held = shared_font_catalog();
    ASSERT_TRUE(held) << held.error().debug_text();
    auto again = shared_font_catalog();
    ASSERT_TRUE(again);
    EXPECT_EQ(held->get(), again->get());
    release_font_catalog();
    auto renewed = shared_font_catalog();
    ASSERT_TRUE(renewed);
    EXPECT_NE(renewed->get(), held->get());
    // The one still held works on.
    const std::vector<std::string> families = {"DejaVu Sans"};
    EXPECT_TRUE((*held)->match(families, 400, FontStyle::normal));
}

}  // namespace
}  // namespace tarnvik
