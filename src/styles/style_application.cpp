/*
 * Writes a stylesheet's rules into the style attributes of an MSXML document's elements.
 * apply_css_rules reads the selectors once, then reads the document into plain SelectorElements:
 * as a flat XPath selection, or as a full tree with parents when a selector needs structure. It
 * matches every selector in one walk and groups elements by identical match lists, so each
 * distinct list gets one CascadeLayout and one measured size. All sizes are checked against the
 * write budget before any write. Only then are the texts in use converted to UTF-16, once each,
 * and each matched element's style rewritten. ElementReader decides, per stylesheet, which
 * attributes are read and how.
 */
#include "styles/style_application.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/text.h"
#include "diagnostics/debug_log.h"
#include "dom/msxml_document.h"
#include "dom/dom_edit.h"
#include "styles/important_removal.h"
#include "styles/selector_matching.h"

namespace tarnvik {
namespace {

// Transparent, together with std::equal_to<> in TextMap, so the map also accepts string_view keys
// in lookups, not only std::string.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

template <typename Value>
using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

// XML white space, on which a class value splits.
constexpr std::string_view kXmlSpace = " \t\r\n";

// Example: " b a\tb " gives {"a", "b"}: split on XML white space, then sorted with duplicates
// removed. An empty or all-space value gives no tokens.
std::vector<std::string> class_tokens(std::string_view classes) {
    std::vector<std::string> tokens;
    for (std::size_t start = classes.find_first_not_of(kXmlSpace); start != std::string_view::npos;) {
        // find_first_of returns npos for the last token; min clamps that to the end of the value.
        const std::size_t end = std::min(classes.find_first_of(kXmlSpace, start), classes.size());
        tokens.emplace_back(classes.substr(start, end - start));
        start = classes.find_first_not_of(kXmlSpace, end);
    }
    std::ranges::sort(tokens);
    tokens.erase(std::ranges::unique(tokens).begin(), tokens.end());
    return tokens;
}

// A missing attribute, or a value that does not convert to text, yields an empty string rather
// than an error.
std::string attribute_text(IXMLDOMElement* element, BSTR name) {
    const auto value = get_attribute(element, name);
    if (!value) return {};
    auto text = variant_to_text(*value);
    return text && *text ? std::move(**text) : std::string();
}

ComError too_much_to_write(std::uint64_t size, std::uint64_t budget) {
    log_debug("apply_css_rules: Error - Declarations to inline exceed the style write budget: at least " +
              std::to_string(size) + " bytes (budget: " + std::to_string(budget) + " bytes)");
    return ComError::with_message(hresult_from_win32(ERROR_FILE_TOO_LARGE),
                                  "Stylesheet declarations to inline exceed the style write budget");
}

// The document's elements as the selectors see them, read once, with their
// pointers for the writes.
struct ReadTree {
    SelectorTree tree;
    std::vector<Microsoft::WRL::ComPtr<IXMLDOMElement>> elements;
};

// Reads only what the selectors use. init must succeed before read is called, because read uses
// the BSTR names that init builds.
class ElementReader {
public:
    explicit ElementReader(const StyleSelectors& styles) : styles_(styles) {}

    Result<void> init() {
        for (auto [name, text] : {std::pair{&id_name_, "id"}, std::pair{&class_name_, "class"}}) {
            auto made = make_bstr(text);
            if (!made) return std::unexpected(std::move(made.error()));
            *name = std::move(*made);
        }
        // With more than kAttributesReadByName names, read takes every attribute from the node map
        // instead, so no per-name BSTRs are made.
        if (styles_.attribute_names.size() > kAttributesReadByName) return {};
        for (const std::string& name : styles_.attribute_names) {
            auto made = make_bstr(name);
            if (!made) return std::unexpected(std::move(made.error()));
            attribute_names_.push_back(std::move(*made));
        }
        return {};
    }

    // An unreadable name or attribute counts as none.
    SelectorElement read(IXMLDOMElement* element) const {
        SelectorElement out;
        if (styles_.uses_names) out.name = local_name(element).value_or(std::string());
        // The all-attributes path also sets id and classes from the attributes it reads, so it
        // returns before the per-name id and class reads.
        if (styles_.uses_attributes && styles_.attribute_names.size() > kAttributesReadByName) {
            read_attributes(element, out);
            return out;
        }
        // A few names: asked for one by one, cheaper than reading every attribute.
        for (std::size_t i = 0; i < attribute_names_.size(); ++i) {
            const auto value = get_attribute(element, attribute_names_[i].get());
            if (!value) continue;
            auto text = variant_to_text(*value);
            if (!text || !*text) continue;
            out.attributes.emplace_back(styles_.attribute_names[i], std::move(**text));
        }
        if (styles_.uses_ids) out.id = attribute_text(element, id_name_.get());
        if (styles_.uses_classes) out.classes = class_tokens(attribute_text(element, class_name_.get()));
        return out;
    }

private:
    // If the map or its length cannot be read, the element keeps no attributes; an item that
    // cannot be read is skipped.
    static void read_attributes(IXMLDOMElement* element, SelectorElement& out) {
        Microsoft::WRL::ComPtr<IXMLDOMNamedNodeMap> attributes;
        long count = 0;
        if (FAILED(element->get_attributes(&attributes)) || !attributes || FAILED(attributes->get_length(&count))) {
            return;
        }
        for (long i = 0; i < count; ++i) {
            Microsoft::WRL::ComPtr<IXMLDOMNode> attribute;
            if (FAILED(attributes->get_item(i, &attribute)) || !attribute) continue;
            std::string name = node_string(attribute.Get(), &IXMLDOMNode::get_nodeName);
            std::string value = node_value(attribute.Get());
            if (name == "id") out.id = value;
            if (name == "class") out.classes = class_tokens(value);
            out.attributes.emplace_back(std::move(name), std::move(value));
        }
        // The node map gives attributes in document order, not by name, so they are sorted here.
        std::ranges::sort(out.attributes);
    }

    // Past this many names a selector asks for, every attribute is read once.
    static constexpr std::size_t kAttributesReadByName = 8;

    const StyleSelectors& styles_;
    UniqueBstr id_name_, class_name_;
    std::vector<UniqueBstr> attribute_names_;  // sorted, as the element's attributes must be
};

// Every element of the selection, standing alone: enough for selectors
// that never look at the tree.
Result<ReadTree> read_list(IXMLDOMDocument2* document, const StyleSelectors& styles, std::string_view xpath) {
    ElementReader reader(styles);
    if (auto ready = reader.init(); !ready) return std::unexpected(std::move(ready.error()));
    auto elements = select_nodes(document, xpath);
    if (!elements) return std::unexpected(std::move(elements.error()));
    // parents stays empty, so the matcher treats every selected element as standing alone.
    ReadTree read;
    auto walked = for_each_element(elements->Get(), [&](IXMLDOMElement* element, long) -> Result<void> {
        read.tree.elements.push_back(reader.read(element));
        read.elements.emplace_back(element);
        return {};
    });
    if (!walked) return std::unexpected(std::move(walked.error()));
    return read;
}

// The whole tree, depth first by sibling links, with each element's parent
// and whether it holds anything (:empty).
Result<ReadTree> read_tree(IXMLDOMDocument2* document, const StyleSelectors& styles) {
    ElementReader reader(styles);
    if (auto ready = reader.init(); !ready) return std::unexpected(std::move(ready.error()));
    ReadTree read;
    Microsoft::WRL::ComPtr<IXMLDOMElement> root;
    // A document with no root element reads as an empty tree, not as a failure.
    if (FAILED(document->get_documentElement(&root)) || !root) return read;

    // A stack of open elements, each holding its position and the next child still to visit; it
    // yields elements in document order.
    struct Open {
        std::size_t position;
        Microsoft::WRL::ComPtr<IXMLDOMNode> child;
    };
    std::vector<Open> open;
    const auto add = [&](Microsoft::WRL::ComPtr<IXMLDOMElement> element, std::size_t parent) -> Result<void> {
        Microsoft::WRL::ComPtr<IXMLDOMNode> first;
        if (auto got = check_hresult(element->get_firstChild(&first)); !got) {
            return std::unexpected(std::move(got.error()));
        }
        read.tree.elements.push_back(reader.read(element.Get()));
        read.tree.parents.push_back(parent);
        read.elements.push_back(std::move(element));
        // Pushed last, so this element's children are visited before the remaining siblings of its
        // parent.
        open.push_back({read.elements.size() - 1, std::move(first)});
        return {};
    };
    if (auto added = add(root, SelectorTree::kNone); !added) return std::unexpected(std::move(added.error()));
    while (!open.empty()) {
        if (!open.back().child) {
            open.pop_back();
            continue;
        }
        Microsoft::WRL::ComPtr<IXMLDOMNode> node = std::move(open.back().child);
        // The cursor moves to the next sibling before this node is handled, so a child element's
        // own entry lands on top of the stack.
        if (auto got = check_hresult(node->get_nextSibling(&open.back().child)); !got) {
            return std::unexpected(std::move(got.error()));
        }
        DOMNodeType type = NODE_INVALID;
        if (FAILED(node->get_nodeType(&type))) continue;
        const std::size_t parent = open.back().position;
        // Text and CDATA make the parent non-empty for :empty; comments and processing
        // instructions do not.
        if (type == NODE_TEXT || type == NODE_CDATA_SECTION) read.tree.elements[parent].is_empty = false;
        if (type != NODE_ELEMENT) continue;
        read.tree.elements[parent].is_empty = false;
        Microsoft::WRL::ComPtr<IXMLDOMElement> element;
        if (FAILED(node.As(&element))) continue;
        if (auto added = add(std::move(element), parent); !added) return std::unexpected(std::move(added.error()));
    }
    // Runs only after every element and its parent are known.
    read.tree.number_siblings();
    return read;
}

// Whether every selector is a lone class: then only elements with a class
// attribute can match, as the style pass has always selected them.
bool only_classes(const StyleSelectors& styles) {
    // For example ".a.b" qualifies but "div.a", ":not(.a)" and "a b" do not.
    return std::ranges::all_of(styles.selectors, [](const Selector& selector) {
        return selector.parts.size() == 1 && !selector.parts[0].tests.empty() &&
               std::ranges::all_of(selector.parts[0].tests, [](const SimpleTest& test) {
                   return test.kind == SimpleTest::Kind::class_name && !test.negated;
               });
    });
}

// The key of a list of matched selectors: elements that match alike are
// written alike.
std::string_view match_key(std::span<const std::uint32_t> matched) {
    return {reinterpret_cast<const char*>(matched.data()), matched.size() * sizeof(std::uint32_t)};
}

// The value the element's style becomes: the texts before it, its own plain
// declarations (given ";" when they lack one), the important texts, its own
// important declarations, which outrank every rule's.
std::u16string styled_value(const CascadeLayout& layout, const std::vector<std::u16string>& texts,
                            std::string_view existing) {
    // Example: a style of "fill:red" becomes the before-texts, then "fill:red;", then the
    // after-texts, then the element's own important part.
    const InlineStyle own = split_inline_style(existing);
    std::u16string value;
    for (const std::size_t text : layout.before) value += texts[text];
    value += utf8_to_utf16(own.normal);
    if (!own.normal.empty() && !own.normal.ends_with(';')) value.push_back(u';');
    for (const std::size_t text : layout.after) value += texts[text];
    value += utf8_to_utf16(own.important);
    return value;
}

}  // namespace

Result<std::uint64_t> apply_css_rules(IXMLDOMDocument2* document, const CssRuleList& rules,
                                      std::uint64_t budget, std::uint64_t match_budget) {
    const StyleSelectors styles(rules);
    // No selector could be read, so nothing is written and the count is 0.
    if (styles.selectors.empty()) return 0;

    auto read = styles.uses_structure ? read_tree(document, styles)
                                      : read_list(document, styles, only_classes(styles) ? "//*[@class]" : "//*");
    if (!read) return std::unexpected(std::move(read.error()));

    const SelectorMatches matches = match_selectors(read->tree, styles.selectors, match_budget);
    // Over the match budget, the call returns 0 without writing anything, rather than failing.
    if (matches.over_budget) {
        log_debug("apply_css_rules: Selector matching exceeds the style match budget (" +
                  std::to_string(match_budget) + " steps); the stylesheet is not applied");
        return 0;
    }

    // Texts are shared between selectors and elements: each is measured once.
    std::vector<std::uint64_t> text_sizes;
    text_sizes.reserve(rules.texts().size());
    for (const std::string& text : rules.texts()) text_sizes.push_back(serialised_size(text));

    // Elements that match alike get one layout.
    std::vector<CascadeLayout> layouts;
    std::vector<std::uint64_t> layout_sizes;
    TextMap<std::uint32_t> layout_of;
    // The maximum value marks an element that matched no selector and is left unwritten.
    std::vector<std::uint32_t> layout_at(read->elements.size(), std::numeric_limits<std::uint32_t>::max());
    std::uint64_t total = 0;
    for (std::size_t e = 0; e < read->elements.size(); ++e) {
        const auto matched = matches.of(e);
        if (matched.empty()) continue;
        // The new layout's index is stored only if this match list has not been seen before.
        auto [found, added] = layout_of.try_emplace(std::string(match_key(matched)),
                                                    static_cast<std::uint32_t>(layouts.size()));
        if (added) {
            layouts.push_back(cascade_layout(rules, styles, matched));
            std::uint64_t size = 0;
            for (const auto* part : {&layouts.back().before, &layouts.back().after}) {
                for (const std::size_t text : *part) size += text_sizes[text];
            }
            layout_sizes.push_back(size);
        }
        layout_at[e] = found->second;
        // Added per element, so ten elements sharing one layout count its size ten times, as each
        // will be written.
        total += layout_sizes[found->second];
        // Checked while counting, so an over-budget stylesheet fails before any attribute is
        // touched.
        if (total > budget) return std::unexpected(too_much_to_write(total, budget));
    }

    // Each text that is written, in UTF-16, made once.
    std::vector<std::u16string> texts(rules.texts().size());
    std::vector<bool> converted(rules.texts().size());
    for (const CascadeLayout& layout : layouts) {
        for (const auto* part : {&layout.before, &layout.after}) {
            for (const std::size_t text : *part) {
                if (converted[text]) continue;
                converted[text] = true;
                texts[text] = utf8_to_utf16(rules.texts()[text]);
            }
        }
    }

    auto style_name = make_bstr("style");
    if (!style_name) return std::unexpected(std::move(style_name.error()));
    for (std::size_t e = 0; e < read->elements.size(); ++e) {
        if (layout_at[e] == std::numeric_limits<std::uint32_t>::max()) continue;
        IXMLDOMElement* element = read->elements[e].Get();
        // An unreadable or non-string style counts as none: the element is
        // still styled. A failed write leaves the element's old attribute.
        const std::string existing = attribute_text(element, style_name->get());
        (void)set_attribute_utf16(element, style_name->get(), styled_value(layouts[layout_at[e]], texts, existing));
    }
    // The estimated bytes of rule texts written; the elements' own styles are not counted.
    return total;
}

// The size times the factor is raised to the floor and then capped at STYLE_WRITE_BUDGET.
std::uint64_t style_write_budget(std::uint64_t file_size) noexcept {
    // The factor times any size the intake takes in stays far below 2^64.
    return std::min(STYLE_WRITE_BUDGET, std::max(STYLE_WRITE_FLOOR, STYLE_WRITE_FACTOR * file_size));
}

// Same clamp as style_write_budget, with the match constants.
std::uint64_t style_match_budget(std::uint64_t file_size) noexcept {
    return std::min(STYLE_MATCH_BUDGET, std::max(STYLE_MATCH_FLOOR, STYLE_MATCH_FACTOR * file_size));
}

std::uint64_t serialised_size(std::string_view text) noexcept {
    constexpr std::string_view kEscaped = "\"'&<>\t\n\r";
    const auto escapes = std::ranges::count_if(text, [&](char c) { return kEscaped.find(c) != std::string_view::npos; });
    // Each escapable character counts 6 bytes, its own 1 plus 5: a"b counts 3 + 5 = 8.
    return text.size() + 5 * static_cast<std::uint64_t>(escapes);
}

}  // namespace tarnvik
