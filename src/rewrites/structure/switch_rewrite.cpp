/*
 * Each SVG switch in the session's document becomes a g that keeps only its first child element
 * whose conditions pass, and every other child element is removed. passes reads the two condition
 * attributes and hands them, with the context's UI languages, to conditions_pass. A switch that
 * was detached along with a removed branch of an outer switch is skipped. Any DOM failure returns
 * its error at once, and edits already made stay in place.
 */
#include "rewrites/structure/switch_rewrite.h"

#include <optional>
#include <string>

#include "diagnostics/debug_log.h"
#include "dom/dom_edit.h"
#include "dom/dom_session.h"
#include "rewrites/structure/switch_conditions.h"

namespace tarnvik {
namespace {

// The string views built for ElementConditions point into these two locals, which live until
// conditions_pass has returned.
bool passes(IXMLDOMElement* child, const RewriteContext& context) {
    const std::optional<std::string> extensions = attribute_value(child, "requiredExtensions");
    const std::optional<std::string> language = attribute_value(child, "systemLanguage");
    return conditions_pass({extensions, language}, context.ui_languages);
}

}  // namespace

Result<long> rewrite_switches(DomSession& session, const RewriteContext& context) {
    IXMLDOMDocument2* document = session.document();
    auto switches = svg_elements_named(document, "switch");
    if (!switches) return std::unexpected(std::move(switches.error()));
    long rewritten = 0;
    long without_choice = 0;
    long removed = 0;
    for (const auto& element : *switches) {
        // In a branch that an enclosing switch has already dropped.
        if (!is_in_document(element.Get())) continue;
        auto children = child_elements(element.Get());
        if (!children) return std::unexpected(std::move(children.error()));
        bool chosen = false;
        for (const auto& child : *children) {
            // Once a child is chosen, every later child is removed even if it also passes. When
            // none passes, all are removed and the switch becomes an empty g.
            if (!chosen && passes(child.Get(), context)) {
                chosen = true;
                continue;
            }
            if (auto gone = remove_node(child.Get()); !gone) return std::unexpected(std::move(gone.error()));
            ++removed;
        }
        // The predicate keeps every attribute of the switch on the new g.
        auto group = rename_element(document, element.Get(), "g", [](const AttributeName&) { return true; });
        if (!group) return std::unexpected(std::move(group.error()));
        ++rewritten;
        if (!chosen) ++without_choice;
    }
    if (rewritten > 0) {
        log_debug("rewrite_switches: Rewrote " + std::to_string(rewritten) + " <switch> elements as <g> (" +
                  std::to_string(without_choice) + " with no child that passes), removing " +
                  std::to_string(removed) + " child elements");
    }
    return rewritten;
}

}  // namespace tarnvik
