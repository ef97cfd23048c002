// ClassFactory: argument checks in their order, creation and its failed query,
// LockServer, with the log lines and DLL_REF_COUNT of each.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>
#include <propsys.h>
#include <thumbcache.h>

#include <string>
#include <vector>

#include "com/module.h"
#include "common/unique_resource.h"
#include "common/win_text.h"
#include "server/class_factory.h"
#include "support/c_abi_call.h"
#include "support/error_info.h"
#include "support/test_log.h"

using Microsoft::WRL::ComPtr;
using tarnvik::ClassFactory;
using tarnvik::DLL_REF_COUNT;
using tarnvik::test::read_log_messages;
using tarnvik::test::ScopedLogCapture;
using Lines = std::vector<std::string>;

namespace {

using tarnvik::test::error_description;

// Builds the module's count line; count_line("added", 3) gives "DLL reference added. New count:
// 3".
std::string count_line(const char* verb, std::uint32_t count) {
    return std::string("DLL reference ") + verb + ". New count: " + std::to_string(count);
}

// Each flag picks a null riid, a null ppv or an outer object; result, message and line are what
// CreateInstance must give back.
struct RefusedCase {
    const char* name;
    bool null_riid;
    bool null_ppv;
    bool outer;
    HRESULT result;
    const char* message;
    const char* line;
};

TEST(ClassFactory, RefusedArgumentsCreateNothingAndWriteNothing) {
    // The first case sets all three at once and expects the null-pointer refusal, so the pointer
    // checks come before the aggregation check.
    const RefusedCase cases[] = {
        {"all three at once", true, true, true, E_POINTER, "Null pointer passed to CreateInstance",
         "ClassFactory::CreateInstance: Error - Null pointer passed"},
        {"null riid", true, false, false, E_POINTER, "Null pointer passed to CreateInstance",
         "ClassFactory::CreateInstance: Error - Null pointer passed"},
        {"null ppv", false, true, false, E_POINTER, "Null pointer passed to CreateInstance",
         "ClassFactory::CreateInstance: Error - Null pointer passed"},
        {"outer object", false, false, true, CLASS_E_NOAGGREGATION, "Aggregation not supported",
         "ClassFactory::CreateInstance: Error - Aggregation not supported."},
    };
    auto factory = ClassFactory::make();
    auto outer = ClassFactory::make();  // any IUnknown serves as the would-be outer object
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t before = DLL_REF_COUNT;
        // The sentinel points at itself, which CreateInstance cannot produce; an unchanged out
        // proves nothing was written through ppv.
        void* sentinel = &sentinel;
        void* out = sentinel;
        // A capture per case, so each case's log holds exactly its own line.
        ScopedLogCapture log;
        // Slot 3 of IClassFactory is CreateInstance.
        const HRESULT hr = tarnvik::test::call_slot(
            static_cast<IClassFactory*>(factory.Get()), 3,
            c.outer ? static_cast<IUnknown*>(static_cast<IClassFactory*>(outer.Get())) : nullptr,
            c.null_riid ? nullptr : &__uuidof(IThumbnailProvider), c.null_ppv ? nullptr : &out);
        EXPECT_EQ(hr, c.result);
        // error_description takes the thread's error object, so each case reads only the one its
        // own call left.
        EXPECT_EQ(error_description(), c.message);
        EXPECT_EQ(out, sentinel);
        // An unchanged count shows that no provider was made, even briefly.
        EXPECT_EQ(DLL_REF_COUNT, before);
        EXPECT_EQ(read_log_messages(), Lines{c.line});
    }
}

TEST(ClassFactory, CreatesAProviderHeldOnlyByTheCaller) {
    const IID interfaces[] = {__uuidof(IThumbnailProvider), __uuidof(IInitializeWithStream),
                              __uuidof(IUnknown)};
    auto factory = ClassFactory::make();
    for (const IID& iid : interfaces) {
        const std::uint32_t before = DLL_REF_COUNT;
        IUnknown* object = nullptr;
        {
            ScopedLogCapture log;
            // A provider adds one DLL reference for as long as it lives.
            ASSERT_EQ(factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&object)), S_OK);
            EXPECT_EQ(read_log_messages(),
                      (Lines{"ClassFactory::CreateInstance: Creating ThumbnailProvider instance",
                             count_line("added", before + 1),
                             "ThumbnailProvider: Created new instance"}));
        }
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(DLL_REF_COUNT, before + 1);
        // AddRef answering 2 shows the caller's reference is the only one; the factory keeps none.
        EXPECT_EQ(object->AddRef(), 2u);
        EXPECT_EQ(object->Release(), 1u);
        ComPtr<IThumbnailProvider> provider;
        // The query adds a reference held by provider; Reset gives it back, so the next Release
        // reaches 0 and the provider is destroyed.
        EXPECT_EQ(object->QueryInterface(IID_PPV_ARGS(&provider)), S_OK);
        provider.Reset();
        EXPECT_EQ(object->Release(), 0u);
        // Destroying the provider returns its DLL reference.
        EXPECT_EQ(DLL_REF_COUNT, before);
    }
}

TEST(ClassFactory, UnansweredInterfaceDestroysTheNewProvider) {
    auto factory = ClassFactory::make();
    const std::uint32_t before = DLL_REF_COUNT;
    void* out = &out;
    ScopedLogCapture log;
    // The provider is created first and dropped when the query fails, so the count goes up one and
    // back down.
    EXPECT_EQ(factory->CreateInstance(nullptr, __uuidof(IStream), &out), E_NOINTERFACE);
    EXPECT_EQ(error_description(), "Failed to query interface");
    // On failure ppv is cleared, not left as it was.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(DLL_REF_COUNT, before);
    // The HRESULT in the error line is the E_NOINTERFACE returned above; the drop comes after it.
    EXPECT_EQ(read_log_messages(),
              (Lines{"ClassFactory::CreateInstance: Creating ThumbnailProvider instance",
                     count_line("added", before + 1), "ThumbnailProvider: Created new instance",
                     "ClassFactory::CreateInstance: Error - Exiting with HRESULT: HRESULT(0x80004002)",
                     "ThumbnailProvider: Dropping instance", count_line("released", before)}));
}

TEST(ClassFactory, LockAndUnlockLeaveTheCountWhereItWas) {
    auto factory = ClassFactory::make();
    const std::uint32_t before = DLL_REF_COUNT;
    ScopedLogCapture log;
    // Each lock holds one DLL reference, like a live object.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(DLL_REF_COUNT, before + 1);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(DLL_REF_COUNT, before);
    EXPECT_EQ(read_log_messages(),
              (Lines{"ClassFactory::LockServer: Locking server (adding reference)",
                     count_line("added", before + 1),
                     "ClassFactory::LockServer: Unlocking server (releasing reference)",
                     count_line("released", before)}));
}

// Locks are module-wide and matched: an unlock without one is refused and
// leaves the count that the live objects and locks account for.
TEST(ClassFactory, UnlockWithoutAMatchingLockIsRefused) {
    auto factory = ClassFactory::make();
    // A second factory, to show that locks belong to the module and not to the factory that took
    // them.
    auto other = ClassFactory::make();
    const std::uint32_t before = DLL_REF_COUNT;
    {
        ScopedLogCapture log;
        // With no lock held, the unlock is refused and the count is untouched.
        EXPECT_EQ(factory->LockServer(FALSE), E_UNEXPECTED);
        EXPECT_EQ(error_description(), "Unlock without a matching lock");
        EXPECT_EQ(DLL_REF_COUNT, before);
        EXPECT_EQ(read_log_messages(),
                  Lines{"ClassFactory::LockServer: Error - Unlock without a matching lock"});
    }
    // Two locks, taken through one factory and given back through either.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    // A lock taken through factory is given back through other.
    EXPECT_EQ(other->LockServer(FALSE), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    // Both locks are gone, so a third unlock is refused.
    EXPECT_EQ(other->LockServer(FALSE), E_UNEXPECTED);
    EXPECT_EQ(DLL_REF_COUNT, before);
}

TEST(ClassFactory, AnswersOnlyItsInterfaces) {
    auto factory = ClassFactory::make();
    ComPtr<IClassFactory> as_factory;
    // IClassFactory is answered.
    EXPECT_EQ(factory->QueryInterface(IID_PPV_ARGS(&as_factory)), S_OK);
    ComPtr<IThumbnailProvider> provider;
    // The factory does not answer IThumbnailProvider, and leaves the out pointer null.
    EXPECT_EQ(factory->QueryInterface(IID_PPV_ARGS(&provider)), E_NOINTERFACE);
    EXPECT_EQ(provider, nullptr);
}

TEST(ClassFactory, CreationAndDestructionWriteTheirLinesInOrder) {
    // Read before make, so the factory's own DLL reference shows as before + 1.
    const std::uint32_t before = DLL_REF_COUNT;
    ScopedLogCapture log;
    // The factory is destroyed at once, so its creation and drop lines come back to back.
    ClassFactory::make().Reset();
    EXPECT_EQ(read_log_messages(),
              (Lines{count_line("added", before + 1), "ClassFactory: Created new instance",
                     "ClassFactory: Dropping instance", count_line("released", before)}));
}

}  // namespace
