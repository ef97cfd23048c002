// Measures, on real files, what the budgets of document preparation are set
// against, and shows that none of them refuses a real file. Not a test: it
// prints figures.
//
//   budget_ratios LIST      LIST: one "collection<TAB>path" per line
//
// Per file:
// - gzip data: the inflated size over the compressed size;
// - other files: the same ratio had the file been gzipped (level 9), as a user
//   may do, for comparison;
// - files the style pass works on: the bytes its rules write, counted as the
//   budget counts them, over the size of the file;
// - the most attributes of one element, against the DOM pass's budget, and
//   the files the DOM pass's budgets would draw without it;
// - and the product's own preparation (prepare_document) at 256 px, whose
//   refusals by a budget are listed.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/text.h"
#include "document/byte_scan.h"
#include "document/doctype_removal.h"
#include "document/gzip_inflate.h"
#include "document/prepare_document.h"
#include "document/utf16_conversion.h"
#include "dom/msxml_document.h"
#include "styles/css_extraction.h"
#include "styles/css_parser.h"
#include "styles/style_application.h"
#include "support/gzip.h"

namespace {

using namespace tarnvik;

struct Largest {
    double ratio = 0;
    std::string file;
    void offer(double r, const std::string& f) {
        if (r > ratio) ratio = r, file = f;
    }
};

struct Collection {
    std::size_t files = 0, compressed = 0, styled = 0;
    // as_svgz_large: only files that inflate past the floor, below which any ratio passes.
    Largest inflated, as_svgz, as_svgz_large, style, attributes;
    std::vector<std::string> refused;
    std::vector<std::string> without_dom_pass;
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::span<const std::byte> bytes_of(const std::string& text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

// The bytes the style pass's rules write into the document, or nothing when
// it writes none (no stylesheet, no rule, not loaded).
std::optional<std::uint64_t> style_bytes(std::span<const std::byte> document) {
    auto pass = extract_css_keeping_document(document);
    if (!pass || !pass->loaded) return std::nullopt;
    const CssExtraction* extraction = &pass->extraction;
    const std::string_view css = trim_white_space(extraction->css_text);
    if (css.empty()) return std::nullopt;
    const CssRuleList rules = parse_css_rules(strip_css_comments(css)).take_list();
    if (rules.empty()) return std::nullopt;
    const std::span<const std::byte> current =
        extraction->cleaned_svg ? std::span<const std::byte>(*extraction->cleaned_svg) : document;
    auto loaded = load_msxml_document(current, "no stream");
    if (!loaded || !loaded->loaded) return std::nullopt;
    auto written = apply_css_rules(loaded->document.Get(), rules, STYLE_WRITE_BUDGET);
    if (!written) return std::nullopt;
    return *written;
}

// Plain text as preparation sees it before the DOM pass.
std::vector<std::byte> plain_text(std::span<const std::byte> bytes) {
    std::vector<std::byte> text(bytes.begin(), bytes.end());
    if (is_gzip(bytes)) text = inflate_gzip(bytes, MAX_FILE_SIZE).bytes;
    if (auto utf8 = convert_utf16(text); utf8.outcome == Utf16Outcome::converted) text = std::move(utf8.bytes);
    if (auto removal = remove_doctype(text); removal.outcome == DoctypeOutcome::removed) {
        text = std::move(removal.bytes);
    }
    return text;
}

void measure(Collection& c, const std::string& file) {
    const std::string bytes = read_file(file);
    ++c.files;
    const double size = static_cast<double>(std::max<std::size_t>(bytes.size(), 1));
    if (is_gzip(bytes_of(bytes))) {
        ++c.compressed;
        const Inflation inflation = inflate_gzip(bytes_of(bytes), MAX_FILE_SIZE);
        c.inflated.offer(static_cast<double>(inflation.bytes.size()) / size, file);
    } else if (!bytes.empty()) {
        const double ratio = size / static_cast<double>(test::gzip_of(bytes).size());
        c.as_svgz.offer(ratio, file);
        if (bytes.size() > INFLATION_FLOOR) c.as_svgz_large.offer(ratio, file);
    }
    const std::vector<std::byte> text = plain_text(bytes_of(bytes));
    const ByteScan scan = scan_document(text);
    c.attributes.offer(static_cast<double>(scan.most_attributes), file);
    const bool past_inflation = is_gzip(bytes_of(bytes)) && text.size() > dom_pass_budget(bytes.size());
    if (scan.needs_dom_pass() && (past_inflation || scan.most_attributes > MAX_DOM_PASS_ATTRIBUTES)) {
        c.without_dom_pass.push_back(file);
    }
    if (scan.has(Found::style) || scan.has(Found::important)) {
        if (const auto written = style_bytes(text)) {
            ++c.styled;
            c.style.offer(static_cast<double>(*written) / size, file);
        }
    }
    const auto prepared = prepare_document(bytes_of(bytes), 256, 256);
    if (!prepared) {
        const std::string message = prepared.error().message();
        if (message.find("budget") != std::string::npos || message.find("nest deeper") != std::string::npos) {
            c.refused.push_back(file + ": " + message);
        }
    }
}

void print(const std::string& name, const Collection& c) {
    std::printf("%-12s %6zu files", name.c_str(), c.files);
    if (c.compressed) std::printf("; %zu gzip, inflated/compressed at most %.1f (%s)", c.compressed, c.inflated.ratio,
                                  c.inflated.file.c_str());
    if (c.as_svgz.ratio > 0) std::printf("; if gzipped at most %.1f (%s)", c.as_svgz.ratio, c.as_svgz.file.c_str());
    if (c.as_svgz_large.ratio > 0) {
        std::printf(", above the floor %.1f (%s)", c.as_svgz_large.ratio, c.as_svgz_large.file.c_str());
    }
    if (c.styled) std::printf("; %zu styled, written/file at most %.3f (%s)", c.styled, c.style.ratio,
                              c.style.file.c_str());
    std::printf("; most attributes of an element %.0f (%s); drawn without the DOM pass: %zu",
                c.attributes.ratio, c.attributes.file.c_str(), c.without_dom_pass.size());
    std::printf("; refused by a budget: %zu\n", c.refused.size());
    for (const std::string& file : c.without_dom_pass) std::printf("  WITHOUT DOM PASS %s\n", file.c_str());
    for (const std::string& refusal : c.refused) std::printf("  REFUSED %s\n", refusal.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: budget_ratios LIST\n", stderr);
        return 2;
    }
    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    std::map<std::string, Collection> collections;
    std::ifstream list(argv[1]);
    for (std::string line; std::getline(list, line);) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        measure(collections[line.substr(0, tab)], line.substr(tab + 1));
    }
    Collection all;
    for (const auto& [name, c] : collections) {
        print(name, c);
        all.files += c.files;
        all.compressed += c.compressed;
        all.styled += c.styled;
        all.inflated.offer(c.inflated.ratio, c.inflated.file);
        all.as_svgz.offer(c.as_svgz.ratio, c.as_svgz.file);
        all.as_svgz_large.offer(c.as_svgz_large.ratio, c.as_svgz_large.file);
        all.style.offer(c.style.ratio, c.style.file);
        all.attributes.offer(c.attributes.ratio, c.attributes.file);
        all.without_dom_pass.insert(all.without_dom_pass.end(), c.without_dom_pass.begin(), c.without_dom_pass.end());
        all.refused.insert(all.refused.end(), c.refused.begin(), c.refused.end());
    }
    std::printf("budgets: inflation %llu x the gzip data (floor %llu bytes), style writes %llu x the file "
                "(floor %llu bytes)\n",
                static_cast<unsigned long long>(INFLATION_FACTOR), static_cast<unsigned long long>(INFLATION_FLOOR),
                static_cast<unsigned long long>(STYLE_WRITE_FACTOR), static_cast<unsigned long long>(STYLE_WRITE_FLOOR));
    std::printf("largest real ratios: inflation %.1f (factor / ratio = %.1f), style writes %.3f (factor / ratio = "
                "%.1f); if gzipped by hand %.1f, %.1f above the floor\n",
                all.inflated.ratio, static_cast<double>(INFLATION_FACTOR) / all.inflated.ratio, all.style.ratio,
                static_cast<double>(STYLE_WRITE_FACTOR) / all.style.ratio, all.as_svgz.ratio,
                all.as_svgz_large.ratio);
    std::printf("most attributes of one element: %.0f (budget %zu); drawn without the DOM pass: %zu of %zu files\n",
                all.attributes.ratio, MAX_DOM_PASS_ATTRIBUTES, all.without_dom_pass.size(), all.files);
    std::printf("refused by a budget: %zu of %zu files\n", all.refused.size(), all.files);
    ::CoUninitialize();
    return all.refused.empty() ? 0 : 1;
}
