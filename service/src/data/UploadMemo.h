#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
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

// A task a bound collaborator assigned to the user, as the user's list shows it.
struct AssignedTask {
    std::int64_t owner;
    std::string id;
    std::string shownId;
    std::string body; // only when asked for
};

// The user's list as an upload left it, filed under the revisions the database held right after
// it: the user's (moved by every change of their tasks and bindings) and each bound member's. It
// stands for the stored rows only while the database still holds exactly those revisions; the
// caller reads them in its own transaction and compares.
struct StandingList {
    std::string revision;
    // The own records in stored order (position = index), each with the assignee stored for it.
    std::vector<std::shared_ptr<const KnownRecord>> own;
    std::vector<std::optional<std::int64_t>> assignees;
    std::vector<AssignedTask> received; // named against the own ids
    std::vector<std::int64_t> bound;    // bound members, ascending
    std::string etag;                   // of the list as it reads
};

// Per user, the records of their recent uploads keyed by their exact upload text, so that the next
// upload recognises a record it sent before without parsing and writing it out again. The answer
// for a text never changes, so an entry needs no revision: it is kept only to bound memory. The
// entry also keeps the list the last upload left (StandingList), which does carry its revision.
class UploadMemo {
public:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    using Table = std::unordered_map<std::string, std::shared_ptr<const KnownRecord>, TextHash, std::equal_to<>>;

    // The records known for a user: a table of one upload, and the few records later uploads
    // added (kept apart so that an upload changing a few records copies only those).
    struct Known {
        std::shared_ptr<const Table> base;
        std::shared_ptr<const Table> recent;
        std::size_t bytes = 0; // of both tables

        std::shared_ptr<const KnownRecord> find(std::string_view text) const;
    };

    explicit UploadMemo(std::size_t budgetBytes)
        : budget_(budgetBytes) {}

    // The bytes a record of an upload text counts against the budget.
    static std::size_t bytesOf(std::string_view text, const KnownRecord& record);

    // The records of a list upload (a JSON array of objects with a non-empty text "id"), each
    // found by its text or else parsed and filed: nullopt for anything unusual (an id twice, a
    // record that does not parse, more than maxRecords), which the caller then parses whole.
    // `own` tells whether a parsed record is the uploader's own.
    std::optional<std::vector<std::shared_ptr<const KnownRecord>>>
    records(std::int64_t user, std::string_view body, std::size_t maxRecords,
            const std::function<bool(const nlohmann::json&)>& own);

    Known find(std::int64_t user) const;
    // Replaces what is known for the user; others are dropped while the total is over the budget.
    void put(std::int64_t user, Known known);
    // The list the user's last upload left, if kept.
    std::shared_ptr<const StandingList> standing(std::int64_t user) const;
    // Keeps the list an upload left with the user's records (nothing without them, or over budget).
    void stand(std::int64_t user, std::shared_ptr<const StandingList> list);

private:
    // Files the records of an accepted upload; `added` names those not known before.
    void remember(std::int64_t user, const Known& known, const std::vector<std::string_view>& slices,
                  const std::vector<std::shared_ptr<const KnownRecord>>& records,
                  const std::vector<std::size_t>& added);

    struct Stored {
        Known known;
        std::size_t bytes = 0;
        std::shared_ptr<const StandingList> list;
        std::size_t listBytes = 0;
    };
    std::size_t budget_;
    mutable std::mutex mutex_;
    std::unordered_map<std::int64_t, Stored> entries_;
    std::size_t bytes_ = 0;
};

} // namespace mireva::service
