// A document's elements read once, in document order, for the rewrites that
// follow references: each element with its SVG name, id, local href and place
// in the tree; elements by id (the first of an id wins, as renderers resolve
// it), paint servers by id, href chains, what draws what through <use>, and
// how many times each element is drawn. MSXML hands out a new wrapper for a
// node on every call, so an element is known here by its position, never by
// its pointer. Built after the last edit that it must see; later edits are
// not in it.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <wrl/client.h>

#include "common/com_error.h"
#include "common/platform_interfaces.h"

namespace tarnvik {

class DocumentIndex {
public:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    struct Element {
        Microsoft::WRL::ComPtr<IXMLDOMElement> element;
        std::string name;  // local name in the SVG namespace or in none; empty for any other
        std::string id;    // empty when none
        std::string href;  // the id that a local href ("#id") names; empty for any other
        std::size_t parent = kNone;
        std::size_t end = 0;  // one past its last descendant
    };

    // One walk of the document's elements.
    [[nodiscard]] static Result<DocumentIndex> build(IXMLDOMDocument2* document);

    [[nodiscard]] std::size_t size() const noexcept { return elements_.size(); }
    [[nodiscard]] const Element& operator[](std::size_t position) const { return elements_[position]; }

    // The first element with this id.
    [[nodiscard]] std::optional<std::size_t> find(std::string_view id) const;
    // The first pattern, linear or radial gradient with this id.
    [[nodiscard]] std::optional<std::size_t> paint_server(std::string_view id) const;
    // Every paint server: id -> position.
    [[nodiscard]] const std::map<std::string, std::size_t, std::less<>>& paint_servers() const noexcept {
        return paint_servers_;
    }

    // The element and the elements its href chain names after it, each
    // once, at most MAX_HREF_CHAIN links; the chain ends at a missing target.
    [[nodiscard]] std::vector<std::size_t> href_chain(std::size_t start) const;

    // For every position: whether drawing that element draws one of
    // `targets`, being one, holding one, or holding a <use> of an element
    // that does. Linear in the document.
    [[nodiscard]] std::vector<bool> drawing_any_of(std::span<const std::size_t> targets) const;

    // For every position: how many times the element is drawn, counting its
    // parent's drawings and each drawing of each <use> that names it; infinite
    // on a <use> cycle. Elements that are never drawn in place (in <defs>, say)
    // count as drawn. Linear in the document.
    [[nodiscard]] std::vector<double> drawings() const;

    // `stem` + "-", or `stem` + a number + "-", that no id starts with.
    [[nodiscard]] std::string unused_prefix(std::string_view stem) const;

private:
    std::vector<Element> elements_;
    std::map<std::string, std::size_t, std::less<>> by_id_;
    std::map<std::string, std::size_t, std::less<>> paint_servers_;
};

}  // namespace tarnvik
