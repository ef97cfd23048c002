/*
 * Resolves family names to faces, characters to glyphs, and glyphs to advances, kerning and one-em
 * outlines, all through DirectWrite's system font collection. Each public method takes lock_ and
 * then calls private helpers that expect it held. faces_ only grows, so a FaceId stays valid for
 * the catalog's life. Name, match, fallback and outline lookups are memoised, misses included,
 * until full_locked reports a cap; after that, results are still computed but no longer kept. One
 * process-wide catalog sits in a holder that is never freed, and shared_font_catalog swaps in a
 * fresh catalog once the old one is full.
 */
#include "rewrites/text/font_catalog.h"

#include <d2d1.h>
#include <dwrite_2.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <utility>

#include "common/budgets.h"
#include "common/com_ptr.h"
#include "common/text.h"
#include "common/win_text.h"
#include "diagnostics/debug_log.h"
#include "diagnostics/stage_clock.h"
#include "rewrites/text/font_families.h"

using Microsoft::WRL::ComPtr;

namespace tarnvik {
namespace {

// An enum value outside the three cases falls through to normal.
DWRITE_FONT_STYLE dwrite_style(FontStyle style) noexcept {
    switch (style) {
        case FontStyle::normal: return DWRITE_FONT_STYLE_NORMAL;
        case FontStyle::italic: return DWRITE_FONT_STYLE_ITALIC;
        case FontStyle::oblique: return DWRITE_FONT_STYLE_OBLIQUE;
    }
    return DWRITE_FONT_STYLE_NORMAL;
}

// Builds the families_ key, so "Arial" and "arial" share one cache entry.
std::string lower_ascii(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
    return lower;
}

// Receives one glyph's outline from GetGlyphRunOutline. It lives only for
// that call (DirectWrite keeps no reference), so it is not counted among the
// module's objects; it is made on the heap all the same, as COM objects are.
class OutlineSink final : public ID2D1SimplifiedGeometrySink {
public:
    // Points are multiplied by `scale` (1 / units per em: an outline at the
    // size of one em).
    explicit OutlineSink(float scale) noexcept : scale_(scale) {}

    // Hands out the sink itself for IUnknown and the sink interface, adding a reference as COM
    // requires; any other interface gets E_NOINTERFACE with *ppv null.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != __uuidof(IUnknown) && riid != __uuidof(ID2D1SimplifiedGeometrySink)) return E_NOINTERFACE;
        *ppv = static_cast<ID2D1SimplifiedGeometrySink*>(this);
        AddRef();
        return S_OK;
    }
    // refs_ starts at 1, the creator's reference; Release deletes the object when the count
    // reaches zero.
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return refs_.fetch_add(1) + 1; }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const ULONG count = refs_.fetch_sub(1) - 1;
        if (count == 0) delete this;
        return count;
    }

    // Fill mode and segment flags do not change the recorded verbs, so they are ignored.
    void STDMETHODCALLTYPE SetFillMode(D2D1_FILL_MODE) noexcept override {}
    void STDMETHODCALLTYPE SetSegmentFlags(D2D1_PATH_SEGMENT) noexcept override {}
    // Every figure opens with a move verb at its start point.
    void STDMETHODCALLTYPE BeginFigure(D2D1_POINT_2F start, D2D1_FIGURE_BEGIN) noexcept override {
        add(OutlineVerb::move, {start});
    }
    // A null array adds nothing, whatever the count.
    void STDMETHODCALLTYPE AddLines(const D2D1_POINT_2F* points, UINT32 count) noexcept override {
        for (UINT32 i = 0; points && i < count; ++i) add(OutlineVerb::line, {points[i]});
    }
    void STDMETHODCALLTYPE AddBeziers(const D2D1_BEZIER_SEGMENT* beziers, UINT32 count) noexcept override {
        for (UINT32 i = 0; beziers && i < count; ++i) {
            add(OutlineVerb::cubic, {beziers[i].point1, beziers[i].point2, beziers[i].point3});
        }
    }
    // An open figure gets no close verb.
    void STDMETHODCALLTYPE EndFigure(D2D1_FIGURE_END end) noexcept override {
        if (end == D2D1_FIGURE_END_CLOSED) add(OutlineVerb::close, {});
    }
    // Reports the allocation failure that add recorded; make_outline also checks failed()
    // directly.
    HRESULT STDMETHODCALLTYPE Close() noexcept override { return failed_ ? E_OUTOFMEMORY : S_OK; }

    [[nodiscard]] bool failed() const noexcept { return failed_; }
    // Moves the outline out, leaving the sink's own copy empty, so it is meant to be called once.
    [[nodiscard]] GlyphOutline take() noexcept { return std::move(outline_); }

private:
    // Private, so only Release can destroy the sink.
    ~OutlineSink() = default;

    // Must not throw into DirectWrite, so an allocation failure is caught and latched. Later
    // points are then dropped, and the partial outline is discarded by make_outline.
    void add(OutlineVerb verb, std::initializer_list<D2D1_POINT_2F> points) noexcept {
        if (failed_) return;
        try {
            outline_.verbs.push_back(verb);
            // With 2048 units per em, scale is 1/2048, so a point at 1024 becomes 0.5.
            for (const D2D1_POINT_2F& p : points) outline_.points.push_back({p.x * scale_, p.y * scale_});
        } catch (...) {
            failed_ = true;
        }
    }

    std::atomic<ULONG> refs_{1};
    float scale_;
    bool failed_ = false;
    GlyphOutline outline_;
};

// The process's catalog. Allocated once and never destroyed: at unload its
// destructor would release DirectWrite objects under the loader lock.
// release_font_catalog empties it beforehand where that is safe.
struct SharedCatalog {
    std::mutex lock;
    std::shared_ptr<FontCatalog> catalog;
};

// The function-local static makes creation on first call thread-safe under C++ rules.
SharedCatalog& shared() {
    static SharedCatalog* holder = new SharedCatalog;
    return *holder;
}

}  // namespace

// units_per_em starts at 1 and add_face sets at least 1, so the divisions by it never divide by
// zero.
struct FontCatalog::Face {
    ComPtr<IDWriteFontFace> face;
    // Null when the face has no kerning pairs (or no IDWriteFontFace1).
    ComPtr<IDWriteFontFace1> kerning;
    double units_per_em = 1;
    FaceMetrics metrics;
};

FontCatalog::~FontCatalog() = default;

// The constructor is private, so the shared_ptr is built from new rather than make_shared. A
// failed HRESULT is returned as is, and a call that succeeds but yields null gives E_POINTER.
Result<std::shared_ptr<FontCatalog>> FontCatalog::create(CatalogCaps caps) {
    std::shared_ptr<FontCatalog> catalog(new FontCatalog);
    catalog->caps_ = caps;
    HRESULT hr = ::DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                       reinterpret_cast<IUnknown**>(catalog->factory_.GetAddressOf()));
    if (FAILED(hr)) return std::unexpected(ComError::from_code(hr));
    if (!catalog->factory_) return std::unexpected(ComError::from_code(E_POINTER));
    hr = catalog->factory_->GetSystemFontCollection(catalog->collection_.GetAddressOf(), FALSE);
    if (FAILED(hr)) return std::unexpected(ComError::from_code(hr));
    if (!catalog->collection_) return std::unexpected(ComError::from_code(E_POINTER));
    // Without the analyzer text keeps the fonts' own advances; without the
    // system fallback the fixed chain serves alone.
    if (FAILED(catalog->factory_->CreateTextAnalyzer(catalog->analyzer_.GetAddressOf()))) catalog->analyzer_.Reset();
    ComPtr<IDWriteFactory2> factory2;
    // If the factory lacks IDWriteFactory2, or GetSystemFontFallback fails, system_fallback_ stays
    // null and glyph uses the fixed chain alone.
    if (SUCCEEDED(catalog->factory_.As(&factory2)) && factory2 &&
        FAILED(factory2->GetSystemFontFallback(catalog->system_fallback_.GetAddressOf()))) {
        catalog->system_fallback_.Reset();
    }
    return catalog;
}

// A miss is cached as nothing, so a family the system lacks is asked for once. The clock starts
// after the cache check, so only DirectWrite work is timed.
std::optional<std::uint32_t> FontCatalog::family_index(const std::string& name) {
    // No font has such a name; it is neither asked for nor kept.
    if (name.size() > MAX_FONT_FAMILY_NAME) return std::nullopt;
    std::string key = lower_ascii(name);
    if (const auto found = families_.find(key); found != families_.end()) return found->second;
    std::optional<std::uint32_t> index;
    const StageScope clock(Stage::text_outlines);
    UINT32 at = 0;
    BOOL exists = FALSE;
    const std::wstring wide = to_wide(name);
    if (SUCCEEDED(collection_->FindFamilyName(wide.c_str(), &at, &exists)) && exists) index = at;
    // Once a cap is reached, the result is returned but not stored.
    if (!full_locked()) families_.emplace(std::move(key), index);
    return index;
}

// Keyed by family index, weight and style; a failed match is cached as nothing, like a found one.
// Stretch is always normal.
std::optional<FaceId> FontCatalog::face_for(std::uint32_t family, int weight, FontStyle style) {
    const auto key = std::make_tuple(family, weight, style);
    if (const auto found = matches_.find(key); found != matches_.end()) return found->second;
    std::optional<FaceId> id;
    const StageScope clock(Stage::text_outlines);
    ComPtr<IDWriteFontFamily> font_family;
    ComPtr<IDWriteFont> font;
    ComPtr<IDWriteFontFace> face;
    // For example, a weight of 1000 is asked as 999 and a weight of 0 as 1.
    if (SUCCEEDED(collection_->GetFontFamily(family, &font_family)) && font_family &&
        // DirectWrite takes weights up to 999; CSS goes to 1000.
        SUCCEEDED(font_family->GetFirstMatchingFont(static_cast<DWRITE_FONT_WEIGHT>(std::clamp(weight, 1, 999)),
                                                    DWRITE_FONT_STRETCH_NORMAL, dwrite_style(style), &font)) &&
        font && SUCCEEDED(font->CreateFontFace(&face)) && face) {
        id = add_face(std::move(face));
    }
    if (!full_locked()) matches_.emplace(key, id);
    return id;
}

// A face already held, by pointer identity, returns its existing id, so outlines cached for it are
// reused. The search is linear over faces_, and faces_ does not count toward the caps.
FaceId FontCatalog::add_face(ComPtr<IDWriteFontFace> face) {
    // Weights that match the same font share its face, and its outlines.
    const auto same = std::find_if(faces_.begin(), faces_.end(), [&](const auto& f) { return f->face.Get() == face.Get(); });
    if (same != faces_.end()) return static_cast<FaceId>(same - faces_.begin());
    auto entry = std::make_unique<Face>();
    DWRITE_FONT_METRICS metrics{};
    face->GetMetrics(&metrics);
    // A face reporting zero design units is divided by 1 instead.
    entry->units_per_em = metrics.designUnitsPerEm > 0 ? metrics.designUnitsPerEm : 1;
    const double em = entry->units_per_em;
    FaceMetrics& lines = entry->metrics;
    // For example, an ascent of 1854 with 2048 units per em gives about 0.905.
    lines.ascent = metrics.ascent / em;
    lines.descent = metrics.descent / em;
    // A zero x-height, underline thickness or strikethrough thickness keeps the FaceMetrics
    // default for that line.
    if (metrics.xHeight > 0) lines.x_height = metrics.xHeight / em;
    if (metrics.underlineThickness > 0) {
        lines.underline_position = metrics.underlinePosition / em;
        lines.underline_thickness = metrics.underlineThickness / em;
    }
    if (metrics.strikethroughThickness > 0) {
        lines.strikethrough_position = metrics.strikethroughPosition / em;
        lines.strikethrough_thickness = metrics.strikethroughThickness / em;
    }
    ComPtr<IDWriteFontFace1> face1;
    if (SUCCEEDED(face.As(&face1)) && face1) {
        DWRITE_FONT_METRICS1 more{};
        face1->GetMetrics(&more);
        // Only their size is taken: a subscript goes down and a superscript up.
        if (more.subscriptPositionY != 0) lines.subscript_offset = std::abs(more.subscriptPositionY) / em;
        if (more.superscriptPositionY != 0) lines.superscript_offset = std::abs(more.superscriptPositionY) / em;
        if (face1->HasKerningPairs()) entry->kerning = face1;
    }
    entry->face = std::move(face);
    faces_.push_back(std::move(entry));
    return static_cast<FaceId>(faces_.size() - 1);
}

// An unknown face or a failed lookup gives 0, the missing glyph, so callers treat 0 as not found.
// Results are not cached.
std::uint16_t FontCatalog::glyph_index(FaceId face, char32_t code) {
    if (face >= faces_.size()) return 0;
    const UINT32 point = code;
    UINT16 index = 0;
    const StageScope clock(Stage::text_outlines);
    if (FAILED(faces_[face]->face->GetGlyphIndices(&point, 1, &index))) return 0;
    return index;
}

// Names are tried in order; a family that exists but yields no face lets the next one be tried.
std::optional<FaceId> FontCatalog::match(std::span<const std::string> families, int weight, FontStyle style) {
    const std::lock_guard hold(lock_);
    for (const std::string& name : families) {
        const auto family = family_index(name);
        if (!family) continue;
        if (auto face = face_for(*family, weight, style)) return face;
    }
    return std::nullopt;
}

// A hit in the given face is returned uncached. The fallback cache is keyed without the face, so
// every primary face shares one fallback result per character, weight and style.
std::optional<GlyphId> FontCatalog::glyph(FaceId face, char32_t code, int weight, FontStyle style) {
    const std::lock_guard hold(lock_);
    if (const std::uint16_t index = glyph_index(face, code)) return GlyphId{face, index};
    const auto key = std::make_tuple(code, weight, style);
    if (const auto found = fallbacks_.find(key); found != fallbacks_.end()) return found->second;
    std::optional<GlyphId> glyph = system_fallback(code, weight, style);
    // The fixed chain is walked only when the system fallback found nothing; otherwise the loop
    // runs over an empty span.
    for (const std::string_view name : glyph ? std::span<const std::string_view>() : fallback_families()) {
        const auto family = family_index(std::string(name));
        if (!family) continue;
        const auto fallback = face_for(*family, weight, style);
        if (!fallback) continue;
        if (const std::uint16_t index = glyph_index(*fallback, code)) {
            glyph = GlyphId{*fallback, index};
            break;
        }
    }
    if (!full_locked()) fallbacks_.emplace(key, glyph);
    return glyph;
}

// Encodes the code point as UTF-16. 0x1F600 gives 0xD83D then 0xDE00. Surrogate values and values
// above 0x10FFFF return nothing.
std::optional<GlyphId> FontCatalog::system_fallback(char32_t code, int weight, FontStyle style) {
    if (!system_fallback_) return std::nullopt;
    std::u16string text;
    if (code >= 0x10000 && code <= 0x10FFFF) {
        text = {static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)), static_cast<char16_t>(0xDC00 + (code & 0x3FF))};
    } else if (code < 0xD800 || (code > 0xDFFF && code < 0x10000)) {
        text = std::u16string(1, static_cast<char16_t>(code));
    } else {
        return std::nullopt;
    }
    const ComPtr<IDWriteFont> font =
        map_character(system_fallback_.Get(), collection_.Get(), text, weight, style != FontStyle::normal);
    ComPtr<IDWriteFontFace> face;
    if (!font || FAILED(font->CreateFontFace(&face)) || !face) return std::nullopt;
    // The font it names may lack the character after all (it maps to a
    // fixed list of families on some platforms).
    const FaceId id = add_face(std::move(face));
    if (const std::uint16_t index = glyph_index(id, code)) return GlyphId{id, index};
    return std::nullopt;
}

std::optional<TextAnalysis> FontCatalog::analyze(std::u16string_view text, bool right_to_left) {
    const std::lock_guard hold(lock_);
    return analyze_text(analyzer_.Get(), text, right_to_left);
}

std::optional<ShapedRun> FontCatalog::shape(FaceId face, std::u16string_view text, ScriptId script,
                                            bool right_to_left, bool ligatures) {
    const std::lock_guard hold(lock_);
    if (face >= faces_.size()) return std::nullopt;
    return shape_text(analyzer_.Get(), faces_[face]->face.Get(), faces_[face]->units_per_em, text, script,
                      right_to_left, ligatures);
}

// An unknown id gives the FaceMetrics defaults.
FaceMetrics FontCatalog::metrics(FaceId face) {
    const std::lock_guard hold(lock_);
    if (face >= faces_.size()) return {};
    return faces_[face]->metrics;
}

// For example, an advance width of 1139 with 2048 units per em gives about 0.556 em. Not cached;
// an unknown face or a failed call gives 0.
double FontCatalog::advance(GlyphId glyph) {
    const std::lock_guard hold(lock_);
    if (glyph.face >= faces_.size()) return 0;
    const Face& face = *faces_[glyph.face];
    DWRITE_GLYPH_METRICS metrics{};
    const StageScope clock(Stage::text_outlines);
    if (FAILED(face.face->GetDesignGlyphMetrics(&glyph.glyph, 1, &metrics, FALSE))) return 0;
    return metrics.advanceWidth / face.units_per_em;
}

// Only the adjustment to the left glyph is used, matching the header's rule that it is added to
// the first glyph's advance. A face without kerning pairs gives 0.
double FontCatalog::kerning(FaceId face, std::uint16_t left, std::uint16_t right) {
    const std::lock_guard hold(lock_);
    if (face >= faces_.size() || !faces_[face]->kerning) return 0;
    const UINT16 pair[2] = {left, right};
    INT32 adjustments[2] = {0, 0};
    const StageScope clock(Stage::text_outlines);
    if (FAILED(faces_[face]->kerning->GetKerningPairAdjustments(2, pair, adjustments))) return 0;
    return adjustments[0] / faces_[face]->units_per_em;
}

// Does not check glyph.face; outline checks it first, and the caller holds lock_.
std::shared_ptr<const GlyphOutline> FontCatalog::make_outline(GlyphId glyph) {
    const Face& face = *faces_[glyph.face];
    const StageScope clock(Stage::text_outlines);
    auto* raw = new (std::nothrow) OutlineSink(static_cast<float>(1.0 / face.units_per_em));
    if (!raw) return nullptr;
    const ComPtr<OutlineSink> sink = adopt_com(raw);
    // At a size of one em in design units, the outline comes exact.
    const HRESULT hr = face.face->GetGlyphRunOutline(static_cast<FLOAT>(face.units_per_em), &glyph.glyph,
                                                     nullptr, nullptr, 1, FALSE, FALSE, sink.Get());
    if (FAILED(hr) || sink->failed()) return nullptr;
    return std::make_shared<const GlyphOutline>(sink->take());
}

std::shared_ptr<const GlyphOutline> FontCatalog::outline(GlyphId glyph) {
    const std::lock_guard hold(lock_);
    if (glyph.face >= faces_.size()) return nullptr;
    // The face goes above the low 16 bits and the glyph fills them, so face 3 with glyph 5 gives
    // 0x30005.
    const std::uint64_t key = (std::uint64_t{glyph.face} << 16) | glyph.glyph;
    if (const auto found = outlines_.find(key); found != outlines_.end()) return found->second;
    auto made = make_outline(glyph);
    // Past a cap the outline serves this request only.
    if (full_locked()) return made;
    // A glyph without an outline is remembered too, so it is not asked again.
    if (made) outline_bytes_ += made->memory_size();
    // A null outline is stored too.
    outlines_.emplace(key, made);
    return made;
}

// Either cap makes the catalog full; faces_ is not counted.
bool FontCatalog::full_locked() const noexcept {
    return outline_bytes_ >= caps_.outline_bytes ||
           families_.size() + matches_.size() + fallbacks_.size() + outlines_.size() >= caps_.entries;
}

// shared_font_catalog calls this while holding the holder's lock, so that lock is always taken
// before the catalog's.
bool FontCatalog::full() {
    const std::lock_guard hold(lock_);
    return full_locked();
}

std::size_t FontCatalog::outline_bytes() {
    const std::lock_guard hold(lock_);
    return outline_bytes_;
}

std::size_t FontCatalog::entries() {
    const std::lock_guard hold(lock_);
    return families_.size() + matches_.size() + fallbacks_.size() + outlines_.size();
}

Result<std::shared_ptr<FontCatalog>> shared_font_catalog() {
    SharedCatalog& holder = shared();
    std::shared_ptr<FontCatalog> retired;  // released after the lock, if renewed
    const std::lock_guard hold(holder.lock);
    if (holder.catalog && holder.catalog->full()) {
        log_debug("shared_font_catalog: Renewing the font catalog, whose caches are full");
        retired = std::exchange(holder.catalog, nullptr);
    }
    if (!holder.catalog) {
        // Made with the default caps.
        auto made = FontCatalog::create();
        if (!made) {
            log_debug("shared_font_catalog: Error - DirectWrite is not available: " + made.error().debug_text());
            return std::unexpected(std::move(made.error()));
        }
        holder.catalog = std::move(*made);
    }
    return holder.catalog;
}

// released outlives the lock's scope, so the catalog is destroyed after the lock is dropped and on
// this thread. A render still holding a reference destroys it later, when its own reference goes.
void release_font_catalog() {
    std::shared_ptr<FontCatalog> released;
    {
        SharedCatalog& holder = shared();
        const std::lock_guard hold(holder.lock);
        released = std::move(holder.catalog);
    }
}

}  // namespace tarnvik
