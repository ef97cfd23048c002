/*
 * Gives each shape, text or use directly inside a clipPath the clip-rule it would inherit at the
 * clipPath, unless the shape already declares nonzero or evenodd. Computed rules are cached per
 * index position and filled from the nearest already-computed ancestor downward, so each element
 * is resolved at most once for all the clips. The count of elements written is returned and
 * logged.
 */
#include "rewrites/clip/clip_rule_rewrite.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/debug_log.h"
#include "dom/dom_edit.h"
#include "dom/dom_session.h"
#include "svg/path_data.h"
#include "svg/svg_values.h"

namespace tarnvik {
namespace {

// The rule an element declares: "nonzero", "evenodd", "inherit", or nothing
// for none or an invalid value (ignored, as if not given).
std::optional<std::string> declared_rule(IXMLDOMElement* element) {
    const auto value = specified_value(element, style_attribute(element), "clip-rule");
    if (!value) return std::nullopt;
    std::string word(trim_xml_space(*value));
    // ASCII lowercasing, so "EvenOdd" is accepted as "evenodd".
    for (char& c : word) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (word == "nonzero" || word == "evenodd" || word == "inherit") return word;
    return std::nullopt;
}

bool clips_by_outline(std::string_view name) {
    return name == "text" || name == "use" || shape_kind(name).has_value();
}

}  // namespace

Result<long> rewrite_clip_rules(DomSession& session, const RewriteContext&) {
    auto built = session.index();
    if (!built) return std::unexpected(std::move(built.error()));
    const DocumentIndex& index = **built;
    // The computed rule of each element asked for, worked out once: the
    // parent comes first in document order.
    std::vector<std::optional<std::string>> computed(index.size());
    // Climbs until it reaches a computed ancestor or passes the root, then fills in downward.
    // Example: a clip at 5 under 2 under root 0, none computed: chain is [5, 2, 0]; 0 declares
    // nothing and takes nonzero, 2 declares evenodd, 5 says inherit and takes evenodd.
    const auto rule_of = [&](std::size_t position) -> const std::string& {
        std::vector<std::size_t> chain;
        for (std::size_t at = position; at != DocumentIndex::kNone && !computed[at]; at = index[at].parent) {
            chain.push_back(at);
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const std::size_t parent = index[*it].parent;
            const std::string inherited = parent == DocumentIndex::kNone ? "nonzero" : *computed[parent];
            const auto own = declared_rule(index[*it].element.Get());
            computed[*it] = own && *own != "inherit" ? *own : inherited;
        }
        return *computed[position];
    };
    long written = 0;
    for (std::size_t clip = 0; clip < index.size(); ++clip) {
        if (index[clip].name != "clipPath") continue;
        // Stepping to each child's end skips its subtree, so only direct children of the clip are
        // visited.
        for (std::size_t child = clip + 1; child < index[clip].end; child = index[child].end) {
            if (!clips_by_outline(index[child].name)) continue;
            IXMLDOMElement* element = index[child].element.Get();
            // An explicit nonzero or evenodd stays; an inherit or an invalid value is overwritten
            // with the clip's rule.
            if (const auto own = declared_rule(element); own && *own != "inherit") continue;
            if (auto set = set_attribute(element, "clip-rule", rule_of(clip)); !set) {
                return std::unexpected(std::move(set.error()));
            }
            ++written;
        }
    }
    if (written > 0) {
        log_debug("rewrite_clip_rules: Gave " + std::to_string(written) + " shapes in clips the clip-rule of their clip");
    }
    return written;
}

}  // namespace tarnvik
