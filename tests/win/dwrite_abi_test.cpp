// Vtable slots of every DirectWrite method the text conversion calls, on
// mingw's declarations. Wine's dwrite.dll is built from the same interface
// definitions, so a wrong slot would pass every test here and crash on
// Windows: the numbers below are the platform's, written out independently.
#include <gtest/gtest.h>

#include <d2d1.h>
#include <dwrite_1.h>

#include "support/vtable_slots.h"

namespace {

using tarnvik::test::expect_slots;
using tarnvik::test::slot_of;

TEST(DWriteAbi, FactoryCollectionFamilyAndFont) {
    expect_slots({
        {"IDWriteFactory::GetSystemFontCollection", slot_of(&IDWriteFactory::GetSystemFontCollection), 3},
        {"IDWriteFontCollection::GetFontFamily", slot_of(&IDWriteFontCollection::GetFontFamily), 4},
        {"IDWriteFontCollection::FindFamilyName", slot_of(&IDWriteFontCollection::FindFamilyName), 5},
        {"IDWriteFontFamily::GetFirstMatchingFont", slot_of(&IDWriteFontFamily::GetFirstMatchingFont), 7},
        {"IDWriteFont::CreateFontFace", slot_of(&IDWriteFont::CreateFontFace), 13},
    });
}

TEST(DWriteAbi, FontFaceAndItsKerning) {
    expect_slots({
        {"IDWriteFontFace::GetMetrics", slot_of(&IDWriteFontFace::GetMetrics), 8},
        {"IDWriteFontFace::GetDesignGlyphMetrics", slot_of(&IDWriteFontFace::GetDesignGlyphMetrics), 10},
        {"IDWriteFontFace::GetGlyphIndices", slot_of(&IDWriteFontFace::GetGlyphIndices), 11},
        {"IDWriteFontFace::GetGlyphRunOutline", slot_of(&IDWriteFontFace::GetGlyphRunOutline), 14},
        {"IDWriteFontFace::GetGdiCompatibleGlyphMetrics (last of 18)",
         slot_of(&IDWriteFontFace::GetGdiCompatibleGlyphMetrics), 17},
        {"IDWriteFontFace1::GetKerningPairAdjustments", slot_of(&IDWriteFontFace1::GetKerningPairAdjustments),
         25},
        {"IDWriteFontFace1::HasKerningPairs", slot_of(&IDWriteFontFace1::HasKerningPairs), 26},
    });
}

TEST(DWriteAbi, TheSinkThatReceivesOutlines) {
    expect_slots({
        {"SetFillMode", slot_of(&ID2D1SimplifiedGeometrySink::SetFillMode), 3},
        {"SetSegmentFlags", slot_of(&ID2D1SimplifiedGeometrySink::SetSegmentFlags), 4},
        {"BeginFigure", slot_of(&ID2D1SimplifiedGeometrySink::BeginFigure), 5},
        {"AddLines", slot_of(&ID2D1SimplifiedGeometrySink::AddLines), 6},
        {"AddBeziers", slot_of(&ID2D1SimplifiedGeometrySink::AddBeziers), 7},
        {"EndFigure", slot_of(&ID2D1SimplifiedGeometrySink::EndFigure), 8},
        {"Close", slot_of(&ID2D1SimplifiedGeometrySink::Close), 9},
    });
    // Points and Bézier segments as the sink reads them.
    EXPECT_EQ(sizeof(D2D1_POINT_2F), 8u);
    EXPECT_EQ(sizeof(D2D1_BEZIER_SEGMENT), 24u);
    EXPECT_EQ(sizeof(DWRITE_GLYPH_METRICS), 28u);
    EXPECT_EQ(sizeof(DWRITE_FONT_METRICS), 20u);
}

}  // namespace
