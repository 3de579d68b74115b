#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace mireva::service {

// Sessions this instance checked against the database in the last few seconds, so that a busy
// client's requests do not each read the sessions table. An ended session is forgotten at once
// (forget), and a lookup that began before the forgetting never files its outdated answer.
class SessionCache {
public:
    struct Entry {
        std::int64_t user = 0;
        std::int64_t expiresAt = 0; // the session's end as the database held it
    };

    SessionCache(std::int64_t lifetimeMs, std::size_t capacity)
        : lifetimeMs_(lifetimeMs)
        , capacity_(capacity) {}

    // The remembered session of a token hash, while remembered for less than the lifetime.
    std::optional<Entry> find(const std::string& key, std::int64_t now) const;
    // Taken before the database is asked; put files the answer only while nothing was forgotten since.
    std::uint64_t generation() const;
    void put(const std::string& key, Entry entry, std::int64_t now, std::uint64_t generation);
    // One session (key) of the user, or all of them (empty key).
    void forget(std::int64_t user, const std::string& key);

private:
    struct Stored {
        Entry entry;
        std::int64_t storedAt;
    };
    std::int64_t lifetimeMs_;
    std::size_t capacity_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Stored> entries_;
    std::uint64_t generation_ = 0;
};

} // namespace mireva::service
