/*
 * Indexes a document's elements in one depth-first walk, so that each element's position is its
 * preorder number and its subtree spans position to end. The walk also records ids (the first
 * occurrence of each wins), paint servers and local hrefs. The query methods work on those
 * positions only. href_chain follows hrefs through by_id_. drawing_any_of and drawings first link
 * each element to the <use> elements naming it (users_of), then propagate along parent links and
 * those use links. unused_prefix scans the ordered id map.
 */
#include "dom/document_index.h"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "common/budgets.h"
#include "dom/dom_edit.h"
#include "svg/svg_values.h"

using Microsoft::WRL::ComPtr;

namespace tarnvik {
namespace {

// Elements whose href names another element of the document.
constexpr std::string_view kLinking[] = {"use",   "pattern", "linearGradient", "radialGradient", "textPath",
                                         "mpath", "tref",    "filter",         "feImage"};
// The linking element names that also count as paint servers in paint_servers_.
constexpr std::string_view kPaintServers[] = {"pattern", "linearGradient", "radialGradient"};

// The <use> elements naming each element, as linked lists over positions.
struct Users {
    // first[target] is the last <use> seen naming target, and next[use] is the one before it. Both
    // are kNone-terminated, so each list runs in descending position.
    std::vector<std::size_t> first, next;
};

}  // namespace

Result<DocumentIndex> DocumentIndex::build(IXMLDOMDocument2* document) {
    DocumentIndex index;
    ComPtr<IXMLDOMElement> root;
    // A document without a root element gives an empty index, not an error.
    if (FAILED(document->get_documentElement(&root)) || !root) return index;

    // Appends one element and returns its first child, so the walk can continue into it. Its
    // position is the count before the append, so parents always precede children. try_emplace
    // keeps the first position for a repeated id. An empty id is never stored, so find("") always
    // fails.
    const auto add = [&](ComPtr<IXMLDOMElement> element, std::size_t parent) -> Result<ComPtr<IXMLDOMNode>> {
        const std::size_t position = index.elements_.size();
        Element entry;
        entry.name = svg_local_name(element.Get());
        entry.id = attribute_value(element.Get(), "id").value_or(std::string());
        if (std::ranges::find(kLinking, entry.name) != std::end(kLinking)) entry.href = local_href(element.Get());
        entry.parent = parent;
        if (!entry.id.empty()) {
            index.by_id_.try_emplace(entry.id, position);
            if (std::ranges::find(kPaintServers, entry.name) != std::end(kPaintServers)) {
                index.paint_servers_.try_emplace(entry.id, position);
            }
        }
        ComPtr<IXMLDOMNode> first;
        // A failure reading children aborts the whole build, rather than leaving an index with a
        // silently missing subtree.
        if (auto read = check_hresult(element->get_firstChild(&first)); !read) {
            return std::unexpected(std::move(read.error()));
        }
        entry.element = std::move(element);
        index.elements_.push_back(std::move(entry));
        return first;
    };

    // Depth first by sibling links: MSXML's child lists need not be indexed
    // in constant time.
    struct Open {
        std::size_t position;
        ComPtr<IXMLDOMNode> child;
    };
    // One entry per open element, innermost last. `child` is the next child of that element still
    // to visit.
    std::vector<Open> open;
    auto first = add(root, kNone);
    if (!first) return std::unexpected(std::move(first.error()));
    open.push_back({0, std::move(*first)});
    while (!open.empty()) {
        // The element's children are exhausted, so every descendant has already been appended and
        // end is one past the last of them. For example, root 0 with children 1 (holding 2) and 3
        // gets end 4, and 1 gets end 3.
        if (!open.back().child) {
            index.elements_[open.back().position].end = index.elements_.size();
            open.pop_back();
            continue;
        }
        ComPtr<IXMLDOMNode> node = std::move(open.back().child);
        // The sibling link is advanced before `node` is examined, so skipping a text or comment
        // node still moves on.
        if (auto read = check_hresult(node->get_nextSibling(&open.back().child)); !read) {
            return std::unexpected(std::move(read.error()));
        }
        DOMNodeType type = NODE_INVALID;
        // Text, comments and other non-element children, and nodes that fail the element cast, are
        // skipped.
        if (FAILED(node->get_nodeType(&type)) || type != NODE_ELEMENT) continue;
        ComPtr<IXMLDOMElement> element;
        if (FAILED(node.As(&element))) continue;
        const std::size_t parent = open.back().position;
        auto child = add(std::move(element), parent);
        if (!child) return std::unexpected(std::move(child.error()));
        // Pushing the new element makes its children walk before its following siblings, which
        // gives preorder positions.
        open.push_back({index.elements_.size() - 1, std::move(*child)});
    }
    return index;
}

std::optional<std::size_t> DocumentIndex::find(std::string_view id) const {
    const auto found = by_id_.find(id);
    if (found == by_id_.end()) return std::nullopt;
    return found->second;
}

std::optional<std::size_t> DocumentIndex::paint_server(std::string_view id) const {
    const auto found = paint_servers_.find(id);
    if (found == paint_servers_.end()) return std::nullopt;
    return found->second;
}

// Follows href links from `start`. The chain stops at MAX_HREF_CHAIN entries (start included), at
// an empty or unresolved href, or on reaching an element already in the chain. For example, a to b
// to a gives [a, b].
std::vector<std::size_t> DocumentIndex::href_chain(std::size_t start) const {
    std::vector<std::size_t> chain{start};
    std::set<std::size_t> seen{start};
    while (chain.size() < static_cast<std::size_t>(MAX_HREF_CHAIN)) {
        const auto next = find(elements_[chain.back()].href);
        if (!next || !seen.insert(*next).second) break;
        chain.push_back(*next);
    }
    return chain;
}

namespace {

// Builds the reverse map from each element to the <use> elements naming it. A <use> whose target
// id is absent is left out.
Users users_of(const std::vector<DocumentIndex::Element>& elements, const DocumentIndex& index) {
    Users users{std::vector<std::size_t>(elements.size(), DocumentIndex::kNone),
                std::vector<std::size_t>(elements.size(), DocumentIndex::kNone)};
    for (std::size_t position = 0; position < elements.size(); ++position) {
        if (elements[position].name != "use" || elements[position].href.empty()) continue;
        const auto target = index.find(elements[position].href);
        if (!target) continue;
        users.next[position] = users.first[*target];
        users.first[*target] = position;
    }
    return users;
}

}  // namespace

// Marks every target and its ancestors, then every <use> of a marked element and that use's
// ancestors, repeating until nothing new is marked. For example, with target 7 in <g> 5 in root 0
// and a <use> 9 naming 5, the marked set is 7, 5, 0, then 9 and its ancestors. Targets outside the
// index are ignored.
std::vector<bool> DocumentIndex::drawing_any_of(std::span<const std::size_t> targets) const {
    const Users users = users_of(elements_, *this);
    std::vector<bool> marked(elements_.size(), false);
    std::vector<std::size_t> work;
    // Whatever holds a drawing element draws it too: marking climbs until it
    // meets a mark, so each element is marked once.
    const auto mark = [&](std::size_t position) {
        // Climbing stops at the first marked element, whose ancestors are already marked, so each
        // element enters `work` once.
        for (; position != kNone && !marked[position]; position = elements_[position].parent) {
            marked[position] = true;
            work.push_back(position);
        }
    };
    for (const std::size_t target : targets) {
        if (target < elements_.size()) mark(target);
    }
    while (!work.empty()) {
        const std::size_t position = work.back();
        work.pop_back();
        // Every element marked by this call is pushed to `work` as well, so its own users are
        // visited in turn.
        for (std::size_t use = users.first[position]; use != kNone; use = users.next[use]) mark(use);
    }
    return marked;
}

// An element's count is its parent's count (1 for the root) plus the count of each <use> naming
// it, worked out by an explicit post-order stack. For example, with root 0, <defs> 1 holding <g>
// 2, and two <use> elements 3 and 4 under the root naming 2, counts are 1, 1, 1, 1 and 3 for
// element 2.
std::vector<double> DocumentIndex::drawings() const {
    constexpr double kEndless = std::numeric_limits<double>::infinity();
    const Users users = users_of(elements_, *this);
    enum : char { unseen, waiting, done };
    std::vector<char> state(elements_.size(), unseen);
    std::vector<double> count(elements_.size(), 0);
    // What an element's count needs: its parent's and those of its users.
    std::vector<std::size_t> stack;
    for (std::size_t start = 0; start < elements_.size(); ++start) {
        if (state[start] != unseen) continue;
        stack.push_back(start);
        while (!stack.empty()) {
            const std::size_t position = stack.back();
            const std::size_t parent = elements_[position].parent;
            if (state[position] == done) {
                stack.pop_back();
                continue;
            }
            // First visit: the element is marked waiting and its unfinished dependencies are
            // pushed above it. It is totaled when it surfaces again.
            if (state[position] == unseen) {
                state[position] = waiting;
                if (parent != kNone && state[parent] == unseen) stack.push_back(parent);
                for (std::size_t use = users.first[position]; use != kNone; use = users.next[use]) {
                    if (state[use] == unseen) stack.push_back(use);
                }
                continue;
            }
            // Everything it needs is done, unless it lies on a cycle (still waiting).
            const auto of = [&](std::size_t other) { return state[other] == done ? count[other] : kEndless; };
            // A dependency still waiting here lies on a cycle and contributes infinity. For
            // example, in <g> holding a <use> that names that same <g>, the <g> waits on the use
            // and the use waits on its parent <g>.
            double total = parent == kNone ? 1 : of(parent);
            for (std::size_t use = users.first[position]; use != kNone; use = users.next[use]) total += of(use);
            count[position] = total;
            state[position] = done;
            stack.pop_back();
        }
    }
    return count;
}

// All ids starting with `stem` are adjacent in the ordered map from lower_bound on. For example,
// with stem "p" and ids "p-a", "p1-x" and "pq", taken is {"", "1"} and the result is "p2-".
std::string DocumentIndex::unused_prefix(std::string_view stem) const {
    // What follows the stem up to the first '-' in each id that starts with
    // it: a prefix stem + N + "-" is taken exactly when N is among them.
    std::set<std::string, std::less<>> taken;
    for (auto at = by_id_.lower_bound(stem); at != by_id_.end() && at->first.starts_with(stem); ++at) {
        const std::string_view rest = std::string_view(at->first).substr(stem.size());
        const std::size_t dash = rest.find('-');
        if (dash != std::string_view::npos) taken.emplace(rest.substr(0, dash));
    }
    // No id has a dash right after the stem, so stem + "-" is free.
    if (!taken.contains(std::string_view())) return std::string(stem) + "-";
    // `taken` is finite, so some counter is always missing from it and the loop ends.
    for (std::size_t counter = 1;; ++counter) {
        std::string number = std::to_string(counter);
        if (!taken.contains(number)) return std::string(stem) + number + "-";
    }
}

}  // namespace tarnvik
