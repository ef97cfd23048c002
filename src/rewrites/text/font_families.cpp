/*
 * Turns a parsed font-family list into an ordered, duplicate-free list of family names to try, and
 * supplies a fixed chain of families for characters the chosen font lacks. family_candidates feeds
 * each listed name, or a generic keyword's table, into a CandidateList. It then appends the alias
 * substitutes of the listed names, and finally the sans-serif table as the default. CandidateList
 * drops any name already held, ignoring ASCII case, so the earliest position of a name wins. Every
 * table is a constexpr array with static storage, so the spans in Generic and Alias, and the one
 * fallback_families returns, stay valid for the whole program.
 */
#include "rewrites/text/font_families.h"

#include <algorithm>
#include <array>

#include "common/text.h"

namespace tarnvik {
namespace {

using std::string_view;

// Every lookup here goes through this comparison: generic keywords, aliases and duplicate checks.
// So `SERIF` and `serif` match alike, but only ASCII letters fold.
bool same(string_view a, string_view b) noexcept { return equals_ignoring_ascii_case(a, b); }

// Windows families first, then the free ones in the order fontconfig prefers
// them, so that a machine with neither Windows fonts nor configuration draws
// what librsvg draws there.
constexpr std::array<string_view, 6> kSerif = {"Times New Roman", "Cambria",  "DejaVu Serif",
                                               "Liberation Serif", "Noto Serif", "FreeSerif"};
constexpr std::array<string_view, 6> kSansSerif = {"Arial",           "Segoe UI",  "DejaVu Sans",
                                                   "Liberation Sans", "Noto Sans", "FreeSans"};
constexpr std::array<string_view, 6> kMonospace = {"Consolas",        "Courier New",    "DejaVu Sans Mono",
                                                   "Liberation Mono", "Noto Sans Mono", "FreeMono"};
constexpr std::array<string_view, 5> kCursive = {"Comic Sans MS", "Segoe Script", "Comic Neue",
                                                 "URW Chancery L", "Z003"};
constexpr std::array<string_view, 3> kFantasy = {"Impact", "Gabriola", "Luckiest Guy"};

// A generic name and the families it expands to; `families` views one of the static tables above.
struct Generic {
    string_view name;
    std::span<const string_view> families;
    // A CSS keyword counts only unquoted; the names that fontconfig reads as
    // generic families count however they are written.
    bool keyword;
};

// With `keyword` true, only an unquoted entry expands: unquoted serif gives the six serif
// families, while a quoted "serif" is kept as a literal family name. The last two entries expand
// however they were written.
constexpr std::array<Generic, 7> kGenerics = {{
    {"serif", kSerif, true},
    {"sans-serif", kSansSerif, true},
    {"monospace", kMonospace, true},
    {"cursive", kCursive, true},
    {"fantasy", kFantasy, true},
    {"sans", kSansSerif, false},
    {"mono", kMonospace, false},
}};

// Families whose metric-compatible or derived substitutes follow them.
constexpr std::array<string_view, 2> kHelvetica = {"Arial", "Liberation Sans"};
constexpr std::array<string_view, 2> kTimes = {"Times New Roman", "Liberation Serif"};
constexpr std::array<string_view, 1> kArial = {"Liberation Sans"};
constexpr std::array<string_view, 1> kTimesNewRoman = {"Liberation Serif"};
constexpr std::array<string_view, 2> kCourier = {"Courier New", "Liberation Mono"};
constexpr std::array<string_view, 1> kVeraSans = {"DejaVu Sans"};
constexpr std::array<string_view, 1> kVeraSerif = {"DejaVu Serif"};
constexpr std::array<string_view, 1> kVeraMono = {"DejaVu Sans Mono"};

// A family name and the families appended for it after the whole list has been placed.
struct Alias {
    string_view name;
    std::span<const string_view> substitutes;
};

// Two entries share kCourier. A substitute equal to a name already in the list, including the
// alias's own name, is dropped by CandidateList.
constexpr std::array<Alias, 9> kAliases = {{
    {"Helvetica", kHelvetica},
    {"Times", kTimes},
    {"Arial", kArial},
    {"Times New Roman", kTimesNewRoman},
    {"Courier", kCourier},
    {"Courier New", kCourier},
    {"Bitstream Vera Sans", kVeraSans},
    {"Bitstream Vera Serif", kVeraSerif},
    {"Bitstream Vera Sans Mono", kVeraMono},
}};

// Returned unchanged by fallback_families and not deduplicated, so its order is exactly the order
// asked.
constexpr std::array<string_view, 32> kFallback = {
    // Windows: Latin, symbols, then the scripts' own UI fonts.
    "Segoe UI", "Arial", "Segoe UI Symbol", "Segoe UI Emoji", "Segoe UI Historic", "Nirmala UI",
    "Microsoft YaHei", "Microsoft JhengHei", "Yu Gothic", "Malgun Gothic", "Leelawadee UI", "Ebrima",
    "Gadugi", "Javanese Text", "Mongolian Baiti", "Microsoft Himalaya", "Myanmar Text", "Cambria Math",
    "Sylfaen", "Arial Unicode MS",
    // Free.
    "DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono", "Liberation Sans", "Liberation Serif", "Noto Sans",
    "Noto Sans CJK SC", "Noto Sans Symbols", "Noto Sans Symbols2", "FreeSans", "FreeSerif", "Unifont"};

// Keeps names in first-added order. Each add scans every name kept so far, so a name repeated in
// any case is ignored after its first appearance.
class CandidateList {
public:
    void add(string_view name) {
        if (std::none_of(names_.begin(), names_.end(), [&](const std::string& n) { return same(n, name); })) {
            names_.emplace_back(name);
        }
    }
    void add(std::span<const string_view> names) {
        for (const string_view name : names) add(name);
    }
    // Moves the names out, leaving the list moved-from; it is called once, as the last step.
    std::vector<std::string> take() { return std::move(names_); }

private:
    std::vector<std::string> names_;
};

// First match in kGenerics order, or nullptr for any name that is not a generic.
const Generic* generic_named(string_view name) noexcept {
    for (const Generic& generic : kGenerics) {
        if (same(generic.name, name)) return &generic;
    }
    return nullptr;
}

}  // namespace

// Example: a list holding only an unknown unquoted name `Foo` gives `Foo`, then no substitutes,
// then the six sans-serif families.
std::vector<std::string> family_candidates(std::span<const FontFamily> families) {
    CandidateList candidates;
    // An empty list stands for the initial value. It gets that family and its substitute table
    // here, and still ends with the sans-serif families below.
    if (families.empty()) {
        candidates.add("Times New Roman");
        candidates.add(kTimesNewRoman);
    }
    for (const FontFamily& family : families) {
        const Generic* generic = generic_named(family.name);
        // Expand when the entry was unquoted, or when the matched generic is not a CSS keyword. A
        // quoted CSS keyword falls through and is added as a plain name.
        if (generic && (family.generic || !generic->keyword)) {
            candidates.add(generic->families);
        } else {
            candidates.add(family.name);
        }
    }
    // Substitutes only after everything the list itself names: "Times, serif"
    // asks for Times, else any serif, before a font merely like Times.
    for (const FontFamily& family : families) {
        for (const Alias& alias : kAliases) {
            if (same(alias.name, family.name)) candidates.add(alias.substitutes);
        }
    }
    // Always appended, so the result is never empty. A name with no match on the system can still
    // land on one of these.
    candidates.add(kSansSerif);
    return candidates.take();
}

std::span<const string_view> fallback_families() noexcept { return kFallback; }

}  // namespace tarnvik
