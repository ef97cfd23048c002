// A small non-validating XML parser, enough for SVG documents. A document type
// declaration is skipped; no entity other than the five predefined ones is ever
// expanded (others stay as written), and nothing outside the bytes is read.
#include <algorithm>
#include <new>

#include "document.h"

namespace softd2d::engine {
namespace {

// Form feed is not space here, unlike in values.cpp.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Names are taken loosely: anything up to whitespace, '/', '>', '=', '<', a quote or NUL.
bool is_name_char(char c) {
    return !is_space(c) && c != '/' && c != '>' && c != '=' && c != '<' && c != '"' &&
           c != '\'' && c != '\0';
}

// Writes a code point as one to four UTF-8 bytes; 0xE9 becomes C3 A9. Callers keep cp at or below
// 0x10FFFF.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Element cap checked in start_tag; reaching it makes run report too_large rather than malformed.
constexpr std::size_t max_elements = 1'000'000;

// Walks the text once with the cursor i_, appending each element to doc_->nodes in document order
// and keeping unclosed elements on open_. Each Parser serves a single run.
class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    // Prolog, then the root element with all its content, then the epilog. On any failure the
    // partly built document is freed by its DocumentPtr; the root is tested by local name, so
    // "svg:svg" passes while any other name gives not_svg.
    ParseResult run() {
        DocumentPtr document(new Document);
        doc_ = document.get();
        if (!prolog() || !content() || !epilog())
            return {nullptr, too_many_ ? ParseError::too_large : ParseError::malformed};
        if (doc_->nodes.empty()) return {nullptr, ParseError::malformed};
        if (doc_->nodes[0].name != "svg") return {nullptr, ParseError::not_svg};
        doc_->root = 0;
        return {std::move(document), ParseError::none};
    }

private:
    bool at_end() const { return i_ >= s_.size(); }
    // substr clamps at the end of the text, so a test near the end simply fails.
    bool starts(std::string_view t) const { return s_.substr(i_, t.size()) == t; }
    void skip_space() {
        while (!at_end() && is_space(s_[i_])) ++i_;
    }

    // Skips past `terminator`; false if it never comes.
    bool skip_past(std::string_view terminator) {
        // The search starts at the opening itself, so "<!-->" counts as a complete comment.
        const std::size_t at = s_.find(terminator, i_);
        if (at == std::string_view::npos) return false;
        i_ = at + terminator.size();
        return true;
    }

    // Comments and processing instructions, the XML declaration among them; false for anything
    // else or an unterminated one.
    bool misc() {
        if (starts("<!--")) return skip_past("-->");
        if (starts("<?")) return skip_past("?>");
        return false;
    }

    // Skips a document type declaration unread. Quoted literals are jumped whole and the internal
    // subset tracked by bracket depth: in <!DOCTYPE svg [<!ENTITY a '>'>]> the first '>' is
    // quoted, the second lies at depth 1, and only the last ends it. Declared entities are never
    // used.
    bool doctype() {
        i_ += 9;  // "<!DOCTYPE"
        int depth = 0;
        while (!at_end()) {
            const char c = s_[i_];
            if (c == '"' || c == '\'') {
                const std::size_t close = s_.find(c, i_ + 1);
                if (close == std::string_view::npos) return false;
                i_ = close + 1;
                continue;
            }
            // Comments in the subset are skipped whole, so quotes or brackets inside them do not
            // count.
            if (depth > 0 && starts("<!--")) {
                if (!skip_past("-->")) return false;
                continue;
            }
            ++i_;
            if (c == '[') ++depth;
            else if (c == ']') --depth;
            else if (c == '>' && depth == 0) return true;
        }
        return false;
    }

    // Skips a UTF-8 byte order mark, then any whitespace, declarations, comments and processing
    // instructions. True only if a '<' follows, left unconsumed for start_tag.
    bool prolog() {
        if (starts("\xEF\xBB\xBF")) i_ += 3;
        for (;;) {
            skip_space();
            if (starts("<!DOCTYPE")) {
                if (!doctype()) return false;
            } else if (starts("<!--") || starts("<?")) {
                if (!misc()) return false;
            } else {
                return starts("<");
            }
        }
    }

    // After the root closes only whitespace, comments and processing instructions may follow; text
    // or a second element fails.
    bool epilog() {
        for (;;) {
            skip_space();
            if (at_end()) return true;
            if (!(starts("<!--") || starts("<?")) || !misc()) return false;
        }
    }

    // May return empty; callers check for that.
    std::string_view name() {
        const std::size_t start = i_;
        while (!at_end() && is_name_char(s_[i_])) ++i_;
        return s_.substr(start, i_ - start);
    }

    // Decodes a reference after '&'; unknown names are kept as written.
    bool reference(std::string& out) {
        // The ';' must lie within 32 characters of the '&'; a missing or farther one fails the
        // whole parse.
        const std::size_t semi = s_.find(';', i_);
        if (semi == std::string_view::npos || semi - i_ > 32) return false;
        const std::string_view ref = s_.substr(i_ + 1, semi - i_ - 1);
        i_ = semi + 1;
        if (ref.empty()) return false;
        // Character references are decimal, or hexadecimal after a lowercase 'x': "&#65;" and
        // "&#x41;" both give 'A'.
        if (ref[0] == '#') {
            uint32_t cp = 0;
            const bool hex = ref.size() > 1 && ref[1] == 'x';
            const std::string_view digits = ref.substr(hex ? 2 : 1);
            if (digits.empty()) return false;
            for (char c : digits) {
                uint32_t d;
                if (c >= '0' && c <= '9') d = c - '0';
                else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
                else return false;
                cp = cp * (hex ? 16 : 10) + d;
                // Checking after every digit keeps cp inside uint32_t, since 0x10FFFF × 16 + 15
                // still fits.
                if (cp > 0x10FFFF) return false;
            }
            // NUL and surrogate code points are rejected.
            if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
            append_utf8(out, cp);
            return true;
        }
        if (ref == "lt") out += '<';
        else if (ref == "gt") out += '>';
        else if (ref == "amp") out += '&';
        else if (ref == "quot") out += '"';
        else if (ref == "apos") out += '\'';
        else out.append("&").append(ref).append(";");
        return true;
    }

    // Each literal whitespace character becomes one space, none collapsed, while one from a
    // reference such as "&#10;" is kept as is. A raw '<' or a missing closing quote fails.
    bool attribute_value(std::string& out) {
        if (at_end() || (s_[i_] != '"' && s_[i_] != '\'')) return false;
        const char quote = s_[i_++];
        for (;;) {
            if (at_end()) return false;
            const char c = s_[i_];
            if (c == quote) {
                ++i_;
                return true;
            }
            if (c == '<') return false;
            if (c == '&') {
                if (!reference(out)) return false;
                continue;
            }
            out += is_space(c) ? ' ' : c;
            ++i_;
        }
    }

    // "svg:rect" gives "rect" and an unprefixed name stays as is; any other prefix gives an empty
    // name, and the element is still kept under it.
    static std::string local_name(std::string_view qualified) {
        const std::size_t colon = qualified.find(':');
        if (colon == std::string_view::npos) return std::string(qualified);
        // Prefixed elements count as SVG only under the usual prefix.
        if (qualified.substr(0, colon) == "svg") return std::string(qualified.substr(colon + 1));
        return {};
    }

    bool start_tag() {
        ++i_;  // '<'
        const std::string_view qualified = name();
        if (qualified.empty()) return false;
        // Inflated gzip can hold tens of millions of tags in 100 MB; their
        // nodes would take gigabytes.
        if (doc_->nodes.size() >= max_elements) {
            too_many_ = true;
            return false;
        }
        // Children are linked through first_child, last_child and next_sibling, so they stay in
        // document order; depth is one more than the parent's.
        const uint32_t index = static_cast<uint32_t>(doc_->nodes.size());
        doc_->nodes.emplace_back();
        Node& node = doc_->nodes.back();
        node.name = local_name(qualified);
        if (!open_.empty()) {
            const uint32_t parent_index = open_.back().node;
            Node& parent = doc_->nodes[parent_index];
            node.parent = parent_index;
            node.depth = parent.depth + 1;
            if (parent.last_child == no_node) parent.first_child = index;
            else doc_->nodes[parent.last_child].next_sibling = index;
            parent.last_child = index;
        } else if (!doc_->nodes.empty() && index != 0) {
            return false;  // a second root element
        }
        for (;;) {
            // Each round starts where the last ended: "/>" or ">" may follow at once, but an
            // attribute must follow whitespace, so in <a b='1'c='2'> the cursor stays put before
            // 'c' and parsing fails.
            const std::size_t before = i_;
            skip_space();
            if (at_end()) return false;
            if (starts("/>")) {
                i_ += 2;
                return true;
            }
            if (s_[i_] == '>') {
                ++i_;
                // Only elements with content go on open_, keyed by their qualified name for
                // end_tag to match exactly.
                open_.push_back({qualified, index});
                return true;
            }
            if (i_ == before) return false;  // attributes need space between them
            Attribute attribute;
            attribute.name = std::string(name());
            if (attribute.name.empty()) return false;
            skip_space();
            if (at_end() || s_[i_] != '=') return false;
            ++i_;
            skip_space();
            if (!attribute_value(attribute.value)) return false;
            Node& self = doc_->nodes[index];
            // A repeated attribute name on one element is malformed.
            if (self.find(attribute.name)) return false;
            // With duplicate ids the first element keeps the id, since try_emplace leaves an
            // existing key alone.
            if (attribute.name == "id") doc_->ids.try_emplace(attribute.value, index);
            self.attributes.push_back(std::move(attribute));
        }
    }

    // Must close the innermost open element by the same qualified name, spaces allowed before '>':
    // "</svg:g>" does not close "<g>".
    bool end_tag() {
        i_ += 2;  // "</"
        const std::string_view qualified = name();
        skip_space();
        if (at_end() || s_[i_] != '>' || open_.empty() || open_.back().name != qualified)
            return false;
        ++i_;
        open_.pop_back();
        return true;
    }

    bool content() {
        // The root element first, then everything until it closes.
        if (!start_tag()) return false;
        while (!open_.empty()) {
            // Text between tags is skipped unread, so character data is never stored.
            const std::size_t lt = s_.find('<', i_);
            if (lt == std::string_view::npos) return false;
            i_ = lt;
            if (starts("</")) {
                if (!end_tag()) return false;
            } else if (starts("<!--")) {
                if (!skip_past("-->")) return false;
            } else if (starts("<![CDATA[")) {
                if (!skip_past("]]>")) return false;
            } else if (starts("<?")) {
                if (!skip_past("?>")) return false;
            } else if (starts("<!")) {
                return false;
            } else if (!start_tag()) {
                return false;
            }
        }
        return true;
    }

    // Qualified name as a view into the source text, and the element's node index.
    struct Open {
        std::string_view name;
        uint32_t node;
    };

    std::string_view s_;
    std::size_t i_ = 0;
    Document* doc_ = nullptr;
    std::vector<Open> open_;
    // Set by start_tag so that run can tell the element cap apart from malformed input.
    bool too_many_ = false;
};

// UTF-16 with a byte-order mark (or an unmarked "<" in UTF-16LE) into UTF-8.
bool utf16_to_utf8(const uint8_t* bytes, std::size_t size, std::string& out) {
    bool big = false;
    std::size_t i = 0;
    // A big-endian or little-endian byte order mark, or an unmarked '<' followed by 0 read as
    // little-endian; anything else is not UTF-16 and the caller parses the bytes as UTF-8.
    if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) big = true, i = 2;
    else if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) i = 2;
    else if (!(size >= 2 && bytes[0] == '<' && bytes[1] == 0)) return false;
    out.reserve(size / 2);
    auto unit = [&](std::size_t at) -> uint32_t {
        return big ? (bytes[at] << 8 | bytes[at + 1]) : (bytes[at + 1] << 8 | bytes[at]);
    };
    // An odd trailing byte is dropped.
    for (; i + 1 < size; i += 2) {
        uint32_t cp = unit(i);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < size) {
            const uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                // A high surrogate without a low one becomes U+FFFD, and the next unit is read on
                // its own in the next round.
                cp = 0xFFFD;
            }
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // A lone low surrogate, or a high one in the last unit, also becomes U+FFFD.
            cp = 0xFFFD;
        }
        append_utf8(out, cp);
    }
    return true;
}

}  // namespace

// Running out of memory while parsing is reported as too_large.
ParseResult parse_xml(std::string_view text) {
    try {
        return Parser(text).run();
    } catch (const std::bad_alloc&) {
        return {nullptr, ParseError::too_large};
    }
}

// Gzip is recognised by its two magic bytes and inflated first; the limit then applies to the
// inflated bytes, or to the raw ones for plain input. The inflated and converted strings stay
// alive until parse_xml returns.
ParseResult parse_document(const uint8_t* bytes, std::size_t size) noexcept {
    try {
        std::string inflated;
        if (size >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) {
            if (const ParseError error = inflate_gzip(bytes, size, inflated); error != ParseError::none)
                return {nullptr, error};
            bytes = reinterpret_cast<const uint8_t*>(inflated.data());
            size = inflated.size();
        }
        if (size > max_document_bytes) return {nullptr, ParseError::too_large};
        std::string converted;
        if (utf16_to_utf8(bytes, size, converted))
            return parse_xml(converted);
        return parse_xml(std::string_view(reinterpret_cast<const char*>(bytes), size));
    } catch (const std::bad_alloc&) {
        return {nullptr, ParseError::too_large};
    }
}

void destroy_document(Document* document) noexcept { delete document; }

uint32_t root_node(const Document& document) noexcept { return document.root; }

// A node index past the end gives null, as for a missing attribute.
const std::string* attribute(const Document& document, uint32_t node,
                             std::string_view name) noexcept {
    if (node >= document.nodes.size()) return nullptr;
    return document.nodes[node].find(name);
}

// acceptable_attribute screens the value first; an existing attribute is replaced in place,
// otherwise the new one goes at the end. Running out of memory gives false.
bool set_attribute(Document& document, uint32_t node, std::string_view name,
                   std::string_view value) noexcept {
    if (node >= document.nodes.size() || !acceptable_attribute(name, value)) return false;
    try {
        Node& n = document.nodes[node];
        for (Attribute& a : n.attributes) {
            if (a.name == name) {
                a.value = std::string(value);
                return true;
            }
        }
        n.attributes.push_back({std::string(name), std::string(value)});
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Removes the first attribute of that name; parsing rejects repeated names and set_attribute
// replaces rather than adds, so through these functions there is at most one.
bool remove_attribute(Document& document, uint32_t node, std::string_view name) noexcept {
    if (node >= document.nodes.size()) return false;
    auto& attributes = document.nodes[node].attributes;
    const auto it = std::find_if(attributes.begin(), attributes.end(),
                                 [&](const Attribute& a) { return a.name == name; });
    if (it == attributes.end()) return false;
    attributes.erase(it);
    return true;
}

}  // namespace softd2d::engine
