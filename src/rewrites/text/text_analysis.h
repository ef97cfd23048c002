// DirectWrite's text analyzer as the text conversion uses it: the script and
// bidi level of each code unit of a text, the shaped glyphs of one run in one
// face, and the system's font fallback for a character. Each call works on
// its own small COM object that reads the text and receives the answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <wrl/client.h>

struct IDWriteTextAnalyzer;
struct IDWriteFontFace;
struct IDWriteFontFallback;
struct IDWriteFontCollection;
struct IDWriteFont;

namespace tarnvik {

// The analyzer's script of a run, packed: its script number, and its
// shapes flag in the high half.
using ScriptId = std::uint32_t;

// Per code unit: the script and the resolved bidi level.
struct TextAnalysis {
    std::vector<ScriptId> scripts;
    std::vector<std::uint8_t> levels;
};

// The text analysed as one paragraph in the given direction; nothing when
// the analyzer fails.
[[nodiscard]] std::optional<TextAnalysis> analyze_text(IDWriteTextAnalyzer* analyzer, std::u16string_view text,
                                                       bool right_to_left);

// A run shaped in one face, in ems: glyphs in logical order, each with its
// advance and its offset (along the reading direction, and up), and for each
// code unit the first glyph of its cluster.
struct ShapedRun {
    std::vector<std::uint16_t> glyphs;
    std::vector<double> advances;
    std::vector<double> offsets_along;
    std::vector<double> offsets_up;
    std::vector<std::uint16_t> clusters;
};

// `ligatures` false turns the optional ligatures off (the required ones stay).
[[nodiscard]] std::optional<ShapedRun> shape_text(IDWriteTextAnalyzer* analyzer, IDWriteFontFace* face,
                                                  double units_per_em, std::u16string_view text, ScriptId script,
                                                  bool right_to_left, bool ligatures);

// The font the system's fallback gives the start of `text` (a character, as
// one or two code units), at this weight and style; null when it gives none.
[[nodiscard]] Microsoft::WRL::ComPtr<IDWriteFont> map_character(IDWriteFontFallback* fallback,
                                                               IDWriteFontCollection* collection,
                                                               std::u16string_view text, int weight, bool italic);

}  // namespace tarnvik
