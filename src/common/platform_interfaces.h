// Platform interfaces and identifiers that the mingw-w64 headers lack, declared
// once with their IIDs (so ComPtr can query for them): WinRT weak references and
// restricted error info, Direct2D's device-context chain up to
// ID2D1DeviceContext5 with the SVG document and element, and MSXML 6.0's
// DOMDocument60 class.
#pragma once

#include <windows.h>
#include <inspectable.h>
#include <oaidl.h>
#include <d2d1_1.h>
#include <msxml2.h>

// --- WinRT: weak references, restricted error info ---------------------------

struct IWeakReference : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Resolve(REFIID riid, IInspectable** object) = 0;
};
__CRT_UUID_DECL(IWeakReference, 0x00000037, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)

struct IWeakReferenceSource : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetWeakReference(IWeakReference** weak_reference) = 0;
};
__CRT_UUID_DECL(IWeakReferenceSource, 0x00000038, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)

struct IRestrictedErrorInfo : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetErrorDetails(BSTR* description, HRESULT* error,
                                                      BSTR* restricted_description,
                                                      BSTR* capability_sid) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetReference(BSTR* reference) = 0;
};
__CRT_UUID_DECL(IRestrictedErrorInfo, 0x82BA7092, 0x4C88, 0x427D, 0xA7, 0xBC, 0x16, 0xDD, 0x93, 0xFE, 0xB6, 0x7E)

// --- Direct2D SVG ------------------------------------------------------------
//
// Slots must match the MSVC layout exactly; a wrong one crashes the host. Rules:
// no virtual destructors, no extra virtual methods, overloaded MSVC methods
// declared as distinct names in MSVC's slot order, and no method returning a
// struct by value (MSVC returns those through a hidden pointer; g++ does not).
// Slots that we never call are declared as placeholders with their slot number.
// Placeholder for a slot the product never calls.
// Slots 92-94.
// Slots 95-105.
// Slots 106-107.
// Slots 108-114.
// Slots 115-118.
// 15 slots: ID2D1Resource (0-3), then 4-14.
// 34 slots: ID2D1Resource (0-3), then 4-33.

#define TARNVIK_UNUSED_SLOT(n) virtual HRESULT STDMETHODCALLTYPE unused_slot_##n() = 0;

enum D2D1_SVG_ATTRIBUTE_STRING_TYPE : UINT32 {
    D2D1_SVG_ATTRIBUTE_STRING_TYPE_SVG = 0,
    D2D1_SVG_ATTRIBUTE_STRING_TYPE_ID = 1,
};

struct ID2D1SvgDocument;
struct ID2D1SvgElement;

// Slots 92-94.
struct ID2D1DeviceContext1 : ID2D1DeviceContext {
    TARNVIK_UNUSED_SLOT(92)
    TARNVIK_UNUSED_SLOT(93)
    TARNVIK_UNUSED_SLOT(94)
};

// Slots 95-105.
struct ID2D1DeviceContext2 : ID2D1DeviceContext1 {
    TARNVIK_UNUSED_SLOT(95)
    TARNVIK_UNUSED_SLOT(96)
    TARNVIK_UNUSED_SLOT(97)
    TARNVIK_UNUSED_SLOT(98)
    TARNVIK_UNUSED_SLOT(99)
    TARNVIK_UNUSED_SLOT(100)
    TARNVIK_UNUSED_SLOT(101)
    TARNVIK_UNUSED_SLOT(102)
    TARNVIK_UNUSED_SLOT(103)
    TARNVIK_UNUSED_SLOT(104)
    TARNVIK_UNUSED_SLOT(105)
};

// Slots 106-107.
struct ID2D1DeviceContext3 : ID2D1DeviceContext2 {
    TARNVIK_UNUSED_SLOT(106)
    TARNVIK_UNUSED_SLOT(107)
};

// Slots 108-114.
struct ID2D1DeviceContext4 : ID2D1DeviceContext3 {
    TARNVIK_UNUSED_SLOT(108)
    TARNVIK_UNUSED_SLOT(109)
    TARNVIK_UNUSED_SLOT(110)
    TARNVIK_UNUSED_SLOT(111)
    TARNVIK_UNUSED_SLOT(112)
    TARNVIK_UNUSED_SLOT(113)
    TARNVIK_UNUSED_SLOT(114)
};

// Slots 115-118.
struct ID2D1DeviceContext5 : ID2D1DeviceContext4 {
    virtual HRESULT STDMETHODCALLTYPE CreateSvgDocument(IStream* input_xml_stream,
                                                        D2D1_SIZE_F viewport_size,
                                                        ID2D1SvgDocument** document) = 0;  // 115
    virtual void STDMETHODCALLTYPE DrawSvgDocument(ID2D1SvgDocument* document) = 0;      // 116
    TARNVIK_UNUSED_SLOT(117)
    TARNVIK_UNUSED_SLOT(118)
};
__CRT_UUID_DECL(ID2D1DeviceContext5, 0x7836D248, 0x68CC, 0x4DF6, 0xB9, 0xE8, 0xDE, 0x99, 0x1B, 0xF6, 0x2E, 0xB7)

// 15 slots: ID2D1Resource (0-3), then 4-14.
struct ID2D1SvgDocument : ID2D1Resource {
    TARNVIK_UNUSED_SLOT(4)   // SetViewportSize
    TARNVIK_UNUSED_SLOT(5)   // GetViewportSize (returns a struct by value)
    TARNVIK_UNUSED_SLOT(6)   // SetRoot
    virtual void STDMETHODCALLTYPE GetRoot(ID2D1SvgElement** root) = 0;  // 7
    TARNVIK_UNUSED_SLOT(8)   // FindElementById
    TARNVIK_UNUSED_SLOT(9)   // Serialize
    TARNVIK_UNUSED_SLOT(10)  // Deserialize
    TARNVIK_UNUSED_SLOT(11)  // CreatePaint
    TARNVIK_UNUSED_SLOT(12)  // CreateStrokeDashArray
    TARNVIK_UNUSED_SLOT(13)  // CreatePointCollection
    TARNVIK_UNUSED_SLOT(14)  // CreatePathData
};
__CRT_UUID_DECL(ID2D1SvgDocument, 0x86B88E4D, 0xAFA4, 0x4D7B, 0x88, 0xE4, 0x68, 0xA5, 0x1C, 0x4A, 0x0A, 0xEC)

// 34 slots: ID2D1Resource (0-3), then 4-33.
struct ID2D1SvgElement : ID2D1Resource {
    TARNVIK_UNUSED_SLOT(4)   // GetDocument
    TARNVIK_UNUSED_SLOT(5)   // GetTagName
    TARNVIK_UNUSED_SLOT(6)   // GetTagNameLength
    TARNVIK_UNUSED_SLOT(7)   // IsTextContent
    TARNVIK_UNUSED_SLOT(8)   // GetParent
    TARNVIK_UNUSED_SLOT(9)   // HasChildren
    TARNVIK_UNUSED_SLOT(10)  // GetFirstChild
    TARNVIK_UNUSED_SLOT(11)  // GetLastChild
    TARNVIK_UNUSED_SLOT(12)  // GetPreviousChild
    TARNVIK_UNUSED_SLOT(13)  // GetNextChild
    TARNVIK_UNUSED_SLOT(14)  // InsertChildBefore
    TARNVIK_UNUSED_SLOT(15)  // AppendChild
    TARNVIK_UNUSED_SLOT(16)  // ReplaceChild
    TARNVIK_UNUSED_SLOT(17)  // RemoveChild
    TARNVIK_UNUSED_SLOT(18)  // CreateChild
    TARNVIK_UNUSED_SLOT(19)  // IsAttributeSpecified
    TARNVIK_UNUSED_SLOT(20)  // GetSpecifiedAttributeCount
    TARNVIK_UNUSED_SLOT(21)  // GetSpecifiedAttributeName
    TARNVIK_UNUSED_SLOT(22)  // GetSpecifiedAttributeNameLength
    virtual HRESULT STDMETHODCALLTYPE RemoveAttribute(PCWSTR name) = 0;  // 23
    TARNVIK_UNUSED_SLOT(24)  // SetTextValue
    TARNVIK_UNUSED_SLOT(25)  // GetTextValue
    TARNVIK_UNUSED_SLOT(26)  // GetTextValueLength
    TARNVIK_UNUSED_SLOT(27)  // SetAttributeValue (ID2D1SvgAttribute*)
    TARNVIK_UNUSED_SLOT(28)  // SetAttributeValue (POD)
    virtual HRESULT STDMETHODCALLTYPE SetAttributeValueString(PCWSTR name,
                                                              D2D1_SVG_ATTRIBUTE_STRING_TYPE type,
                                                              PCWSTR value) = 0;  // 29
    TARNVIK_UNUSED_SLOT(30)  // GetAttributeValue (REFIID)
    TARNVIK_UNUSED_SLOT(31)  // GetAttributeValue (POD)
    virtual HRESULT STDMETHODCALLTYPE GetAttributeValueString(PCWSTR name,
                                                              D2D1_SVG_ATTRIBUTE_STRING_TYPE type,
                                                              PWSTR value,
                                                              UINT32 value_count) = 0;  // 32
    // The value's length in UTF-16 units, its terminating NUL not counted.
    virtual HRESULT STDMETHODCALLTYPE GetAttributeValueLength(PCWSTR name,
                                                              D2D1_SVG_ATTRIBUTE_STRING_TYPE type,
                                                              UINT32* value_length) = 0;  // 33
};
__CRT_UUID_DECL(ID2D1SvgElement, 0xAC7B67A6, 0x183E, 0x49C1, 0xA8, 0x23, 0x0E, 0xBE, 0x40, 0xB0, 0xDB, 0x29)

#undef TARNVIK_UNUSED_SLOT

// --- MSXML 6.0 ---------------------------------------------------------------

namespace tarnvik {

// {88D96A05-F192-11D4-A65F-0040963251E5}
inline constexpr CLSID DOM_DOCUMENT60_CLSID = {
    0x88D96A05, 0xF192, 0x11D4, {0xA6, 0x5F, 0x00, 0x40, 0x96, 0x32, 0x51, 0xE5}};

}  // namespace tarnvik

__CRT_UUID_DECL(IXMLDOMDocument2, 0x2933BF95, 0x7B36, 0x11D2, 0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60)
__CRT_UUID_DECL(IXMLDOMElement, 0x2933BF86, 0x7B36, 0x11D2, 0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60)
__CRT_UUID_DECL(IXMLDOMAttribute, 0x2933BF85, 0x7B36, 0x11D2, 0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60)
