#include "render/d2d_resources.h"

#include <objbase.h>

#include <utility>

namespace tarnvik {
namespace {

// The slot lives in fiber-local storage: its callback runs on the exiting thread
// when that thread ends (outside the loader lock on Windows), which a
// thread_local destructor inside a DLL does not promise.
struct Slot {
    std::unique_ptr<D2dResources> bundle;
    DWORD owner_thread = ::GetCurrentThreadId();
};

void NTAPI destroy_slot(void* data) {
    auto* slot = static_cast<Slot*>(data);
    // FlsFree at unload may call this for other threads' slots: their COM
    // initialisation can only be balanced on their own thread, so it is left.
    if (slot->bundle && slot->owner_thread != ::GetCurrentThreadId()) {
        slot->bundle->com_initialized = false;
    }
    delete slot;
}

DWORD& slot_index_storage() {
    static DWORD index = ::FlsAlloc(destroy_slot);
    return index;
}

Slot* current_slot() noexcept {
    const DWORD index = slot_index_storage();
    if (index == FLS_OUT_OF_INDEXES) return nullptr;
    return static_cast<Slot*>(::FlsGetValue(index));
}

}  // namespace

D2dResources::~D2dResources() {
    factory.Reset();
    device.Reset();
    context.Reset();
    if (com_initialized) ::CoUninitialize();
}

D2dResources* current_d2d_resources() noexcept {
    Slot* slot = current_slot();
    return slot ? slot->bundle.get() : nullptr;
}

void store_d2d_resources(std::unique_ptr<D2dResources> bundle) noexcept {
    const DWORD index = slot_index_storage();
    if (index == FLS_OUT_OF_INDEXES) return;  // no slot: the bundle lives for this call only
    auto* slot = static_cast<Slot*>(::FlsGetValue(index));
    if (!slot) {
        slot = new (std::nothrow) Slot;
        if (!slot) return;
        if (!::FlsSetValue(index, slot)) {
            delete slot;
            return;
        }
    }
    std::swap(slot->bundle, bundle);
    // `bundle` now holds the old one, destroyed here after the new one is in place.
}

void mark_d2d_resources_poisoned() noexcept {
    if (D2dResources* bundle = current_d2d_resources()) bundle->poisoned = true;
}

void discard_d2d_resources() noexcept {
    Slot* slot = current_slot();
    if (!slot) return;
    std::unique_ptr<D2dResources> old = std::move(slot->bundle);
}

void release_d2d_slots() noexcept {
    DWORD& index = slot_index_storage();
    if (index == FLS_OUT_OF_INDEXES) return;
    ::FlsFree(index);
    index = FLS_OUT_OF_INDEXES;
}

}  // namespace tarnvik
