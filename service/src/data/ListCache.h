#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace mireva::service {

// Each user's list as GET answers it, filed under the revision the database held when it was
// read. The revision is read in the same transaction before the list, so a stored text is never
// older than its revision: a caller that finds the database's current revision here may answer
// with the stored text, on any number of instances sharing the database.
class ListCache {
public:
    struct View {
        std::shared_ptr<const std::string> text;
        std::string etag;
    };

    explicit ListCache(std::size_t budgetBytes)
        : budget_(budgetBytes) {}

    std::optional<View> find(std::int64_t user, const std::string& revision) const;
    void put(std::int64_t user, std::string revision, View view);

private:
    struct Stored {
        std::string revision;
        View view;
    };
    std::size_t budget_;
    mutable std::mutex mutex_;
    std::unordered_map<std::int64_t, Stored> entries_;
    std::size_t bytes_ = 0;
};

} // namespace mireva::service
