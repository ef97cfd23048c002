/*
 * Tests ComError, which pairs an HRESULT with a message and sometimes an IErrorInfo object, and
 * ComApartmentScope, which enters COM on the current thread. with_message builds an error object
 * and takes it back off the thread. from_code takes whatever error object is pending on the
 * thread, or else falls back to system text. to_hresult turns an error back into a code and hands
 * its object to the thread. FakeRestrictedError lets a test put a chosen error object on the
 * thread. The apartment tests each run on a fresh thread, so COM starts uninitialised every time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/com_apartment_scope.h"
#include "common/com_ptr.h"
#include "common/com_error.h"
#include "common/platform_interfaces.h"
#include "common/win_text.h"
#include "support/error_info.h"

using Microsoft::WRL::ComPtr;

namespace tarnvik {
namespace {

// An error object that also answers IRestrictedErrorInfo, as Windows Runtime
// errors do.
class FakeRestrictedError final : public IErrorInfo, public IRestrictedErrorInfo {
public:
    // Both pointers are kept as they are, not copied, so the strings must outlive the object;
    // every caller here passes literals.
    FakeRestrictedError(const wchar_t* description, const wchar_t* restricted)
        : description_(description), restricted_(restricted) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        // IUnknown is answered through the IErrorInfo base, so asking for IUnknown or IErrorInfo
        // gives the same pointer and one identity.
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IErrorInfo)) {
            *ppv = static_cast<IErrorInfo*>(this);
        } else if (riid == __uuidof(IRestrictedErrorInfo)) {
            *ppv = static_cast<IRestrictedErrorInfo*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        // A successful query hands out a new reference, as COM requires; a failed one nulls the
        // out-pointer and adds none.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    // The count starts at 1 and the object deletes itself when Release takes it to 0; the value
    // returned is the count after the decrement.
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) override {
        *guid = GUID_NULL;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSource(BSTR* source) override {
        *source = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) override {
        *description = ::SysAllocString(description_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* file) override {
        *file = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* context) override {
        *context = 0;
        return S_OK;
    }
    // Reports E_FAIL and keeps the restricted text separate from the description; ComError prefers
    // that text whenever it is not empty.
    HRESULT STDMETHODCALLTYPE GetErrorDetails(BSTR* description, HRESULT* error, BSTR* restricted,
                                              BSTR* sid) override {
        *description = ::SysAllocString(description_);
        *error = E_FAIL;
        *restricted = ::SysAllocString(restricted_);
        *sid = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetReference(BSTR* reference) override {
        *reference = nullptr;
        return S_OK;
    }

private:
    // Starts at 1, so the creator owns the first reference; adopt_com takes that reference over
    // without an extra AddRef.
    std::atomic<ULONG> refs_{1};
    const wchar_t* description_;
    const wchar_t* restricted_;
};

// with_message attaches an error object carrying the text; debug_text prints the code as eight hex
// digits inside HRESULT(...).
TEST(ComError, WithMessageCarriesTheMessageAsErrorObject) {
    const ComError error = ComError::with_message(E_INVALIDARG, "Invalid bitmap dimensions");
    EXPECT_EQ(error.code(), E_INVALIDARG);
    ASSERT_NE(error.error_info(), nullptr);
    EXPECT_EQ(error.message(), "Invalid bitmap dimensions");
    EXPECT_EQ(error.debug_text(),
              "Error { code: HRESULT(0x80070057), message: \"Invalid bitmap dimensions\" }");
    // Taken from the thread: nothing stays pending.
    EXPECT_EQ(test::error_description(), "");
}

TEST(ComError, FromCodeTakesPendingErrorObjectOrFallsBackToSystemText) {
    // Nothing is pending on the thread here, so there is no error object and the text comes from
    // system_message.
    const ComError bare = ComError::from_code(E_INVALIDARG);
    EXPECT_EQ(bare.error_info(), nullptr);
    EXPECT_EQ(bare.message(), system_message(E_INVALIDARG));
    const std::string text = bare.message();
    ASSERT_FALSE(text.empty());
    // If the last character that is not white space is also the final character, then no trailing
    // white space was left.
    EXPECT_EQ(text.find_last_not_of(" \t\r\n\v\f"), text.size() - 1)
        << "trailing white space must be trimmed: " << debug_quoted(text);

    ComError::with_message(E_FAIL, "first");  // its object was taken: nothing pending
    ComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(::CreateErrorInfo(&create), S_OK);
    // The trailing "\r\n" is trimmed away, which is why the expected message below is just
    // "pending text".
    create->SetDescription(const_cast<LPOLESTR>(L"pending text\r\n"));
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(create.As(&info), S_OK);
    ::SetErrorInfo(0, info.Get());
    // The pending object is taken even though its code differs from the one passed in; the error
    // keeps the very same pointer.
    const ComError taken = ComError::from_code(E_ACCESSDENIED);
    EXPECT_EQ(taken.error_info(), info.Get());
    EXPECT_EQ(taken.message(), "pending text");
}

TEST(ComError, FromLastErrorConvertsLikeHresultFromWin32) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    // from_last_error maps the thread's last error; the file-not-found error becomes 0x80070002.
    EXPECT_EQ(ComError::from_last_error().code(), static_cast<HRESULT>(0x80070002));
    ::SetLastError(0);
    // A last error of 0 stays 0 here; it is not turned into a failure code until it reaches
    // to_hresult.
    EXPECT_EQ(ComError::from_last_error().code(), 0);
    EXPECT_EQ(hresult_from_win32(ERROR_ACCESS_DENIED), static_cast<HRESULT>(0x80070005));
    EXPECT_EQ(hresult_from_win32(0x80004005), static_cast<HRESULT>(0x80004005));  // negative kept
    // Sets the failure bit and facility 7 and keeps the low 16 bits: 0x0001ABCD becomes
    // 0x8007ABCD.
    EXPECT_EQ(hresult_from_win32(0x0001ABCD), static_cast<HRESULT>(0x8007ABCD));  // low 16 bits
}

// An error is a failure at the boundary whatever its code says: the empty
// error, a last error of 0 and a success code all become E_FAIL there.
TEST(ComError, ErrorWithANonFailingCodeIsEFailAtTheBoundary) {
    const ComError empty;
    EXPECT_EQ(empty.code(), S_OK);
    // A default-constructed error holds S_OK, and its debug form still starts like any other
    // error's.
    EXPECT_EQ(empty.debug_text().substr(0, 36), "Error { code: HRESULT(0x00000000), m");
    ::SetLastError(0);
    // Three errors that hold no failing code: the empty one, a last error of 0, and S_FALSE.
    // Passed directly or wrapped in a failed Result<void>, each one becomes E_FAIL.
    for (const ComError& error : {empty, ComError::from_last_error(), ComError::from_code(S_FALSE)}) {
        EXPECT_EQ(to_hresult(error), E_FAIL) << error.debug_text();
        EXPECT_EQ(to_hresult(Result<void>(std::unexpected(error))), E_FAIL) << error.debug_text();
    }
}

TEST(ComError, RestrictedDescriptionWinsWhenNotEmpty) {
    struct Case {
        const wchar_t* description;
        const wchar_t* restricted;
        const char* expected;
    };
    // In the first case the restricted text wins and loses its trailing white space. In the second
    // it is empty, so the plain description is used and trimmed.
    const Case cases[] = {
        {L"plain", L"restricted\t \n", "restricted"},
        {L"plain \r\n", L"", "plain"},
    };
    for (const auto& c : cases) {
        // adopt_com takes the fake's first reference, and SetErrorInfo holds one of its own.
        // from_code takes the object off the thread again.
        ComPtr<IErrorInfo> fake = adopt_com<IErrorInfo>(new FakeRestrictedError(c.description, c.restricted));
        ::SetErrorInfo(0, fake.Get());
        EXPECT_EQ(ComError::from_code(E_FAIL).message(), c.expected);
    }
}

TEST(ComError, DebugFormEscapesTheMessage) {
    const ComError error = ComError::with_message(E_FAIL, "say \"hi\"\\\n\t\x01 \xC3\xA9");
    EXPECT_EQ(error.debug_text(),
              "Error { code: HRESULT(0x80004005), message: \"say \\\"hi\\\"\\\\\\n\\t\\u{1} \xC3\xA9\" }");
}

TEST(ComError, ToHresultHandsTheErrorObjectToTheThread) {
    // Handing a failed Result to to_hresult returns its code and also makes its error object the
    // thread's pending one, so the description can be read back afterwards. A Result holding a
    // value gives S_OK.
    const Result<int> failed = std::unexpected(ComError::with_message(E_POINTER, "Null pointer passed"));
    EXPECT_EQ(to_hresult(failed), E_POINTER);
    EXPECT_EQ(test::error_description(), "Null pointer passed");
    EXPECT_EQ(to_hresult(Result<int>(7)), S_OK);
}

TEST(ComError, NtCodesAreLookedUpInNtdll) {
    // HRESULT_FROM_NT(STATUS_ACCESS_VIOLATION): the system table has no entry
    // for it, ntdll's message table may.
    const std::string text = system_message(static_cast<HRESULT>(0xD0000005));
    // Only checks that no CR or LF is left; the text itself may be empty if no message table has
    // an entry.
    EXPECT_EQ(text.find_last_of("\r\n"), std::string::npos);
}

// Runs `body` on a new thread, so each case starts with COM uninitialised.
template <typename Body>
void on_new_thread(Body body) {
    // The join means each test waits for its body to finish, so a thread's COM state never
    // outlives its case.
    std::thread(body).join();
}

// COM counts S_FALSE too: every scope that entered owes one CoUninitialize.
TEST(ComApartmentScope, OwesOneUninitializeForEverySuccess) {
    on_new_thread([] {
        {
            // The first enter on a fresh thread brings COM up, so it both owes an uninitialise and
            // reports that it brought COM.
            auto outer = ComApartmentScope::enter();
            ASSERT_TRUE(outer.has_value());
            EXPECT_TRUE(outer->owes_uninitialize());
            EXPECT_TRUE(outer->brought_com());
            // A second enter on the same thread gets S_FALSE. It still owes one CoUninitialize,
            // but it did not bring COM.
            auto inner = ComApartmentScope::enter();
            ASSERT_TRUE(inner.has_value());
            EXPECT_TRUE(inner->owes_uninitialize());
            EXPECT_FALSE(inner->brought_com());
        }
        // Both scopes ended: the thread is uninitialised again, so it may join the MTA.
        EXPECT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        ::CoUninitialize();
    });
}

TEST(ComApartmentScope, KeepsTheHostsApartmentInitialisation) {
    on_new_thread([] {
        // The host initialises the thread apartment-threaded first; enter then joins that
        // apartment, which keeps its mode.
        ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        {
            // The scope's own initialisation counts too, so it owes one CoUninitialize even though
            // the host brought COM.
            auto scope = ComApartmentScope::enter();
            ASSERT_TRUE(scope.has_value());
            EXPECT_TRUE(scope->owes_uninitialize());
            EXPECT_FALSE(scope->brought_com());
        }
        // Still apartment-threaded: the host's own initialisation is intact.
        EXPECT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        ::CoUninitialize();
        // And only the host's was left: one CoUninitialize ends COM on the thread.
        EXPECT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        ::CoUninitialize();
    });
}

TEST(ComApartmentScope, FailsOnAMultithreadedThread) {
    on_new_thread([] {
        // The thread is already multithreaded; enter asks for apartment-threading and fails, as
        // the changed-mode code below shows, so it owes nothing and the test's one CoUninitialize
        // ends COM.
        ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        auto scope = ComApartmentScope::enter();
        ASSERT_FALSE(scope.has_value());
        EXPECT_EQ(scope.error().code(), RPC_E_CHANGED_MODE);
        EXPECT_EQ(scope.error().message(), "Failed to initialize COM");
        ::CoUninitialize();
    });
}

}  // namespace
}  // namespace tarnvik
