/*
 * Collects every SVG <a> and renames it to <g>, passing a filter that drops the link's own
 * attributes. Stops at the first failure, returning its error.
 */
#include "rewrites/structure/link_rewrite.h"

#include <string>

#include "diagnostics/debug_log.h"
#include "dom/dom_edit.h"
#include "dom/dom_session.h"

namespace tarnvik {
namespace {

bool is_link_attribute(const AttributeName& name) {
    // Only an unnamespaced target is dropped. An href goes either unnamespaced or in the XLink
    // namespace; other attributes with these names stay.
    if (name.local_name == "target") return name.namespace_uri.empty();
    if (name.local_name == "href") {
        return name.namespace_uri.empty() || name.namespace_uri == XLINK_NAMESPACE;
    }
    return false;
}

}  // namespace

Result<long> rewrite_links(DomSession& session, const RewriteContext&) {
    IXMLDOMDocument2* document = session.document();
    auto links = svg_elements_named(document, "a");
    if (!links) return std::unexpected(std::move(links.error()));
    long rewritten = 0;
    for (const auto& link : *links) {
        // The filter returns true for each attribute the <g> keeps.
        auto group = rename_element(document, link.Get(), "g",
                                    [](const AttributeName& name) { return !is_link_attribute(name); });
        // Links renamed before a failure stay renamed.
        if (!group) return std::unexpected(std::move(group.error()));
        ++rewritten;
    }
    if (rewritten > 0) log_debug("rewrite_links: Rewrote " + std::to_string(rewritten) + " <a> elements as <g>");
    return rewritten;
}

}  // namespace tarnvik
