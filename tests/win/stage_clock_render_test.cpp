// The stage clock around a whole thumbnail: each step that a document calls
// for is recorded, and steps it does not call for are not.
#include <gtest/gtest.h>

#include <shlwapi.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "common/com_ptr.h"
#include "diagnostics/stage_clock.h"
#include "provider/stream_intake.h"
#include "render_test_support.h"

namespace tarnvik {
namespace {

using test::bytes_of;

// Every case shares this opening tag. svg() appends the body and a closing tag, so each document
// is one root element with a 10 by 10 viewBox.
constexpr std::string_view kSvg = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>";

// The test requires each stage in recorded to have at least one call and each stage in
// not_recorded to have none. Any stage in neither list is left unchecked, apart from the ones in
// kEveryDocument.
struct Case {
    const char* name;
    std::string document;
    std::vector<Stage> recorded;
    std::vector<Stage> not_recorded;
};

// Wraps a body in the shared root element. For example, svg("") gives an empty drawing, which the
// intake test reads as its stream bytes.
std::string svg(std::string_view body) { return std::string(kSvg) + std::string(body) + "</svg>"; }

// Every thumbnail of a document that the renderer draws passes these.
const std::initializer_list<Stage> kEveryDocument = {
    Stage::utf16,     Stage::doctype, Stage::byte_scan, Stage::d2d_document,
    Stage::size_fitting, Stage::draw, Stage::read_back, Stage::dib_copy, Stage::d2d_bitmaps,
};

// Each case brings in one feature and pins the stages the test expects it to bring in or leave
// out. For example, "gzip" feeds compressed bytes, so gzip must be recorded and msxml_load must
// not be, because the bare rect inside is the same as in "plain".
std::vector<Case> cases() {
    return {
        {"plain", svg("<rect width='5' height='5' fill='red'/>"), {},
         {Stage::gzip, Stage::msxml_load, Stage::msxml_save, Stage::css_extraction, Stage::rewrite_link}},
        {"gzip", test::gzip_of(svg("<rect width='5' height='5'/>")), {Stage::gzip}, {Stage::msxml_load}},
        {"stylesheet", svg("<style>.a{fill:red}</style><rect class='a' width='5' height='5'/>"),
         {Stage::msxml_load, Stage::css_extraction, Stage::css_parse, Stage::css_application, Stage::msxml_save},
         {Stage::gzip, Stage::rewrite_link}},
        {"link", svg("<a href='#x'><rect width='5' height='5'/></a>"),
         {Stage::msxml_load, Stage::rewrite_link, Stage::msxml_save},
         {Stage::css_application, Stage::rewrite_switch, Stage::rewrite_text}},
        {"switch", svg("<switch><rect width='5' height='5'/></switch>"), {Stage::rewrite_switch}, {}},
        {"text", svg("<text x='1' y='8' font-size='8'>Ab</text>"),
         {Stage::rewrite_text, Stage::text_outlines, Stage::deferred_fill}, {Stage::rewrite_pattern}},
        {"pattern",
         svg("<pattern id='p' width='2' height='2' patternUnits='userSpaceOnUse'><rect width='1' height='1'/>"
             "</pattern><rect width='8' height='8' fill='url(#p)'/>"),
         {Stage::rewrite_pattern, Stage::dom_index}, {Stage::rewrite_text}},
    };
}

TEST(StageClockRender, EachStepADocumentCallsForIsRecorded) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // The tables are kept per thread, so the records are taken inside the same lambda that
        // renders. If they were taken on the calling thread, every count would read zero.
        test::on_render_thread([&] {
            STAGE_CLOCK_ENABLED = true;
            auto bitmap = render_svg_to_hbitmap(bytes_of(c.document), 64, 64);
            // The flag is switched off before any ASSERT can leave the lambda early, so a failing
            // case does not leave the clock on for later cases or tests.
            STAGE_CLOCK_ENABLED = false;
            ASSERT_TRUE(bitmap.has_value()) << bitmap.error().debug_text();
            const auto table = take_stage_records();
            // The table and STAGE_NAMES share one index, the Stage's underlying value. The name is
            // streamed so that a failure names the stage.
            const auto calls = [&](Stage s) { return table[static_cast<std::size_t>(s)].calls; };
            for (Stage s : kEveryDocument) EXPECT_GE(calls(s), 1u) << STAGE_NAMES[static_cast<std::size_t>(s)];
            for (Stage s : c.recorded) EXPECT_GE(calls(s), 1u) << STAGE_NAMES[static_cast<std::size_t>(s)];
            for (Stage s : c.not_recorded) EXPECT_EQ(calls(s), 0u) << STAGE_NAMES[static_cast<std::size_t>(s)];
        });
    }
}

TEST(StageClockRender, TheIntakeCopyIsRecorded) {
    const std::string bytes = svg("");
    // Builds an IStream over a copy-free view of the test bytes. The view is wrapped in a ComPtr,
    // so the stream is released when the test ends.
    Microsoft::WRL::ComPtr<IStream> stream = adopt_com(
        ::SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
    (void)take_stage_records();
    STAGE_CLOCK_ENABLED = true;
    auto intake = read_stream_intake(stream.Get());
    STAGE_CLOCK_ENABLED = false;
    ASSERT_TRUE(intake.has_value());
    EXPECT_EQ(take_stage_records()[static_cast<std::size_t>(Stage::intake_copy)].calls, 1u);
}

// The document has a stylesheet and a link, which would bring in their stages if the clock were
// on. With the flag never set, every row must still show zero calls.
TEST(StageClockRender, NothingIsRecordedWhileTheClockIsOff) {
    test::on_render_thread([&] {
        auto bitmap = render_svg_to_hbitmap(
            bytes_of(svg("<style>.a{fill:red}</style><a><rect class='a' width='5' height='5'/></a>")), 32, 32);
        ASSERT_TRUE(bitmap.has_value());
        for (const StageRecord& r : take_stage_records()) EXPECT_EQ(r.calls, 0u);
    });
}

}  // namespace
}  // namespace tarnvik
