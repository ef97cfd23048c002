/*
 * Tests the ComObject<T, I...> base. make creates an instance holding one reference and raises the
 * module count DLL_REF_COUNT, which the instance gives back when it dies. QueryInterface answers
 * IUnknown, IInspectable and IAgileObject, gives a new marshaler on each IMarshal query, and
 * serves a weak reference source alongside the listed interfaces. Creation and destruction are
 * logged under kClassName. The fixture requires the module count to be zero before and after every
 * test, so any reference left behind fails that test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "com/com_object.h"
#include "support/c_abi_call.h"
#include "support/test_log.h"

using Microsoft::WRL::ComPtr;

namespace tarnvik {
namespace {

// The smallest ComObject there is: one interface, one method; its kClassName prefixes the lifetime
// log lines the tests read.
class TestObject final : public ComObject<TestObject, IPersist> {
public:
    static constexpr const char* kClassName = "TestObject";
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) noexcept override {
        *id = PROVIDER_CLSID;
        return S_OK;
    }
};

// Asking for IUnknown yields the canonical identity. The ComPtr drops its reference on return, so
// the raw pointer stays valid only while the caller holds the object some other way.
IUnknown* identity_of(IUnknown* object) {
    ComPtr<IUnknown> identity;
    object->QueryInterface(IID_PPV_ARGS(&identity));
    return identity.Get();
}

// AddRef then Release leaves the count unchanged and returns it, so this relies on Release
// returning the new count.
ULONG ref_count(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

class ComObjectTest : public ::testing::Test {
protected:
    // ASSERT stops a test from running on top of references left by an earlier one.
    void SetUp() override { ASSERT_EQ(DLL_REF_COUNT.load(), 0u); }
    void TearDown() override { EXPECT_EQ(DLL_REF_COUNT.load(), 0u); }
};

TEST_F(ComObjectTest, LifetimeMovesTheModuleCountAndLogs) {
    test::ScopedLogCapture capture;
    {
        auto object = TestObject::make();
        EXPECT_EQ(DLL_REF_COUNT.load(), 1u);
        EXPECT_EQ(ref_count(static_cast<IPersist*>(object.Get())), 1u);
    }
    // The module reference is taken before the instance logs its creation, and given back after it
    // logs its drop.
    EXPECT_EQ(test::read_log_messages(),
              (std::vector<std::string>{"DLL reference added. New count: 1",
                                        "TestObject: Created new instance",
                                        "TestObject: Dropping instance",
                                        "DLL reference released. New count: 0"}));
}

TEST_F(ComObjectTest, QueryInterfaceTable) {
    auto object = TestObject::make();
    ComPtr<IUnknown> unknown;
    ComPtr<IInspectable> inspectable;
    ComPtr<IAgileObject> agile;
    ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&unknown)), S_OK);
    ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&inspectable)), S_OK);
    ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&agile)), S_OK);
    // One identity, whichever interface is asked through.
    EXPECT_EQ(unknown.Get(), static_cast<IUnknown*>(inspectable.Get()));
    EXPECT_EQ(unknown.Get(), static_cast<IUnknown*>(agile.Get()));

    ComPtr<IPersist> persist;
    ASSERT_EQ(unknown->QueryInterface(IID_PPV_ARGS(&persist)), S_OK);
    ComPtr<IUnknown> again;
    ASSERT_EQ(persist->QueryInterface(IID_PPV_ARGS(&again)), S_OK);
    EXPECT_EQ(again.Get(), unknown.Get());
    // Six references: the one from make plus one for each successful query above.
    EXPECT_EQ(ref_count(unknown.Get()), 6u);  // object, unknown, inspectable, agile, persist, again

    // The out-pointer is preset to a non-null value so the test can see that a failed query nulls
    // it.
    IClassFactory* missing = reinterpret_cast<IClassFactory*>(0x1);
    EXPECT_EQ(persist->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&missing)),
              E_NOINTERFACE);
    EXPECT_EQ(missing, nullptr);

    // A null out-pointer gives E_POINTER rather than a crash.
    EXPECT_EQ(unknown->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    void* untouched = reinterpret_cast<void*>(0x1);
    const IID* null_iid = nullptr;
    // Slot 0 is QueryInterface; a C caller may pass a null REFIID.
    EXPECT_EQ(test::call_slot(unknown.Get(), 0, null_iid, &untouched), E_POINTER);
    EXPECT_EQ(untouched, reinterpret_cast<void*>(0x1));
    EXPECT_EQ(ref_count(unknown.Get()), 6u);
}

TEST_F(ComObjectTest, InspectableMethods) {
    auto object = TestObject::make();
    // Every output is preset to a non-zero value, so each check below proves the method wrote it:
    // no IIDs, a null class name and BaseTrust.
    ULONG count = 9;
    IID* iids = reinterpret_cast<IID*>(0x1);
    EXPECT_EQ(object->GetIids(&count, &iids), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(iids, nullptr);
    HSTRING name = reinterpret_cast<HSTRING>(0x1);
    EXPECT_EQ(object->GetRuntimeClassName(&name), S_OK);
    EXPECT_EQ(name, nullptr);
    TrustLevel level = FullTrust;
    EXPECT_EQ(object->GetTrustLevel(&level), S_OK);
    EXPECT_EQ(level, BaseTrust);
    // A null output pointer gives E_POINTER from each of the three methods.
    EXPECT_EQ(object->GetIids(nullptr, &iids), E_POINTER);
    EXPECT_EQ(object->GetRuntimeClassName(nullptr), E_POINTER);
    EXPECT_EQ(object->GetTrustLevel(nullptr), E_POINTER);
}

TEST_F(ComObjectTest, EachMarshalQueryMakesANewMarshalerThatKeepsTheObjectAlive) {
    ComPtr<IMarshal> first, second;
    {
        auto object = TestObject::make();
        ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&first)), S_OK);
        ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&second)), S_OK);
        // Each IMarshal query makes a distinct marshaler, and querying through it reaches the
        // object itself.
        EXPECT_NE(first.Get(), second.Get());
        ComPtr<IPersist> through;
        ASSERT_EQ(first->QueryInterface(IID_PPV_ARGS(&through)), S_OK);
        EXPECT_EQ(static_cast<IPersist*>(object.Get()), through.Get());
    }
    // The test's own pointer is gone, but each marshaler holds the object, so its module reference
    // stays counted.
    EXPECT_EQ(DLL_REF_COUNT.load(), 1u);  // still alive through the marshalers
    CLSID unmarshaler{};
    EXPECT_EQ(first->GetUnmarshalClass(IID_IUnknown, nullptr, MSHCTX_INPROC, nullptr,
                                       MSHLFLAGS_NORMAL, &unmarshaler),
              S_OK);
    // Releasing one marshaler is not enough; only the last one frees the object and takes the
    // count back to 0.
    first.Reset();
    EXPECT_EQ(DLL_REF_COUNT.load(), 1u);
    second.Reset();
    EXPECT_EQ(DLL_REF_COUNT.load(), 0u);
}

TEST_F(ComObjectTest, MarshalsAcrossApartmentsAsTheSameObject) {
    auto object = TestObject::make();
    ComPtr<IStream> stream;
    std::thread([&] {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // The object is marshalled in one single-threaded apartment and unmarshalled in another.
        EXPECT_EQ(::CoMarshalInterThreadInterfaceInStream(IID_IPersist,
                                                          static_cast<IPersist*>(object.Get()),
                                                          &stream),
                  S_OK);
        ::CoUninitialize();
    }).join();
    std::thread([&] {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        IPersist* unmarshaled = nullptr;
        // Detach hands the stream's reference to CoGetInterfaceAndReleaseStream, which releases
        // it; keeping it in the ComPtr would release it twice.
        EXPECT_EQ(::CoGetInterfaceAndReleaseStream(stream.Detach(), IID_IPersist,
                                                   reinterpret_cast<void**>(&unmarshaled)),
                  S_OK);
        // Free-threaded: the other apartment gets the object itself, not a proxy.
        EXPECT_EQ(unmarshaled, static_cast<IPersist*>(object.Get()));
        if (unmarshaled) unmarshaled->Release();
        ::CoUninitialize();
    }).join();
}

TEST_F(ComObjectTest, WeakReferenceResolvesOnlyWhileAlive) {
    ComPtr<IWeakReference> weak;
    {
        auto object = TestObject::make();
        ComPtr<IWeakReferenceSource> source;
        ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&source)), S_OK);
        ASSERT_EQ(source->GetWeakReference(&weak), S_OK);
        ComPtr<IWeakReference> same;
        ASSERT_EQ(source->GetWeakReference(&same), S_OK);
        // The source hands out the same weak reference on each call.
        EXPECT_EQ(weak.Get(), same.Get());

        ComPtr<IInspectable> resolved;
        ASSERT_EQ(weak->Resolve(__uuidof(IInspectable), &resolved), S_OK);
        EXPECT_EQ(static_cast<IUnknown*>(resolved.Get()),
                  identity_of(static_cast<IPersist*>(object.Get())));
        // The weak reference itself is not counted; only the object, the source and the resolved
        // pointer are.
        EXPECT_EQ(ref_count(resolved.Get()), 3u);  // object, source, resolved
        // The weak reference takes a module reference of its own, apart from the object's.
        EXPECT_EQ(DLL_REF_COUNT.load(), 2u);        // the object and its weak reference
    }
    // The weak reference's code is in the library: it still holds the module.
    EXPECT_EQ(DLL_REF_COUNT.load(), 1u);
    // Preset to non-null: after the object dies, Resolve still returns S_OK but writes null.
    IInspectable* after = reinterpret_cast<IInspectable*>(0x1);
    EXPECT_EQ(weak->Resolve(__uuidof(IInspectable), &after), S_OK);
    EXPECT_EQ(after, nullptr);
    weak.Reset();
    EXPECT_EQ(DLL_REF_COUNT.load(), 0u);
}

TEST_F(ComObjectTest, ResolvesRacingTheLastReleaseDestroyOnce) {
    test::ScopedLogCapture capture;
    ComPtr<IWeakReference> weak;
    auto object = TestObject::make();
    {
        ComPtr<IWeakReferenceSource> source;
        ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&source)), S_OK);
        ASSERT_EQ(source->GetWeakReference(&weak), S_OK);
    }
    std::atomic<int> resolved_count{0};
    std::vector<std::thread> threads;
    // Four threads each resolve 3000 times, and each success also queries another interface, so a
    // strong reference is often taken and dropped on a worker thread.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 3000; ++i) {
                ComPtr<IInspectable> resolved;
                EXPECT_EQ(weak->Resolve(__uuidof(IInspectable), &resolved), S_OK);
                if (!resolved) continue;
                ++resolved_count;
                ComPtr<IPersist> persist;  // the last Release may happen on this thread
                EXPECT_EQ(resolved.As(&persist), S_OK);
            }
        });
    }
    while (resolved_count.load() < 100) std::this_thread::yield();
    object.Reset();
    for (auto& t : threads) t.join();

    IInspectable* after = reinterpret_cast<IInspectable*>(0x1);
    EXPECT_EQ(weak->Resolve(__uuidof(IInspectable), &after), S_OK);
    EXPECT_EQ(after, nullptr);
    const auto messages = test::read_log_messages();
    // However the race falls out, the instance is destroyed exactly once.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "TestObject: Dropping instance"), 1);
}

TEST_F(ComObjectTest, ModuleCountWrapsBelowZero) {
    test::ScopedLogCapture capture;
    // The count is an unsigned 32-bit value, so releasing from 0 wraps to 4294967295 and the next
    // add wraps back to 0, which leaves the fixture's TearDown check passing.
    dll_release();
    EXPECT_EQ(DLL_REF_COUNT.load(), 4294967295u);
    dll_add_ref();
    EXPECT_EQ(test::read_log_messages(),
              (std::vector<std::string>{"DLL reference released. New count: 4294967295",
                                        "DLL reference added. New count: 0"}));
}

}  // namespace
}  // namespace tarnvik
