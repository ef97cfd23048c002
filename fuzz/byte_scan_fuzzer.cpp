// libFuzzer target for the byte scan: any bytes are taken without a fault, an
// unreadable document asks for every step, and nothing is found that the
// bytes do not name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "document/byte_scan.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tarnvik::Found;
    const auto input = std::as_bytes(std::span(data, size));
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const tarnvik::ByteScan scan = tarnvik::scan_document(input);
    if (!scan.readable) {
        require(scan.found == 0 && scan.needs_dom_pass() && scan.has_rewritable());
        return 0;
    }
    require(scan.needs_dom_pass() == (scan.found != 0));
    const struct {
        Found found;
        std::string_view name;
    } names[] = {{Found::style, "<"},      {Found::important, "!important"},
                 {Found::link, "a"},        {Found::switch_element, "switch"},
                 {Found::symbol, "symbol"}, {Found::text, "text"},
                 {Found::pattern, "pattern"}, {Found::marker, "marker"},
                 {Found::overflow_keyword, "overflow"}, {Found::paint_order, "paint-order"},
                 {Found::clip_path, "clipPath"}, {Found::clip_rule, "clip-rule"},
                 {Found::css_transform, "transform"}, {Found::ellipse_radius, "ellipse"},
                 {Found::filter, "filter"}, {Found::mask, "mask"}};
    std::uint32_t known = 0;
    for (const auto& [found, name] : names) {
        const auto bit = static_cast<std::uint32_t>(found);
        known |= bit;
        if (scan.found & bit) require(text.find(name) != std::string_view::npos);
    }
    // Either of two words.
    const auto conditions_bit = static_cast<std::uint32_t>(Found::conditions);
    known |= conditions_bit;
    if (scan.found & conditions_bit) {
        require(text.find("systemLanguage") != std::string_view::npos ||
                text.find("requiredExtensions") != std::string_view::npos);
    }
    // The colour forms are matched in any case, so their words are looked for
    // in a lower-case copy.
    const auto colour_bit = static_cast<std::uint32_t>(Found::color_form);
    known |= colour_bit;
    if (scan.found & colour_bit) {
        std::string lower(text);
        for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        require(lower.find('#') != std::string::npos || lower.find("stop-color") != std::string::npos ||
                lower.find("rgba(") != std::string::npos || lower.find("hsl") != std::string::npos ||
                lower.find("transparent") != std::string::npos);
    }
    require((scan.found & ~known) == 0);
    return 0;
}
