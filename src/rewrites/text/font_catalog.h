// The system's fonts as the text conversion uses them, through DirectWrite
// (dwrite.dll): families matched by name, weight and style, glyphs with the
// system's font fallback and then the fixed chain, runs shaped by the text
// analyzer, advances and kerning from the design metrics, and
// glyph outlines, each made once per face and glyph and kept up to the
// catalog's caps (past them, made and handed out without being kept).
//
// One catalog serves the whole process; every operation takes its lock, so
// any thread may use it. Outlines are handed out as shared, immutable values
// that stay valid after the lock is released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <wrl/client.h>

#include "common/budgets.h"
#include "common/com_error.h"
#include "rewrites/text/text_analysis.h"
#include "svg/computed_style.h"
#include "svg/path_data_writer.h"

struct IDWriteFactory;
struct IDWriteFontCollection;
struct IDWriteFontFace;
struct IDWriteFontFace1;
struct IDWriteTextAnalyzer;
struct IDWriteFontFallback;

namespace tarnvik {

// A face by its number in the catalog that made it.
using FaceId = std::uint32_t;

struct GlyphId {
    FaceId face = 0;
    std::uint16_t glyph = 0;
};

// What a catalog keeps: outlines up to this many bytes of path data, and up
// to this many entries in all its caches. Tests give small ones.
struct CatalogCaps {
    std::size_t outline_bytes = MAX_OUTLINE_BYTES;
    std::size_t entries = MAX_OUTLINES;
};

// A face's lines as shares of the em, y pointing up from the baseline:
// what baselines, baseline-shift and text decorations are placed by.
struct FaceMetrics {
    double ascent = 0.8;
    double descent = 0.2;  // below the baseline, positive
    double x_height = 0.5;
    double underline_position = -0.1;  // the line's top edge
    double underline_thickness = 0.05;
    double strikethrough_position = 0.3;
    double strikethrough_thickness = 0.05;
    double subscript_offset = 0.2;    // down
    double superscript_offset = 0.34;  // up
};

class FontCatalog {
public:
    // The shared factory and the system font collection.
    [[nodiscard]] static Result<std::shared_ptr<FontCatalog>> create(CatalogCaps caps = {});
    ~FontCatalog();
    FontCatalog(const FontCatalog&) = delete;
    FontCatalog& operator=(const FontCatalog&) = delete;

    // The face of the first of `families` that the system has, matched to the
    // weight and style (simulated bold or oblique when the family lacks them);
    // nothing when it has none of them.
    [[nodiscard]] std::optional<FaceId> match(std::span<const std::string> families, int weight,
                                              FontStyle style);

    // The glyph of `code` in `face`, else in the font the system's fallback
    // gives it (where the platform has one), else in the first family of the
    // fallback chain that has it at this weight and style; nothing when none
    // has it.
    [[nodiscard]] std::optional<GlyphId> glyph(FaceId face, char32_t code, int weight, FontStyle style);

    // The glyph that stands for a missing character (glyph 0) in `face`.
    [[nodiscard]] static GlyphId missing_glyph(FaceId face) noexcept { return {face, 0}; }

    // Whether the text analyzer is there: without it text is not shaped.
    [[nodiscard]] bool can_shape() const noexcept { return analyzer_ != nullptr; }
    // Scripts and bidi levels of a paragraph; nothing without the analyzer.
    [[nodiscard]] std::optional<TextAnalysis> analyze(std::u16string_view text, bool right_to_left);
    // A run of one script and direction shaped in `face`.
    [[nodiscard]] std::optional<ShapedRun> shape(FaceId face, std::u16string_view text, ScriptId script,
                                                 bool right_to_left, bool ligatures);

    // The face's metrics; the defaults for an unknown face.
    [[nodiscard]] FaceMetrics metrics(FaceId face);

    // Advance and kerning as shares of the em.
    [[nodiscard]] double advance(GlyphId glyph);
    // Between two glyphs of one face, added to the first one's advance.
    [[nodiscard]] double kerning(FaceId face, std::uint16_t left, std::uint16_t right);

    // The glyph's outline at a size of 1; null when DirectWrite gives none.
    [[nodiscard]] std::shared_ptr<const GlyphOutline> outline(GlyphId glyph);

    // What the caches hold now.
    [[nodiscard]] std::size_t outline_bytes();
    [[nodiscard]] std::size_t entries();
    // The caches have reached a cap: nothing more is kept, and the shared
    // catalog is renewed at the next request.
    [[nodiscard]] bool full();

private:
    struct Face;
    FontCatalog() = default;

    std::optional<std::uint32_t> family_index(const std::string& name);
    std::optional<FaceId> face_for(std::uint32_t family, int weight, FontStyle style);
    FaceId add_face(Microsoft::WRL::ComPtr<IDWriteFontFace> face);
    std::optional<GlyphId> system_fallback(char32_t code, int weight, FontStyle style);
    std::uint16_t glyph_index(FaceId face, char32_t code);
    std::shared_ptr<const GlyphOutline> make_outline(GlyphId glyph);
    bool full_locked() const noexcept;

    std::mutex lock_;
    CatalogCaps caps_;
    Microsoft::WRL::ComPtr<IDWriteFactory> factory_;
    Microsoft::WRL::ComPtr<IDWriteFontCollection> collection_;
    // Null where the platform lacks them.
    Microsoft::WRL::ComPtr<IDWriteTextAnalyzer> analyzer_;
    Microsoft::WRL::ComPtr<IDWriteFontFallback> system_fallback_;
    std::vector<std::unique_ptr<Face>> faces_;
    // Lower-case family name to its index in the collection, or nothing.
    std::unordered_map<std::string, std::optional<std::uint32_t>> families_;
    std::map<std::tuple<std::uint32_t, int, FontStyle>, std::optional<FaceId>> matches_;
    // Character, weight and style to the fallback glyph, or nothing.
    std::map<std::tuple<char32_t, int, FontStyle>, std::optional<GlyphId>> fallbacks_;
    std::unordered_map<std::uint64_t, std::shared_ptr<const GlyphOutline>> outlines_;
    std::size_t outline_bytes_ = 0;
};

// The process's catalog, made on first use. It is renewed, outside any
// render's hold on it, once its caches have grown past their limits; a render
// keeps the one it took. A failure to make it is returned (and logged) each
// time, so a later request tries again.
[[nodiscard]] Result<std::shared_ptr<FontCatalog>> shared_font_catalog();

// Drops the process's catalog, on the calling thread: called where the
// library may be unloaded next, so that no DirectWrite object is released
// under the loader lock.
void release_font_catalog();

}  // namespace tarnvik
