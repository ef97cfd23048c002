/*
 * Wraps DirectWrite's text analyzer for three tasks. analyze_text gives the script and bidi level
 * of each code unit, shape_text gives the glyphs and placements of one run in one face, and
 * map_character gives the system's fallback font for a character. AnalysisText is one COM object
 * acting as both source, serving the text, and sink, receiving script and bidi answers. It writes
 * those answers into vectors that prepare sizes before any analyzer call, so the callbacks only
 * overwrite entries. make_analysis_text builds and prepares it, and each public function makes its
 * own and drops it on return. shape_text reports results in ems by placing glyphs at a size equal
 * to the design units per em and dividing.
 */
#include "rewrites/text/text_analysis.h"

#include <dwrite_2.h>

#include <algorithm>
#include <atomic>
#include <new>

#include "common/com_ptr.h"
#include "diagnostics/stage_clock.h"

using Microsoft::WRL::ComPtr;

namespace tarnvik {
namespace {

// No locale: the font's default forms.
constexpr const WCHAR* kLocale = L"";

// Reads a text to the analyzer and receives its script and bidi answers.
// It lives only for one call (the analyzer keeps no reference), so it is not
// counted among the module's objects; it is made on the heap all the same,
// as COM objects are.
class AnalysisText final : public IDWriteTextAnalysisSource, public IDWriteTextAnalysisSink {
public:
    // Only the view is kept, so the caller's text must stay alive as long as the object.
    AnalysisText(std::u16string_view text, bool right_to_left) : text_(text), right_to_left_(right_to_left) {}

    // IUnknown answers with the source interface pointer, so every IUnknown query yields the same
    // identity. Each pointer handed out carries its own reference.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IDWriteTextAnalysisSource)) {
            *ppv = static_cast<IDWriteTextAnalysisSource*>(this);
        } else if (riid == __uuidof(IDWriteTextAnalysisSink)) {
            *ppv = static_cast<IDWriteTextAnalysisSink*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    // The count starts at 1, for the reference held by whoever created the object.
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return refs_.fetch_add(1) + 1; }
    // The destructor is private, so the last Release is the only way the object is destroyed.
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const ULONG count = refs_.fetch_sub(1) - 1;
        if (count == 0) delete this;
        return count;
    }

    // Hands the analyzer all the rest of the text in one block. With 5 units and position 2, this
    // gives a pointer to unit 2 and length 3. At or past the end it gives null and 0, still with
    // S_OK.
    HRESULT STDMETHODCALLTYPE GetTextAtPosition(UINT32 position, const WCHAR** text, UINT32* length) noexcept override {
        if (!text || !length) return E_POINTER;
        *text = nullptr;
        *length = 0;
        if (position < text_.size()) {
            *text = units() + position;
            *length = static_cast<UINT32>(text_.size() - position);
        }
        return S_OK;
    }
    // Everything before `position` in one block: position 3 gives units 0 to 2, length 3. Position
    // 0, or one past the end, gives none.
    HRESULT STDMETHODCALLTYPE GetTextBeforePosition(UINT32 position, const WCHAR** text,
                                                    UINT32* length) noexcept override {
        if (!text || !length) return E_POINTER;
        *text = nullptr;
        *length = 0;
        if (position > 0 && position <= text_.size()) {
            *text = units();
            *length = position;
        }
        return S_OK;
    }
    // One direction for the whole paragraph, fixed at construction.
    DWRITE_READING_DIRECTION STDMETHODCALLTYPE GetParagraphReadingDirection() noexcept override {
        return right_to_left_ ? DWRITE_READING_DIRECTION_RIGHT_TO_LEFT : DWRITE_READING_DIRECTION_LEFT_TO_RIGHT;
    }
    // The empty locale covers everything from `position` to the end in one answer.
    HRESULT STDMETHODCALLTYPE GetLocaleName(UINT32 position, UINT32* length, const WCHAR** locale) noexcept override {
        if (!length || !locale) return E_POINTER;
        *length = position < text_.size() ? static_cast<UINT32>(text_.size() - position) : 0;
        *locale = kLocale;
        return S_OK;
    }
    // No number substitution, again answered for all of the remaining text at once.
    HRESULT STDMETHODCALLTYPE GetNumberSubstitution(UINT32 position, UINT32* length,
                                                    IDWriteNumberSubstitution** substitution) noexcept override {
        if (!length || !substitution) return E_POINTER;
        *length = position < text_.size() ? static_cast<UINT32>(text_.size() - position) : 0;
        *substitution = nullptr;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SetScriptAnalysis(UINT32 position, UINT32 length,
                                                const DWRITE_SCRIPT_ANALYSIS* script) noexcept override {
        if (!script) return E_POINTER;
        // Packs the script number into the low 16 bits and the shapes flag into the high 16. For
        // example, script 5 with shapes 1 gives 0x10005; script_analysis undoes this.
        const ScriptId id = script->script | (static_cast<ScriptId>(script->shapes) << 16);
        fill(analysis_.scripts, position, length, id);
        return S_OK;
    }
    // Line breaks are not used, so these answers are dropped.
    HRESULT STDMETHODCALLTYPE SetLineBreakpoints(UINT32, UINT32, const DWRITE_LINE_BREAKPOINT*) noexcept override {
        return S_OK;
    }
    // Only the resolved level is kept; the explicit level is ignored.
    HRESULT STDMETHODCALLTYPE SetBidiLevel(UINT32 position, UINT32 length, UINT8, UINT8 resolved) noexcept override {
        fill(analysis_.levels, position, length, resolved);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetNumberSubstitution(UINT32, UINT32, IDWriteNumberSubstitution*) noexcept override {
        return S_OK;
    }

    // Sized before the analyzer runs, so the answers are stored without
    // allocating; false when that fails.
    bool prepare() noexcept {
        // Scripts start at 0, and levels start at the paragraph's level (1 for right-to-left, else
        // 0). Units the analyzer never reports keep these values.
        try {
            analysis_.scripts.assign(text_.size(), 0);
            analysis_.levels.assign(text_.size(), right_to_left_ ? 1 : 0);
            return true;
        } catch (...) {
            return false;
        }
    }
    // Moves the answers out; called once, after the analysis.
    [[nodiscard]] TextAnalysis take() noexcept { return std::move(analysis_); }
    [[nodiscard]] UINT32 size() const noexcept { return static_cast<UINT32>(text_.size()); }

private:
    ~AnalysisText() = default;

    const WCHAR* units() const noexcept { return reinterpret_cast<const WCHAR*>(text_.data()); }

    // Clamps the reported range to the vector, and ignores a start at or past its end. The end is
    // computed in size_t, so position plus length cannot wrap in 32 bits. With 10 entries,
    // position 8 and length 5 fill entries 8 and 9.
    template <typename T>
    void fill(std::vector<T>& values, UINT32 position, UINT32 length, T value) noexcept {
        if (position >= values.size()) return;
        const std::size_t end = std::min<std::size_t>(values.size(), std::size_t{position} + length);
        std::fill(values.begin() + position, values.begin() + static_cast<std::ptrdiff_t>(end), value);
    }

    std::atomic<ULONG> refs_{1};
    std::u16string_view text_;
    bool right_to_left_;
    TextAnalysis analysis_;
};

// Returns null if allocation or prepare fails. On a failed prepare, `owner` goes out of scope and
// releases the object.
ComPtr<AnalysisText> make_analysis_text(std::u16string_view text, bool right_to_left) {
    auto* raw = new (std::nothrow) AnalysisText(text, right_to_left);
    if (!raw) return nullptr;
    ComPtr<AnalysisText> owner = adopt_com(raw);
    if (!owner->prepare()) return nullptr;
    return owner;
}

// The inverse of the packing in SetScriptAnalysis.
DWRITE_SCRIPT_ANALYSIS script_analysis(ScriptId script) noexcept {
    DWRITE_SCRIPT_ANALYSIS analysis{};
    analysis.script = static_cast<UINT16>(script & 0xFFFF);
    analysis.shapes = static_cast<DWRITE_SCRIPT_SHAPES>(script >> 16);
    return analysis;
}

}  // namespace

// Rejects a null analyzer or an oversized text before building anything. Script analysis runs
// before bidi analysis, with the same object passed as both source and sink. A failure in either
// call gives nothing rather than a partial result.
std::optional<TextAnalysis> analyze_text(IDWriteTextAnalyzer* analyzer, std::u16string_view text,
                                         bool right_to_left) {
    if (!analyzer || text.size() > UINT32_MAX / 2) return std::nullopt;
    const ComPtr<AnalysisText> analysis = make_analysis_text(text, right_to_left);
    if (!analysis) return std::nullopt;
    // An empty text never reaches the analyzer and yields two empty vectors.
    if (text.empty()) return analysis->take();
    const StageScope clock(Stage::text_outlines);
    if (FAILED(analyzer->AnalyzeScript(analysis.Get(), 0, analysis->size(), analysis.Get()))) return std::nullopt;
    if (FAILED(analyzer->AnalyzeBidi(analysis.Get(), 0, analysis->size(), analysis.Get()))) return std::nullopt;
    return analysis->take();
}

std::optional<ShapedRun> shape_text(IDWriteTextAnalyzer* analyzer, IDWriteFontFace* face, double units_per_em,
                                    std::u16string_view text, ScriptId script, bool right_to_left, bool ligatures) {
    // The bound on the text size keeps `length * 3` within 32 bits for the first guess at the
    // glyph count.
    if (!analyzer || !face || text.empty() || text.size() > UINT32_MAX / 4) return std::nullopt;
    const auto* units = reinterpret_cast<const WCHAR*>(text.data());
    const auto length = static_cast<UINT32>(text.size());
    const DWRITE_SCRIPT_ANALYSIS analysis = script_analysis(script);
    // Optional ligatures off, over the whole run.
    DWRITE_FONT_FEATURE off[] = {{DWRITE_FONT_FEATURE_TAG_STANDARD_LIGATURES, 0},
                                 {DWRITE_FONT_FEATURE_TAG_CONTEXTUAL_LIGATURES, 0},
                                 {DWRITE_FONT_FEATURE_TAG_DISCRETIONARY_LIGATURES, 0}};
    DWRITE_TYPOGRAPHIC_FEATURES features{off, static_cast<UINT32>(std::size(off))};
    const DWRITE_TYPOGRAPHIC_FEATURES* feature_list[] = {&features};
    const UINT32 feature_lengths[] = {length};
    // With ligatures on, no feature ranges are passed at all. With them off, one range spanning
    // all `length` units switches off the three features.
    const DWRITE_TYPOGRAPHIC_FEATURES** run_features = ligatures ? nullptr : feature_list;
    const UINT32* run_lengths = ligatures ? nullptr : feature_lengths;
    const UINT32 ranges = ligatures ? 0 : 1;

    const StageScope clock(Stage::text_outlines);
    try {
        ShapedRun run;
        std::vector<UINT16> clusters(length);
        std::vector<DWRITE_SHAPING_TEXT_PROPERTIES> text_properties(length);
        std::vector<UINT16> glyphs;
        std::vector<DWRITE_SHAPING_GLYPH_PROPERTIES> glyph_properties;
        UINT32 count = 0;
        // The usual first guess; a run that needs more glyphs asks again.
        UINT32 room = length * 3 / 2 + 16;
        HRESULT hr = E_FAIL;
        // Up to three tries, doubling the slots each time GetGlyphs reports an insufficient
        // buffer. Any other result, success or failure, ends the loop. If all three tries fall
        // short, `hr` stays a failure.
        for (int attempt = 0; attempt < 3; ++attempt) {
            glyphs.assign(room, 0);
            glyph_properties.assign(room, {});
            hr = analyzer->GetGlyphs(units, length, face, FALSE, right_to_left ? TRUE : FALSE, &analysis, kLocale,
                                     nullptr, run_features, run_lengths, ranges, room, clusters.data(),
                                     text_properties.data(), glyphs.data(), glyph_properties.data(), &count);
            if (hr != HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)) break;
            room *= 2;
        }
        // Rejects a reported glyph count larger than the buffers actually filled.
        if (FAILED(hr) || count > room) return std::nullopt;
        std::vector<FLOAT> advances(count);
        std::vector<DWRITE_GLYPH_OFFSET> offsets(count);
        // At a size of one em in design units the placements come unrounded.
        hr = analyzer->GetGlyphPlacements(units, clusters.data(), text_properties.data(), length, glyphs.data(),
                                          glyph_properties.data(), count, face, static_cast<FLOAT>(units_per_em), FALSE,
                                          right_to_left ? TRUE : FALSE, &analysis, kLocale, run_features, run_lengths,
                                          ranges, advances.data(), offsets.data());
        if (FAILED(hr)) return std::nullopt;
        // The glyph buffers may be larger than needed, so only the first `count` glyphs are kept.
        // Clusters hold one entry per code unit: the index of the first glyph of its cluster.
        run.glyphs.assign(glyphs.begin(), glyphs.begin() + count);
        run.clusters.assign(clusters.begin(), clusters.end());
        run.advances.reserve(count);
        run.offsets_along.reserve(count);
        run.offsets_up.reserve(count);
        for (UINT32 g = 0; g < count; ++g) {
            // Dividing by units per em gives ems: with 2048 units per em, an advance of 1024
            // becomes 0.5.
            run.advances.push_back(advances[g] / units_per_em);
            run.offsets_along.push_back(offsets[g].advanceOffset / units_per_em);
            run.offsets_up.push_back(offsets[g].ascenderOffset / units_per_em);
        }
        return run;
    } catch (...) {
        return std::nullopt;
    }
}

// The text is served left-to-right, and only the returned font is used. The scale factor is
// ignored, and a result that maps no code units counts as no font.
ComPtr<IDWriteFont> map_character(IDWriteFontFallback* fallback, IDWriteFontCollection* collection,
                                  std::u16string_view text, int weight, bool italic) {
    if (!fallback || text.empty()) return nullptr;
    const ComPtr<AnalysisText> source = make_analysis_text(text, false);
    if (!source) return nullptr;
    UINT32 mapped = 0;
    ComPtr<IDWriteFont> font;
    FLOAT scale = 1;
    const StageScope clock(Stage::text_outlines);
    // The weight is clamped to 1..999 before the cast: 0 becomes 1, and 1200 becomes 999.
    if (FAILED(fallback->MapCharacters(source.Get(), 0, source->size(), collection, nullptr,
                                       static_cast<DWRITE_FONT_WEIGHT>(std::clamp(weight, 1, 999)),
                                       italic ? DWRITE_FONT_STYLE_ITALIC : DWRITE_FONT_STYLE_NORMAL,
                                       DWRITE_FONT_STRETCH_NORMAL, &mapped, &font, &scale)) ||
        mapped == 0) {
        return nullptr;
    }
    return font;
}

}  // namespace tarnvik
