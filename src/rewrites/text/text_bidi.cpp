/*
 * Builds the bidi analyzer's input and turns its output into visual order. bidi_text walks
 * characters in document order, keeping a stack of open spans. It emits the controls each span's
 * unicode-bidi and direction call for when the walk enters the span, and the matching terminators
 * when it leaves. Each emitted code unit is mapped back to its character. After analysis,
 * apply_overrides sets every character in an overriding span to one level of that span's
 * direction. reorder_chunks splits the text into chunks at each explicit x or y and orders each
 * chunk with visual_order. Spans name their parents by index and are listed after them; a span
 * whose parent index is not below its own is a root.
 */
#include "rewrites/text/text_bidi.h"

#include <algorithm>

#include "common/unicode_tables.h"

namespace tarnvik {
namespace {

// The Unicode embedding and override controls and their terminator, then the isolate controls and
// their terminator.
constexpr char16_t kLre = 0x202A, kRle = 0x202B, kPdf = 0x202C, kLro = 0x202D, kRlo = 0x202E;
constexpr char16_t kLri = 0x2066, kRli = 0x2067, kFsi = 0x2068, kPdi = 0x2069;

// A code point from 0x10000 to 0x10FFFF becomes a surrogate pair. For 0x1F600: subtracting 0x10000
// leaves 0xF600, giving a high unit of 0xD800 + 0x3D = 0xD83D and a low unit of 0xDC00 + 0x200 =
// 0xDE00.
void append_utf16(std::u16string& units, char32_t code) {
    if (code >= 0x10000 && code <= 0x10FFFF) {
        code -= 0x10000;
        units.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
        units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
        units.push_back(static_cast<char16_t>(code));
    }
}

// The controls a span opens, in order; each is closed by PDF or PDI, in the
// reverse order.
std::u16string opening(const TextSpan& span, bool root) {
    // A root gets no embed or isolate, since its direction reaches the analyzer as the paragraph
    // direction. A non-root isolate-override opens the isolate first and then the override.
    // Plaintext opens FSI whatever the direction or position.
    const bool rtl = span.direction == Direction::rtl;
    const char16_t override_control = rtl ? kRlo : kLro;
    switch (span.unicode_bidi) {
        case UnicodeBidi::normal: return {};
        case UnicodeBidi::embed: return root ? u"" : std::u16string(1, rtl ? kRle : kLre);
        case UnicodeBidi::isolate: return root ? u"" : std::u16string(1, rtl ? kRli : kLri);
        case UnicodeBidi::bidi_override: return std::u16string(1, override_control);
        case UnicodeBidi::isolate_override:
            return root ? std::u16string(1, override_control) : std::u16string{rtl ? kRli : kLri, override_control};
        case UnicodeBidi::plaintext: return std::u16string(1, kFsi);
    }
    return {};
}

// Derived from the opened controls, so the terminators always match. For example, {LRI, RLO}
// closes as {PDF, PDI}.
std::u16string closing(const std::u16string& opened) {
    std::u16string controls;
    for (auto at = opened.rbegin(); at != opened.rend(); ++at) {
        controls.push_back(*at == kLri || *at == kRli || *at == kFsi ? kPdi : kPdf);
    }
    return controls;
}

}  // namespace

BidiText bidi_text(std::span<const TextSpan> spans, std::span<const TextCharacter> characters) {
    BidiText text;
    text.units.reserve(characters.size() + 16);
    text.characters.reserve(characters.size() + 16);
    const auto add_controls = [&](const std::u16string& controls) {
        text.units += controls;
        // Controls map to NO_CHARACTER, so they can be told apart from real text when levels are
        // read back.
        text.characters.insert(text.characters.end(), controls.size(), NO_CHARACTER);
    };
    // The spans open now, outermost first. Characters come in document
    // order, so walking from one span to the next costs, over the whole
    // text, about the number of spans.
    const auto is_root = [&](std::size_t s) { return spans[s].parent >= s; };
    std::vector<std::size_t> open;
    std::vector<char> is_open(spans.size(), 0);
    // Closes spans from the innermost outwards until `keep` is on top. Passing NO_PARENT closes
    // them all. Each span's terminators are rebuilt from opening(), so they match what was emitted
    // when it opened.
    const auto close_to = [&](std::size_t keep) {
        while (!open.empty() && open.back() != keep) {
            add_controls(closing(opening(spans[open.back()], is_root(open.back()))));
            is_open[open.back()] = 0;
            open.pop_back();
        }
    };
    std::vector<std::size_t> chain;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const std::size_t span = characters[i].span;
        // A character whose span index is out of range adds no code units and no controls.
        if (span >= spans.size()) continue;
        // The spans above this one that are not open yet; the nearest open
        // one stays open with what it holds.
        chain.clear();
        std::size_t at = span;
        // Example: span 0 is a root, 1 is a child of 0, 2 is a child of 1, and open is [0,1]. A
        // character in 2 gives chain [2] and stops at 1, which stays open. A later character in 0
        // gives an empty chain and closes 2 and then 1. Reaching an unopened root closes
        // everything open.
        while (!is_open[at]) {
            chain.push_back(at);
            if (is_root(at)) {
                at = NO_PARENT;
                break;
            }
            at = spans[at].parent;
        }
        close_to(at);
        // Opens the new spans outermost first, the reverse of the order they were found while
        // climbing.
        for (auto s = chain.rbegin(); s != chain.rend(); ++s) {
            add_controls(opening(spans[*s], is_root(*s)));
            open.push_back(*s);
            is_open[*s] = 1;
        }
        const std::size_t first_unit = text.units.size();
        append_utf16(text.units, characters[i].code);
        // One or two entries per character, the same count as the code units just appended.
        text.characters.insert(text.characters.end(), text.units.size() - first_unit, i);
    }
    // Closes whatever is still open. A span holding no characters was never opened, so it adds
    // nothing.
    close_to(NO_PARENT);
    return text;
}

// Any right-to-left or unicode-bidi span counts, even one holding no characters.
bool needs_shaper(std::span<const TextSpan> spans, std::span<const TextCharacter> characters) {
    for (const TextSpan& span : spans) {
        if (span.direction == Direction::rtl || span.unicode_bidi != UnicodeBidi::normal) return true;
    }
    return std::any_of(characters.begin(), characters.end(),
                       [](const TextCharacter& c) { return needs_shaping(c.code); });
}

void apply_overrides(std::span<const TextSpan> spans, std::span<const TextCharacter> characters,
                     std::span<std::uint8_t> levels) {
    const std::size_t count = std::min(characters.size(), levels.size());
    const auto overrides = [&](std::size_t s) {
        return spans[s].unicode_bidi == UnicodeBidi::bidi_override ||
               spans[s].unicode_bidi == UnicodeBidi::isolate_override;
    };
    // The innermost overriding span around each character; spans stand
    // after their parents, so one forward sweep finds it.
    std::vector<std::size_t> overriding(spans.size(), NO_PARENT);
    bool any = false;
    for (std::size_t s = 0; s < spans.size(); ++s) {
        const std::size_t parent = spans[s].parent;
        // Example: span 0 is a root override, 1 is a normal child of 0, and 2 is an override child
        // of 1. This gives overriding = [0, 0, 2].
        overriding[s] = overrides(s) ? s : parent < s ? overriding[parent] : NO_PARENT;
        any = any || overrides(s);
    }
    // With no overriding span at all, the levels are left exactly as the analyzer gave them.
    if (!any) return;
    // Each overriding span's lowest level, over all it holds (an inner
    // override counts for its outer one too).
    std::vector<std::uint8_t> lowest(spans.size(), 255);
    // A lowest value of 255 afterwards means the span holds no character within range, and it is
    // skipped below.
    for (std::size_t i = 0; i < count; ++i) {
        if (characters[i].span >= spans.size()) continue;
        // Climbs through enclosing overrides, so a character in span 2 above lowers both lowest[2]
        // and lowest[0].
        for (std::size_t s = overriding[characters[i].span]; s != NO_PARENT;) {
            lowest[s] = std::min(lowest[s], levels[i]);
            const std::size_t parent = spans[s].parent;
            s = parent < s ? overriding[parent] : NO_PARENT;
        }
    }
    // Outer spans first: each override stands above the level around it
    // (the outer override's, or the paragraph's).
    const std::uint8_t paragraph = !spans.empty() && spans[0].direction == Direction::rtl ? 1 : 0;
    std::vector<std::uint8_t> level(spans.size(), 0);
    for (std::size_t s = 0; s < spans.size(); ++s) {
        if (overriding[s] != s || lowest[s] == 255) continue;
        const std::size_t parent = spans[s].parent;
        const std::size_t outer = parent < s ? overriding[parent] : NO_PARENT;
        const std::uint8_t around = outer != NO_PARENT ? level[outer] : paragraph;
        // Example: a paragraph at level 0 and a right-to-left override whose lowest level is 0
        // give max(0,1) = 1. That is odd, matching right-to-left, so it stays 1. A left-to-right
        // override inside it with lowest 1 gives max(1,2) = 2, which is even and kept. With lowest
        // 3, it would get 3 and be raised to 4.
        std::uint8_t base = std::max<std::uint8_t>(lowest[s], around + 1);
        const bool rtl = spans[s].direction == Direction::rtl;
        if ((base % 2 == 1) != rtl) ++base;
        level[s] = std::min<std::uint8_t>(base, 125);
    }
    // Each character takes the level of its innermost override. Outer levels are computed first
    // because spans follow their parents.
    for (std::size_t i = 0; i < count; ++i) {
        if (characters[i].span >= spans.size()) continue;
        const std::size_t s = overriding[characters[i].span];
        if (s != NO_PARENT && lowest[s] != 255) levels[i] = level[s];
    }
}

// Example: levels [0,1,1,2]. The pass at level 2 reverses only index 3. The pass at level 1
// reverses indices 1 to 3, giving order [0,3,2,1].
std::vector<std::size_t> visual_order(std::span<const std::uint8_t> levels) {
    std::vector<std::size_t> order(levels.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (levels.empty()) return order;
    const std::uint8_t highest = *std::max_element(levels.begin(), levels.end());
    // With no odd level this stays 255, above any level, so no pass runs and the order stays
    // logical.
    std::uint8_t lowest_odd = 255;
    for (const std::uint8_t level : levels) {
        if (level % 2 == 1) lowest_odd = std::min(lowest_odd, level);
    }
    // Levels are at most 126, so this is a bounded number of passes.
    for (int level = highest; level >= lowest_odd && level > 0; --level) {
        for (std::size_t i = 0; i < levels.size();) {
            if (levels[order[i]] < level) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < levels.size() && levels[order[end]] >= level) ++end;
            std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i), order.begin() + static_cast<std::ptrdiff_t>(end));
            i = end;
        }
    }
    return order;
}

// A chunk starts at index 0 and at every later character with an x or y, and only the levels
// within the chunk decide its order.
VisualText reorder_chunks(std::span<const CharacterPosition> positions, std::span<const std::uint8_t> levels) {
    const std::size_t count = std::min(positions.size(), levels.size());
    VisualText visual;
    visual.order.reserve(count);
    visual.positions.reserve(count);
    for (std::size_t start = 0; start < count;) {
        std::size_t end = start + 1;
        while (end < count && !positions[end].x && !positions[end].y) ++end;
        const std::size_t first = visual.order.size();
        for (const std::size_t k : visual_order(levels.subspan(start, end - start))) {
            visual.order.push_back(start + k);
            visual.positions.push_back(positions[start + k]);
        }
        // The chunk starts where its first character said, whichever is drawn first.
        CharacterPosition& placed_first = visual.positions[first];
        const CharacterPosition& logical_first = positions[start];
        // Example: a chunk with x=10 on its first character and levels [1,1,1] is ordered [2,1,0].
        // Character 0's copy loses its x and y, and character 2, now drawn first, takes x=10. Its
        // other position fields stay as they were.
        if (visual.order[first] != start) {
            for (std::size_t k = first; k < visual.order.size(); ++k) {
                if (visual.order[k] == start) {
                    visual.positions[k].x.reset();
                    visual.positions[k].y.reset();
                }
            }
            placed_first.x = logical_first.x;
            placed_first.y = logical_first.y;
        }
        start = end;
    }
    return visual;
}

}  // namespace tarnvik
