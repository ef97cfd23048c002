// Initialises COM apartment-threaded on the calling thread and owes the thread
// one CoUninitialize only when its own CoInitializeEx returned S_OK.
#pragma once

#include <utility>

#include "common/com_error.h"

namespace tarnvik {

class [[nodiscard]] ComApartmentScope {
public:
    // What to do when the thread is already apartment-threaded (S_FALSE). Windows
    // counts that call too, so it needs a CoUninitialize of its own.
    enum class WhenAlreadyInitialized {
        // Balance it at once: a scope that ends within the call leaves the
        // host's initialisation exactly as it was.
        balance_now,
        // Leave it counted and owe nothing: for an owner that lives on (the
        // thread's Direct2D bundle), where an early CoUninitialize could end the
        // apartment under an older owner that still holds the S_OK count.
        leave_counted,
    };

    // Fails with "Failed to initialize COM" (for example on a thread that is
    // already in the multithreaded apartment).
    static Result<ComApartmentScope> enter(
        WhenAlreadyInitialized already = WhenAlreadyInitialized::balance_now);

    ComApartmentScope(ComApartmentScope&& other) noexcept
        : owes_uninitialize_(std::exchange(other.owes_uninitialize_, false)) {}
    ComApartmentScope& operator=(ComApartmentScope&&) = delete;
    ComApartmentScope(const ComApartmentScope&) = delete;
    ComApartmentScope& operator=(const ComApartmentScope&) = delete;
    ~ComApartmentScope();

    [[nodiscard]] bool owes_uninitialize() const noexcept { return owes_uninitialize_; }
    // Hands the CoUninitialize obligation to the caller; returns whether there was one.
    [[nodiscard]] bool release() noexcept { return std::exchange(owes_uninitialize_, false); }

private:
    explicit ComApartmentScope(bool owes) noexcept : owes_uninitialize_(owes) {}
    bool owes_uninitialize_;
};

}  // namespace tarnvik
