#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>

namespace mireva::service {

// At most `running` holders at once; up to `waiting` more wait for a turn, each for at most
// `patience`; anyone beyond is turned away at once. Bounds costly work (argon2id) so that it
// cannot occupy every worker thread while other requests wait.
class ConcurrencyLimit {
public:
    // A turn, given back when destroyed.
    class Slot {
    public:
        Slot(Slot&& other) noexcept
            : limit_(std::exchange(other.limit_, nullptr)) {}
        Slot& operator=(Slot&&) = delete;
        Slot(const Slot&) = delete;
        ~Slot();

    private:
        friend class ConcurrencyLimit;
        explicit Slot(ConcurrencyLimit* limit)
            : limit_(limit) {}
        ConcurrencyLimit* limit_;
    };

    ConcurrencyLimit(std::size_t running, std::size_t waiting, std::chrono::milliseconds patience);

    // A turn, or nothing when every place is taken or the wait ran out.
    std::optional<Slot> acquire();
    // Callers waiting for a turn now.
    std::size_t waiting();

private:
    void release();

    const std::size_t running_;
    const std::size_t waiting_;
    const std::chrono::milliseconds patience_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::size_t holders_ = 0;
    std::size_t waiters_ = 0;
};

} // namespace mireva::service
