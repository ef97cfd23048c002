// Initialises COM apartment-threaded on the calling thread and owes the thread
// one CoUninitialize for it.
#pragma once

#include <utility>

#include "common/com_error.h"

namespace tarnvik {

class [[nodiscard]] ComApartmentScope {
public:
    // COM counts every successful CoInitializeEx, S_FALSE (already
    // apartment-threaded) included, so each success owes one CoUninitialize.
    // Holding that count for as long as the scope (or whoever took it over with
    // release()) lives keeps the apartment up under it, whatever the thread's
    // other owners do meanwhile. Fails with "Failed to initialize COM" (for
    // example on a thread that is already in the multithreaded apartment).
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
    ComApartmentScope() noexcept = default;
    bool owes_uninitialize_ = true;
};

}  // namespace tarnvik
