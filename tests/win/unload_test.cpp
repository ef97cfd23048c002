// Unloading the real DLL while threads still hold Direct2D bundles: DllMain
// makes no Direct2D, Direct3D or COM call, the bundles still held are leaked
// on purpose, and no callback of the DLL runs after its code is gone. Alone in
// its executable, because the stand-in objects it leaks stay alive.
#include <gtest/gtest.h>

#include <objbase.h>
#include <shlwapi.h>
#include <thumbcache.h>

#include <memory>
#include <string_view>
#include <thread>

#include "com/module.h"
#include "common/com_ptr.h"
#include "common/unique_resource.h"
#include "server_exports_dll.h"
#include "softd2d/control.h"

using Microsoft::WRL::ComPtr;

namespace tarnvik {
namespace {

constexpr std::string_view kDocument =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1 1'><rect width='1' height='1'/></svg>";

// One thumbnail through the DLL's exports, as the Shell asks for it.
HRESULT render_once(const test::LoadedServer& server) {
    ComPtr<IClassFactory> factory;
    if (const HRESULT hr = server.get_class_object(PROVIDER_CLSID, IID_PPV_ARGS(&factory)); FAILED(hr)) {
        return hr;
    }
    ComPtr<IInitializeWithStream> initialize;
    if (const HRESULT hr = factory->CreateInstance(nullptr, IID_PPV_ARGS(&initialize)); FAILED(hr)) {
        return hr;
    }
    ComPtr<IStream> stream = adopt_com(::SHCreateMemStream(
        reinterpret_cast<const BYTE*>(kDocument.data()), static_cast<UINT>(kDocument.size())));
    if (const HRESULT hr = initialize->Initialize(stream.Get(), STGM_READ); FAILED(hr)) return hr;
    ComPtr<IThumbnailProvider> provider;
    if (const HRESULT hr = initialize.As(&provider); FAILED(hr)) return hr;
    UniqueHbitmap bitmap;
    WTS_ALPHATYPE alpha{};
    return provider->GetThumbnail(16, bitmap.put(), &alpha);
}

UniqueHandle new_event() { return UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr)); }

TEST(Unload, DllMainTouchesNoBundleAndLeavesNoCallbackBehind) {
    softd2d_reset();
    const long at_start = softd2d_live_objects();
    auto server = std::make_unique<test::LoadedServer>();
    ASSERT_TRUE(server->loaded());

    // A thread outside COM renders (its bundle owes the thread a
    // CoUninitialize), then waits, holding its bundle, until after the unload.
    const UniqueHandle rendered = new_event();
    const UniqueHandle unloaded = new_event();
    HRESULT holder_render = E_FAIL;
    HRESULT holder_apartment_after = E_FAIL;
    std::thread holder([&] {
        holder_render = render_once(*server);
        ::SetEvent(rendered.get());
        ::WaitForSingleObject(unloaded.get(), INFINITE);
        holder_apartment_after = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(holder_apartment_after)) ::CoUninitialize();
    });
    ASSERT_EQ(::WaitForSingleObject(rendered.get(), 30'000), WAIT_OBJECT_0);
    ASSERT_EQ(holder_render, S_OK);
    const long with_holder = softd2d_live_objects();
    ASSERT_GT(with_holder, at_start);

    // Another thread renders and then asks whether the DLL can go: the answer
    // S_OK gives its bundle back there, and with it its COM initialisation.
    long after_can_unload = 0;
    HRESULT asker_apartment_after = E_FAIL;
    std::thread([&] {
        ASSERT_EQ(render_once(*server), S_OK);
        ASSERT_GT(softd2d_live_objects(), with_holder);
        EXPECT_EQ(server->can_unload_now(), S_OK);
        after_can_unload = softd2d_live_objects();
        asker_apartment_after = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(asker_apartment_after)) ::CoUninitialize();
    }).join();
    EXPECT_EQ(after_can_unload, with_holder);
    EXPECT_EQ(asker_apartment_after, S_OK) << "the bundle's COM initialisation was not balanced";

    // The unload releases nothing of the holder's bundle: no Direct2D call
    // under the loader lock.
    server.reset();
    EXPECT_EQ(softd2d_live_objects(), with_holder);

    // The holder ends after the DLL is gone: had a callback of the DLL stayed
    // registered, the thread's end would call into unmapped code.
    ::SetEvent(unloaded.get());
    holder.join();
    EXPECT_EQ(softd2d_live_objects(), with_holder) << "the leaked bundle was touched";
    // Leaked with the bundle: the thread stays in its single-threaded apartment.
    EXPECT_EQ(holder_apartment_after, RPC_E_CHANGED_MODE);
}

}  // namespace
}  // namespace tarnvik
