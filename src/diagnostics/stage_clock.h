// A clock around each step of a thumbnail, for the stage benchmark: each
// StageScope adds its own time (its nested scopes' time taken out) to the
// calling thread's table. Off unless a benchmark switches it on through the
// DLL's undocumented stage-clock exports; while off a scope costs one relaxed
// atomic load and reads no clock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

namespace tarnvik {

// In the order a thumbnail meets them, then stages added later: appended to
// only, as the benchmark reads a table by position (an older build's is
// shorter).
enum class Stage : std::uint8_t {
    intake_copy,
    gzip,
    utf16,
    doctype,
    byte_scan,
    msxml_load,
    msxml_save,
    css_extraction,
    css_parse,
    css_application,
    dom_index,
    rewrite_switch,
    rewrite_link,
    rewrite_symbol,
    rewrite_text,
    text_outlines,  // every DirectWrite call of the text rewrite
    rewrite_pattern,
    deferred_fill,
    d2d_document,
    size_fitting,
    draw,
    read_back,
    dib_copy,
    class_object,
    d2d_bitmaps,
    rewrite_overflow,
    rewrite_marker,
    rewrite_paint_order,
    rewrite_color,
    rewrite_filter,  // the layers drawn by the painter included
    rewrite_clip,
    rewrite_transform,
    rewrite_shape,
    count,
};

inline constexpr std::size_t STAGE_COUNT = static_cast<std::size_t>(Stage::count);

// Names as the benchmark prints them.
inline constexpr std::array<std::string_view, STAGE_COUNT> STAGE_NAMES = {
    "intake copy",       "gzip",          "UTF-16",          "DOCTYPE and entities",
    "byte scan",         "MSXML load",    "MSXML save",      "stylesheet extraction",
    "stylesheet parse",  "stylesheet application", "document index and styles",
    "rewrite: switch",   "rewrite: link", "rewrite: symbol", "rewrite: text",
    "DirectWrite calls", "rewrite: pattern", "deferred values filled",
    "Direct2D document", "size fitting",  "draw",            "read-back and un-premultiply",
    "DIB copy",          "DllGetClassObject", "Direct2D resources and bitmaps",
    "rewrite: overflow", "rewrite: marker", "rewrite: paint order",
    "rewrite: colour",   "rewrite: filter", "rewrite: clip",
    "rewrite: CSS transform", "rewrite: shape",
};
// A list one name short would compile, its last name empty: every stage is named.
static_assert(!STAGE_NAMES.back().empty(), "a stage without a name");

// Whose work a stage is: MSXML's load and save, the draw and DirectWrite's
// calls are the platform's; everything else counts as our own.
[[nodiscard]] constexpr bool is_platform_stage(Stage stage) noexcept {
    return stage == Stage::msxml_load || stage == Stage::msxml_save || stage == Stage::draw ||
           stage == Stage::text_outlines;
}

// One stage's record on a thread: its own time in performance-counter ticks
// and how many scopes added to it.
struct StageRecord {
    std::uint64_t ticks = 0;
    std::uint64_t calls = 0;
};

extern std::atomic<bool> STAGE_CLOCK_ENABLED;

class StageScope {
public:
    explicit StageScope(Stage stage) noexcept {
        if (STAGE_CLOCK_ENABLED.load(std::memory_order_relaxed)) begin(stage);
    }
    StageScope(const StageScope&) = delete;
    StageScope& operator=(const StageScope&) = delete;
    ~StageScope() {
        if (active_) end();
    }

private:
    void begin(Stage stage) noexcept;
    void end() noexcept;

    bool active_ = false;
    Stage stage_ = Stage::count;
    std::int64_t start_ = 0;
    std::int64_t nested_ = 0;  // ticks of the scopes inside this one
    StageScope* outer_ = nullptr;
};

// The calling thread's table since its last take, which empties it.
[[nodiscard]] std::array<StageRecord, STAGE_COUNT> take_stage_records() noexcept;

}  // namespace tarnvik
