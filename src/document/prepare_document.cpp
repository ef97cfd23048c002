#include "document/prepare_document.h"

#include <algorithm>
#include <string>
#include <utility>

#include "common/budgets.h"
#include "diagnostics/debug_log.h"
#include "diagnostics/stage_clock.h"
#include "document/byte_scan.h"
#include "document/doctype_removal.h"
#include "document/dom_pass.h"
#include "document/gzip_inflate.h"
#include "document/utf16_conversion.h"
#include "rewrites/structure/ui_languages.h"
#include "styles/style_application.h"

namespace tarnvik {
namespace {

ComError inflate_failure(HRESULT code, const std::string& message) {
    log_debug("inflate_gzip: Error - " + message);
    return ComError::with_message(code, message);
}

Result<std::vector<std::byte>> inflated(std::span<const std::byte> compressed) {
    const std::size_t limit = inflation_budget(compressed.size());
    Inflation inflation = inflate_gzip(compressed, limit);
    const HRESULT invalid = hresult_from_win32(ERROR_INVALID_DATA);
    switch (inflation.outcome) {
        case InflateOutcome::inflated:
            break;
        case InflateOutcome::too_large:
            return std::unexpected(inflate_failure(
                hresult_from_win32(ERROR_FILE_TOO_LARGE),
                "Inflated data exceeds the inflation budget of " + std::to_string(limit) +
                    " bytes for " + std::to_string(compressed.size()) + " bytes of gzip data"));
        case InflateOutcome::truncated:
            return std::unexpected(inflate_failure(invalid, "Compressed data is truncated"));
        case InflateOutcome::corrupt:
            return std::unexpected(inflate_failure(invalid, "Compressed data is corrupt"));
        case InflateOutcome::compressed_again:
            return std::unexpected(inflate_failure(invalid, "Inflated data is compressed again"));
        case InflateOutcome::out_of_memory:
            return std::unexpected(inflate_failure(E_OUTOFMEMORY, "Out of memory while inflating"));
    }
    if (inflation.ignored_trailing_bytes > 0) {
        log_debug("inflate_gzip: Ignoring " + std::to_string(inflation.ignored_trailing_bytes) +
                  " bytes after the compressed data");
    }
    return std::move(inflation.bytes);
}

// A document whose declaration cannot be taken out is malformed.
Result<void> check_doctype_removal(DoctypeOutcome outcome) {
    switch (outcome) {
        case DoctypeOutcome::unterminated:
            return std::unexpected(ComError::with_message(hresult_from_win32(ERROR_INVALID_DATA),
                                                          "Document type declaration does not end"));
        case DoctypeOutcome::over_budget:
            return std::unexpected(ComError::with_message(hresult_from_win32(ERROR_INVALID_DATA),
                                                          "Entity expansion exceeds its budget"));
        case DoctypeOutcome::too_deep:
            return std::unexpected(ComError::with_message(
                hresult_from_win32(ERROR_INVALID_DATA),
                "Entities nest deeper than " + std::to_string(MAX_ENTITY_DEPTH) + " levels"));
        case DoctypeOutcome::unchanged:
        case DoctypeOutcome::removed:
            break;
    }
    return {};
}

}  // namespace

std::uint64_t dom_pass_budget(std::uint64_t compressed_size) noexcept {
    // The factor times any size the intake takes in stays far below 2^64.
    return std::max(DOM_PASS_FLOOR, DOM_PASS_FACTOR * compressed_size);
}

Result<std::vector<std::byte>> prepare_document(std::span<const std::byte> bytes,
                                                std::uint32_t width, std::uint32_t height,
                                                LayerPainter* painter) {
    const std::uint64_t file_size = bytes.size();
    // One buffer goes from stage to stage: each stage that makes new bytes
    // replaces the last one's, so no more than two copies of ours live at once.
    std::vector<std::byte> owned;
    std::span<const std::byte> current = bytes;
    const auto take = [&](std::vector<std::byte>&& next) {
        owned = std::move(next);
        current = owned;
    };
    const bool gzipped = is_gzip(current);
    if (gzipped) {
        auto xml = [&] {
            const StageScope clock(Stage::gzip);
            return inflated(current);
        }();
        if (!xml) return std::unexpected(std::move(xml.error()));
        take(std::move(*xml));
    }
    const std::uint64_t inflated_size = current.size();
    // UTF-16 becomes UTF-8 first, so that its declaration and entities are
    // handled as any document's.
    if (Utf16Conversion utf8 = [&] {
            const StageScope clock(Stage::utf16);
            return convert_utf16(current);
        }();
        utf8.outcome == Utf16Outcome::converted) {
        take(std::move(utf8.bytes));
    }
    DoctypeRemoval removal = [&] {
        const StageScope clock(Stage::doctype);
        return remove_doctype(current);
    }();
    if (auto checked = check_doctype_removal(removal.outcome); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    if (removal.outcome == DoctypeOutcome::removed) take(std::move(removal.bytes));
    // The bytes as they stand now go to the renderer: moved when they are ours.
    const auto as_they_are = [&] {
        if (!owned.empty() || current.empty()) return std::move(owned);
        return std::vector<std::byte>(current.begin(), current.end());
    };
    // Nothing for MSXML to do: the bytes go to the renderer as they are.
    const ByteScan scan = [&] {
        const StageScope clock(Stage::byte_scan);
        return scan_document(current);
    }();
    if (!scan.needs_dom_pass()) return as_they_are();
    // The DOM pass costs far more per byte than drawing does: gzip data that
    // inflates past its budget is drawn without it rather than refused.
    if (gzipped && inflated_size > dom_pass_budget(file_size)) {
        log_debug("prepare_document: Inflated data of " + std::to_string(inflated_size) +
                  " bytes is past the DOM pass budget of " + std::to_string(dom_pass_budget(file_size)) +
                  " bytes; drawing it without styles and rewrites");
        return as_they_are();
    }
    if (scan.most_attributes > MAX_DOM_PASS_ATTRIBUTES) {
        log_debug("prepare_document: An element has " + std::to_string(scan.most_attributes) +
                  " attributes, past the DOM pass budget of " + std::to_string(MAX_DOM_PASS_ATTRIBUTES) +
                  "; drawing the document without styles and rewrites");
        return as_they_are();
    }
    RewriteContext context;
    context.width = width;
    context.height = height;
    context.painter = painter;
    if (scan.has(Found::switch_element) || scan.has(Found::conditions)) context.ui_languages = preferred_ui_languages();
    // The stylesheet writes in proportion to the document MSXML loads (gzip
    // data inflated), never less than the file's size (UTF-16 halves).
    const std::uint64_t style_budget = style_write_budget(std::max<std::uint64_t>(file_size, current.size()));
    return preprocess_svg_with_msxml(current, scan, context, style_budget);
}

}  // namespace tarnvik
