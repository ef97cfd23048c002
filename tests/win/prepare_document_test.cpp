// Document preparation as the renderer sees it: what reaches MSXML and the
// Direct2D stand-in, and what is drawn, for gzip data, the DOM pass's budgets,
// document type declarations and entities, UTF-16, and stylesheets.
#include <gtest/gtest.h>

#include <algorithm>

#include "config/preferences.h"
#include "document/gzip_inflate.h"
#include "document/prepare_document.h"
#include "render/render_pipeline.h"
#include "render_test_support.h"
#include "support/iat_patch.h"
#include "support/test_log.h"

namespace tarnvik {
namespace {

using test::bytes_of;
using test::last_document;
using test::logged;
using test::on_render_thread;
using test::Pixel;
using test::read_dib;

constexpr Pixel kRed{0, 0, 255, 255};

class PrepareDocument : public test::RenderTest {};

// Records every buffer handed to SHCreateMemStream by this executable's code:
// the pre-pass's MSXML loads and the renderer's document both go through it.
class MemStreamRecorder {
public:
    MemStreamRecorder()
        : patch_(::GetModuleHandleW(nullptr), "shlwapi.dll", "SHCreateMemStream",
                 reinterpret_cast<void*>(&record)) {
        buffers().clear();
        original() = reinterpret_cast<Fn>(patch_.original());
    }
    [[nodiscard]] bool patched() const { return patch_.patched(); }
    static std::vector<std::string>& buffers() {
        static std::vector<std::string> seen;
        return seen;
    }

private:
    using Fn = IStream*(WINAPI*)(const BYTE*, UINT);
    static Fn& original() {
        static Fn fn = nullptr;
        return fn;
    }
    static IStream* WINAPI record(const BYTE* data, UINT size) {
        buffers().emplace_back(reinterpret_cast<const char*>(data), size);
        return original()(data, size);
    }
    test::ScopedIatPatch patch_;
};

// gzip of: <svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1 1'>
// <style>rect{fill:blue}</style><rect width='1' height='1' fill='red'/></svg>
const std::string kGzippedDocument(
    "\x1F\x8B\x08\x00\x00\x00\x00\x00\x02\x03\x25\x8C\x41\x0E\xC2\x20\x10\x00\xBF\xB2"
    "\xB7\xBD\x75\xC1\xDE\x1A\xE0\xE0\x53\xB4\x2B\x90\xA0\x35\xB0\x76\xDB\x34\xFE\x5D"
    "\xD1\xDB\x64\x32\x19\xD7\xD6\x08\xDB\xBD\x3C\x9A\xC7\x24\xF2\x9C\x88\x54\x75\xD0"
    "\x71\x58\x6A\xA4\x93\x31\x86\xBE\x05\xC2\x9A\x59\xCF\xCB\xE6\xD1\x80\x01\x0B\x16"
    "\x83\x6B\xB2\x17\x0E\x95\xAF\x72\xDC\x72\x29\xD3\xA5\xBC\xF8\xED\xE8\xAF\x5D\xF7"
    "\xA0\x79\x96\xE4\xD1\x22\x24\xCE\x31\xC9\x0F\x7B\xEC\xB1\xF2\x8C\x14\x5C\xBF\x87"
    "\x0F\x77\xB7\x37\xDC\x85\x00\x00\x00",
    129);
constexpr Pixel kBlue{255, 0, 0, 255};

TEST_F(PrepareDocument, StyledSvgzIsInflatedAndDrawnWithItsStyles) {
    on_render_thread([] {
        const std::string& packed = kGzippedDocument;
        ASSERT_EQ(static_cast<unsigned char>(packed[0]), 0x1F);
        MemStreamRecorder recorder;
        ASSERT_TRUE(recorder.patched());
        auto result = render_svg_to_hbitmap(bytes_of(packed), 8, 8);
        ASSERT_TRUE(result.has_value()) << result.error().debug_text();
        // The stylesheet's blue wins over the attribute's red.
        EXPECT_EQ(read_dib(result->get()).at(4, 4), kBlue);
        EXPECT_TRUE(std::ranges::any_of(test::read_log_messages(), [](const std::string& m) {
            return m.starts_with("preprocess_svg_with_msxml: Successfully applied styles");
        }));
        // Neither MSXML nor the renderer was given gzip data.
        ASSERT_FALSE(recorder.buffers().empty());
        for (const std::string& buffer : recorder.buffers()) EXPECT_TRUE(buffer.starts_with("<"));
        EXPECT_NE(last_document().find("<svg"), std::string::npos);

        // Without the two-byte signature the bytes are not inflated but go to the
        // pre-pass as they are; MSXML cannot parse them, so they go on to the
        // renderer as they are, and its refusal is the render's error.
        for (std::string_view lone : {std::string_view("\x1F", 1), std::string_view("\x8B\x1F", 2)}) {
            test::delete_log_file();
            softd2d_reset();
            recorder.buffers().clear();
            auto lone_result = render_svg_to_hbitmap(bytes_of(lone), 8, 8);
            ASSERT_FALSE(lone_result.has_value());
            EXPECT_TRUE(logged("extract_css_from_svg_data: MSXML failed to parse SVG, returning no CSS"));
            std::vector<softd2d_call> creations;
            std::ranges::copy_if(test::recorded_calls(), std::back_inserter(creations),
                                 [](const softd2d_call& c) { return c.op == SOFTD2D_OP_CREATE_SVG_DOCUMENT; });
            ASSERT_EQ(creations.size(), 1u);
            EXPECT_TRUE(FAILED(creations[0].result));
            EXPECT_EQ(lone_result.error().code(), creations[0].result);
            EXPECT_EQ(last_document(), lone);
            // Given to MSXML once and to the renderer once, as they are.
            EXPECT_EQ(recorder.buffers(), (std::vector<std::string>{std::string(lone), std::string(lone)}));
        }
    });
}

TEST_F(PrepareDocument, GzipThatDoesNotInflateFailsBeforeAnyDocumentIsMade) {
    on_render_thread([] {
        const struct {
            std::string packed;
            const char* line;
        } cases[] = {
            {kGzippedDocument.substr(0, 100), "inflate_gzip: Error - Compressed data is truncated"},
            {"\x1F\x8B not really gzip", "inflate_gzip: Error - Compressed data is corrupt"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.line);
            test::delete_log_file();
            softd2d_reset();
            auto result = render_svg_to_hbitmap(bytes_of(c.packed), 8, 8);
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().code(), static_cast<HRESULT>(0x8007000D));
            EXPECT_TRUE(logged(c.line));
            EXPECT_TRUE(logged("render_svg_to_hbitmap: Error occurred: " + result.error().debug_text()));
            // Preparation comes before the drawing pass opens.
            const auto ops = test::recorded_ops();
            EXPECT_EQ(std::ranges::count(ops, SOFTD2D_OP_CREATE_SVG_DOCUMENT), 0);
            EXPECT_EQ(std::ranges::count(ops, SOFTD2D_OP_BEGIN_DRAW), 0);
        }
    });
}

// A red square with `filler` after it, inside a comment.
std::string red_square_then(const std::string& filler) {
    return "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1 1'>"
           "<rect width='1' height='1' fill='red'/><!--" + filler + "--></svg>";
}

// Digits no compressor shrinks much: about 2.4 times with gzip.
std::string random_digits(std::size_t count) {
    std::string digits;
    std::uint32_t state = 1;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1'103'515'245u + 12'345u;
        digits += static_cast<char>('0' + (state >> 16) % 10);
    }
    return digits;
}

TEST_F(PrepareDocument, InflatedDataIsBoundedByAMultipleOfTheCompressedSize) {
    on_render_thread([] {
        // 3 MB of blanks in 3 KB: past what 3 KB may inflate to (the floor, 1 MiB).
        const std::string bomb = test::gzip_of(red_square_then(std::string(3'000'000, ' ')));
        auto refused = render_svg_to_hbitmap(bytes_of(bomb), 8, 8);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().code(), hresult_from_win32(ERROR_FILE_TOO_LARGE));
        EXPECT_TRUE(logged("inflate_gzip: Error - Inflated data exceeds the inflation budget of " +
                           std::to_string(INFLATION_FLOOR) + " bytes for " + std::to_string(bomb.size()) +
                           " bytes of gzip data"));
        EXPECT_EQ(std::ranges::count(test::recorded_ops(), SOFTD2D_OP_CREATE_SVG_DOCUMENT), 0);

        // Within the floor any ratio goes; past it, a ratio below the factor.
        for (const std::string& document : {red_square_then(std::string(1'000'000, ' ')),
                                            red_square_then(random_digits(3'000'000))}) {
            const std::string packed = test::gzip_of(document);
            ASSERT_LE(document.size(), inflation_budget(packed.size()));
            auto drawn = render_svg_to_hbitmap(bytes_of(packed), 8, 8);
            ASSERT_TRUE(drawn.has_value()) << drawn.error().debug_text();
            EXPECT_EQ(read_dib(drawn->get()).at(4, 4), kRed);
        }
    });
}

// Random digits each followed by `blanks` blanks: the more blanks, the
// better gzip packs it (15: about 20 times, 31: about 35 times).
std::string sparse_digits(std::size_t count, std::size_t blanks) {
    std::string text;
    text.reserve(count);
    std::uint32_t state = 1;
    while (text.size() < count) {
        state = state * 1'103'515'245u + 12'345u;
        text += static_cast<char>('0' + (state >> 16) % 10);
        text.append(blanks, ' ');
    }
    text.resize(count);
    return text;
}

// A red square that its stylesheet paints blue, `size` bytes long.
std::string styled_square_of_size(std::size_t size, std::size_t blanks) {
    const std::string head = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1 1'><style>rect{fill:blue}</style>"
                             "<rect width='1' height='1' fill='red'/><!--";
    const std::string tail = "--></svg>";
    return head + sparse_digits(size - head.size() - tail.size(), blanks) + tail;
}

// gzip data that inflates past DOM_PASS_FACTOR times its size (with a floor
// of DOM_PASS_FLOOR) is drawn as it is: no stylesheet, no rewrite, one line.
TEST_F(PrepareDocument, SvgzInflatedPastTheDomPassBudgetIsDrawnWithoutIt) {
    on_render_thread([] {
        const struct {
            std::size_t size, blanks;
            bool styled;
        } cases[] = {
            {DOM_PASS_FLOOR, 31, true},       // at the floor
            {DOM_PASS_FLOOR + 1, 31, false},  // past the floor, under 16 times
            {8'000'000, 15, false},           // past 16 times, above the floor
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.size);
            const std::string document = styled_square_of_size(c.size, c.blanks);
            const std::string packed = test::gzip_of(document);
            const std::uint64_t budget = std::max(DOM_PASS_FLOOR, DOM_PASS_FACTOR * packed.size());
            ASSERT_EQ(dom_pass_budget(packed.size()), budget);
            ASSERT_LE(c.size, inflation_budget(packed.size()));
            ASSERT_EQ(c.size <= budget, c.styled);
            test::delete_log_file();
            auto drawn = render_svg_to_hbitmap(bytes_of(packed), 8, 8);
            ASSERT_TRUE(drawn.has_value()) << drawn.error().debug_text();
            EXPECT_EQ(read_dib(drawn->get()).at(4, 4), c.styled ? kBlue : kRed);
            const auto lines = test::read_log_messages();
            const bool skipped = std::ranges::any_of(lines, [&](const std::string& line) {
                return line.starts_with("prepare_document: Inflated data of " + std::to_string(c.size) +
                                        " bytes is past the DOM pass budget of " + std::to_string(budget) +
                                        " bytes");
            });
            EXPECT_EQ(skipped, !c.styled);
            if (!c.styled) {
                EXPECT_TRUE(last_document() == document);  // megabytes: no dump
            }
        }
    });
}

// An element with more attributes than the DOM pass takes: the document is
// drawn as it is, its stylesheet not applied.
TEST_F(PrepareDocument, AnElementWithTooManyAttributesIsDrawnWithoutTheDomPass) {
    on_render_thread([] {
        for (const std::size_t attributes : {MAX_DOM_PASS_ATTRIBUTES, MAX_DOM_PASS_ATTRIBUTES + 1}) {
            SCOPED_TRACE(attributes);
            // xmlns and viewBox, and as many more as it takes.
            std::string root = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1 1'";
            for (std::size_t i = 2; i < attributes; ++i) root += " a" + std::to_string(i) + "='1'";
            const std::string document =
                root + "><style>rect{fill:#0000ff}</style><rect width='1' height='1' fill='red'/></svg>";
            test::delete_log_file();
            auto drawn = render_svg_to_hbitmap(bytes_of(document), 8, 8);
            ASSERT_TRUE(drawn.has_value()) << drawn.error().debug_text();
            const bool within = attributes <= MAX_DOM_PASS_ATTRIBUTES;
            EXPECT_EQ(read_dib(drawn->get()).at(4, 4), within ? kBlue : kRed);
            EXPECT_EQ(logged("attributes, past the DOM pass budget of " + std::to_string(MAX_DOM_PASS_ATTRIBUTES)),
                      !within);
        }
    });
}

// The shape of the breeze icons: XML declaration, the SVG 1.1 DOCTYPE and a
// class rule in a stylesheet.
constexpr std::string_view kDoctypeDocument =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
    "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 2 1\">"
    "<style type=\"text/css\">.ColorScheme-Text { fill: #0000ff }</style>"
    "<rect class=\"ColorScheme-Text\" width=\"1\" height=\"1\" fill=\"red\"/></svg>";

TEST_F(PrepareDocument, DoctypeDocumentIsStyledAndNoDeclarationReachesMsxmlOrTheRenderer) {
    on_render_thread([] {
        MemStreamRecorder recorder;
        ASSERT_TRUE(recorder.patched());
        auto result = render_svg_to_hbitmap(bytes_of(kDoctypeDocument), 20, 10);
        ASSERT_TRUE(result.has_value()) << result.error().debug_text();
        EXPECT_EQ(read_dib(result->get()).at(5, 5), kBlue);
        // The MSXML load (the style pass goes on with the first pass's unchanged
        // document) and the renderer: two buffers, none with the declaration.
        ASSERT_EQ(recorder.buffers().size(), 2u);
        for (const std::string& buffer : recorder.buffers()) {
            EXPECT_EQ(buffer.find("DOCTYPE"), std::string::npos) << buffer;
        }
        EXPECT_EQ(last_document().find("DOCTYPE"), std::string::npos);
        EXPECT_NE(last_document().find("<svg"), std::string::npos);
    });
}

TEST_F(PrepareDocument, EntitiesOfTheInternalSubsetAreExpanded) {
    on_render_thread([] {
        // As older Illustrator exports write them: the namespace itself is an entity.
        MemStreamRecorder recorder;
        ASSERT_TRUE(recorder.patched());
        auto result = render_svg_to_hbitmap(
            bytes_of("<!DOCTYPE svg [\n"
                     "  <!ENTITY ns_svg \"http://www.w3.org/2000/svg\">\n"
                     "  <!ENTITY colour \"#ff0000\">\n"
                     "  <!ENTITY % remote SYSTEM \"http://example.invalid/x.dtd\">\n"
                     "]>\n"
                     "<svg xmlns=\"&ns_svg;\" viewBox=\"0 0 1 1\">"
                     "<rect width=\"1\" height=\"1\" fill=\"&colour;\"/></svg>"),
            8, 8);
        ASSERT_TRUE(result.has_value()) << result.error().debug_text();
        EXPECT_EQ(read_dib(result->get()).at(4, 4), kRed);
        EXPECT_NE(last_document().find("fill=\"#ff0000\""), std::string::npos) << last_document();
        for (const std::string& buffer : recorder.buffers()) {
            EXPECT_EQ(buffer.find("DOCTYPE"), std::string::npos) << buffer;
        }
    });
}

// `text` (ASCII) in UTF-16 of either byte order, with a byte-order mark or not.
std::string utf16_of(std::string_view text, bool big_endian, bool marked) {
    std::string out = marked ? (big_endian ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (const char c : text) {
        out += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
    }
    return out;
}

TEST_F(PrepareDocument, Utf16DocumentsHaveTheirEntitiesExpandedAsAnyOther) {
    const std::string document =
        "<?xml version='1.0' encoding='UTF-16'?>\n"
        "<!DOCTYPE svg [<!ENTITY g '#0000ff'>]>\n"
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1 1'>"
        "<rect width='1' height='1' fill='&g;'/></svg>";
    const struct {
        bool big_endian, marked;
    } encodings[] = {{false, true}, {true, true}, {false, false}, {true, false}};
    for (const auto& [big_endian, marked] : encodings) {
        on_render_thread([&] {
            MemStreamRecorder recorder;
            ASSERT_TRUE(recorder.patched());
            auto result = render_svg_to_hbitmap(bytes_of(utf16_of(document, big_endian, marked)), 8, 8);
            ASSERT_TRUE(result.has_value()) << result.error().debug_text();
            EXPECT_EQ(read_dib(result->get()).at(4, 4), kBlue) << big_endian << marked;
            // The renderer is given UTF-8 that says so, without the declaration;
            // MSXML is given nothing, as the document has nothing for it.
            EXPECT_EQ(recorder.buffers(),
                      std::vector<std::string>{"<?xml version='1.0' encoding='UTF-8'?>\n\n"
                                               "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1 1'>"
                                               "<rect width='1' height='1' fill='#0000ff'/></svg>"});
        });
    }
}

// MSXML loads only a document that has something for the DOM pass; the
// others reach the renderer byte for byte, with no line of the pass.
TEST_F(PrepareDocument, OnlyADocumentWithSomethingForTheDomPassIsLoadedIntoMsxml) {
    on_render_thread([] {
        const std::string plain =
            "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 2 1'>"
            "<rect width='1' height='1' fill='red'/></svg>";
        const std::string linked =
            "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
            "viewBox='0 0 2 1'><a xlink:href='https://example.invalid/' target='_top' id='l' "
            "opacity='1'><rect width='1' height='1' fill='red'/></a></svg>";
        MemStreamRecorder recorder;
        ASSERT_TRUE(recorder.patched());
        auto drawn = render_svg_to_hbitmap(bytes_of(plain), 20, 10);
        ASSERT_TRUE(drawn.has_value()) << drawn.error().debug_text();
        EXPECT_EQ(recorder.buffers(), std::vector<std::string>{plain});
        EXPECT_EQ(read_dib(drawn->get()).at(5, 5), kRed);
        EXPECT_FALSE(std::ranges::any_of(test::read_log_messages(), [](const std::string& m) {
            return m.starts_with("preprocess_svg_with_msxml") || m.starts_with("extract_css");
        }));

        // A link: loaded once, rewritten as a group that keeps all but the
        // link's attributes, and its content drawn.
        recorder.buffers().clear();
        test::delete_log_file();
        auto link = render_svg_to_hbitmap(bytes_of(linked), 20, 10);
        ASSERT_TRUE(link.has_value()) << link.error().debug_text();
        ASSERT_EQ(recorder.buffers().size(), 2u);
        EXPECT_EQ(recorder.buffers()[0], linked);
        EXPECT_EQ(read_dib(link->get()).at(5, 5), kRed);
        const std::string document = last_document();
        EXPECT_EQ(document.find("<a"), std::string::npos) << document;
        EXPECT_EQ(document.find("href"), std::string::npos) << document;
        EXPECT_EQ(document.find("target"), std::string::npos) << document;
        EXPECT_NE(document.find("id=\"l\""), std::string::npos) << document;
        EXPECT_TRUE(logged("rewrite_links: Rewrote 1 <a> elements as <g>"));
    });
}

TEST_F(PrepareDocument, MalformedDeclarationsFailBeforeMsxmlOrTheRenderer) {
    std::string laughs = "<!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    for (int n = 1; n <= 9; ++n) {
        laughs += "<!ENTITY lol" + std::to_string(n) + " \"";
        const std::string inner = n == 1 ? "&lol;" : "&lol" + std::to_string(n - 1) + ";";
        for (int k = 0; k < 10; ++k) laughs += inner;
        laughs += "\">";
    }
    laughs += "]><svg xmlns=\"http://www.w3.org/2000/svg\"><text>&lol9;</text></svg>";
    const std::pair<std::string, std::string> cases[] = {
        {laughs, "Entity expansion exceeds its budget"},
        {"<!DOCTYPE svg [<!ENTITY a \"x\"><svg xmlns=\"http://www.w3.org/2000/svg\"/>",
         "Document type declaration does not end"},
    };
    for (const auto& [document, message] : cases) {
        on_render_thread([&] {
            softd2d_reset();
            test::delete_log_file();
            MemStreamRecorder recorder;
            ASSERT_TRUE(recorder.patched());
            auto result = render_svg_to_hbitmap(bytes_of(document), 8, 8);
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().code(), static_cast<HRESULT>(0x8007000D));
            EXPECT_EQ(result.error().message(), message);
            EXPECT_TRUE(logged("render_svg_to_hbitmap: Error occurred: " + result.error().debug_text()));
            EXPECT_TRUE(recorder.buffers().empty());
            EXPECT_EQ(std::ranges::count(test::recorded_ops(), SOFTD2D_OP_CREATE_SVG_DOCUMENT), 0);
        });
    }
}

TEST_F(PrepareDocument, StylesheetsAreAppliedBeforeDrawing) {
    on_render_thread([] {
        auto result = render_svg_to_hbitmap(
            bytes_of("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 2 1'>"
                     "<style>.a { fill: #0000ff } rect { fill: #00ff00 }</style>"
                     "<rect class='a' width='1' height='1'/><rect x='1' width='1' height='1'/></svg>"),
            20, 10);
        ASSERT_TRUE(result.has_value()) << result.error().debug_text();
        const auto image = read_dib(result->get());
        EXPECT_EQ(image.at(5, 5), (Pixel{255, 0, 0, 255}));
        EXPECT_EQ(image.at(15, 5), (Pixel{0, 255, 0, 255}));
    });
}

}  // namespace
}  // namespace tarnvik
