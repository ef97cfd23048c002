// Vtable slots of every Direct2D method the renderer calls, on mingw's own
// interfaces and on ours. A wrong slot crashes the Shell on Windows while every
// test under Wine still passes against our stand-in, so the numbers here are the
// platform's, written out independently of the declarations.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "common/platform_interfaces.h"
#include "support/vtable_slots.h"

namespace {

using tarnvik::test::expect_slots;
using tarnvik::test::slot_of;

// Overloaded names need the exact signature to pick the virtual one.
using CreateBitmap1 = HRESULT (STDMETHODCALLTYPE ID2D1DeviceContext::*)(
    D2D1_SIZE_U, const void*, UINT32, const D2D1_BITMAP_PROPERTIES1*, ID2D1Bitmap1**);
using ClearFn = void (STDMETHODCALLTYPE ID2D1RenderTarget::*)(const D2D1_COLOR_F*);
using DrawImageFn = void (STDMETHODCALLTYPE ID2D1DeviceContext::*)(
    ID2D1Image*, const D2D1_POINT_2F*, const D2D1_RECT_F*, D2D1_INTERPOLATION_MODE,
    D2D1_COMPOSITE_MODE);

// Slots count from zero down the whole base chain, and IUnknown's three methods fill 0–2, so
// `GetFactory` is 3. `FillOpacityMask` at 91 being the last of 35 gives `ID2D1DeviceContext`'s own
// methods slots 57–91. This agrees with `CreateBitmap` at 57.
TEST(D2dAbi, DeviceContextMethodsTheRendererCalls) {
    // Each entry holds a label for failure messages, the slot of the declared method, and the
    // platform's number written out by hand.
    expect_slots({
        {"ID2D1Resource::GetFactory", slot_of(&ID2D1Resource::GetFactory), 3},
        {"ID2D1RenderTarget::Clear", slot_of(static_cast<ClearFn>(&ID2D1RenderTarget::Clear)), 47},
        {"ID2D1RenderTarget::BeginDraw", slot_of(&ID2D1RenderTarget::BeginDraw), 48},
        {"ID2D1RenderTarget::EndDraw", slot_of(&ID2D1RenderTarget::EndDraw), 49},
        {"ID2D1DeviceContext::CreateBitmap",
         slot_of(static_cast<CreateBitmap1>(&ID2D1DeviceContext::CreateBitmap)), 57},
        {"ID2D1DeviceContext::CreateEffect", slot_of(&ID2D1DeviceContext::CreateEffect), 63},
        {"ID2D1DeviceContext::SetTarget", slot_of(&ID2D1DeviceContext::SetTarget), 74},
        {"ID2D1DeviceContext::DrawImage",
         slot_of(static_cast<DrawImageFn>(&ID2D1DeviceContext::DrawImage)), 83},
        {"ID2D1DeviceContext::FillOpacityMask (last of 35)",
         slot_of(static_cast<void (STDMETHODCALLTYPE ID2D1DeviceContext::*)(
                     ID2D1Bitmap*, ID2D1Brush*, const D2D1_RECT_F*, const D2D1_RECT_F*)>(
             &ID2D1DeviceContext::FillOpacityMask)),
         91},
    });
}

// The filler runs must keep each derived interface in step: 1 takes 92–94, 2 takes 95–105, 3 takes
// 106–107 and 4 takes 108–114, so version 5 starts at 115. Checking the first and last slot of
// each run catches a run that is one slot short or long, which would shift every later slot.
TEST(D2dAbi, DeviceContextChainFillersUpToVersionFive) {
    expect_slots({
        {"ID2D1DeviceContext1 first", slot_of(&ID2D1DeviceContext1::unused_slot_92), 92},
        {"ID2D1DeviceContext1 last", slot_of(&ID2D1DeviceContext1::unused_slot_94), 94},
        {"ID2D1DeviceContext2 first", slot_of(&ID2D1DeviceContext2::unused_slot_95), 95},
        {"ID2D1DeviceContext2 last", slot_of(&ID2D1DeviceContext2::unused_slot_105), 105},
        {"ID2D1DeviceContext3 first", slot_of(&ID2D1DeviceContext3::unused_slot_106), 106},
        {"ID2D1DeviceContext3 last", slot_of(&ID2D1DeviceContext3::unused_slot_107), 107},
        {"ID2D1DeviceContext4 first", slot_of(&ID2D1DeviceContext4::unused_slot_108), 108},
        {"ID2D1DeviceContext4 last", slot_of(&ID2D1DeviceContext4::unused_slot_114), 114},
        {"ID2D1DeviceContext5::CreateSvgDocument",
         slot_of(&ID2D1DeviceContext5::CreateSvgDocument), 115},
        {"ID2D1DeviceContext5::DrawSvgDocument", slot_of(&ID2D1DeviceContext5::DrawSvgDocument),
         116},
        {"ID2D1DeviceContext5 last", slot_of(&ID2D1DeviceContext5::unused_slot_118), 118},
    });
}

// Each interface here is counted along its own chain. `GetPropertyCount` at 3 is the first slot
// after IUnknown, and `SetInput` at 14 sits above the inherited property methods.
TEST(D2dAbi, BitmapEffectFactoryAndDevice) {
    expect_slots({
        {"ID2D1Bitmap::CopyFromBitmap", slot_of(&ID2D1Bitmap::CopyFromBitmap), 8},
        {"ID2D1Bitmap1::Map", slot_of(&ID2D1Bitmap1::Map), 14},
        {"ID2D1Bitmap1::Unmap", slot_of(&ID2D1Bitmap1::Unmap), 15},
        {"ID2D1Properties::GetPropertyCount", slot_of(&ID2D1Properties::GetPropertyCount), 3},
        {"ID2D1Effect::SetInput", slot_of(&ID2D1Effect::SetInput), 14},
        {"ID2D1Factory1::CreateDevice", slot_of(&ID2D1Factory1::CreateDevice), 17},
        {"ID2D1Device::CreateDeviceContext", slot_of(&ID2D1Device::CreateDeviceContext), 4},
    });
}

// The labels are the platform's method names; most are declared only as numbered fillers.
// `GetRoot` is the one named method whose slot is checked. Slot 14 as the last of 15 means the
// interface spans 0–14.
TEST(D2dAbi, SvgDocument) {
    expect_slots({
        {"SetViewportSize", slot_of(&ID2D1SvgDocument::unused_slot_4), 4},
        {"SetRoot", slot_of(&ID2D1SvgDocument::unused_slot_6), 6},
        {"GetRoot", slot_of(&ID2D1SvgDocument::GetRoot), 7},
        {"FindElementById", slot_of(&ID2D1SvgDocument::unused_slot_8), 8},
        {"CreatePathData (last of 15)", slot_of(&ID2D1SvgDocument::unused_slot_14), 14},
    });
}

// The three `SetAttributeValue` overloads take 27–29 and the three `GetAttributeValue` overloads
// take 30–32, in the order listed. `GetAttributeValueLength` at 33 closes 34 slots, 0–33.
TEST(D2dAbi, SvgElementOverloadsInMsvcOrder) {
    expect_slots({
        {"GetDocument", slot_of(&ID2D1SvgElement::unused_slot_4), 4},
        {"GetSpecifiedAttributeNameLength", slot_of(&ID2D1SvgElement::unused_slot_22), 22},
        {"RemoveAttribute", slot_of(&ID2D1SvgElement::RemoveAttribute), 23},
        {"SetTextValue", slot_of(&ID2D1SvgElement::unused_slot_24), 24},
        {"SetAttributeValue(ID2D1SvgAttribute*)", slot_of(&ID2D1SvgElement::unused_slot_27), 27},
        {"SetAttributeValue(POD)", slot_of(&ID2D1SvgElement::unused_slot_28), 28},
        {"SetAttributeValue(string)", slot_of(&ID2D1SvgElement::SetAttributeValueString), 29},
        {"GetAttributeValue(REFIID)", slot_of(&ID2D1SvgElement::unused_slot_30), 30},
        {"GetAttributeValue(POD)", slot_of(&ID2D1SvgElement::unused_slot_31), 31},
        {"GetAttributeValue(string)", slot_of(&ID2D1SvgElement::GetAttributeValueString), 32},
        {"GetAttributeValueLength (last of 34)", slot_of(&ID2D1SvgElement::GetAttributeValueLength), 33},
    });
}

// Each interface object is one vtable pointer: no data, no second base.
TEST(D2dAbi, InterfacesAreBareVtablePointers) {
    EXPECT_EQ(sizeof(ID2D1DeviceContext5), sizeof(void*));
    EXPECT_EQ(sizeof(ID2D1SvgDocument), sizeof(void*));
    EXPECT_EQ(sizeof(ID2D1SvgElement), sizeof(void*));
}

// These offsets assume 8-byte pointers. The 32-bit pitch sits at 0, four bytes of padding follow,
// and the bits pointer sits at 8, for 16 bytes in all.
TEST(D2dAbi, MappedRectAndStringTypeLayout) {
    EXPECT_EQ(offsetof(D2D1_MAPPED_RECT, pitch), 0u);
    EXPECT_EQ(offsetof(D2D1_MAPPED_RECT, bits), 8u);
    EXPECT_EQ(sizeof(D2D1_MAPPED_RECT), 16u);
    // The string-type enum is passed as 4 bytes, and its two values must be exactly 0 and 1.
    EXPECT_EQ(sizeof(D2D1_SVG_ATTRIBUTE_STRING_TYPE), 4u);
    EXPECT_EQ(static_cast<UINT32>(D2D1_SVG_ATTRIBUTE_STRING_TYPE_SVG), 0u);
    EXPECT_EQ(static_cast<UINT32>(D2D1_SVG_ATTRIBUTE_STRING_TYPE_ID), 1u);
    EXPECT_EQ(sizeof(D2D1_SIZE_F), 8u);
}

// Writes the GUID as uppercase hex groups without braces. The 36 characters and the terminator fit
// in 40.
std::string guid_text(const GUID& g) {
    char text[40];
    std::snprintf(text, sizeof text, "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

// Each identifier is compared with text written out separately, so a wrong `__uuidof` declaration
// shows up as a readable string mismatch.
TEST(D2dAbi, InterfaceIdentifiers) {
    EXPECT_EQ(guid_text(__uuidof(ID2D1DeviceContext5)), "7836D248-68CC-4DF6-B9E8-DE991BF62EB7");
    EXPECT_EQ(guid_text(__uuidof(ID2D1SvgDocument)), "86B88E4D-AFA4-4D7B-88E4-68A51C4A0AEC");
    EXPECT_EQ(guid_text(__uuidof(ID2D1SvgElement)), "AC7B67A6-183E-49C1-A823-0EBE40B0DB29");
    EXPECT_EQ(guid_text(__uuidof(ID2D1Factory1)), "BB12D362-DAEE-4B9A-AA1D-14BA401CFA1F");
    EXPECT_EQ(guid_text(__uuidof(IDXGIDevice)), "54EC77FA-1377-44E6-8C32-88FD5F44C84C");
}

}  // namespace
