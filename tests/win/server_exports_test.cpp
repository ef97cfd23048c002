// The exported entry points of the built DLL: load and unload lines, the class
// object request with its refusals, DllCanUnloadNow, and the DLL_REF_COUNT walk
// of a whole request. The DLL's log is turned on through the registry
// preference, in a redirected HKEY_CLASSES_ROOT.
#include <gtest/gtest.h>

#include <windows.h>
#include <propsys.h>
#include <thumbcache.h>
#include <wrl/client.h>

#include <string>
#include <thread>
#include <vector>

#include "com/module.h"
#include "diagnostics/stage_clock.h"
#include "support/test_log.h"
#include "win/config_registry_redirect.h"
#include "win/provider_start_line.h"
#include "win/server_exports_dll.h"

using Microsoft::WRL::ComPtr;
using tarnvik::PROVIDER_CLSID;
using tarnvik::test::delete_log_file;
using tarnvik::test::LoadedServer;
using tarnvik::test::read_log_messages;
using tarnvik::test::ScopedClassesRootRedirect;
using Lines = std::vector<std::string>;

namespace {

// These are the two lines written when the tarnviks_use_hardware value is absent from the
// redirected registry. The fixture never sets that value, so every request that logs writes both
// lines.
const std::string kHardwareLines[] = {
    "Registry read failed for 'tarnviks_use_hardware': WIN32_ERROR(2)",
    "Registry: Hardware acceleration preference not found, defaulting to WARP (software)"};

// The lines DllGetClassObject writes before its own, with the log on and no
// hardware value: debug-log preference first, then hardware.
Lines entry_lines() {
    return {"Debug logging ENABLED via registry", kHardwareLines[0], kHardwareLines[1],
            "DllGetClassObject: Entered"};
}

// a is taken by value, so each caller's list stays as it was and the joined copy is returned.
Lines concat(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each test starts with the debug log turned on under .svg in the redirected HKEY_CLASSES_ROOT and
// with no log file. TearDown deletes the file again, so one test's lines never reach the next.
class ServerExports : public testing::Test {
protected:
    void SetUp() override {
        // This is set before any LoadedServer exists, so DllMain already sees the log turned on
        // when the DLL loads.
        hkcr_.set_dword(L".svg", L"tarnviks_enable_debug_log", 1);
        delete_log_file();
    }
    void TearDown() override { delete_log_file(); }

    ScopedClassesRootRedirect hkcr_;
};

// The expected load lines hold no hardware lines, so the hardware preference is not read at load.
// The inner scope unloads the server before the last read, so the detach line has been written.
TEST_F(ServerExports, LoadAndUnloadWriteTheirLinesAndNoHardwareLines) {
    {
        LoadedServer server;
        ASSERT_TRUE(server.loaded());
        EXPECT_EQ(read_log_messages(),
                  (Lines{"Debug logging ENABLED via registry",
                         "DllMain: DLL_PROCESS_ATTACH completed. DLL is loaded and initialized."}));
    }
    // Only the last line is checked, because the detach line follows the load lines already
    // written.
    EXPECT_EQ(read_log_messages().back(), "DllMain: DLL_PROCESS_DETACH received. DLL is unloading.");
}

// Factory made (1), provider made (2), factory released (1), provider released (0).
TEST_F(ServerExports, ARequestWalksTheCountUpAndBackToZero) {
    LoadedServer server;
    ASSERT_TRUE(server.loaded());
    // Deleting the log after the load keeps only the lines of this request.
    delete_log_file();

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(server.get_class_object(PROVIDER_CLSID, IID_PPV_ARGS(&factory)), S_OK);
    ComPtr<IThumbnailProvider> provider;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&provider)), S_OK);
    // Both the factory and the provider are still alive here, so the count is 2 and the DLL
    // refuses to unload.
    EXPECT_EQ(server.can_unload_now(), S_FALSE);
    // The factory goes first, so the provider alone holds the count at 1 until it is released.
    factory.Reset();
    provider.Reset();
    EXPECT_EQ(server.can_unload_now(), S_OK);

    EXPECT_EQ(read_log_messages(),
              concat(entry_lines(),
                     {"DllGetClassObject: Creating class factory for SVG Thumbnail Provider",
                      "DLL reference added. New count: 1", "ClassFactory: Created new instance",
                      "ClassFactory::CreateInstance: Creating ThumbnailProvider instance",
                      "DLL reference added. New count: 2", "ThumbnailProvider: Created new instance",
                      "DllCanUnloadNow: Returning S_FALSE - DLL still has 2 active references",
                      "ClassFactory: Dropping instance", "DLL reference released. New count: 1",
                      "ThumbnailProvider: Dropping instance", "DLL reference released. New count: 0",
                      "DllCanUnloadNow: Returning S_OK - DLL can be unloaded"}));
}

// Each refused call must return its error without writing the out pointer and without leaving a
// reference, so the DLL can still unload at the end.
TEST_F(ServerExports, RefusedRequestsLeaveTheOutPointerAndTheCount) {
    // This is a class other than PROVIDER_CLSID; the expected mismatch line prints it next to the
    // provider's own CLSID.
    const GUID other = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    // Typed nulls let a case pass a null class or interface pointer through the pointer-taking
    // signature below.
    const IID* null_iid = nullptr;
    struct Case {
        const char* name;
        const GUID* clsid;
        const IID* iid;
        bool null_ppv;
        HRESULT result;
        std::string line;
    } cases[] = {
        {"null class", null_iid, &__uuidof(IClassFactory), false, E_POINTER,
         "DllGetClassObject: Error - Null pointer passed"},
        {"null interface", &PROVIDER_CLSID, null_iid, false, E_POINTER,
         "DllGetClassObject: Error - Null pointer passed"},
        {"null out-pointer", &PROVIDER_CLSID, &__uuidof(IClassFactory), true, E_POINTER,
         "DllGetClassObject: Error - Null pointer passed"},
        {"other class", &other, &__uuidof(IClassFactory), false, CLASS_E_CLASSNOTAVAILABLE,
         "DllGetClassObject: Error - CLSID mismatch. Requested: 12345678-9ABC-DEF0-0123-456789ABCDEF, "
         "Expected: A884A812-58FD-47D5-BDA6-4FAB4FABDCD9"},
    };
    LoadedServer server;
    ASSERT_TRUE(server.loaded());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delete_log_file();
        // The sentinel points at itself, a value the export has no reason to write. An unchanged
        // out therefore shows the export did not touch it, not even to set it null.
        void* sentinel = &sentinel;
        void* out = sentinel;
        // Called as C callers do, with the GUIDs as pointers that may be null.
        using ExportAbi = HRESULT(STDAPICALLTYPE*)(const GUID*, const IID*, void**);
        // REFCLSID and REFIID are references and cannot carry null, so the export is called
        // through a signature with plain pointers instead.
        const auto get_class_object =
            reinterpret_cast<ExportAbi>(reinterpret_cast<void*>(server.get_class_object));
        EXPECT_EQ(get_class_object(c.clsid, c.iid, c.null_ppv ? nullptr : &out), c.result);
        EXPECT_EQ(out, sentinel);
        // Each case logs only the entry lines and its one refusal, so no factory was created.
        EXPECT_EQ(read_log_messages(), concat(entry_lines(), {c.line}));
    }
    EXPECT_EQ(server.can_unload_now(), S_OK);
}

// The factory exists before the interface check fails. It is then dropped and the count returns to
// 0, while out is set to null.
TEST_F(ServerExports, InterfaceTheFactoryLacksDestroysIt) {
    LoadedServer server;
    ASSERT_TRUE(server.loaded());
    delete_log_file();
    // Out is seeded with a non-null value, so the null written on failure can be seen.
    void* out = &out;
    EXPECT_EQ(server.get_class_object(PROVIDER_CLSID, __uuidof(IThumbnailProvider), &out),
              E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(read_log_messages(),
              concat(entry_lines(),
                     {"DllGetClassObject: Creating class factory for SVG Thumbnail Provider",
                      "DLL reference added. New count: 1", "ClassFactory: Created new instance",
                      "DllGetClassObject: Error - Exiting with HRESULT: HRESULT(0x80004002)",
                      "ClassFactory: Dropping instance", "DLL reference released. New count: 0"}));

    // The factory does answer IUnknown, so this request succeeds and holds one reference until it
    // is reset.
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(server.get_class_object(PROVIDER_CLSID, IID_PPV_ARGS(&unknown)), S_OK);
    EXPECT_EQ(server.can_unload_now(), S_FALSE);
    unknown.Reset();
    EXPECT_EQ(server.can_unload_now(), S_OK);
}

TEST_F(ServerExports, ServerLockKeepsTheLibraryLoaded) {
    LoadedServer server;
    ASSERT_TRUE(server.loaded());
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(server.get_class_object(PROVIDER_CLSID, IID_PPV_ARGS(&factory)), S_OK);
    // The lock counts as a reference of its own: with the factory released, the count is still 1
    // below.
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    factory.Reset();
    // Deleting the log here keeps only the DllCanUnloadNow line.
    delete_log_file();
    EXPECT_EQ(server.can_unload_now(), S_FALSE);
    EXPECT_EQ(read_log_messages(),
              Lines{"DllCanUnloadNow: Returning S_FALSE - DLL still has 1 active references"});

    // A second factory is needed to call LockServer(FALSE); once the lock is undone and the
    // factory is released, the count reaches 0.
    ASSERT_EQ(server.get_class_object(PROVIDER_CLSID, IID_PPV_ARGS(&factory)), S_OK);
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    factory.Reset();
    EXPECT_EQ(server.can_unload_now(), S_OK);
}

// The preference is read again at every DllGetClassObject: a log turned on after
// the load starts with that request's lines.
TEST_F(ServerExports, DebugLogTurnedOnAfterLoadStartsAtTheNextRequest) {
    // The value is removed before the load, so neither DllMain nor the first request writes any
    // line.
    hkcr_.delete_value(L".svg", L"tarnviks_enable_debug_log");
    LoadedServer server;
    ASSERT_TRUE(server.loaded());
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(server.get_class_object(PROVIDER_CLSID, IID_PPV_ARGS(&unknown)), S_OK);
    unknown.Reset();
    EXPECT_TRUE(read_log_messages().empty());

    hkcr_.set_dword(L".svg", L"tarnviks_enable_debug_log", 1);
    // With the hardware value set to 1, the hardware line is the single ENABLED line instead of
    // the two lines for a failed read.
    hkcr_.set_dword(L".svg", L"tarnviks_use_hardware", 1);
    ASSERT_EQ(server.get_class_object(PROVIDER_CLSID, IID_PPV_ARGS(&unknown)), S_OK);
    const Lines lines = read_log_messages();
    // Only the first three lines are compared; the factory's creation lines follow them.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 3),
              (Lines{"Debug logging ENABLED via registry", "Registry: Hardware acceleration ENABLED",
                     "DllGetClassObject: Entered"}));

    // Turned off again: the read of the deleted value is the last line written.
    unknown.Reset();
    hkcr_.delete_value(L".svg", L"tarnviks_enable_debug_log");
    // The file is deleted after the reset, so only this request's lines are read.
    delete_log_file();
    ASSERT_EQ(server.get_class_object(PROVIDER_CLSID, IID_PPV_ARGS(&unknown)), S_OK);
    // Once the preference reads as off, the hardware read and the rest of the request write
    // nothing more.
    EXPECT_EQ(read_log_messages(),
              Lines{"Registry read failed for 'tarnviks_enable_debug_log': WIN32_ERROR(2)"});
}

TEST_F(ServerExports, ManyThreadsMakingAndReleasingObjectsEndAtZero) {
    hkcr_.delete_value(L".svg", L"tarnviks_enable_debug_log");  // keep the threads fast
    LoadedServer server;
    ASSERT_TRUE(server.loaded());
    constexpr int kThreads = 8;
    constexpr int kObjects = 200;
    // Every thread calls arrive_and_wait on this shared line before its first request.
    tarnvik::test::StartLine start(kThreads);
    std::vector<std::thread> threads;
    // The counter is atomic because all eight threads may increment it at once.
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            ComPtr<IClassFactory> factory;
            // A thread whose factory request fails counts one failure and makes no providers.
            if (server.get_class_object(PROVIDER_CLSID, IID_PPV_ARGS(&factory)) != S_OK) {
                ++failures;
                return;
            }
            // Each thread asks for 200 providers through IInitializeWithStream, so every provider
            // adds its own reference while the factory is still held.
            std::vector<ComPtr<IInitializeWithStream>> objects(kObjects);
            for (auto& object : objects) {
                if (factory->CreateInstance(nullptr, IID_PPV_ARGS(&object)) != S_OK) ++failures;
            }
            factory.Reset();  // the providers outlive their factory
            for (auto& object : objects) object.Reset();
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    // After all threads have joined, every reference added has been released, so the count is back
    // at zero.
    EXPECT_EQ(server.can_unload_now(), S_OK);
}

// The stage clock's hooks: off at load, and once switched on the calling
// thread's table is handed out with the DllGetClassObject stage in it, then
// emptied.
TEST_F(ServerExports, StageClockHooksHandOutTheThreadsTable) {
    LoadedServer server;
    ASSERT_TRUE(server.loaded());
    using Switch = void(STDAPICALLTYPE*)(BOOL);
    using Take = UINT(STDAPICALLTYPE*)(tarnvik::StageRecord*, UINT);
    // LoadedServer does not resolve the stage clock's two exports, so they are looked up here by
    // name; the ASSERT stops the test if either is missing.
    const auto on = reinterpret_cast<Switch>(
        reinterpret_cast<void*>(::GetProcAddress(server.module, "tarnvik_stage_clock_switch")));
    const auto take = reinterpret_cast<Take>(
        reinterpret_cast<void*>(::GetProcAddress(server.module, "tarnvik_stage_clock_take")));
    ASSERT_TRUE(on && take);
    // take fills up to the given size and returns the number of stages written, which must be
    // STAGE_COUNT. Only the class_object stage's call count is read from the table.
    const auto class_object_calls = [&] {
        std::vector<tarnvik::StageRecord> table(tarnvik::STAGE_COUNT);
        EXPECT_EQ(take(table.data(), static_cast<UINT>(table.size())), tarnvik::STAGE_COUNT);
        return table[static_cast<std::size_t>(tarnvik::Stage::class_object)].calls;
    };
    const auto ask = [&] {
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(server.get_class_object(PROVIDER_CLSID, IID_PPV_ARGS(&factory)), S_OK);
    };
    // The clock is still off at this point, so this request is not counted.
    ask();
    EXPECT_EQ(class_object_calls(), 0u);
    on(TRUE);
    ask();
    ask();
    on(FALSE);
    // This request comes after the clock is switched off, so only the two requests made while it
    // was on are counted.
    ask();
    EXPECT_EQ(class_object_calls(), 2u);
    // The previous take emptied the table, so a take right after it reads 0.
    EXPECT_EQ(class_object_calls(), 0u);
}

}  // namespace
