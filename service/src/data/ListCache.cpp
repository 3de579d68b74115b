/*
 * Caches each user's serialized list under a revision string. find answers only when the stored
 * revision equals the caller's. put replaces the user's entry and keeps the total text size within
 * the budget, dropping every entry when a new one would not fit. Texts are shared pointers, so a
 * view returned by find stays valid after its entry is evicted.
 */
#include "data/ListCache.h"

namespace mireva::service {

std::optional<ListCache::View> ListCache::find(std::int64_t user, const std::string& revision) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(user);
    if (it == entries_.end() || it->second.revision != revision) return std::nullopt;
    return it->second.view;
}

void ListCache::put(std::int64_t user, std::string revision, View view) {
    const std::size_t size = view.text->size();
    // A single text larger than the whole budget is never stored, and this is checked before
    // taking the lock.
    if (size > budget_) return;
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(user); it != entries_.end()) {
        // The replaced entry's size comes off first, so storing the same user again does not count
        // twice.
        bytes_ -= it->second.view.text->size();
        entries_.erase(it);
    }
    // Over budget, start over: the lists of active users come back with their next read.
    if (bytes_ + size > budget_) {
        // With a budget of 100 and 90 bytes held, a 20-byte list clears everything and leaves 20
        // bytes held.
        entries_.clear();
        bytes_ = 0;
    }
    bytes_ += size;
    entries_.emplace(user, Stored{std::move(revision), std::move(view)});
}

} // namespace mireva::service
