/*
 * Reads one CSS selector into compound selectors joined by combinators, counting its specificity
 * and noting whether it tests attributes or document structure, and matches compound selectors
 * against a prepared element description. SelectorReader walks the text with one cursor. Any part
 * that is valid CSS but can never apply to a drawn SVG picture sets a flag, and that flag
 * collapses the whole selector to a single never-passing test. Matching works per compound: every
 * simple test runs against a SelectorElement and adds to a step counter the caller owns. Attribute
 * lookups need the element's attributes sorted by name, and class lookups need its classes sorted.
 * split_selector_list cuts a selector list into its selectors at top-level commas.
 */
#include "styles/css_selector.h"

#include <algorithm>
#include <array>
#include <limits>

#include "common/text.h"

namespace tarnvik {
namespace {

bool is_css_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_hex(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Every byte of 0x80 or above counts, so each byte of a multi-byte UTF-8 character is taken as a
// name character without decoding; "é" passes as its two bytes.
bool is_name_start(char c) noexcept {
    const auto byte = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || byte >= 0x80;
}
bool is_name_char(char c) noexcept { return is_name_start(c) || (c >= '0' && c <= '9') || c == '-'; }

// Pseudo-classes that need a user, a history or a language: valid, but no
// browser applies them to a picture as drawn, so they match nothing.
constexpr std::array<std::string_view, 18> kDynamicPseudoClasses = {
    "hover",   "active",   "focus",         "focus-within", "focus-visible", "visited",
    "link",    "any-link", "target",        "enabled",      "disabled",      "checked",
    "default", "valid",    "indeterminate", "invalid",      "in-range",      "out-of-range"};
// These four are also accepted after a single colon, as in ":before". The longer list below is
// accepted only after "::".
constexpr std::array<std::string_view, 4> kLegacyPseudoElements = {"before", "after", "first-line",
                                                                   "first-letter"};
constexpr std::array<std::string_view, 8> kPseudoElements = {
    "before", "after", "first-line", "first-letter", "selection", "marker", "placeholder", "backdrop"};

// The comparison is exact and case-sensitive, so callers pass names already lowered with
// lowered().
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::ranges::find(names, name) != names.end();
}

// Parses with a single forward cursor, pos_. Every reader returns false or nullopt on invalid
// input, and that failure propagates up so the whole selector is rejected. never_ marks a valid
// selector that can match nothing.
class SelectorReader {
public:
    explicit SelectorReader(std::string_view text) : text_(text) {}

    // Alternates compound and combinator. "a > b c" gives parts a, b, c and combinators child,
    // descendant. Empty or all-blank text, a trailing combinator ("a >") and two compounds
    // touching with no blank or combinator between them ("a*") all give nullopt.
    std::optional<Selector> read() {
        Selector selector;
        skip_space();
        if (at_end()) return std::nullopt;
        for (;;) {
            CompoundSelector compound;
            if (!read_compound(compound, selector)) return std::nullopt;
            selector.parts.push_back(std::move(compound));
            // A descendant combinator exists only as white space, so whether blanks were skipped
            // decides between that and an error.
            const bool spaced = skip_space();
            if (at_end()) break;
            Combinator combinator = Combinator::descendant;
            const char c = text_[pos_];
            if (c == '>' || c == '+' || c == '~') {
                combinator = c == '>' ? Combinator::child : c == '+' ? Combinator::adjacent : Combinator::sibling;
                ++pos_;
                skip_space();
                if (at_end()) return std::nullopt;
            } else if (!spaced) {
                return std::nullopt;
            }
            selector.combinators.push_back(combinator);
        }
        // Any combinator makes matching depend on ancestors or siblings.
        if (selector.parts.size() > 1) selector.uses_structure = true;
        if (never_) {
            // Still valid; reduced to one test that never passes.
            selector.parts.assign(1, CompoundSelector{{SimpleTest{}}});
            selector.combinators.clear();
            selector.uses_attributes = selector.uses_structure = false;
        }
        return selector;
    }

private:
    bool at_end() const noexcept { return pos_ >= text_.size(); }
    bool skip_space() {
        const std::size_t start = pos_;
        while (!at_end() && is_css_space(text_[pos_])) ++pos_;
        return pos_ != start;
    }

    // An escape after its backslash: hex digits (and one space after them),
    // or one character as itself.
    bool read_escape(std::string& out) {
        // Outside strings, a backslash before a newline or at the end is not a valid escape.
        if (at_end() || text_[pos_] == '\n') return false;
        if (is_hex(text_[pos_])) {
            std::uint32_t code = 0;
            int digits = 0;
            // At most six hex digits, and one following blank is consumed as the escape's
            // terminator: "\41 b" reads as "Ab".
            while (!at_end() && digits < 6 && is_hex(text_[pos_])) {
                const char h = text_[pos_++];
                code = code * 16 + static_cast<std::uint32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                ++digits;
            }
            if (!at_end() && is_css_space(text_[pos_])) ++pos_;
            // A zero code, a code beyond U+10FFFF or a surrogate becomes U+FFFD.
            if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
            append_utf8(out, static_cast<char32_t>(code));
            return true;
        }
        // A non-hex escape copies the whole next UTF-8 character as written, so "\." puts a
        // literal dot into a class name.
        std::size_t next = pos_;
        (void)decode_utf8(text_, next);
        out.append(text_.substr(pos_, next - pos_));
        pos_ = next;
        return true;
    }

    // An optional "-" may be followed by a name start, another "-" (as in "--x") or an escape. A
    // digit there fails, so "-1" and "1a" are not identifiers.
    bool starts_identifier(std::size_t at) const noexcept {
        if (at < text_.size() && text_[at] == '-') ++at;
        if (at >= text_.size()) return false;
        return is_name_start(text_[at]) || text_[at] == '-' || text_[at] == '\\';
    }

    // Returns the name with escapes decoded and stops at the first byte that cannot be part of a
    // name. A bad escape rejects it.
    std::optional<std::string> read_identifier() {
        if (!starts_identifier(pos_)) return std::nullopt;
        std::string out;
        while (!at_end()) {
            const char c = text_[pos_];
            if (c == '\\') {
                ++pos_;
                if (!read_escape(out)) return std::nullopt;
            } else if (is_name_char(c)) {
                out.push_back(c);
                ++pos_;
            } else {
                break;
            }
        }
        return out;
    }

    // Expects pos_ on the opening quote and leaves it after the closing one. A backslash-newline
    // is dropped as a line continuation. A raw newline or the end of text before the closing quote
    // fails.
    std::optional<std::string> read_string() {
        const char quote = text_[pos_++];
        std::string out;
        while (!at_end()) {
            const char c = text_[pos_++];
            if (c == quote) return out;
            if (c == '\n') return std::nullopt;
            if (c == '\\') {
                if (!at_end() && text_[pos_] == '\n') {
                    ++pos_;
                    continue;
                }
                if (!read_escape(out)) return std::nullopt;
                continue;
            }
            out.push_back(c);
        }
        return std::nullopt;
    }

    // A type or universal selector, with an optional namespace prefix: "*|"
    // is any namespace; any other prefix has no @namespace that declares it.
    bool read_type(CompoundSelector& compound, Selector& selector, bool& has_type) {
        std::optional<std::string> name;
        bool universal = false;
        const auto read_name = [&]() -> bool {
            if (!at_end() && text_[pos_] == '*') {
                ++pos_;
                universal = true;
                name.reset();
                return true;
            }
            name = read_identifier();
            universal = false;
            return name.has_value();
        };
        // Nothing to read: no type, and no failure; read_compound then needs a qualifier.
        if (at_end()) return true;
        const char c = text_[pos_];
        // "|name" means no namespace at all.
        if (c == '|') {
            ++pos_;
            if (!read_name()) return false;
            never_ = true;  // elements in no namespace: none in an SVG document
        } else if (c == '*' || starts_identifier(pos_)) {
            if (!read_name()) return false;
            // "*|rect" is accepted as "rect" in any namespace, while "svg|rect" fails. A "|"
            // directly followed by "=" is not treated as a prefix separator.
            if (!at_end() && text_[pos_] == '|' && (pos_ + 1 >= text_.size() || text_[pos_ + 1] != '=')) {
                // A prefix needs an @namespace to declare it, which the
                // style pass does not read: the selector is invalid.
                if (!universal) return false;
                ++pos_;
                if (!read_name()) return false;
            }
        } else {
            return true;
        }
        has_type = true;
        // A universal selector adds no test and no specificity. A named type adds one test and one
        // type point.
        if (name) {
            SimpleTest test;
            test.kind = SimpleTest::Kind::type;
            test.name = std::move(*name);
            compound.tests.push_back(std::move(test));
            ++selector.specificity.types;
        }
        return true;
    }

    bool read_attribute(SimpleTest& test) {
        skip_space();
        // A namespace prefix on the attribute: only "*|" or none can be honoured.
        std::optional<std::string> name;
        // "[*|x]" and "[|x]" are read as plain "[x]". "[p|x]" fails, while "[x|=y]" reaches the
        // dash-match operator.
        if (!at_end() && text_[pos_] == '*' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '|') {
            pos_ += 2;
            name = read_identifier();
        } else {
            if (!at_end() && text_[pos_] == '|') {
                ++pos_;
            }
            name = read_identifier();
            if (name && !at_end() && text_[pos_] == '|' && (pos_ + 1 >= text_.size() || text_[pos_ + 1] != '=')) {
                return false;  // an undeclared prefix
            }
        }
        if (!name) return false;
        test.kind = SimpleTest::Kind::attribute;
        test.name = std::move(*name);
        skip_space();
        if (at_end()) return false;
        // "[name]" with no operator: op is not set here.
        if (text_[pos_] == ']') {
            ++pos_;
            return true;
        }
        using Op = SimpleTest::Operator;
        const char c = text_[pos_];
        if (c == '=') {
            test.op = Op::equals;
            ++pos_;
        } else {
            // The operator characters index kOps, so the two arrays must stay in the same order.
            // For example, "^=" is at place 2 and gives prefix.
            constexpr std::string_view kOperators = "~|^$*";
            const std::size_t which = kOperators.find(c);
            if (which == std::string_view::npos || pos_ + 1 >= text_.size() || text_[pos_ + 1] != '=') return false;
            constexpr Op kOps[] = {Op::includes, Op::dash, Op::prefix, Op::suffix, Op::substring};
            test.op = kOps[which];
            pos_ += 2;
        }
        skip_space();
        if (at_end()) return false;
        std::optional<std::string> value;
        // The value must be quoted or be an identifier, so "[x=1]" fails. Any flag after the
        // value, as in "[a=b i]", also fails, because "]" must follow.
        if (text_[pos_] == '"' || text_[pos_] == '\'') {
            value = read_string();
        } else {
            value = read_identifier();
        }
        if (!value) return false;
        test.value = std::move(*value);
        skip_space();
        if (at_end() || text_[pos_] != ']') return false;
        ++pos_;
        return true;
    }

    // The argument of an :nth-*() pseudo-class: "odd", "even", "an+b" or "b".
    static bool read_nth(std::string_view argument, SimpleTest& test) {
        std::string text;
        for (const char c : argument) {
            if (!is_css_space(c)) text.push_back(ascii_lower(c));
        }
        if (text == "odd") {
            test.a = 2, test.b = 1;
            return true;
        }
        if (text == "even") {
            test.a = 2, test.b = 0;
            return true;
        }
        const auto number = [](std::string_view digits, int& out) {
            if (digits.empty()) return false;
            long long value = 0;
            for (const char d : digits) {
                if (d < '0' || d > '9') return false;
                // Clamping at INT_MAX keeps long digit runs from overflowing. Because the clamp is
                // positive, the later negation stays in range.
                value = std::min<long long>(value * 10 + (d - '0'), std::numeric_limits<int>::max());
            }
            out = static_cast<int>(value);
            return true;
        };
        const auto signed_number = [&](std::string_view digits, int& out) {
            int sign = 1;
            if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
                sign = digits[0] == '-' ? -1 : 1;
                digits.remove_prefix(1);
            }
            if (!number(digits, out)) return false;
            out *= sign;
            return true;
        };
        const std::size_t n = text.find('n');
        if (n == std::string::npos) {
            test.a = 0;
            return signed_number(text, test.b);
        }
        const std::string_view a_part = std::string_view(text).substr(0, n);
        const std::string_view b_part = std::string_view(text).substr(n + 1);
        if (a_part.empty() || a_part == "+") {
            test.a = 1;
        } else if (a_part == "-") {
            test.a = -1;
        } else if (!signed_number(a_part, test.a)) {
            return false;
        }
        if (b_part.empty()) {
            test.b = 0;
            return true;
        }
        if (b_part[0] != '+' && b_part[0] != '-') return false;
        return signed_number(b_part, test.b);
    }

    // The text up to the ")" that closes a functional pseudo-class.
    std::optional<std::string_view> read_arguments() {
        const std::size_t start = pos_;
        int depth = 1;
        while (!at_end()) {
            const char c = text_[pos_];
            if (c == '\\') {
                pos_ += 2;
                continue;
            }
            if (c == '"' || c == '\'') {
                if (!read_string()) return std::nullopt;
                continue;
            }
            ++pos_;
            if (c == '(') ++depth;
            if (c == ')' && --depth == 0) return text_.substr(start, pos_ - 1 - start);
        }
        return std::nullopt;
    }

    // Expects pos_ just past the first ":". A second ":" starts a pseudo-element, which is
    // accepted only outside :not() and only if it is listed.
    bool read_pseudo(CompoundSelector& compound, Selector& selector, bool negated) {
        if (!at_end() && text_[pos_] == ':') {
            ++pos_;
            const auto name = read_identifier();
            if (!name || negated) return false;
            const std::string lower = lowered(*name);
            if (!listed(kPseudoElements, lower)) return false;
            never_ = true;
            ++selector.specificity.types;
            return true;
        }
        const auto name = read_identifier();
        if (!name) return false;
        const std::string lower = lowered(*name);
        SimpleTest test;
        test.negated = negated;
        if (!at_end() && text_[pos_] == '(') {
            ++pos_;
            const auto arguments = read_arguments();
            if (!arguments) return false;
            // :not() may not nest.
            if (lower == "not") {
                if (negated) return false;
                return read_negation(*arguments, compound, selector);
            }
            // :lang() makes the selector match nothing. Under :not() it adds no test, so that part
            // holds for every element.
            if (lower == "lang") {
                never_ = !negated;
                ++selector.specificity.classes;
                return true;
            }
            constexpr std::array<std::string_view, 4> kNth = {"nth-child", "nth-last-child", "nth-of-type",
                                                               "nth-last-of-type"};
            const auto nth = std::ranges::find(kNth, lower);
            if (nth == kNth.end()) return false;
            test.kind = SimpleTest::Kind::nth;
            // The flags come from the name: "last" means count from the end, and an "of-type"
            // suffix means count among siblings of the same type.
            test.from_end = lower.find("last") != std::string::npos;
            test.of_type = lower.ends_with("of-type");
            if (!read_nth(*arguments, test)) return false;
        } else if (listed(kLegacyPseudoElements, lower)) {
            if (negated) return false;
            never_ = true;
            ++selector.specificity.types;
            return true;
        } else if (listed(kDynamicPseudoClasses, lower)) {
            if (!negated) never_ = true;
            ++selector.specificity.classes;
            return true;
        } else if (lower == "root") {
            test.kind = SimpleTest::Kind::root;
        } else if (lower == "empty") {
            test.kind = SimpleTest::Kind::empty;
        } else {
            // The first, last and only child or of-type forms, as an+b.
            struct Form {
                std::string_view name;
                int a, b;
                bool of_type, from_end, only;
            };
            constexpr Form kForms[] = {
                {"first-child", 0, 1, false, false, false}, {"last-child", 0, 1, false, true, false},
                {"first-of-type", 0, 1, true, false, false}, {"last-of-type", 0, 1, true, true, false},
                {"only-child", 0, 1, false, false, true},    {"only-of-type", 0, 1, true, false, true},
            };
            const auto form = std::ranges::find(kForms, lower, &Form::name);
            if (form == std::end(kForms)) return false;
            test.kind = SimpleTest::Kind::nth;
            test.a = form->a, test.b = form->b, test.of_type = form->of_type, test.from_end = form->from_end;
            test.only = form->only;
        }
        // Child position, root and emptiness depend on the element's place in the tree.
        selector.uses_structure = true;
        ++selector.specificity.classes;
        compound.tests.push_back(std::move(test));
        return true;
    }

    // :not() of one simple selector, counted as that selector.
    bool read_negation(std::string_view argument, CompoundSelector& compound, Selector& selector) {
        SelectorReader inner(argument);
        inner.skip_space();
        CompoundSelector negated;
        Selector counted;
        if (!inner.read_simple(negated, counted, /*negated=*/true)) return false;
        inner.skip_space();
        if (!inner.at_end()) return false;
        if (inner.never_) never_ = true;
        if (negated.tests.empty()) {
            // :not(*) matches nothing.
            never_ = true;
        }
        for (SimpleTest& test : negated.tests) compound.tests.push_back(std::move(test));
        selector.specificity.ids += counted.specificity.ids;
        selector.specificity.classes += counted.specificity.classes;
        selector.specificity.types += counted.specificity.types;
        selector.uses_attributes |= counted.uses_attributes;
        selector.uses_structure |= counted.uses_structure;
        return true;
    }

    // One simple selector (inside :not()): a type, universal, id, class,
    // attribute or pseudo-class.
    bool read_simple(CompoundSelector& compound, Selector& selector, bool negated) {
        // A negated type marks its one test. A negated universal adds no test, which read_negation
        // turns into never_.
        bool has_type = false;
        const std::size_t before = compound.tests.size();
        if (!read_type(compound, selector, has_type)) return false;
        if (has_type) {
            if (negated && compound.tests.size() > before) compound.tests.back().negated = true;
            return true;
        }
        return read_qualifier(compound, selector, negated);
    }

    // An id, class, attribute or pseudo-class test; false when none is there
    // or it is malformed.
    bool read_qualifier(CompoundSelector& compound, Selector& selector, bool negated) {
        if (at_end()) return false;
        const char c = text_[pos_];
        if (c == '#' || c == '.') {
            ++pos_;
            auto name = read_identifier();
            if (!name) return false;
            const bool id = c == '#';
            SimpleTest test;
            test.kind = id ? SimpleTest::Kind::id : SimpleTest::Kind::class_name;
            test.negated = negated;
            test.name = std::move(*name);
            compound.tests.push_back(std::move(test));
            ++(id ? selector.specificity.ids : selector.specificity.classes);
            return true;
        }
        if (c == '[') {
            ++pos_;
            SimpleTest test;
            test.negated = negated;
            if (!read_attribute(test)) return false;
            compound.tests.push_back(std::move(test));
            selector.uses_attributes = true;
            ++selector.specificity.classes;
            return true;
        }
        if (c == ':') {
            ++pos_;
            return read_pseudo(compound, selector, negated);
        }
        return false;
    }

    // A type may only come first, followed by any number of id, class, attribute or pseudo
    // qualifiers. A compound with neither fails, such as one starting with ">".
    bool read_compound(CompoundSelector& compound, Selector& selector) {
        bool has_type = false;
        if (!read_type(compound, selector, has_type)) return false;
        bool any = has_type;
        while (!at_end()) {
            const char c = text_[pos_];
            if (c != '#' && c != '.' && c != '[' && c != ':') break;
            if (!read_qualifier(compound, selector, false)) return false;
            any = true;
        }
        return any;
    }

    // Lowers ASCII letters only; other bytes are unchanged.
    static std::string lowered(std::string_view text) {
        std::string out(text);
        for (char& c : out) c = ascii_lower(c);
        return out;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    bool never_ = false;
};

// Positions are counted from 1, as the first-child form's b of 1 implies. A match means index =
// a*n + b for some n >= 0. For 2n+1 at index 5, offset 4 divides by 2 to give 2, so it matches.
// For -n+3 at index 4, offset 1 divided by -1 is -1, below zero, so it does not match; at index 2
// it gives 1, so it matches.
bool matches_nth(const SimpleTest& test, const SelectorElement& element) {
    const std::uint32_t index =
        test.of_type ? (test.from_end ? element.type_index_from_end : element.type_index)
                     : (test.from_end ? element.index_from_end : element.index);
    if (test.only) {
        const std::uint32_t other = test.of_type ? element.type_index_from_end : element.index_from_end;
        return index == 1 && other == 1;
    }
    const long long offset = static_cast<long long>(index) - test.b;
    if (test.a == 0) return offset == 0;
    return offset / test.a >= 0 && offset % test.a == 0;
}

// The lower_bound needs element.attributes sorted by name. Names and values are compared byte for
// byte, case-sensitively. Dash match takes "en" against "en" or "en-US". Prefix, suffix and
// substring with an empty value never match.
bool matches_attribute(const SimpleTest& test, const SelectorElement& element, std::uint64_t& steps) {
    const auto found = std::ranges::lower_bound(element.attributes, test.name, {},
                                                &std::pair<std::string, std::string>::first);
    if (found == element.attributes.end() || found->first != test.name) return false;
    const std::string_view value = found->second;
    const std::string_view wanted = test.value;
    using Op = SimpleTest::Operator;
    switch (test.op) {
        case Op::exists:
            return true;
        case Op::equals:
            return value == wanted;
        case Op::dash:
            return value == wanted || (value.starts_with(wanted) && value.size() > wanted.size() &&
                                       value[wanted.size()] == '-');
        case Op::prefix:
            return !wanted.empty() && value.starts_with(wanted);
        case Op::suffix:
            return !wanted.empty() && value.ends_with(wanted);
        case Op::includes:
        case Op::substring:
            break;
    }
    // The searches that walk the value: counted by its length.
    steps += value.size() / 64;
    if (wanted.empty()) return false;
    if (test.op == Op::substring) return contains_text(value, wanted);
    // Includes compares whole blank-separated words, so a wanted value that itself holds a blank
    // can never equal one.
    if (wanted.find_first_of(" \t\r\n\f") != std::string_view::npos) return false;
    for (std::size_t start = value.find_first_not_of(" \t\r\n\f"); start != std::string_view::npos;) {
        const std::size_t end = std::min(value.find_first_of(" \t\r\n\f", start), value.size());
        if (value.substr(start, end - start) == wanted) return true;
        start = value.find_first_not_of(" \t\r\n\f", end);
    }
    return false;
}

// Class lookup by binary_search needs element.classes sorted. An empty id never matches, even
// against an empty name.
bool matches_simple(const SimpleTest& test, const SelectorElement& element, std::uint64_t& steps) {
    using Kind = SimpleTest::Kind;
    switch (test.kind) {
        case Kind::type:
            return element.name == test.name;
        case Kind::id:
            return !element.id.empty() && element.id == test.name;
        case Kind::class_name:
            return std::ranges::binary_search(element.classes, test.name);
        case Kind::attribute:
            return matches_attribute(test, element, steps);
        case Kind::nth:
            return matches_nth(test, element);
        case Kind::root:
            return element.is_root;
        case Kind::empty:
            return element.is_empty;
        case Kind::never:
            return false;
    }
    return false;
}

}  // namespace

std::optional<Selector> parse_selector(std::string_view text) { return SelectorReader(text).read(); }

// A test passes when its result differs from its negated flag, so one comparison handles both
// ":not()" and plain tests. Each test adds one step, and a compound with no tests matches every
// element.
bool matches_compound(const CompoundSelector& compound, const SelectorElement& element, std::uint64_t& steps) {
    for (const SimpleTest& test : compound.tests) {
        ++steps;
        if (matches_simple(test, element, steps) == test.negated) return false;
    }
    return true;
}

// border[i] is the length of the longest proper prefix of pattern[0..i] that is also its suffix;
// for "abab" it is 0, 0, 1, 2. After a mismatch the search falls back along these borders and
// never re-reads the value, so the time stays linear in both lengths.
bool contains_text(std::string_view value, std::string_view pattern) {
    if (pattern.empty()) return true;
    if (pattern.size() > value.size()) return false;
    // Knuth-Morris-Pratt: a plain search is quadratic on "aaa...ab" patterns.
    std::vector<std::size_t> border(pattern.size(), 0);
    for (std::size_t i = 1, k = 0; i < pattern.size(); ++i) {
        while (k > 0 && pattern[i] != pattern[k]) k = border[k - 1];
        if (pattern[i] == pattern[k]) ++k;
        border[i] = k;
    }
    for (std::size_t i = 0, k = 0; i < value.size(); ++i) {
        while (k > 0 && value[i] != pattern[k]) k = border[k - 1];
        if (value[i] == pattern[k]) ++k;
        if (k == pattern.size()) return true;
    }
    return false;
}

// Commas inside parentheses, brackets or quotes do not split, and a backslash skips the byte after
// it. Segments are trimmed and empty ones dropped, so "a, ,b," gives "a" and "b". A closer at
// depth zero is ignored.
std::vector<std::string_view> split_selector_list(std::string_view text) {
    std::vector<std::string_view> out;
    const auto add = [&](std::string_view segment) {
        segment = trim_white_space(segment);
        if (!segment.empty()) out.push_back(segment);
    };
    int depth = 0;
    char quote = 0;
    std::size_t start = 0;
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c == '\\') {
            ++pos;
        } else if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(' || c == '[') {
            ++depth;
        } else if ((c == ')' || c == ']') && depth > 0) {
            --depth;
        } else if (c == ',' && depth == 0) {
            add(text.substr(start, pos - start));
            start = pos + 1;
        }
    }
    add(text.substr(start));
    return out;
}

}  // namespace tarnvik
