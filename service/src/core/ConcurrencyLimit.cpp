/*
 * A counting gate built on one mutex and a condition variable. acquire hands out a Slot while
 * holders_ is below running_. Otherwise it lets up to waiting_ callers wait for patience_ and
 * turns everyone beyond that away. A Slot's destructor calls release, which lowers holders_ and
 * wakes one waiter.
 */
#include "core/ConcurrencyLimit.h"

#include <algorithm>

namespace mireva::service {

ConcurrencyLimit::ConcurrencyLimit(std::size_t running, std::size_t waiting, std::chrono::milliseconds patience)
    : running_(std::max<std::size_t>(running, 1))
    , waiting_(waiting)
    , patience_(patience) {}

ConcurrencyLimit::Slot::~Slot() {
    // A moved-from Slot holds null, so only its last owner gives the turn back.
    if (limit_) limit_->release();
}

std::optional<ConcurrencyLimit::Slot> ConcurrencyLimit::acquire() {
    std::unique_lock lock(mutex_);
    if (holders_ < running_) {
        ++holders_;
        return Slot(this);
    }
    if (waiters_ >= waiting_) return std::nullopt;
    ++waiters_;
    // The predicate is re-checked under the lock, so a spurious wake, or a newcomer that took the
    // freed turn first, cannot push holders past running_.
    const bool turn = freed_.wait_for(lock, patience_, [&] { return holders_ < running_; });
    --waiters_;
    if (!turn) return std::nullopt;
    ++holders_;
    return Slot(this);
}

std::size_t ConcurrencyLimit::waiting() {
    std::lock_guard lock(mutex_);
    return waiters_;
}

void ConcurrencyLimit::release() {
    {
        std::lock_guard lock(mutex_);
        --holders_;
    }
    // The notify comes after unlocking, so the woken waiter can take the mutex straight away.
    freed_.notify_one();
}

} // namespace mireva::service
