// The compatibility rewrites: what Direct2D's SVG renderer ignores (links,
// switch, symbols, markers, text, patterns) rewritten into what it draws, on the MSXML
// document of the DOM pass, after the stylesheet rules are written and before
// the document is serialised. Each rewrite is a pass of its own, in a file
// named for what it converts, and logs its own line with counts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/com_error.h"
#include "common/platform_interfaces.h"

namespace tarnvik {

class DomSession;
class LayerPainter;

// What the rewrites may need to know of the request.
struct RewriteContext {
    // The pixel size the document is drawn at (0 when unknown).
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The user's preferred UI languages ("en-US"), best first, which a
    // <switch> child's systemLanguage is matched against; read once per
    // request, and only for a document with a <switch>.
    std::vector<std::string> ui_languages;
    // Draws the layers of filtered elements; none: they are drawn without
    // their filters.
    LayerPainter* painter = nullptr;
};

// Whether the document may hold an element of this local name ("switch",
// "a", "symbol", "marker", "text", "pattern", "clipPath"), an overflow of auto
// or scroll ("overflow"), paint-order ("paint-order"), clip-rule
// ("clip-rule"), a CSS transform or transform-origin ("transform"), or
// systemLanguage or requiredExtensions ("systemLanguage"), or an <ellipse>
// whose radii need SVG 2 ("ellipse"): a
// rewrite runs only where it may.
using ElementPresence = std::function<bool(std::string_view local_name)>;

// Runs, in a fixed order, every rewrite whose element may be present, each
// handed the session (dom/dom_session.h); true when any of them changed the
// document. A rewrite that changed it leaves the session to rebuild its index
// and styles for the next. A rewrite's failure ends the pass.
[[nodiscard]] Result<bool> apply_compatibility_rewrites(DomSession& session, const ElementPresence& present,
                                                        const RewriteContext& context);

}  // namespace tarnvik
