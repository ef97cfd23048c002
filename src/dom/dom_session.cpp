/*
 * Implements the session's lazily built caches and its deferred-aware attribute operations.
 * index() builds the DocumentIndex on first request, styles() builds ComputedStyles over that
 * index, and tree_changed() drops both so the next request rebuilds them. Attribute reads, large
 * writes, clones and attribute copies go through DeferredAttributes when the session was given
 * one, and otherwise fall back to plain DOM edits from dom_edit.h.
 */
#include "dom/dom_session.h"

#include <utility>

#include "diagnostics/stage_clock.h"
#include "dom/msxml_document.h"

using Microsoft::WRL::ComPtr;

namespace tarnvik {

DomSession::DomSession(IXMLDOMDocument2* document, DeferredAttributes* deferred)
    : document_(document), deferred_(deferred) {}

DomSession::~DomSession() = default;

// A failed build leaves index_ null, so the error is returned and the next call tries again; only
// a successful build is kept.
Result<const DocumentIndex*> DomSession::index() {
    if (!index_) {
        const StageScope clock(Stage::dom_index);
        auto built = DocumentIndex::build(document_.Get());
        if (!built) return std::unexpected(std::move(built.error()));
        index_ = std::make_unique<DocumentIndex>(std::move(*built));
    }
    return index_.get();
}

// styles() builds the index first, through index(), and fails with its error. The styles are built
// from that index and timed under the same dom_index stage.
Result<ComputedStyles*> DomSession::styles() {
    if (!styles_) {
        auto built = index();
        if (!built) return std::unexpected(std::move(built.error()));
        const StageScope clock(Stage::dom_index);
        styles_ = std::make_unique<ComputedStyles>(**built);
    }
    return styles_.get();
}

void DomSession::tree_changed() noexcept {
    // The styles refer to the index: they go first.
    styles_.reset();
    index_.reset();
}

// Text that is not a known placeholder gives null from value_of, so it is returned exactly as
// read.
std::optional<std::string> DomSession::attribute(IXMLDOMElement* element, std::string_view name) const {
    auto value = attribute_value(element, name);
    if (value && deferred_) {
        if (const std::string* deferred = deferred_->value_of(*value)) return *deferred;
    }
    return value;
}

Result<void> DomSession::set_large_attribute(IXMLDOMElement* element, std::string_view name, std::string value) {
    if (deferred_) return deferred_->set(element, name, std::move(value));
    return set_attribute(element, name, value);
}

// Only an element copy can hold placeholder attributes. A copy that is not an element, or whose
// QueryInterface fails, is returned without registering anything.
Result<ComPtr<IXMLDOMNode>> DomSession::clone(IXMLDOMNode* node) {
    auto copy = clone_node(node);
    if (!copy || !deferred_) return copy;
    ComPtr<IXMLDOMElement> element;
    if (FAILED(copy->As(&element)) || !element) return copy;
    if (auto registered = deferred_->register_copies(element.Get()); !registered) {
        return std::unexpected(std::move(registered.error()));
    }
    return copy;
}

// The plain copy reports no failure of its own; only registering the copied placeholders can fail
// here.
Result<void> DomSession::copy_attributes(IXMLDOMElement* from, IXMLDOMElement* to, const AttributeFilter& keep) {
    tarnvik::copy_attributes(from, to, keep);
    if (!deferred_) return {};
    return deferred_->register_copies(to);
}

std::optional<std::string> DomSession::filled_part(std::string_view text) const {
    // Without deferred values the text cannot hold placeholders, so it is already filled as it
    // stands.
    if (!deferred_) return std::string(text);
    return deferred_->fill_part(text);
}

std::size_t DomSession::filled_size(std::string_view text) const {
    return deferred_ ? deferred_->filled_size(text) : text.size();
}

}  // namespace tarnvik
