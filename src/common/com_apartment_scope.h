// Initialises COM apartment-threaded on the calling thread and owes the thread
// one CoUninitialize for it.
#pragma once

#include <utility>

#include "common/com_error.h"

namespace tarnvik {

class [[nodiscard]] ComApartmentScope {
public:
    // COM counts every successful CoInitializeEx, S_FALSE (already
    // apartment-threaded) included, so each success owes one CoUninitialize,
    // made when the scope ends unless release() handed it on. Fails with
    // "Failed to initialize COM" (for example on a thread that is already in
    // the multithreaded apartment).
    static Result<ComApartmentScope> enter();

    ComApartmentScope(ComApartmentScope&& other) noexcept
        : owes_uninitialize_(std::exchange(other.owes_uninitialize_, false)),
          brought_com_(other.brought_com_) {}
    ComApartmentScope& operator=(ComApartmentScope&&) = delete;
    ComApartmentScope(const ComApartmentScope&) = delete;
    ComApartmentScope& operator=(const ComApartmentScope&) = delete;
    ~ComApartmentScope();

    [[nodiscard]] bool owes_uninitialize() const noexcept { return owes_uninitialize_; }
    // CoInitializeEx answered S_OK: COM was not initialised on the thread
    // before, so the thread's apartment is this scope's.
    [[nodiscard]] bool brought_com() const noexcept { return brought_com_; }
    // Hands the CoUninitialize obligation to the caller; returns whether there was one.
    [[nodiscard]] bool release() noexcept { return std::exchange(owes_uninitialize_, false); }

private:
    explicit ComApartmentScope(bool brought_com) noexcept : brought_com_(brought_com) {}
    bool owes_uninitialize_ = true;
    bool brought_com_;
};

}  // namespace tarnvik
