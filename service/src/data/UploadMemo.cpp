/*
 * Remembers the texts of records each user uploaded, so that a repeat upload can be matched slice
 * by slice instead of being parsed again. objectSlices cuts a top-level array into the raw text of
 * each object. records looks each slice up in the user's tables and parses only the unknown ones,
 * then remember files them. put and stand keep every user's entry, tables plus standing list,
 * inside one byte budget, and all access to entries_ is under mutex_.
 */
#include "data/UploadMemo.h"

#include "http/JsonBrackets.h"
#include "http/Message.h"

#include <nlohmann/json.hpp>

#include <unordered_set>

namespace mireva::service {

namespace {
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
} // namespace

// Accepts only optional whitespace, then '[', then objects separated by commas, then ']' and
// optional whitespace; anything else is nullopt, and "[]" gives an empty vector. Only brackets are
// checked here, since each slice is parsed later if it is unknown.
std::optional<std::vector<std::string_view>> objectSlices(std::string_view text, int maxDepth) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    const auto skipSpace = [&] {
        while (i < text.size() && isSpace(text[i])) ++i;
    };
    skipSpace();
    // The array itself takes depth 1, so a maxDepth below 1 leaves no room.
    if (i == text.size() || text[i] != '[' || maxDepth < 1) return std::nullopt;
    ++i;
    skipSpace();
    if (i < text.size() && text[i] == ']') {
        ++i;
        skipSpace();
        return i == text.size() ? std::optional(out) : std::nullopt;
    }
    while (true) {
        if (i == text.size() || text[i] != '{') return std::nullopt;
        const std::size_t start = i;
        // Example for {"a":[1]}: '{' gives 2, '[' gives 3, ']' gives 2, and '}' gives 1, which
        // ends the record.
        int depth = 1; // inside the array
        bool tooDeep = false;
        i = scanBrackets(text, i, [&](char c) {
            if (c == ']' || c == '}') return --depth != 1; // the record's own closing brace ends it
            tooDeep = ++depth > maxDepth;
            return !tooDeep;
        });
        // An index at or past the end means the record never closed.
        if (tooDeep || i >= text.size()) return std::nullopt;
        // Steps past the closing brace so the slice includes it.
        ++i;
        out.push_back(text.substr(start, i - start));
        skipSpace();
        if (i == text.size()) return std::nullopt;
        if (text[i] == ']') break;
        if (text[i] != ',') return std::nullopt;
        ++i;
        skipSpace();
    }
    ++i;
    skipSpace();
    if (i != text.size()) return std::nullopt;
    return out;
}

// The recent table is searched before base.
std::shared_ptr<const KnownRecord> UploadMemo::Known::find(std::string_view text) const {
    for (const auto* table : {recent.get(), base.get()}) {
        if (!table) continue;
        if (auto it = table->find(text); it != table->end()) return it->second;
    }
    return nullptr;
}

// An estimate of one table entry: the slice kept as key, the stored text and the id, plus a fixed
// 96.
std::size_t UploadMemo::bytesOf(std::string_view text, const KnownRecord& record) {
    return text.size() + record.stored.size() + record.id.size() + 96;
}

// Gives nullopt, never an error, when the body is not a plain array of objects, holds more than
// maxRecords, has a new record without a non-empty id free of NUL, or repeats an id.
std::optional<std::vector<std::shared_ptr<const KnownRecord>>>
UploadMemo::records(std::int64_t user, std::string_view body, std::size_t maxRecords,
                    const std::function<bool(const nlohmann::json&)>& own) {
    // Most records of an upload are the ones the user sent last time: found by their text, each
    // is neither parsed nor written out again.
    auto slices = objectSlices(body, MaxJsonDepth);
    if (!slices || slices->size() > maxRecords) return std::nullopt;
    // A copy taken under the lock; it holds the tables through shared pointers, so lookups below
    // run without the lock.
    const auto known = find(user);
    std::vector<std::shared_ptr<const KnownRecord>> all;
    all.reserve(slices->size());
    std::vector<std::size_t> added; // the slices not known before
    std::unordered_set<std::string_view> ids;
    ids.reserve(slices->size());
    try {
        for (std::size_t i = 0; i < slices->size(); ++i) {
            const auto slice = (*slices)[i];
            auto record = known.find(slice);
            if (!record) {
                // With exceptions off, bad text comes back as a discarded value.
                const auto r = nlohmann::json::parse(slice, nullptr, false);
                if (r.is_discarded() || !r.is_object()) return std::nullopt;
                auto id = r.find("id");
                if (id == r.end() || !id->is_string() || id->get_ref<const std::string&>().empty() ||
                    id->get_ref<const std::string&>().find('\0') != std::string::npos) {
                    return std::nullopt;
                }
                // Whether the record is own is decided when it is first parsed; a slice found
                // again keeps that flag.
                record = std::make_shared<const KnownRecord>(KnownRecord{r.dump(), id->get<std::string>(), own(r)});
                added.push_back(i);
            }
            // The views point into ids held by records in all, which stay alive for this loop.
            if (!ids.insert(record->id).second) return std::nullopt;
            all.push_back(std::move(record));
        }
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    // Filed only once the whole upload was accepted.
    remember(user, known, *slices, all, added);
    return all;
}

void UploadMemo::remember(std::int64_t user, const Known& known, const std::vector<std::string_view>& slices,
                          const std::vector<std::shared_ptr<const KnownRecord>>& records,
                          const std::vector<std::size_t>& added) {
    if (added.empty()) return;
    const std::size_t recent = known.recent ? known.recent->size() : 0;
    // Example: base 400, recent 20 and 50 added gives 70 ≤ 116, so a copy of recent grows; base 40
    // with the same 70 is over 26, so the table is rebuilt. Copying leaves tables that other
    // readers hold unchanged.
    if (known.base && recent + added.size() <= known.base->size() / 4 + 16) {
        // A few new records: added beside the table, which stays as it is.
        auto table = known.recent ? std::make_shared<Table>(*known.recent) : std::make_shared<Table>();
        std::size_t bytes = known.bytes;
        for (const auto i : added) {
            if (table->emplace(std::string(slices[i]), records[i]).second) {
                bytes += bytesOf(slices[i], *records[i]);
            }
        }
        put(user, {known.base, std::move(table), bytes});
        return;
    }
    // Many: the table starts over with this upload's records, dropping those no longer sent.
    auto table = std::make_shared<Table>();
    table->reserve(slices.size());
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < slices.size(); ++i) {
        if (table->emplace(std::string(slices[i]), records[i]).second) {
            bytes += bytesOf(slices[i], *records[i]);
        }
    }
    put(user, {std::move(table), nullptr, bytes});
}

UploadMemo::Known UploadMemo::find(std::int64_t user) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(user);
    return it == entries_.end() ? Known{} : it->second.known;
}

// An entry larger than the whole budget removes the user's entry, standing list included.
// Otherwise the list is dropped when it no longer fits beside the new tables, and other users'
// entries are evicted until the total fits.
void UploadMemo::put(std::int64_t user, Known known) {
    std::lock_guard lock(mutex_);
    const std::size_t bytes = known.bytes;
    if (bytes > budget_) {
        if (auto it = entries_.find(user); it != entries_.end()) {
            bytes_ -= it->second.bytes;
            entries_.erase(it);
        }
        return;
    }
    auto& entry = entries_[user];
    // A new entry starts at zero bytes, so this subtracts nothing.
    bytes_ -= entry.bytes;
    entry.known = std::move(known);
    if (bytes + entry.listBytes > budget_) {
        entry.list = nullptr;
        entry.listBytes = 0;
    }
    entry.bytes = bytes + entry.listBytes;
    bytes_ += entry.bytes;
    // Eviction follows the map's iteration order, not age, and never takes the user's own entry.
    for (auto it = entries_.begin(); bytes_ > budget_ && it != entries_.end();) {
        if (it->first == user) {
            ++it;
            continue;
        }
        bytes_ -= it->second.bytes;
        it = entries_.erase(it);
    }
}

std::shared_ptr<const StandingList> UploadMemo::standing(std::int64_t user) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(user);
    return it == entries_.end() ? nullptr : it->second.list;
}

// Only users who already have an entry keep a list. The old list is always removed, and the new
// one is kept only if the total still fits: budget 100 with 90 used, of which the old list is 10,
// leaves 80, so a new list of 15 fits. Nothing else is evicted here.
void UploadMemo::stand(std::int64_t user, std::shared_ptr<const StandingList> list) {
    // The records themselves are counted with the table.
    std::size_t bytes = list->revision.size() + list->etag.size() + list->own.size() * 40 + 256;
    for (const auto& task : list->received) bytes += task.id.size() + task.shownId.size() + task.body.size() + 96;
    std::lock_guard lock(mutex_);
    auto it = entries_.find(user);
    if (it == entries_.end()) return;
    auto& entry = it->second;
    bytes_ -= entry.bytes;
    entry.bytes -= entry.listBytes;
    entry.list = nullptr;
    entry.listBytes = 0;
    if (bytes_ + entry.bytes + bytes <= budget_) {
        entry.list = std::move(list);
        entry.listBytes = bytes;
        entry.bytes += bytes;
    }
    bytes_ += entry.bytes;
}

} // namespace mireva::service
