/*
 * Remembers recent session lookups in a mutex-guarded map keyed by token hash, each stamped with
 * the time it was stored. A caller reads generation() before asking the database and passes it to
 * put, which drops the answer if forget ran in the meantime. find treats entries at or past the
 * lifetime as absent, and put makes room when the map is full.
 */
#include "accounts/SessionCache.h"

namespace mireva::service {

std::optional<SessionCache::Entry> SessionCache::find(const std::string& key, std::int64_t now) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    // A clock that went back counts as expired too.
    if (it == entries_.end() || now < it->second.storedAt || now - it->second.storedAt >= lifetimeMs_) {
        return std::nullopt;
    }
    return it->second.entry;
}

std::uint64_t SessionCache::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

void SessionCache::put(const std::string& key, Entry entry, std::int64_t now, std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    // Any forget since generation() was read bumped the counter, so filing now could bring back an
    // ended session.
    if (generation != generation_) return;
    // Overwriting a key already present needs no room.
    if (entries_.size() >= capacity_ && !entries_.count(key)) {
        // Drop what is no longer fresh first; when all of it is, start over.
        std::erase_if(entries_, [&](const auto& e) { return now - e.second.storedAt >= lifetimeMs_; });
        if (entries_.size() >= capacity_) entries_.clear();
    }
    entries_[key] = {entry, now};
}

void SessionCache::forget(std::int64_t user, const std::string& key) {
    std::lock_guard lock(mutex_);
    // Bumped even when nothing is erased, so every lookup already under way is refused by put.
    ++generation_;
    if (!key.empty()) {
        entries_.erase(key);
        return;
    }
    // An empty key means all of the user's entries, found by a full scan.
    std::erase_if(entries_, [&](const auto& e) { return e.second.entry.user == user; });
}

} // namespace mireva::service
