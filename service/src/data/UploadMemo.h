#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mireva::service {

// The elements of a JSON array of objects as slices of its text, found by following strings and
// brackets only. nullopt when the text is not laid out that way (not an array, an element that is
// not an object, nesting deeper than maxDepth, unbalanced brackets): the caller then parses the
// text whole. A slice is not checked to be valid JSON.
std::optional<std::vector<std::string_view>> objectSlices(std::string_view text, int maxDepth);

// What a record's upload text stands for, worked out by parsing it once: the text it is stored
// as, its id, and whether it is the uploader's own.
struct KnownRecord {
    std::string stored;
    std::string id;
    bool own = false;
};

// Per user, the records of their last upload keyed by their exact upload text, so that the next
// upload recognises a record it sent before without parsing and writing it out again. The answer
// for a text never changes, so an entry needs no revision: it is kept only to bound memory.
class UploadMemo {
public:
    using Table = std::unordered_map<std::string, std::shared_ptr<const KnownRecord>>;

    explicit UploadMemo(std::size_t budgetBytes)
        : budget_(budgetBytes) {}

    std::shared_ptr<const Table> find(std::int64_t user) const;
    // Replaces the user's table; others are dropped while the total is over the budget.
    void put(std::int64_t user, std::shared_ptr<const Table> table, std::size_t bytes);

private:
    struct Stored {
        std::shared_ptr<const Table> table;
        std::size_t bytes = 0;
    };
    std::size_t budget_;
    mutable std::mutex mutex_;
    std::unordered_map<std::int64_t, Stored> entries_;
    std::size_t bytes_ = 0;
};

} // namespace mireva::service
