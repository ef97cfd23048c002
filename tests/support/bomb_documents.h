// Test and benchmark support: documents under 1 MB each that make a careless
// handler do work out of all proportion to their size, one of each shape:
// gzip data that inflates hugely (past the inflation budget, or within it but
// past what the DOM pass takes, to tens of megabytes of one kind of content),
// stylesheets whose rules write far more than the document holds, and
// selectors whose naive matching multiplies with the tree. Each is
// a valid document, drawn or refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/budgets.h"
#include "support/gzip.h"

namespace tarnvik::test {

struct BombDocument {
    std::string name;  // a file name, .svgz for gzip data
    std::string bytes;
};

inline std::string repeated(std::string_view text, std::size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

// `count` copies of `text`, each '#' in them replaced by a number of the
// same pseudo-random sequence below `modulus` (fixed seed).
inline std::string numbered(std::string_view text, std::size_t count, std::uint32_t modulus) {
    std::string out;
    std::uint32_t state = 1;
    for (std::size_t i = 0; i < count; ++i) {
        for (const char c : text) {
            if (c != '#') {
                out += c;
                continue;
            }
            state = state * 1'103'515'245u + 12'345u;
            out += std::to_string((state >> 16) % modulus);
        }
    }
    return out;
}

// `count` copies of `text` with its '#' numbered below 1000, in a cycle of
// 100 that gzip packs at some hundred times.
inline std::string cycled(std::string_view text, std::size_t count) {
    return repeated(numbered(text, 100, 1000), count / 100);
}

// `body` with blanks after it up to `size` bytes.
inline std::string blanks_to(std::string body, std::size_t size) {
    if (body.size() < size) body.append(size - body.size(), ' ');
    return body;
}

// gzip data of `body` (a document without its closing tag) closed with a
// comment of pseudo-random digits, as many as bring the gzip data to about
// `packed_size` bytes: the digits pack about 2.1 times, and the rest of the
// document far better. Thus a document of tens of megabytes reaches the
// packing ratio it is meant to have.
inline std::string gzip_packed_to(const std::string& body, std::size_t packed_size) {
    const std::string close = "</svg>";
    const std::size_t bare = gzip_of(body + close).size();
    const std::size_t digits = bare < packed_size ? (packed_size - bare) * 21 / 10 : 0;
    std::string text = body;
    text.reserve(body.size() + digits + 16);
    text += "<!--";
    std::uint32_t state = 1;
    for (std::size_t i = 0; i < digits; ++i) {
        state = state * 1'103'515'245u + 12'345u;
        text += static_cast<char>('0' + (state >> 16) % 10);
    }
    return gzip_of(text + "-->" + close);
}

inline std::vector<BombDocument> bomb_documents() {
    const std::string open = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1000 1000\">";
    const std::string close = "</svg>";
    std::vector<BombDocument> documents;

    // One "!important" rule and 2.6 million small rectangles, gzipped.
    {
        std::string text = open + "<style>rect{fill:green !important}</style>";
        const std::string rects[] = {"<rect x=\"0\" y=\"1\" width=\"1\" height=\"1\"/>",
                                     "<rect x=\"1\" y=\"1\" width=\"1\" height=\"1\"/>",
                                     "<rect x=\"2\" y=\"1\" width=\"1\" height=\"1\"/>"};
        text.reserve(text.size() + 2'600'000 * rects[0].size() + close.size());
        for (std::size_t i = 0; i < 2'600'000; ++i) text += rects[i % 3];
        documents.push_back({"important-rects.svgz", gzip_of(text + close)});
    }
    // 25 million empty groups, gzipped.
    documents.push_back({"empty-groups.svgz", gzip_of(open + repeated("<g/>", 25'000'000) + close)});
    // 3,520 copies of one class selector sharing one 30 KB body of quotes,
    // which MSXML writes as "&quot;", on one element.
    documents.push_back(
        {"shared-quote-body.svg", open + "<style>" + repeated(".c,", 3519) + ".c{content:" +
                                      std::string(30'000, '"') + "}</style>" +
                                      "<rect class=\"c\" width=\"10\" height=\"10\"/>" + close});
    // One 30 KB rule on 3,400 elements.
    documents.push_back({"long-rule.svg", open + "<style>.a{fill:green;stroke-dasharray:" +
                                              repeated("1 ", 15'000) + "}</style>" +
                                              repeated("<rect class=\"a\" width=\"9\" height=\"9\"/>", 3400) +
                                              close});
    // One 900 KB declaration on 115 elements.
    documents.push_back({"huge-declaration.svg", open + "<style>.a{fill:green;font-family:" +
                                                     std::string(900'000, 'a') + "}</style>" +
                                                     repeated("<rect class=\"a\" width=\"9\" height=\"9\"/>", 115) +
                                                     close});
    // N rules by N elements, N = 1,400: every rule selects every element.
    {
        std::string rules;
        for (std::size_t i = 0; i < 1400; ++i) rules += "rect{stroke-width:" + std::to_string(i) + ".5}";
        documents.push_back({"rules-by-elements.svg", open + "<style>" + rules + "</style>" +
                                                          repeated("<rect width=\"9\" height=\"9\" x=\"1\"/>", 1400) +
                                                          close});
    }
    // The DLL fuzzer's stylesheet seed: 1,000 rules of five selectors each,
    // 1,000 groups of two elements that three of them select.
    documents.push_back({"selector-lists.svg", open + "<style>" +
                                                   repeated("g,rect,path,.a,.b{fill:red;stroke:blue}", 1000) +
                                                   "</style>" +
                                                   repeated("<g class='a b'><rect class='a' width='1' height='1'/></g>",
                                                            1000) +
                                                   close});
    // Selectors whose naive matching searches back up or along the tree:
    // 250 nested groups under a selector of 2,000 descendant parts and one of
    // 2,000 universal parts.
    {
        std::string deep;
        for (int i = 0; i < 250; ++i) deep += "<g>";
        deep += "<rect width=\"9\" height=\"9\"/>";
        for (int i = 0; i < 250; ++i) deep += "</g>";
        documents.push_back({"descendant-selectors.svg", open + "<style>" + repeated("g ", 2000) + "rect{fill:red}" +
                                                             repeated("* ", 2000) + "rect{stroke:blue}</style>" +
                                                             deep + close});
    }
    // 3,000 sibling rectangles under chains of 1,000 "~" and "+" parts.
    documents.push_back({"sibling-selectors.svg",
                         open + "<style>" + repeated("rect ~ ", 1000) + "circle{fill:red}" + repeated("rect + ", 1000) +
                             "circle{fill:red}</style>" + repeated("<rect width=\"9\" height=\"9\"/>", 3000) + close});
    // 20,000 rules of ":not()" on 10,000 elements: every rule is tried on every
    // element, past the match budget.
    documents.push_back({"universal-rules.svg", open + "<style>" + numbered(":not(.x#){opacity:1}", 20'000, 1'000'000) +
                                                    "</style>" +
                                                    repeated("<rect width=\"9\" height=\"9\"/>", 10'000) + close});
    // 200 attribute values of 3,000 "a" searched by 100 patterns "a...ab".
    documents.push_back({"attribute-substrings.svg",
                         open + "<style>" + repeated("[d*=\"" + std::string(2000, 'a') + "b\"]{fill:red}", 100) +
                             "</style>" +
                             repeated("<path d=\"M0 0" + std::string(3000, 'a') + "\"/>", 200) + close});
    // 18 MB of 190,000 rectangles, a stylesheet and one <text>, then digits
    // up to 930 KB of gzip data: about 22 times, past what the DOM pass takes
    // (16 times), so the renderer draws it unstyled and without the text
    // rewrite.
    documents.push_back(
        {"inflated-rects-text.svgz",
         gzip_packed_to(open + "<style>rect{fill:green}</style>" +
                            cycled("<rect x=\"#\" y=\"#\" width=\"9\" height=\"9\" fill=\"#008000\" stroke=\"#000000\" "
                                   "stroke-width=\"0\"/>",
                                   190'000) +
                            "<text x=\"10\" y=\"500\" font-size=\"100\">Text</text>",
                        930'000)});
    // The documents below inflate to about 57 MB from 930 KB of gzip data (61
    // times: within the inflation budget, far past the DOM pass's), so the
    // renderer is given them as they are: 55 MB of each shape (filled up with
    // blanks, keeping under the million elements Direct2D's stand-in parses),
    // then the digits.
    constexpr std::size_t kPacked = 930'000;
    // Text: 900,000 two-letter <text> elements.
    documents.push_back({"inflated-text.svgz",
                         gzip_packed_to(blanks_to(open + cycled("<text x=\"#\" y=\"#\">Aa</text>", 900'000), 55'000'000),
                                        kPacked)});
    // Patterns: one small tile, 300,000 rectangles it fills.
    documents.push_back(
        {"inflated-patterns.svgz",
         gzip_packed_to(blanks_to(open + "<defs><pattern id=\"p\" width=\"4\" height=\"4\" patternUnits=\"userSpaceOnUse\">"
                               "<rect width=\"2\" height=\"2\" fill=\"red\"/></pattern></defs>" +
                            cycled("<rect x=\"#\" y=\"#\" width=\"20\" height=\"20\" fill=\"url(#p)\"/>", 300'000),
                                  55'000'000),
                        kPacked)});
    // Styles: one class rule over 900,000 rectangles.
    documents.push_back(
        {"inflated-styles.svgz",
         gzip_packed_to(blanks_to(open + "<style>.a{fill:green;stroke:blue}</style>" +
                                      cycled("<rect class=\"a\" x=\"#\" y=\"#\" width=\"9\"/>", 900'000),
                                  55'000'000),
                        kPacked)});
    // Spaces: one rectangle and 55 MB of blanks.
    documents.push_back({"inflated-spaces.svgz",
                         gzip_packed_to(open + "<rect width=\"1000\" height=\"1000\" fill=\"green\"/>" +
                                            std::string(55'000'000, ' '),
                                        kPacked)});
    // Symbols: 1,000 symbols, used 350,000 times.
    {
        std::string symbols;
        for (int i = 0; i < 1000; ++i) {
            symbols += "<symbol id=\"s" + std::to_string(i) + "\" viewBox=\"0 0 1 1\"><rect width=\"1\" height=\"1\"/></symbol>";
        }
        documents.push_back(
            {"inflated-symbols.svgz",
             gzip_packed_to(blanks_to(open + "<defs>" + symbols + "</defs>" +
                                          cycled("<use href=\"#s#\" x=\"#\" y=\"#\" width=\"9\" height=\"9\"/>",
                                                 350'000),
                                      55'000'000),
                            kPacked)});
    }
    // <use>: one group of ten rectangles, used 500,000 times.
    documents.push_back(
        {"inflated-uses.svgz",
         gzip_packed_to(blanks_to(open + "<defs><g id=\"g\">" + repeated("<rect width=\"1\" height=\"1\"/>", 10) +
                                      "</g></defs>" + cycled("<use href=\"#g\" x=\"#\" y=\"#\"/>", 500'000),
                                  55'000'000),
                        kPacked)});
    // gzip data inflating to exactly the intake limit.
    {
        const std::string head = open + "<rect width=\"1000\" height=\"1000\" fill=\"green\"/>";
        std::string text = head + std::string(MAX_FILE_SIZE - head.size() - close.size(), ' ') + close;
        documents.push_back({"intake-limit.svgz", gzip_of(text)});
    }
    // Text.
    // A 400 KB font-family list on a group over 35,000 spans of one text.
    const std::string long_families = "f" + repeated("amily-name-", 9'999) + ",g" + repeated("eneric-name", 26'363);
    documents.push_back({"text-family-spans.svg", open + "<g font-family=\"" + long_families + "\"><text y=\"50\">" +
                                                      repeated("<tspan>a</tspan>", 35'000) + "</text></g>" + close});
    // A 300 KB fill on a span holding 20,000 spans.
    documents.push_back({"text-fill-spans.svg", open + "<text y=\"50\"><tspan fill=\"" +
                                                    std::string(300'000, 'r') + "\">" +
                                                    repeated("<tspan>abcdefghijklmn</tspan>", 20'000) + "</tspan></text>" +
                                                    close});
    // Shaping: 100,000 combining marks on one base; bidi controls nested
    // 10,000 deep as characters, and as spans that each embed a level (past
    // the XML reader's nesting, so the document draws nothing); and 20,000
    // Arabic letters joined in one run.
    documents.push_back({"text-stacked-marks.svg", open + "<text y=\"50\">a" + repeated("\xCC\x81", 100'000) +
                                                       "</text>" + close});
    documents.push_back({"text-bidi-controls.svg", open + "<text y=\"50\">" +
                                                       repeated("\xE2\x80\xAB\xD7\x90", 10'000) +
                                                       repeated("\xE2\x80\xAC", 10'000) + "</text>" + close});
    documents.push_back({"text-bidi-spans.svg", open + "<text y=\"50\">" +
                                                    repeated("<tspan direction=\"rtl\" unicode-bidi=\"embed\">a", 10'000) +
                                                    repeated("</tspan>", 10'000) + "</text>" + close});
    documents.push_back({"text-arabic-run.svg", open + "<text y=\"50\">" + repeated("\xD8\xA8", 20'000) +
                                                    "</text>" + close});
    // The same family list on a group over 38,000 texts.
    documents.push_back({"text-family-texts.svg", open + "<g font-family=\"" + long_families + "\">" +
                                                      repeated("<text>a</text>", 38'000) + "</g>" + close});
    // 30,000 attributes on a group over 16 texts.
    {
        std::string attributes;
        for (std::size_t i = 0; i < 30'000; ++i) attributes += " a" + std::to_string(i) + "=\"1\"";
        documents.push_back({"text-many-attributes.svg", open + "<g" + attributes + ">" +
                                                             repeated("<text y=\"50\">text</text>", 16) + "</g>" +
                                                             close});
    }
    // A symbol holding 20,000 characters of text, used 10,000 times.
    documents.push_back({"text-symbol-uses.svg",
                         open + "<defs><symbol id=\"s\"><text y=\"50\">" + repeated("text ", 80'000) +
                             "</text></symbol></defs>" + repeated("<use href=\"#s\" x=\"1\"/>", 10'000) +
                             close});
    // Patterns.
    {
        const std::string xlink = "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                  "xmlns:xlink=\"http://www.w3.org/1999/xlink\" viewBox=\"0 0 1000 1000\">";
        // Text as the content of a pattern in bounding-box units, on 4 shapes
        // of different sizes: each tile group a copy of its glyph paths.
        const std::string words = repeated("pattern text ", 1700);
        documents.push_back(
            {"pattern-text-copies.svg",
             open + "<pattern id=\"p\" width=\"1\" height=\"1\" patternContentUnits=\"objectBoundingBox\">"
                    "<text font-size=\".01\" y=\".5\">" + words + "</text></pattern>" +
                 "<rect width=\"100\" height=\"100\" fill=\"url(#p)\"/><rect width=\"200\" height=\"100\" "
                 "fill=\"url(#p)\"/><rect width=\"300\" height=\"100\" fill=\"url(#p)\"/><rect width=\"400\" "
                 "height=\"100\" fill=\"url(#p)\"/>" + close});
        // 40,000 attributes on the root over 9,500 rectangles filled with a pattern.
        // Under Wine most of its time is MSXML's load (the attributes of one
        // element cost about quadratically), which a <style> alone pays too.
        std::string attributes;
        for (std::size_t i = 0; i < 40'000; ++i) attributes += " a" + std::to_string(i) + "=\"1\"";
        documents.push_back(
            {"pattern-root-attributes.svg",
             "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1000 1000\"" + attributes + ">" +
                 "<pattern id=\"p\" width=\"4\" height=\"4\" patternUnits=\"userSpaceOnUse\">"
                 "<rect width=\"2\" height=\"2\" fill=\"red\"/></pattern>" +
                 repeated("<rect width=\"8\" height=\"8\" fill=\"url(#p)\"/>", 9'500) + close});
        // Text as a pattern's content, 1,980 tiles of 18,720 glyphs each.
        documents.push_back(
            {"pattern-text-tiles.svg",
             open + "<pattern id=\"p\" width=\"20\" height=\"20\" patternUnits=\"userSpaceOnUse\">"
                    "<text font-size=\"1\" y=\"10\">" + repeated("glyphs ", 18'720 / 6) + "</text></pattern>" +
                 "<rect width=\"900\" height=\"880\" fill=\"url(#p)\"/>" + close});
        // Patterns nested 10 deep: each pattern's content painted with the next.
        std::string nested;
        for (int i = 0; i < 10; ++i) {
            nested += "<pattern id=\"n" + std::to_string(i) + "\" width=\"" + std::to_string(100 >> (i / 2)) +
                      "\" height=\"" + std::to_string(100 >> (i / 2)) + "\" patternUnits=\"userSpaceOnUse\">" +
                      "<rect width=\"" + std::to_string(50 >> (i / 2)) + "\" height=\"" +
                      std::to_string(50 >> (i / 2)) + "\" fill=\"" +
                      (i == 9 ? std::string("green") : "url(#n" + std::to_string(i + 1) + ")") + "\"/></pattern>";
        }
        documents.push_back({"pattern-nested.svg",
                             open + nested + "<rect width=\"1000\" height=\"1000\" fill=\"url(#n0)\"/>" + close});
        // A valid document whose ids begin with each of the first 16 prefixes
        // that tile ids could take.
        std::string taken;
        for (int i = 0; i < 16; ++i) {
            taken += "<g id=\"tarnvik-pattern" + (i == 0 ? std::string() : std::to_string(i)) + "-x\"/>";
        }
        documents.push_back(
            {"pattern-prefixes-taken.svg",
             xlink + taken +
                 "<pattern id=\"p\" width=\"100\" height=\"100\" patternUnits=\"userSpaceOnUse\">"
                 "<rect width=\"50\" height=\"50\" fill=\"green\"/></pattern>"
                 "<rect width=\"1000\" height=\"1000\" fill=\"url(#p)\"/>" + close});
        // Patterns nested 6 deep, each one's content 40 shapes painted with
        // the next: 40^6 tiles within tiles, as many nested tile groups to list.
        std::string wide;
        for (int level = 0; level < 6; ++level) {
            wide += "<pattern id=\"w" + std::to_string(level) +
                    "\" width=\"40\" height=\"1\" patternUnits=\"userSpaceOnUse\">";
            for (int i = 0; i < 40; ++i) {
                wide += "<rect x=\"" + std::to_string(i) + "\" width=\"1\" height=\"1\" fill=\"" +
                        (level == 5 ? std::string("green") : "url(#w" + std::to_string(level + 1) + ")") + "\"/>";
            }
            wide += "</pattern>";
        }
        documents.push_back(
            {"pattern-nested-wide.svg", open + wide + "<rect width=\"200\" height=\"5\" fill=\"url(#w0)\"/>" + close});
    }
    // Filters: a blur of deviation a million; ten thousand filtered
    // elements; filters nested a hundred deep; masks in masks to a megabyte.
    {
        const std::string blur = "<filter id=\"f\"><feGaussianBlur stdDeviation=\"1000000\"/></filter>";
        documents.push_back({"filter-huge-blur.svg", open + blur + "<rect width=\"500\" height=\"500\" fill=\"green\" "
                                                                   "filter=\"url(#f)\"/>" + close});
        documents.push_back({"filter-many-elements.svg",
                             open + blur + repeated("<rect width=\"1\" height=\"1\" filter=\"url(#f)\"/>", 10000) +
                                 close});
        documents.push_back({"filter-nested.svg", open + blur + repeated("<g filter=\"url(#f)\">", 100) +
                                                      "<rect width=\"500\" height=\"500\" fill=\"green\"/>" +
                                                      repeated("</g>", 100) + close});
        std::string masks;
        for (int i = 0; i < 10000; ++i) {
            masks += "<mask id=\"m" + std::to_string(i) + "\"><rect width=\"1000\" height=\"1000\" fill=\"white\"" +
                     (i > 0 ? " mask=\"url(#m" + std::to_string(i - 1) + ")\"" : std::string()) + "/></mask>";
        }
        documents.push_back({"mask-in-masks.svg", open + masks +
                                                      "<rect width=\"500\" height=\"500\" fill=\"green\" "
                                                      "mask=\"url(#m9999)\"/>" + close});
    }
    return documents;
}

}  // namespace tarnvik::test
