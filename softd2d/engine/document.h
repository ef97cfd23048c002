// The parsed document: a flat array of element nodes linked by index, so that
// neither building nor destroying a deep tree recurses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "svg.h"

namespace softd2d::engine {

inline constexpr uint32_t no_node = 0xFFFFFFFFu;

struct Attribute {
    std::string name;
    std::string value;
};

struct Node {
    std::string name;  // local name; empty for elements outside SVG
    std::vector<Attribute> attributes;
    uint32_t parent = no_node;
    uint32_t first_child = no_node;
    uint32_t last_child = no_node;
    uint32_t next_sibling = no_node;
    uint32_t depth = 0;

    const std::string* find(std::string_view attribute_name) const noexcept {
        for (const Attribute& a : attributes)
            if (a.name == attribute_name) return &a.value;
        return nullptr;
    }
};

struct Document {
    std::vector<Node> nodes;
    uint32_t root = 0;
    std::unordered_map<std::string, uint32_t> ids;  // first element with each id
};

// XML text (UTF-8) into a document; gzip and UTF-16 are handled by the caller.
ParseResult parse_xml(std::string_view text);

// Inflates gzip data, up to max_document_bytes.
ParseError inflate_gzip(const uint8_t* bytes, std::size_t size, std::string& out);

// True when `value` is acceptable for `name` (only values the renderer parses
// strictly are checked).
bool acceptable_attribute(std::string_view name, std::string_view value);

}  // namespace softd2d::engine
