// Test-only: one thumbnail from the loaded DLL the way the Shell asks for it,
// through the exports alone: DllGetClassObject, CreateInstance, Initialize with
// a memory stream over the bytes, GetThumbnail.
#pragma once

#include <windows.h>
#include <shlwapi.h>
#include <thumbcache.h>
#include <wrl/client.h>

#include <mutex>
#include <string_view>

#include "com/module.h"
#include "common/com_ptr.h"
#include "common/unique_resource.h"
#include "server_exports_dll.h"

namespace tarnvik::test {

struct ThumbnailAnswer {
    HRESULT hr = E_FAIL;  // of the first step that failed, else of GetThumbnail
    UniqueHbitmap bitmap;
    WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
};

// `render_lock`, when given, is held around GetThumbnail alone.
inline ThumbnailAnswer thumbnail_through_exports(const LoadedServer& server, std::string_view bytes,
                                                 UINT edge, std::mutex* render_lock = nullptr) {
    ThumbnailAnswer answer;
    Microsoft::WRL::ComPtr<IClassFactory> factory;
    answer.hr = server.get_class_object(PROVIDER_CLSID, IID_PPV_ARGS(&factory));
    if (FAILED(answer.hr)) return answer;
    Microsoft::WRL::ComPtr<IInitializeWithStream> initialize;
    answer.hr = factory->CreateInstance(nullptr, IID_PPV_ARGS(&initialize));
    if (FAILED(answer.hr)) return answer;
    const Microsoft::WRL::ComPtr<IStream> stream = adopt_com(
        ::SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
    if (!stream) {
        answer.hr = E_OUTOFMEMORY;
        return answer;
    }
    answer.hr = initialize->Initialize(stream.Get(), STGM_READ);
    if (FAILED(answer.hr)) return answer;
    Microsoft::WRL::ComPtr<IThumbnailProvider> provider;
    answer.hr = initialize.As(&provider);
    if (FAILED(answer.hr)) return answer;
    HBITMAP bitmap = nullptr;
    std::unique_lock<std::mutex> lock;
    if (render_lock) lock = std::unique_lock(*render_lock);
    answer.hr = provider->GetThumbnail(edge, &bitmap, &answer.alpha);
    answer.bitmap.reset(bitmap);
    return answer;
}

// Width and height of a DIB section, or false when the handle is not one.
inline bool dib_size(HBITMAP bitmap, LONG& width, LONG& height) {
    DIBSECTION dib{};
    if (::GetObjectW(bitmap, sizeof dib, &dib) != sizeof dib) return false;
    width = dib.dsBmih.biWidth;
    height = dib.dsBmih.biHeight;
    return true;
}

}  // namespace tarnvik::test
