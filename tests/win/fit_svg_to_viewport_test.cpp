#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "render/fit_svg_to_viewport.h"

namespace tarnvik {
namespace {

#define UNUSED_SLOT(n) \
    HRESULT STDMETHODCALLTYPE unused_slot_##n() override { return E_NOTIMPL; }

// An SVG element with a plain attribute map that records what is done to it.
class FakeSvgElement final : public ID2D1SvgElement {
public:
    explicit FakeSvgElement(std::map<std::wstring, std::wstring> initial)
        : attributes(std::move(initial)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    void STDMETHODCALLTYPE GetFactory(ID2D1Factory** factory) const override { *factory = nullptr; }

    HRESULT STDMETHODCALLTYPE RemoveAttribute(PCWSTR name) override {
        calls.push_back(L"remove " + std::wstring(name));
        return attributes.erase(name) ? S_OK : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE SetAttributeValueString(PCWSTR name, D2D1_SVG_ATTRIBUTE_STRING_TYPE type,
                                                      PCWSTR value) override {
        EXPECT_EQ(type, D2D1_SVG_ATTRIBUTE_STRING_TYPE_SVG);
        calls.push_back(L"set " + std::wstring(name) + L"=" + value);
        attributes[name] = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAttributeValueString(PCWSTR name, D2D1_SVG_ATTRIBUTE_STRING_TYPE type,
                                                      PWSTR value, UINT32 count) override {
        EXPECT_EQ(type, D2D1_SVG_ATTRIBUTE_STRING_TYPE_SVG);
        calls.push_back(L"get " + std::wstring(name) + L"[" + std::to_wstring(count) + L"]");
        const auto it = attributes.find(name);
        if (it == attributes.end()) return E_INVALIDARG;
        if (it->second.size() + 1 > count) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
        std::copy(it->second.begin(), it->second.end(), value);
        value[it->second.size()] = L'\0';
        return S_OK;
    }

    UNUSED_SLOT(4) UNUSED_SLOT(5) UNUSED_SLOT(6) UNUSED_SLOT(7) UNUSED_SLOT(8) UNUSED_SLOT(9)
    UNUSED_SLOT(10) UNUSED_SLOT(11) UNUSED_SLOT(12) UNUSED_SLOT(13) UNUSED_SLOT(14) UNUSED_SLOT(15)
    UNUSED_SLOT(16) UNUSED_SLOT(17) UNUSED_SLOT(18) UNUSED_SLOT(19) UNUSED_SLOT(20) UNUSED_SLOT(21)
    UNUSED_SLOT(22) UNUSED_SLOT(24) UNUSED_SLOT(25) UNUSED_SLOT(26) UNUSED_SLOT(27) UNUSED_SLOT(28)
    UNUSED_SLOT(30) UNUSED_SLOT(31) UNUSED_SLOT(33)

    std::map<std::wstring, std::wstring> attributes;
    std::vector<std::wstring> calls;
};

using Attributes = std::map<std::wstring, std::wstring>;
using Calls = std::vector<std::wstring>;

TEST(FitSvgToViewport, Cases) {
    const std::wstring long_view_box(64, L'1');
    const std::wstring long_width(32, L'9');
    struct Case {
        const char* name;
        Attributes before;
        Attributes after;
        Calls calls;
    };
    const Case cases[] = {
        {"viewBox kept, size removed",
         {{L"viewBox", L"0 0 10 20"}, {L"width", L"100"}, {L"height", L"50"}},
         {{L"viewBox", L"0 0 10 20"}},
         {L"get viewBox[64]", L"remove height", L"remove width"}},
        {"viewBox made from width and height",
         {{L"width", L"200"}, {L"height", L"100"}},
         {{L"viewBox", L"0 0 200 100"}},
         {L"get viewBox[64]", L"get width[32]", L"get height[32]", L"set viewBox=0 0 200 100",
          L"remove height", L"remove width"}},
        {"units carried over as written",
         {{L"width", L"10cm"}, {L"height", L" 5cm"}},
         {{L"viewBox", L"0 0 10cm  5cm"}},
         {L"get viewBox[64]", L"get width[32]", L"get height[32]", L"set viewBox=0 0 10cm  5cm",
          L"remove height", L"remove width"}},
        {"only width: both reads made, nothing set",
         {{L"width", L"10"}},
         {},
         {L"get viewBox[64]", L"get width[32]", L"get height[32]", L"remove height", L"remove width"}},
        {"nothing at all", {}, {},
         {L"get viewBox[64]", L"get width[32]", L"get height[32]", L"remove height", L"remove width"}},
        {"viewBox too long for its buffer is replaced",
         {{L"viewBox", long_view_box}, {L"width", L"4"}, {L"height", L"3"}},
         {{L"viewBox", L"0 0 4 3"}},
         {L"get viewBox[64]", L"get width[32]", L"get height[32]", L"set viewBox=0 0 4 3",
          L"remove height", L"remove width"}},
        {"width too long counts as absent",
         {{L"width", long_width}, {L"height", L"3"}},
         {},
         {L"get viewBox[64]", L"get width[32]", L"get height[32]", L"remove height", L"remove width"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSvgElement root(c.before);
        fit_svg_to_viewport(&root);
        EXPECT_EQ(root.attributes, c.after);
        EXPECT_EQ(root.calls, c.calls);
    }
}

TEST(FitSvgToViewport, LongestValuesThatFitAreUsed) {
    const std::wstring width(31, L'7');
    FakeSvgElement root({{L"width", width}, {L"height", L"1"}});
    fit_svg_to_viewport(&root);
    EXPECT_EQ(root.attributes[L"viewBox"], L"0 0 " + width + L" 1");
}

}  // namespace
}  // namespace tarnvik
