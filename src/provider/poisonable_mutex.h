// A mutex that remembers a holder leaving through an internal fault: the data it
// guards may then be half-changed, so every later holder is told.
#pragma once

#include <exception>
#include <mutex>
#include <utility>

namespace tarnvik {

class PoisonableMutex {
public:
    // Holds the lock until destroyed; poisons it if destroyed by an exception
    // that started while it was held.
    class Guard {
    public:
        explicit Guard(PoisonableMutex& mutex)
            : mutex_(&mutex), exceptions_(std::uncaught_exceptions()) {
            mutex_->mutex_.lock();
        }
        Guard(Guard&& other) noexcept
            : mutex_(std::exchange(other.mutex_, nullptr)), exceptions_(other.exceptions_) {}
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { unlock(); }

        [[nodiscard]] bool poisoned() const noexcept { return mutex_->poisoned_; }

        void unlock() noexcept {
            if (!mutex_) return;
            if (std::uncaught_exceptions() > exceptions_) mutex_->poisoned_ = true;
            std::exchange(mutex_, nullptr)->mutex_.unlock();
        }

    private:
        PoisonableMutex* mutex_;
        int exceptions_;
    };

    [[nodiscard]] Guard lock() { return Guard(*this); }

private:
    std::mutex mutex_;
    bool poisoned_ = false;  // guarded by mutex_; never cleared
};

}  // namespace tarnvik
