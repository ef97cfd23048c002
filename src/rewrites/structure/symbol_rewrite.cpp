#include "rewrites/structure/symbol_rewrite.h"

#include <string>

#include "diagnostics/debug_log.h"
#include "dom/dom_edit.h"
#include "dom/dom_session.h"

using Microsoft::WRL::ComPtr;

namespace tarnvik {
namespace {

// On an <svg> these would size the viewport that a <use> gives a symbol.
bool is_viewport_attribute(const AttributeName& name) {
    return name.namespace_uri.empty() && (name.local_name == "x" || name.local_name == "y" ||
                                          name.local_name == "width" || name.local_name == "height");
}

}  // namespace

Result<long> rewrite_symbols(DomSession& session, const RewriteContext&) {
    IXMLDOMDocument2* document = session.document();
    auto symbols = svg_elements_named(document, "symbol");
    if (!symbols) return std::unexpected(std::move(symbols.error()));
    long rewritten = 0;
    long wrapped = 0;
    for (const auto& symbol : *symbols) {
        // Only a <defs> parent keeps it from being drawn: under a <g> that a
        // <use> draws, or in a symbol made svg, it would be drawn in place.
        const ComPtr<IXMLDOMNode> parent = parent_of(symbol.Get());
        const bool in_defs = parent && is_svg_element(parent.Get(), "defs");
        auto svg = rename_element(document, symbol.Get(), "svg",
                                  [](const AttributeName& name) { return !is_viewport_attribute(name); });
        if (!svg) return std::unexpected(std::move(svg.error()));
        ++rewritten;
        if (in_defs) continue;
        auto defs = wrap_in_element(document, svg->Get(), "defs");
        if (!defs) return std::unexpected(std::move(defs.error()));
        ++wrapped;
    }
    if (rewritten > 0) {
        log_debug("rewrite_symbols: Rewrote " + std::to_string(rewritten) + " <symbol> elements as <svg>, " +
                  std::to_string(wrapped) + " of them wrapped in <defs>");
    }
    return rewritten;
}

}  // namespace tarnvik
