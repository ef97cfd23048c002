/*
 * Builds D2dResources bundles whose factory, device and context are counting IUnknown objects, so
 * a test can check the order in which a bundle's teardown releases them. Each object writes its
 * name into one Log shared with the ReleaseRecorder when its count reaches zero. Because every
 * object holds the Log through a shared_ptr, it can still write there after the recorder is gone.
 * released() copies the names under the same mutex that Release takes.
 */
#include "support/fake_d2d_objects.h"

#include "common/com_ptr.h"

namespace tarnvik::test {
namespace {

// Only IUnknown is real: the slot never calls more than AddRef and Release,
// which sit in the same vtable slots for every COM interface.
template <typename Log>
class FakeObject final : public IUnknown {
public:
    FakeObject(std::string name, std::shared_ptr<Log> log)
        : name_(std::move(name)), log_(std::move(log)) {}

    // Every query is refused, with the out pointer cleared first.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG n = --refs_;
        if (n == 0) {
            {
                // The guard's inner scope ends before delete this, because deleting the object
                // drops log_ and may destroy the mutex that the guard would otherwise still hold.
                std::lock_guard guard(log_->lock);
                log_->names.push_back(name_);
            }
            delete this;
        }
        return n;
    }

private:
    // Starts at 1, standing for the reference the new object carries into adopt_com.
    std::atomic<ULONG> refs_{1};
    std::string name_;
    std::shared_ptr<Log> log_;
};

template <typename Interface, typename Log>
void attach_fake(Microsoft::WRL::ComPtr<Interface>& owner, const char* name,
                 const std::shared_ptr<Log>& log) {
    // The casts only retype the IUnknown base's address; no interface is queried.
    owner = adopt_com(reinterpret_cast<Interface*>(static_cast<IUnknown*>(new FakeObject<Log>(name, log))));
}

}  // namespace

std::unique_ptr<D2dResources> ReleaseRecorder::make_bundle(bool com_initialized) {
    auto bundle = std::make_unique<D2dResources>();
    // Creation order is factory, device, context; released() shows the order of the final
    // releases, whatever it is.
    attach_fake(bundle->factory, "factory", log_);
    attach_fake(bundle->device, "device", log_);
    attach_fake(bundle->context, "context", log_);
    bundle->com_initialized = com_initialized;
    return bundle;
}

std::vector<std::string> ReleaseRecorder::released() const {
    std::lock_guard guard(log_->lock);
    return log_->names;
}

}  // namespace tarnvik::test
