// Initialises COM apartment-threaded on the calling thread for as long as the
// scope lives, and uninitialises it only when this scope's call did the work.
#pragma once

#include <utility>

#include "common/com_error.h"

namespace tarnvik {

class [[nodiscard]] ComApartmentScope {
public:
    // Fails with "Failed to initialize COM" (for example on a thread that is
    // already in the multithreaded apartment).
    static Result<ComApartmentScope> enter();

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
