#include "render/d2d_resources.h"

#include <objbase.h>

#include <atomic>
#include <utility>

namespace tarnvik {
namespace {

// Lifetime of the bundles, and why it is sound:
// - The slot lives in fiber-local storage. Its callback runs on the exiting
//   thread when that thread ends, outside the loader lock on Windows (which a
//   thread_local destructor inside a DLL does not promise), and there it
//   releases the bundle and balances the thread's COM initialisation.
// - DllCanUnloadNow, when it answers S_OK, discards the calling thread's
//   bundle on that thread, outside the loader lock.
// - At process detach DllMain only sets `library_detaching` and, on
//   FreeLibrary, frees the index with FlsFree, so no callback of ours can run
//   once our code is unmapped. FlsFree calls the callback inside DllMain for
//   every thread that still holds a slot; there nothing may call COM,
//   Direct2D or Direct3D, so those bundles (other threads' that rendered and
//   are still running, and the calling thread's if it rendered after its last
//   S_OK) are leaked on purpose: their objects stay alive unreleased and their
//   threads stay initialised apartment-threaded. Only the small Slot record
//   is freed. The objects' code lives in d2d1.dll and d3d11.dll, which the
//   resource cache pins once it has built a bundle, so it stays mapped.
std::atomic<bool> library_detaching{false};

struct Slot {
    std::unique_ptr<D2dResources> bundle;
    DWORD owner_thread = ::GetCurrentThreadId();
};

void NTAPI destroy_slot(void* data) {
    std::unique_ptr<Slot> slot(static_cast<Slot*>(data));
    if (!slot) return;
    if (library_detaching.load()) {
        [[maybe_unused]] D2dResources* leaked = slot->bundle.release();
        return;
    }
    // A fiber deleted from another thread: its COM initialisation can only be
    // balanced on its own thread, so it is left.
    if (slot->bundle && slot->owner_thread != ::GetCurrentThreadId()) {
        slot->bundle->com_initialized = false;
    }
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

void detach_d2d_slots(bool process_exiting) noexcept {
    library_detaching.store(true);
    // At process exit the code stays mapped, and other threads may have died
    // holding the heap's lock: nothing more is done.
    if (process_exiting) return;
    DWORD& index = slot_index_storage();
    if (index == FLS_OUT_OF_INDEXES) return;
    ::FlsFree(index);  // runs destroy_slot, which now only leaks, for every holder
    index = FLS_OUT_OF_INDEXES;
}

}  // namespace tarnvik
