// What every compatibility rewrite is handed: the MSXML document, its index
// and computed styles, and the attribute values deferred until
// serialisation. Reads and copies through the session see deferred values as
// they are: an attribute read gives the value a placeholder stands for, and a
// copy gives each placeholder in it one of its own for the same value.
//
// The index and the styles describe the tree as it was when they were built.
// A rewrite that changes the tree says so (tree_changed), and both are built
// again when next asked for: a rewrite reads them before it edits and edits
// in ways the index can still describe (the text rewrite replaces each <text>
// it has read; the pattern rewrite moves what it has planned), so rebuilding
// at the next rewrite costs one walk and is never wrong, where registering
// each edit would have to follow every kind of edit that MSXML allows.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <wrl/client.h>

#include "common/com_error.h"
#include "common/platform_interfaces.h"
#include "dom/computed_styles.h"
#include "dom/document_index.h"
#include "dom/dom_edit.h"

namespace tarnvik {

class DomSession {
public:
    // `deferred` may be null: large values are then set in the DOM. It
    // outlives the session.
    DomSession(IXMLDOMDocument2* document, DeferredAttributes* deferred);
    DomSession(const DomSession&) = delete;
    DomSession& operator=(const DomSession&) = delete;
    ~DomSession();

    [[nodiscard]] IXMLDOMDocument2* document() const noexcept { return document_.Get(); }

    // The document's index, built on first request after a change; it stays
    // valid until tree_changed().
    [[nodiscard]] Result<const DocumentIndex*> index();
    // The computed styles over that index.
    [[nodiscard]] Result<ComputedStyles*> styles();
    // The tree or its styles changed: the index and styles are dropped.
    void tree_changed() noexcept;

    // The attribute's value, the value of a placeholder in its place.
    [[nodiscard]] std::optional<std::string> attribute(IXMLDOMElement* element, std::string_view name) const;
    // Sets a large value (path data): deferred until serialisation when
    // the session defers, else in the DOM.
    [[nodiscard]] Result<void> set_large_attribute(IXMLDOMElement* element, std::string_view name,
                                                   std::string value);
    // A deep copy of `node`, not yet in the document, its placeholders
    // registered.
    [[nodiscard]] Result<Microsoft::WRL::ComPtr<IXMLDOMNode>> clone(IXMLDOMNode* node);
    // copy_attributes (dom_edit.h), the placeholders copied registered.
    [[nodiscard]] Result<void> copy_attributes(IXMLDOMElement* from, IXMLDOMElement* to,
                                               const AttributeFilter& keep);
    // Serialised text of a copied subtree with the deferred values in place
    // (each placeholder at most once in it); nothing when that cannot be done.
    [[nodiscard]] std::optional<std::string> filled_part(std::string_view text) const;
    // The size of serialised text with each placeholder counted as its value.
    [[nodiscard]] std::size_t filled_size(std::string_view text) const;

private:
    Microsoft::WRL::ComPtr<IXMLDOMDocument2> document_;
    DeferredAttributes* deferred_;
    std::unique_ptr<DocumentIndex> index_;
    std::unique_ptr<ComputedStyles> styles_;
};

}  // namespace tarnvik
