/*
 * Checks the guard wrapped around COM methods and DLL exports. A call that throws becomes the
 * caller's fault result, and for COM methods it also discards the stored Direct2D bundle,
 * releasing factory, device and context in that order. A call that returns normally passes its
 * result through and leaves the bundle stored.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <new>
#include <stdexcept>

#include "provider/entry_guard.h"
#include "support/fake_d2d_objects.h"
#include "support/test_log.h"

namespace tarnvik {
namespace {

TEST(EntryGuard, FaultInAComMethodDiscardsTheThreadsBundleAndAnswersEFail) {
    test::ScopedLogCapture capture;
    // Three kinds of throw: a standard allocation failure, another standard exception, and a value
    // that is no exception type at all; each must give E_FAIL.
    const auto faults = std::to_array<std::function<void()>>({
        [] { throw std::bad_alloc(); },
        [] { throw std::logic_error("consistency check failed"); },
        [] { throw 42; },
    });
    for (const auto& fault : faults) {
        test::ReleaseRecorder recorder;
        store_d2d_resources(recorder.make_bundle());
        const HRESULT hr = guard_com_method([&]() -> Result<void> {
            fault();
            return {};
        });
        EXPECT_EQ(hr, E_FAIL);
        EXPECT_EQ(current_d2d_resources(), nullptr);
        EXPECT_EQ(recorder.released(), (std::vector<std::string>{"factory", "device", "context"}));
    }
    EXPECT_EQ(test::read_log_file(), "");  // the guard writes no line
}

TEST(EntryGuard, ResultsPassThroughUnchangedAndLeaveTheBundle) {
    test::ReleaseRecorder recorder;
    store_d2d_resources(recorder.make_bundle());
    EXPECT_EQ(guard_com_method([]() -> Result<void> { return {}; }), S_OK);
    EXPECT_EQ(guard_com_method([]() -> Result<void> {
                  return std::unexpected(ComError::with_message(E_POINTER, "Null pointer passed"));
              }),
              E_POINTER);
    EXPECT_EQ(guard_entry<HRESULT>(E_FAIL, [] { return S_FALSE; }), S_FALSE);
    EXPECT_NE(current_d2d_resources(), nullptr);
    // Discards the bundle stored at the start so that it does not carry into later tests.
    discard_d2d_resources();
}

TEST(EntryGuard, ExportsReturnTheirOwnFaultResult) {
    EXPECT_EQ(guard_entry<BOOL>(FALSE, []() -> BOOL { throw std::bad_alloc(); }), FALSE);
    EXPECT_EQ(guard_entry<HRESULT>(E_FAIL, []() -> HRESULT { throw std::runtime_error("x"); }), E_FAIL);
}

}  // namespace
}  // namespace tarnvik
