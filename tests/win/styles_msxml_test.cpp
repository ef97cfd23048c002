// The MSXML operations of the style pre-pass, against Wine's msxml6.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/com_apartment_scope.h"
#include "dom/msxml_document.h"
#include "styles_test_support.h"
#include "support/iat_patch.h"

namespace tarnvik {
namespace {

using test::to_bytes;

// Fixture for tests that need COM. Its member scope_ enters the apartment while the fixture is
// being built, before SetUp runs, and a derived fixture's members are destroyed before it.
class MsxmlOperations : public testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs MSXML calls without
    // an apartment.
    void SetUp() override { ASSERT_TRUE(scope_.has_value()); }

    // Loads with the default load-failure handling. On error it records a non-fatal failure and
    // returns a default MsxmlDocument, so the test keeps running and can check loaded.
    MsxmlDocument load(std::string_view xml) {
        auto loaded = load_msxml_document(to_bytes(xml), "stream message");
        if (!loaded) {
            // ADD_FAILURE rather than ASSERT: gtest's fatal assertions can only be used in
            // functions that return void.
            ADD_FAILURE() << loaded.error().debug_text();
            return {};
        }
        return std::move(*loaded);
    }

    // Constructed before any test code runs; SetUp checks that entering succeeded.
    Result<ComApartmentScope> scope_ = ComApartmentScope::enter();
};

TEST_F(MsxmlOperations, LoadsWellFormed) {
    EXPECT_TRUE(load("<svg xmlns='http://www.w3.org/2000/svg'><rect/></svg>").loaded);
}

// MSXML reports a parse error as "not loaded" (Windows' MSXML 6) or fails the
// load call (Wine's); a caller that counts the failure as "not loaded" gets
// that one answer from both.
TEST_F(MsxmlOperations, MalformedIsNeverLoaded) {
    // The inputs are a mismatched end tag, empty input and text with no markup.
    for (const std::string_view xml : {"<svg><rect></svg>", "", "not xml"}) {
        // With means_not_loaded, a failing load call becomes a value with loaded false, so both
        // MSXML behaviours must give has_value with loaded false.
        auto loaded = load_msxml_document(to_bytes(xml), "unused", LoadFailure::means_not_loaded);
        ASSERT_TRUE(loaded.has_value()) << xml << ": " << loaded.error().debug_text();
        EXPECT_FALSE(loaded->loaded) << xml;
    }
}

// Replacement for IXMLDOMDocument::load. It sets the flag to true yet fails, so the code under
// test must go by the HRESULT and not by the flag.
HRESULT STDMETHODCALLTYPE load_fails(IXMLDOMDocument*, VARIANT, VARIANT_BOOL* loaded) {
    *loaded = VARIANT_TRUE;  // not to be trusted after a failure
    return E_OUTOFMEMORY;
}

TEST_F(MsxmlOperations, AFailingLoadCallIsAnErrorOrNotLoadedAsTheCallerAsks) {
    // The patch is made through this document's virtual table, which the documents
    // load_msxml_document creates share. pin keeps that object alive for the whole test.
    MsxmlDocument pin = load("<svg/>");
    ASSERT_TRUE(pin.loaded);
    test::ScopedVtablePatch patch(pin.document.Get(), test::vtable_slot(&IXMLDOMDocument::load),
                                  reinterpret_cast<void*>(&load_fails));
    // With is_an_error, the failed call's HRESULT is passed up unchanged.
    auto refused = load_msxml_document(to_bytes("<svg/>"), "unused", LoadFailure::is_an_error);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code(), E_OUTOFMEMORY);
    // The same failure under means_not_loaded is a value with loaded false, whatever load_fails
    // wrote into the flag.
    auto not_loaded = load_msxml_document(to_bytes("<svg/>"), "unused", LoadFailure::means_not_loaded);
    ASSERT_TRUE(not_loaded.has_value());
    EXPECT_FALSE(not_loaded->loaded);
}

TEST_F(MsxmlOperations, SelectsReadsAndWritesInDocumentOrder) {
    MsxmlDocument doc = load(
        "<svg xmlns='http://www.w3.org/2000/svg'><g><rect id='r1' style='a:1'/></g>"
        "<rect id='r2'/><circle/></svg>");
    ASSERT_TRUE(doc.loaded);
    // local-name() matches rect inside the default SVG namespace, where a plain //rect would not.
    // Two elements match: r1, nested in g, and r2.
    auto list = select_nodes(doc.document.Get(), "//*[local-name()='rect']");
    ASSERT_TRUE(list.has_value());
    auto count = node_count(list->Get());
    ASSERT_TRUE(count.has_value());
    // ASSERT, so the loop below never asks for an index past the list.
    ASSERT_EQ(*count, 2);

    // The attribute names are made once as BSTRs and reused for every element.
    auto style = make_bstr("style");
    auto id = make_bstr("id");
    ASSERT_TRUE(style && id);
    std::vector<std::string> ids;
    for (long i = 0; i < *count; ++i) {
        auto node = node_item(list->Get(), i);
        ASSERT_TRUE(node.has_value());
        auto element = as_element(node->Get());
        ASSERT_TRUE(element.has_value());
        auto value = get_attribute(element->Get(), id->get());
        ASSERT_TRUE(value.has_value());
        auto text = variant_to_text(*value);
        // The outer has_value is conversion success and the inner one is the attribute's presence;
        // id needs both.
        ASSERT_TRUE(text.has_value() && text->has_value());
        ids.push_back(**text);
        // A non-ASCII UTF-8 value, checked after serialisation to come back as the same bytes.
        ASSERT_TRUE(set_attribute_text(element->Get(), style->get(), "fill:gr\xc3\xbcn").has_value());
    }
    // r1 comes first although it is nested deeper: the list is in document order.
    EXPECT_EQ(ids, (std::vector<std::string>{"r1", "r2"}));

    auto absent = select_nodes(doc.document.Get(), "//*[local-name()='circle']");
    ASSERT_TRUE(absent.has_value());
    auto circle = node_item(absent->Get(), 0);
    ASSERT_TRUE(circle.has_value());
    auto circle_element = as_element(circle->Get());
    ASSERT_TRUE(circle_element.has_value());
    // circle has no style attribute. The read still succeeds, and variant_to_text gives an empty
    // optional rather than an error.
    auto missing = get_attribute(circle_element->Get(), style->get());
    ASSERT_TRUE(missing.has_value());
    auto missing_text = variant_to_text(*missing);
    ASSERT_TRUE(missing_text.has_value());
    EXPECT_FALSE(missing_text->has_value());

    auto xml = serialize_xml(doc.document.Get());
    ASSERT_TRUE(xml.has_value());
    // Expects double quotes, with style right after id: r1's old style value was replaced in
    // place, and r2's new attribute was added after id.
    EXPECT_NE(xml->find("id=\"r1\" style=\"fill:gr\xc3\xbcn\""), std::string::npos) << *xml;
    EXPECT_NE(xml->find("id=\"r2\" style=\"fill:gr\xc3\xbcn\""), std::string::npos) << *xml;
}

// On an empty selection the count is 0, and item 0 is an E_POINTER error rather than a null node.
TEST_F(MsxmlOperations, ItemPastTheEndIsAnError) {
    MsxmlDocument doc = load("<svg/>");
    auto list = select_nodes(doc.document.Get(), "//*[local-name()='rect']");
    ASSERT_TRUE(list.has_value());
    auto count = node_count(list->Get());
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(*count, 0);
    auto item = node_item(list->Get(), 0);
    ASSERT_FALSE(item.has_value());
    EXPECT_EQ(item.error().code(), E_POINTER);
}

TEST_F(MsxmlOperations, ReplacesNodeText) {
    // The text of the style element is read, replaced and read again through the same node.
    MsxmlDocument doc = load("<svg><style>a{x:1}</style></svg>");
    auto list = select_nodes(doc.document.Get(), "//*[local-name()='style']");
    ASSERT_TRUE(list.has_value());
    auto node = node_item(list->Get(), 0);
    ASSERT_TRUE(node.has_value());
    auto before = node_text(node->Get());
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(*before, "a{x:1}");
    ASSERT_TRUE(set_node_text(node->Get(), "b{y:2}").has_value());
    auto after = node_text(node->Get());
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(*after, "b{y:2}");
}

TEST_F(MsxmlOperations, InvalidXPathIsAnError) {
    MsxmlDocument doc = load("<svg/>");
    // The predicate is unterminated; the XPath parse failure comes back as an error value.
    EXPECT_FALSE(select_nodes(doc.document.Get(), "//*[").has_value());
}

TEST_F(MsxmlOperations, LocalNameDropsThePrefix) {
    MsxmlDocument doc = load(
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:s='http://www.w3.org/2000/svg'>"
        "<s:rect/><rect xmlns='urn:other'/><gr\xc3\xb6\xc3\x9f" "e/></svg>");
    std::vector<std::string> names;
    ASSERT_TRUE(for_each_element(doc.document.Get(), "/*/*", [&](IXMLDOMElement* element, long) {
                    names.push_back(local_name(element).value_or("<error>"));
                    // Success lets the walk go on; the position argument is not needed here.
                    return Result<void>();
                }).has_value());
    EXPECT_EQ(names, (std::vector<std::string>{"rect", "rect", "gr\xc3\xb6\xc3\x9f" "e"}));
}

TEST_F(MsxmlOperations, WritesAttributesFromUtf16) {
    MsxmlDocument doc = load("<svg><rect/></svg>");
    auto list = select_nodes(doc.document.Get(), "//rect");
    ASSERT_TRUE(list.has_value());
    auto node = node_item(list->Get(), 0);
    ASSERT_TRUE(node.has_value());
    auto element = as_element(node->Get());
    ASSERT_TRUE(element.has_value());
    auto style = make_bstr("style");
    auto id = make_bstr("id");
    ASSERT_TRUE(style && id);
    // The value is given as UTF-16 and must appear as UTF-8 in the serialisation.
    ASSERT_TRUE(set_attribute_utf16(element->Get(), style->get(), u"fill:gr\u00fcn").has_value());
    // An empty value still writes the attribute, as id="".
    ASSERT_TRUE(set_attribute_utf16(element->Get(), id->get(), u"").has_value());
    auto xml = serialize_xml(doc.document.Get());
    ASSERT_TRUE(xml.has_value());
    // Each attribute on its own: the order MSXML writes them in is its own.
    EXPECT_NE(xml->find(" style=\"fill:gr\xc3\xbcn\""), std::string::npos) << *xml;
    EXPECT_NE(xml->find(" id=\"\""), std::string::npos) << *xml;
}

// Walking a list: elements only, in order, with their list positions.
class ElementWalk : public MsxmlOperations {
protected:
    // The base SetUp runs first, so the apartment exists before the load.
    void SetUp() override {
        MsxmlOperations::SetUp();
        // Text and a comment sit between the elements, so in a list of all children the five
        // elements are at positions 0, 2, 4, 5 and 6.
        doc_ = load("<svg><a id='0'/>text<b id='1'/><!--c--><c id='2'/><d id='3'/><e id='4'/></svg>");
        ASSERT_TRUE(doc_.loaded);
        id_ = make_bstr("id").value_or(UniqueBstr());
    }

    // "position:id" for every element the walk gives.
    std::vector<std::string> walk(IXMLDOMNodeList* list) {
        // Positions are list indices and not counts of elements. "?" marks an id that could not be
        // read as text.
        std::vector<std::string> seen;
        const auto walked = for_each_element(list, [&](IXMLDOMElement* element, long position) {
            std::string id = "?";
            if (const auto value = get_attribute(element, id_.get())) {
                if (const auto text = variant_to_text(*value); text && *text) id = **text;
            }
            seen.push_back(std::to_string(position) + ":" + id);
            return Result<void>();
        });
        EXPECT_TRUE(walked.has_value());
        return seen;
    }

    MsxmlDocument doc_;
    UniqueBstr id_;
};

TEST_F(ElementWalk, GivesElementsInOrderWithTheirPositions) {
    // node() includes the text and comment nodes, which the walk skips while they still take up
    // positions.
    auto list = select_nodes(doc_.document.Get(), "/svg/node()");
    ASSERT_TRUE(list.has_value());
    const std::vector<std::string> expected = {"0:0", "2:1", "4:2", "5:3", "6:4"};
    EXPECT_EQ(walk(list->Get()), expected);
    // The same list walks again from its start.
    EXPECT_EQ(walk(list->Get()), expected);
}

TEST_F(ElementWalk, SelectionAndCallbackErrorsEndTheWalk) {
    int calls = 0;
    // The selection fails, so the callback is never called.
    const auto bad = for_each_element(doc_.document.Get(), "//*[", [&](IXMLDOMElement*, long) {
        ++calls;
        return Result<void>();
    });
    EXPECT_FALSE(bad.has_value());
    const auto stopped = for_each_element(doc_.document.Get(), "//*", [&](IXMLDOMElement*, long) {
        // Failing on the second call ends the walk and passes up the callback's own code. calls ==
        // 2 shows that no call came after it, and that the invalid selection made none.
        return ++calls == 2 ? Result<void>(std::unexpected(ComError::from_code(E_ABORT)))
                            : Result<void>();
    });
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().code(), E_ABORT);
    EXPECT_EQ(calls, 2);
}

// List methods patched: nextNode fails on its second call, get_item for one index.
int next_calls = 0;
// Shared with the replacement functions, which a virtual table slot cannot give captured state. -1
// means no index fails.
long failing_index = -1;
HRESULT(STDMETHODCALLTYPE* original_next)(IXMLDOMNodeList*, IXMLDOMNode**) = nullptr;
HRESULT(STDMETHODCALLTYPE* original_item)(IXMLDOMNodeList*, long, IXMLDOMNode**) = nullptr;

// Only the second call fails; every other call goes to the saved original.
HRESULT STDMETHODCALLTYPE next_failing_second(IXMLDOMNodeList* self, IXMLDOMNode** out) {
    if (++next_calls == 2) {
        *out = nullptr;
        return E_UNEXPECTED;
    }
    return original_next(self, out);
}

HRESULT STDMETHODCALLTYPE item_failing_at_one_index(IXMLDOMNodeList* self, long index,
                                                   IXMLDOMNode** out) {
    if (index == failing_index) {
        *out = nullptr;
        return E_UNEXPECTED;
    }
    return original_item(self, index, out);
}

HRESULT STDMETHODCALLTYPE length_fails(IXMLDOMNodeList*, long*) { return E_ACCESSDENIED; }

TEST_F(ElementWalk, AFailedFetchSkipsOnePositionAndTheRestIsFetchedByIndex) {
    auto list = select_nodes(doc_.document.Get(), "//*[@id]");
    ASSERT_TRUE(list.has_value());
    next_calls = 0;
    test::ScopedVtablePatch next(list->Get(), test::vtable_slot(&IXMLDOMNodeList::nextNode),
                                 reinterpret_cast<void*>(&next_failing_second));
    // The original can only be read once the patch is in place.
    original_next = reinterpret_cast<decltype(original_next)>(next.original());
    EXPECT_EQ(walk(list->Get()), (std::vector<std::string>{"0:0", "2:2", "3:3", "4:4"}));

    // The nextNode patch is still in scope, so its second call fails again; get_item then also
    // fails at index 3, which drops d as well.
    next_calls = 0;
    failing_index = 3;
    test::ScopedVtablePatch item(list->Get(), test::vtable_slot(&IXMLDOMNodeList::get_item),
                                 reinterpret_cast<void*>(&item_failing_at_one_index));
    original_item = reinterpret_cast<decltype(original_item)>(item.original());
    EXPECT_EQ(walk(list->Get()), (std::vector<std::string>{"0:0", "2:2", "4:4"}));
}

// A failed get_length ends the walk with its code before any callback, so the count is asked for
// first.
TEST_F(ElementWalk, AFailedCountEndsTheWalkBeforeAnyElement) {
    auto list = select_nodes(doc_.document.Get(), "//*");
    ASSERT_TRUE(list.has_value());
    test::ScopedVtablePatch patch(list->Get(), test::vtable_slot(&IXMLDOMNodeList::get_length),
                                  reinterpret_cast<void*>(&length_fails));
    int calls = 0;
    const auto walked = for_each_element(list->Get(), [&](IXMLDOMElement*, long) {
        ++calls;
        return Result<void>();
    });
    ASSERT_FALSE(walked.has_value());
    EXPECT_EQ(walked.error().code(), E_ACCESSDENIED);
    EXPECT_EQ(calls, 0);
}

TEST(MsxmlText, BstrConversions) {
    // Empty UTF-8 gives a null BSTR, and a null BSTR converts back to empty text.
    auto empty = make_bstr("");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->get(), nullptr);
    EXPECT_EQ(bstr_to_utf8(nullptr), "");

    auto text = make_bstr("a\xc3\xa9\xf0\x9f\x98\x80");  // a, é, U+1F600
    ASSERT_TRUE(text.has_value());
    // SysStringLen counts UTF-16 units: 1 for a, 1 for é and 2 for the surrogate pair of U+1F600,
    // which makes 4.
    EXPECT_EQ(::SysStringLen(text->get()), 4u);
    EXPECT_EQ(bstr_to_utf8(text->get()), "a\xc3\xa9\xf0\x9f\x98\x80");

    // 0xD800 is a high surrogate followed by y rather than a low one. Unpaired, it becomes U+FFFD,
    // the replacement character, in UTF-8.
    const wchar_t lone[] = {L'x', 0xD800, L'y'};
    UniqueBstr unpaired(::SysAllocStringLen(lone, 3));
    EXPECT_EQ(bstr_to_utf8(unpaired.get()), "x\xef\xbf\xbdy");
}

TEST(MsxmlText, VariantToText) {
    const UniqueVariant empty;
    // VT_EMPTY and VT_NULL both mean an absent value, not an error.
    auto absent = variant_to_text(empty);
    ASSERT_TRUE(absent.has_value());
    EXPECT_FALSE(absent->has_value());

    UniqueVariant null_value;
    null_value.put()->vt = VT_NULL;
    auto null_text = variant_to_text(null_value);
    ASSERT_TRUE(null_text.has_value());
    EXPECT_FALSE(null_text->has_value());

    auto bstr = make_bstr("fill:red");
    ASSERT_TRUE(bstr.has_value());
    auto text = variant_to_text(UniqueVariant::from_bstr(std::move(*bstr)));
    ASSERT_TRUE(text.has_value() && text->has_value());
    EXPECT_EQ(**text, "fill:red");

    UniqueVariant number;
    VARIANT* raw = number.put();
    // Any type that is not a string, such as VT_I4, is E_INVALIDARG with a fixed message.
    raw->vt = VT_I4;
    raw->lVal = 7;
    auto not_text = variant_to_text(number);
    ASSERT_FALSE(not_text.has_value());
    EXPECT_EQ(not_text.error().code(), E_INVALIDARG);
    EXPECT_EQ(not_text.error().message(), "Variant was not a string type.");
}

// Replaces SHCreateMemStream through the import table; it returns null, the function's failure
// result.
IStream* WINAPI no_mem_stream(const BYTE*, UINT) { return nullptr; }

// Replaces CoCreateInstance: it clears the out pointer and reports the class as unregistered.
HRESULT WINAPI class_not_registered(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID* out) {
    *out = nullptr;
    return REGDB_E_CLASSNOTREG;
}

TEST_F(MsxmlOperations, MissingMemoryStreamFailsWithTheCallersMessage) {
    // GetModuleHandleW(nullptr) is the test executable, so only calls through its import table are
    // redirected; patched() checks that the entry was found.
    test::ScopedIatPatch patch(::GetModuleHandleW(nullptr), "shlwapi.dll", "SHCreateMemStream",
                               reinterpret_cast<void*>(&no_mem_stream));
    ASSERT_TRUE(patch.patched());
    auto loaded = load_msxml_document(to_bytes("<svg/>"), "Failed to create memory stream for X");
    ASSERT_FALSE(loaded.has_value());
    // A null stream carries no HRESULT, so the error is E_FAIL with the message the caller
    // supplied.
    EXPECT_EQ(loaded.error().code(), E_FAIL);
    EXPECT_EQ(loaded.error().message(), "Failed to create memory stream for X");
}

TEST_F(MsxmlOperations, DocumentCreationFailureKeepsItsCode) {
    test::ScopedIatPatch patch(::GetModuleHandleW(nullptr), "ole32.dll", "CoCreateInstance",
                               reinterpret_cast<void*>(&class_not_registered));
    ASSERT_TRUE(patch.patched());
    auto loaded = load_msxml_document(to_bytes("<svg/>"), "unused");
    ASSERT_FALSE(loaded.has_value());
    // The creation failure's own HRESULT passes through, not E_FAIL.
    EXPECT_EQ(loaded.error().code(), REGDB_E_CLASSNOTREG);
}

}  // namespace
}  // namespace tarnvik
