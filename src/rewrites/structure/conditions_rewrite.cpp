/*
 * Walks the document index in order and removes each non-root element whose requiredExtensions or
 * systemLanguage fail against the UI languages. After a removal the walk jumps past that element's
 * subtree. Returns the number of elements removed.
 */
#include "rewrites/structure/conditions_rewrite.h"

#include <optional>
#include <string>

#include "diagnostics/debug_log.h"
#include "dom/dom_edit.h"
#include "dom/dom_session.h"
#include "rewrites/structure/switch_conditions.h"

namespace tarnvik {

Result<long> rewrite_conditions(DomSession& session, const RewriteContext& context) {
    auto built = session.index();
    if (!built) return std::unexpected(std::move(built.error()));
    const DocumentIndex& index = **built;
    long removed = 0;
    // Position advances inside the loop, by one or past a removed subtree.
    for (std::size_t position = 0; position < index.size();) {
        IXMLDOMElement* element = index[position].element.Get();
        const std::optional<std::string> extensions = attribute_value(element, "requiredExtensions");
        const std::optional<std::string> language = attribute_value(element, "systemLanguage");
        // The root is the drawing itself: a renderer draws it whatever it says.
        if (index[position].parent == DocumentIndex::kNone || conditions_pass({extensions, language}, context.ui_languages)) {
            ++position;
            continue;
        }
        if (auto gone = remove_node(element); !gone) return std::unexpected(std::move(gone.error()));
        ++removed;
        // The jump uses the index built before the removal, so no descendant of the removed
        // element is checked or counted twice.
        position = index[position].end;  // what it held went with it
    }
    if (removed > 0) {
        log_debug("rewrite_conditions: Took out " + std::to_string(removed) +
                  " elements whose systemLanguage or requiredExtensions fail");
    }
    return removed;
}

}  // namespace tarnvik
