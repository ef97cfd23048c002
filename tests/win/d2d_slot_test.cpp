/*
 * Tests the Direct2D bundle slot kept per thread: `store_d2d_resources`, `current_d2d_resources`,
 * `mark_d2d_resources_poisoned` and `discard_d2d_resources` act only on the calling thread's slot.
 * `ReleaseRecorder` makes bundles and records the order in which their factory, device and context
 * are released, so each test can tell when a bundle was destroyed. Every case runs on a fresh
 * thread so its slot starts empty. The COM cases check that destroying a bundle calls
 * `CoUninitialize` only when the bundle was made with `com_initialized` true, and that it does so
 * on the bundle's own thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "render/d2d_resources.h"
#include "support/fake_d2d_objects.h"
#include "support/iat_patch.h"

namespace tarnvik {
namespace {

using test::ReleaseRecorder;
using Names = std::vector<std::string>;

// Each case runs on its own thread so it starts with an untouched slot.
template <typename Body>
void on_new_thread(Body body) {
    // `join` makes the test wait for the body. An `ASSERT_*` that fails inside the body returns
    // only from the lambda, which ends that thread early and leaves the test to report the
    // failure.
    std::thread(body).join();
}

TEST(D2dSlot, EmptySlotOperationsDoNothing) {
    on_new_thread([] {
        // Poisoning and discarding an empty slot must do nothing and must leave it empty, with no
        // bundle made as a side effect.
        mark_d2d_resources_poisoned();
        discard_d2d_resources();
        EXPECT_EQ(current_d2d_resources(), nullptr);
    });
}

TEST(D2dSlot, PoisonThenReplaceDestroysTheOldBundleAfterTheNewIsIn) {
    on_new_thread([] {
        ReleaseRecorder first, second;
        store_d2d_resources(first.make_bundle());
        D2dResources* stored = current_d2d_resources();
        ASSERT_NE(stored, nullptr);
        EXPECT_FALSE(stored->poisoned);
        // Poisoning only sets the flag on the stored bundle. It stays stored and unreleased until
        // something replaces or discards it.
        mark_d2d_resources_poisoned();
        EXPECT_TRUE(stored->poisoned);

        // Storing the second bundle releases the first one whole, in the order factory, device,
        // context. The new bundle starts out not poisoned.
        store_d2d_resources(second.make_bundle());
        EXPECT_EQ(first.released(), (Names{"factory", "device", "context"}));
        ASSERT_NE(current_d2d_resources(), nullptr);
        EXPECT_FALSE(current_d2d_resources()->poisoned);
        EXPECT_TRUE(second.released().empty());

        discard_d2d_resources();
        EXPECT_EQ(current_d2d_resources(), nullptr);
        EXPECT_EQ(second.released(), (Names{"factory", "device", "context"}));
    });
}

TEST(D2dSlot, ReferencesHandedOutOutliveTheBundle) {
    on_new_thread([] {
        ReleaseRecorder recorder;
        store_d2d_resources(recorder.make_bundle());
        // Copying the COM pointer adds a reference. Discarding therefore releases the factory and
        // the device, but the context survives until this copy's `Reset`.
        auto context = current_d2d_resources()->context;  // a render's own reference
        discard_d2d_resources();
        EXPECT_EQ(recorder.released(), (Names{"factory", "device"}));
        context.Reset();
        EXPECT_EQ(recorder.released(), (Names{"factory", "device", "context"}));
    });
}

TEST(D2dSlot, BundleIsDestroyedWhenItsThreadEnds) {
    ReleaseRecorder recorder;
    // The thread ends without a discard, so the slot's own teardown at thread exit must release
    // all three objects.
    on_new_thread([&] { store_d2d_resources(recorder.make_bundle()); });
    EXPECT_EQ(recorder.released(), (Names{"factory", "device", "context"}));
    // Other threads' slots are untouched by it.
    EXPECT_EQ(current_d2d_resources(), nullptr);
}

TEST(D2dSlot, DestroyingBalancesOnlyTheComInitialisationTheBundleOwes) {
    // Owed: the bundle's build initialised COM, so destroying it uninitialises.
    on_new_thread([] {
        ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        ReleaseRecorder recorder;
        store_d2d_resources(recorder.make_bundle(/*com_initialized=*/true));
        discard_d2d_resources();
        // The bundle balanced the test's `CoInitializeEx`, so COM is no longer initialised on this
        // thread. Asking for the multithreaded model then returns `S_OK`; the next line balances
        // that call.
        EXPECT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        ::CoUninitialize();
    });
    // Not owed: the host initialised COM; its initialisation survives.
    on_new_thread([] {
        ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        ReleaseRecorder recorder;
        store_d2d_resources(recorder.make_bundle(/*com_initialized=*/false));
        discard_d2d_resources();
        EXPECT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        ::CoUninitialize();
    });
}

// These are globals because the replacement `CoUninitialize` is a plain function and cannot
// capture the test's state.
std::atomic<DWORD> uninitialising_thread{0};
std::atomic<int> uninitialise_calls{0};
void(WINAPI* original_uninitialize)() = nullptr;

void WINAPI recording_uninitialize() {
    uninitialising_thread = ::GetCurrentThreadId();
    ++uninitialise_calls;
    original_uninitialize();
}

// Owed and the thread ends with the bundle still stored: the slot's end
// releases the objects and balances the initialisation on that very thread.
TEST(D2dSlot, ThreadEndBalancesTheComInitialisationOnItsOwnThread) {
    // This rewrites the test executable's import of `CoUninitialize`, so calls made through that
    // import reach the recording function until the patch is destroyed.
    test::ScopedIatPatch patch(::GetModuleHandleW(nullptr), "ole32.dll", "CoUninitialize",
                               reinterpret_cast<void*>(&recording_uninitialize));
    ASSERT_TRUE(patch.patched());
    // The recorder forwards to the saved original, which keeps the thread's COM count balanced
    // while the call is counted.
    original_uninitialize = reinterpret_cast<decltype(original_uninitialize)>(patch.original());
    uninitialise_calls = 0;
    ReleaseRecorder recorder;
    DWORD thread_id = 0;
    on_new_thread([&] {
        thread_id = ::GetCurrentThreadId();
        ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        store_d2d_resources(recorder.make_bundle(/*com_initialized=*/true));
        // The bundle is still stored at this point, so nothing may have uninitialised COM before
        // the thread ends.
        EXPECT_EQ(uninitialise_calls.load(), 0);
    });
    EXPECT_EQ(recorder.released(), (Names{"factory", "device", "context"}));
    EXPECT_EQ(uninitialise_calls.load(), 1);
    // Matching thread ids show that the single uninitialise ran during the worker thread's exit,
    // not later on the test thread.
    EXPECT_EQ(uninitialising_thread.load(), thread_id);
}

}  // namespace
}  // namespace tarnvik
