// The factory DllGetClassObject hands out for one of our classes: it makes
// ThumbnailProvider or PreviewHandler objects and holds the module through
// LockServer.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "com/com_object.h"
#include "com/module.h"
#include "common/com_error.h"

namespace tarnvik {

class ClassFactory final : public ComObject<ClassFactory, IClassFactory> {
public:
    static constexpr const char* kClassName = "ClassFactory";

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                             void** ppvObject) noexcept override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) noexcept override;

private:
    friend class ComObject<ClassFactory, IClassFactory>;

    // `clsid` is PROVIDER_CLSID or PREVIEW_CLSID: the class it makes.
    explicit ClassFactory(const CLSID& clsid = PROVIDER_CLSID) noexcept : clsid_(clsid) {}
    ~ClassFactory() = default;

    Result<void> create_instance(IUnknown* outer, REFIID riid, void** ppv);
    template <typename Object>
    Result<void> create_object(REFIID riid, void** ppv);

    CLSID clsid_;
};

}  // namespace tarnvik
