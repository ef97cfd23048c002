/*
 * Drives fit_svg_to_viewport against a fake root element that keeps its attributes in a map and
 * records every call, then compares both the attributes left and the exact sequence of calls. The
 * cases fix the order the fitting follows. It reads the viewBox, then width and height, each by
 * asking its length and then reading into a buffer one longer. It reads preserveAspectRatio only
 * when a viewBox and an absolute width and height are all present, writes a viewBox when one is
 * made or reshaped, and removes height, then width, in every listed case.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/win_text.h"
#include "render/fit_svg_to_viewport.h"

namespace tarnvik {
namespace {

// Gives a method the fitting does not call a body that answers E_NOTIMPL and records nothing in
// calls.
#define UNUSED_SLOT(n) \
    HRESULT STDMETHODCALLTYPE unused_slot_##n() override { return E_NOTIMPL; }

// An SVG element with a plain attribute map that records what is done to it.
class FakeSvgElement final : public ID2D1SvgElement {
public:
    explicit FakeSvgElement(std::map<std::wstring, std::wstring> initial)
        : attributes(std::move(initial)) {}

    // Answers no interface and nulls the out pointer, so the root cannot be reached through any
    // other interface.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Counts are fixed at 1 because each fake lives on the stack of one loop pass, so no Release
    // may free it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    void STDMETHODCALLTYPE GetFactory(ID2D1Factory** factory) const override { *factory = nullptr; }

    // The removal is recorded even when the attribute is absent, which answers E_INVALIDARG; the
    // case lists expect both removals every time, even with nothing at all.
    HRESULT STDMETHODCALLTYPE RemoveAttribute(PCWSTR name) override {
        calls.push_back(L"remove " + std::wstring(name));
        return attributes.erase(name) ? S_OK : E_INVALIDARG;
    }
    // Only the SVG string form is expected; another type fails the running case, though the value
    // is still stored.
    HRESULT STDMETHODCALLTYPE SetAttributeValueString(PCWSTR name, D2D1_SVG_ATTRIBUTE_STRING_TYPE type,
                                                      PCWSTR value) override {
        EXPECT_EQ(type, D2D1_SVG_ATTRIBUTE_STRING_TYPE_SVG);
        calls.push_back(L"set " + std::wstring(name) + L"=" + value);
        attributes[name] = value;
        return S_OK;
    }
    // Gives the length without the terminator, e.g. 9 for '0 0 10 20'; the fitting then reads with
    // a count one larger, which is recorded as get viewBox[10].
    HRESULT STDMETHODCALLTYPE GetAttributeValueLength(PCWSTR name, D2D1_SVG_ATTRIBUTE_STRING_TYPE type,
                                                      UINT32* length) override {
        EXPECT_EQ(type, D2D1_SVG_ATTRIBUTE_STRING_TYPE_SVG);
        calls.push_back(L"length " + std::wstring(name));
        const auto it = attributes.find(name);
        if (it == attributes.end()) return E_INVALIDARG;
        *length = static_cast<UINT32>(it->second.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAttributeValueString(PCWSTR name, D2D1_SVG_ATTRIBUTE_STRING_TYPE type,
                                                      PWSTR value, UINT32 count) override {
        EXPECT_EQ(type, D2D1_SVG_ATTRIBUTE_STRING_TYPE_SVG);
        calls.push_back(L"get " + std::wstring(name) + L"[" + std::to_wstring(count) + L"]");
        const auto it = attributes.find(name);
        if (it == attributes.end()) return E_INVALIDARG;
        // A buffer with no room for the terminator fails, so a value reads only with a count of at
        // least its length plus one; the long cases show the fitting asks for exactly that rather
        // than using a fixed size.
        if (it->second.size() + 1 > count) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
        std::copy(it->second.begin(), it->second.end(), value);
        value[it->second.size()] = L'\0';
        return S_OK;
    }

    UNUSED_SLOT(4) UNUSED_SLOT(5) UNUSED_SLOT(6) UNUSED_SLOT(7) UNUSED_SLOT(8) UNUSED_SLOT(9)
    UNUSED_SLOT(10) UNUSED_SLOT(11) UNUSED_SLOT(12) UNUSED_SLOT(13) UNUSED_SLOT(14) UNUSED_SLOT(15)
    UNUSED_SLOT(16) UNUSED_SLOT(17) UNUSED_SLOT(18) UNUSED_SLOT(19) UNUSED_SLOT(20) UNUSED_SLOT(21)
    UNUSED_SLOT(22) UNUSED_SLOT(24) UNUSED_SLOT(25) UNUSED_SLOT(26) UNUSED_SLOT(27) UNUSED_SLOT(28)
    UNUSED_SLOT(30) UNUSED_SLOT(31)

    std::map<std::wstring, std::wstring> attributes;
    // Each call as text, in order: the verb, the attribute name and, for reads, the buffer count.
    std::vector<std::wstring> calls;
};

using Attributes = std::map<std::wstring, std::wstring>;
using Calls = std::vector<std::wstring>;

TEST(FitSvgToViewport, Cases) {
    // Values longer than any fixed buffer would hold, read whole.
    const std::wstring zero = L"0." + std::wstring(35, L'0');
    // zero is '0.' and 35 zeros, 37 characters, and its tail from the point still reads as a
    // fraction. So this is 0 0 40 30 in 117 characters, the 4 x 3 shape of width 4 and height 3;
    // it is read with count 118 and kept.
    const std::wstring long_view_box = zero + L" 0 40" + zero.substr(1) + L" 30" + zero.substr(1);
    // Reads as 0 0 10 20, and without a preserveAspectRatio it gives the same -15 -10 40 40 as the
    // short case that names xMidYMid; only its length is asked.
    const std::wstring long_other_shape = zero + L" " + zero + L" 10" + zero.substr(1) + L" 20";
    // Forty zeros then 40, 42 characters, read with count 43; the viewBox written holds 40 in its
    // shortest form, not the text as read.
    const std::wstring long_width = std::wstring(40, L'0') + L"40";
    struct Case {
        const char* name;
        Attributes before;
        Attributes after;
        Calls calls;
    };
    // 10cm becomes 10 × 96 / 2.54 = 377.95276 user units, with the leading space in ' 5cm'
    // accepted. A viewBox is made only when width and height are both present, and a percentage
    // keeps both values as written.
    const Case cases[] = {
        {"viewBox kept when the viewport has its shape, size removed",
         {{L"viewBox", L"0 0 10 20"}, {L"width", L"100"}, {L"height", L"200"}},
         {{L"viewBox", L"0 0 10 20"}},
         {L"length viewBox", L"get viewBox[10]", L"length width", L"get width[4]", L"length height",
          L"get height[4]", L"length preserveAspectRatio", L"remove height", L"remove width"}},
        {"viewBox kept without an absolute size",
         {{L"viewBox", L"0 0 10 20"}, {L"width", L"100%"}, {L"height", L"50"}},
         {{L"viewBox", L"0 0 10 20"}},
         {L"length viewBox", L"get viewBox[10]", L"length width", L"get width[5]", L"length height",
          L"get height[3]", L"remove height", L"remove width"}},
        {"viewBox kept without a size",
         {{L"viewBox", L"0 0 10 20"}, {L"height", L"50"}},
         {{L"viewBox", L"0 0 10 20"}},
         {L"length viewBox", L"get viewBox[10]", L"length width", L"length height", L"get height[3]",
          L"remove height", L"remove width"}},
        // A 100 x 50 viewport shows the 10 x 20 viewBox 2.5 times, centred; the
        // square bitmap shows 100 x 100 of the viewport: user -15..25, -10..30.
        {"viewBox of what a viewport of another shape shows",
         {{L"viewBox", L"0 0 10 20"}, {L"width", L"100"}, {L"height", L"50"}, {L"preserveAspectRatio", L"xMidYMid"}},
         {{L"viewBox", L"-15 -10 40 40"}, {L"preserveAspectRatio", L"xMidYMid"}},
         {L"length viewBox", L"get viewBox[10]", L"length width", L"get width[4]", L"length height",
          L"get height[3]", L"length preserveAspectRatio", L"get preserveAspectRatio[9]",
          L"set viewBox=-15 -10 40 40", L"remove height", L"remove width"}},
        {"viewBox made from width and height",
         {{L"width", L"200"}, {L"height", L"100"}},
         {{L"viewBox", L"0 0 200 100"}},
         {L"length viewBox", L"length width", L"get width[4]", L"length height", L"get height[4]",
          L"set viewBox=0 0 200 100", L"remove height", L"remove width"}},
        {"absolute units become user units",
         {{L"width", L"10cm"}, {L"height", L" 5cm"}},
         {{L"viewBox", L"0 0 377.95276 188.97638"}},
         {L"length viewBox", L"length width", L"get width[5]", L"length height", L"get height[5]",
          L"set viewBox=0 0 377.95276 188.97638", L"remove height", L"remove width"}},
        {"percentages carried over as written",
         {{L"width", L"100%"}, {L"height", L"50mm"}},
         {{L"viewBox", L"0 0 100% 50mm"}},
         {L"length viewBox", L"length width", L"get width[5]", L"length height", L"get height[5]",
          L"set viewBox=0 0 100% 50mm", L"remove height", L"remove width"}},
        {"only width: both reads made, nothing set",
         {{L"width", L"10"}},
         {},
         {L"length viewBox", L"length width", L"get width[3]", L"length height", L"remove height",
          L"remove width"}},
        {"nothing at all", {}, {},
         {L"length viewBox", L"length width", L"length height", L"remove height", L"remove width"}},
        {"long viewBox kept",
         {{L"viewBox", long_view_box}, {L"width", L"4"}, {L"height", L"3"}},
         {{L"viewBox", long_view_box}},
         {L"length viewBox", L"get viewBox[" + std::to_wstring(long_view_box.size() + 1) + L"]",
          L"length width", L"get width[2]", L"length height", L"get height[2]",
          L"length preserveAspectRatio", L"remove height", L"remove width"}},
        {"long viewBox of another shape read whole",
         {{L"viewBox", long_other_shape}, {L"width", L"100"}, {L"height", L"50"}},
         {{L"viewBox", L"-15 -10 40 40"}},
         {L"length viewBox", L"get viewBox[" + std::to_wstring(long_other_shape.size() + 1) + L"]",
          L"length width", L"get width[4]", L"length height", L"get height[3]",
          L"length preserveAspectRatio", L"set viewBox=-15 -10 40 40", L"remove height", L"remove width"}},
        {"long width read whole",
         {{L"width", long_width}, {L"height", L"3"}},
         {{L"viewBox", L"0 0 40 3"}},
         {L"length viewBox", L"length width", L"get width[43]", L"length height", L"get height[2]",
          L"set viewBox=0 0 40 3", L"remove height", L"remove width"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSvgElement root(c.before);
        // The square bitmap is what turns the view of the 100 x 50 viewport into the 40 x 40
        // viewBox.
        fit_svg_to_viewport(&root, 256, 256);
        EXPECT_EQ(root.attributes, c.after);
        EXPECT_EQ(root.calls, c.calls);
    }
}

// The made-up viewBox for each pair of sizes: absolute units in user units
// (1in = 96 = 2.54cm = 25.4mm = 72pt = 6pc), shortest exact float form; any
// size that is not a number with an absolute unit leaves both as written.
TEST(FitSvgToViewport, SizesInUnits) {
    // 210mm is 210 × 96 / 25.4 = 793.7008, 12pt is 12 × 96 / 72 = 16, and '+1e2' becomes 100.
    // Either value being 1e39, holding an inner space as in '5 cm', being a bare exponent or
    // empty, or being a relative unit carries both texts over unchanged.
    const std::pair<std::pair<const wchar_t*, const wchar_t*>, const wchar_t*> cases[] = {
        {{L"1in", L"72pt"}, L"0 0 96 96"},
        {{L"6pc", L"25.4mm"}, L"0 0 96 96"},
        {{L"2.54cm", L"96px"}, L"0 0 96 96"},
        {{L"210mm", L"297mm"}, L"0 0 793.7008 1122.5197"},
        {{L"200.50", L"+1e2"}, L"0 0 200.5 100"},
        {{L".5in", L"1E1PX"}, L"0 0 48 10"},
        {{L" 12pt\n", L"-3"}, L"0 0 16 -3"},
        {{L"1e39", L"1"}, L"0 0 1e39 1"},  // no float holds it
        {{L"10em", L"5mm"}, L"0 0 10em 5mm"},
        {{L"10ex", L"5"}, L"0 0 10ex 5"},
        {{L"5 cm", L"5cm"}, L"0 0 5 cm 5cm"},
        {{L"1e", L"2"}, L"0 0 1e 2"},
        {{L"mm", L"2"}, L"0 0 mm 2"},
        {{L"1.2.3", L"2"}, L"0 0 1.2.3 2"},
        {{L"auto", L"2"}, L"0 0 auto 2"},
        {{L"", L"2"}, L"0 0  2"},
    };
    for (const auto& [size, view_box] : cases) {
        SCOPED_TRACE("width " + from_wide(size.first) + ", height " + from_wide(size.second));
        FakeSvgElement root({{L"width", size.first}, {L"height", size.second}});
        fit_svg_to_viewport(&root, 256, 256);
        EXPECT_EQ(root.attributes, (Attributes{{L"viewBox", view_box}}));
    }
}

// Thirty sevens and a percent sign, 31 characters: the percentage stops any conversion, so the
// viewBox holds the text exactly as read.
TEST(FitSvgToViewport, LongestValuesThatFitAreUsed) {
    // A percentage, so that the text is carried over as it was read.
    const std::wstring width = std::wstring(30, L'7') + L"%";
    FakeSvgElement root({{L"width", width}, {L"height", L"1"}});
    fit_svg_to_viewport(&root, 256, 256);
    EXPECT_EQ(root.attributes[L"viewBox"], L"0 0 " + width + L" 1");
}

// The viewBox written when the root's absolute viewport and its viewBox
// differ in shape: the user space that the bitmap shows with the viewport
// centred in it, for each preserveAspectRatio and bitmap shape.
TEST(FitSvgToViewport, ViewportOfAnotherShapeKeepsItsShape) {
    // In the meet case the viewBox scales by 480 / 512 = 0.9375, so the viewport spans 640 /
    // 0.9375 = 682.67 by 512 user units from x = -85.33. The square bitmap shows 682.67 each way
    // centred on that, giving y = -85.33. With xMinYMax only x moves to 0, since the square's
    // extra height stays centred. With slice the scale is 1.25, the viewport spans 512 by 384 from
    // y = 64, and the square adds 64 above and below, giving back 0 0 512 512.
    const struct {
        const char* what;
        Attributes root;
        std::uint32_t width, height;
        std::wstring view_box;
    } cases[] = {
        // A 640 x 480 flag drawn on a 512 x 512 viewBox: 480 of the viewport's
        // units hold the viewBox, centred; the square adds 80 above and below.
        {"meet", {{L"viewBox", L"0 0 512 512"}, {L"width", L"640"}, {L"height", L"480"}}, 256, 256,
         L"-85.333336 -85.333336 682.6667 682.6667"},
        {"meet at its alignment",
         {{L"viewBox", L"0 0 512 512"}, {L"width", L"640"}, {L"height", L"480"},
          {L"preserveAspectRatio", L"xMinYMax"}},
         256, 256, L"0 -85.333336 682.6667 682.6667"},
        {"slice cuts", {{L"viewBox", L"0,0,512,512"}, {L"width", L"640px"}, {L"height", L"480"},
          {L"preserveAspectRatio", L"xMidYMid slice"}},
         256, 256, L"0 0 512 512"},
        {"none stretches", {{L"viewBox", L"0 0 10 10"}, {L"width", L"2in"}, {L"height", L"1in"},
          {L"preserveAspectRatio", L"none"}},
         256, 256, L"0 -5 10 20"},
        {"a bitmap of the viewport's shape shows the viewport",
         {{L"viewBox", L"0 0 512 512"}, {L"width", L"640"}, {L"height", L"480"}}, 64, 48,
         L"-85.333336 0 682.6667 512"},
        {"shapes within 0.1 % keep the viewBox",
         {{L"viewBox", L"0 0 1000 1000"}, {L"width", L"1000.9"}, {L"height", L"1000"}}, 256, 256,
         L"0 0 1000 1000"},
    };
    // Width and height must be gone in every case, whatever viewBox is written.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSvgElement root(c.root);
        fit_svg_to_viewport(&root, c.width, c.height);
        EXPECT_EQ(root.attributes[L"viewBox"], c.view_box);
        EXPECT_EQ(root.attributes.count(L"width"), 0u);
        EXPECT_EQ(root.attributes.count(L"height"), 0u);
    }
}

}  // namespace
}  // namespace tarnvik
