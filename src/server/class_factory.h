// The factory DllGetClassObject hands out for the provider's class: it makes
// ThumbnailProvider objects and holds the module through LockServer.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "com/com_object.h"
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

    ClassFactory() = default;
    ~ClassFactory() = default;

    Result<void> create_instance(IUnknown* outer, REFIID riid, void** ppv);
};

}  // namespace tarnvik
