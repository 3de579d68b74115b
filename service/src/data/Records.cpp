/*
 * Helpers for syncing record lists. parseUpload checks that an upload is a JSON array of objects
 * with non-empty text ids within a size cap, keeps only the last record of each id, and logs any
 * refusal before rethrowing it. joinArray builds array text from elements that are already
 * serialized. lockOwner and deleteByIdsSql supply SQL that depends on the dialect.
 */
#include "data/Records.h"

#include "http/Message.h"

#include <spdlog/spdlog.h>

#include <unordered_map>

namespace mireva::service {

namespace text {
constexpr const char* NotArray = "上传内容必须是由对象组成的数组";
constexpr const char* NoId = "每条记录都必须有非空的文本 id";
} // namespace text

namespace {

nlohmann::json checkedUpload(const std::string& body, std::size_t maxRecords) {
    auto list = parseJsonText(body);
    // Both unparsable text and JSON that is not an array get the same NotArray answer.
    if (list.is_discarded() || !list.is_array()) throw ApiError(Fault::BadInput, text::NotArray);
    // The cap applies to the records as uploaded, before duplicates are dropped.
    if (list.size() > maxRecords) {
        throw ApiError(Fault::BadInput, "一次最多上传 " + std::to_string(maxRecords) + " 条记录");
    }
    // The last record of an id wins: clients have sent an id twice, and refusing the list would
    // stop their syncing for good.
    std::unordered_map<std::string, std::size_t> last;
    last.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& record = list[i];
        if (!record.is_object()) throw ApiError(Fault::BadInput, text::NotArray);
        auto id = record.find("id");
        // PostgreSQL text cannot hold NUL.
        if (id == record.end() || !id->is_string() || id->get_ref<const std::string&>().empty() ||
            id->get_ref<const std::string&>().find('\0') != std::string::npos) {
            throw ApiError(Fault::BadInput, text::NoId);
        }
        last[id->get<std::string>()] = i;
    }
    // With no repeated id the parsed list is returned unchanged.
    if (last.size() == list.size()) return list;
    auto kept = nlohmann::json::array();
    for (std::size_t i = 0; i < list.size(); ++i) {
        // For ids a, b, a, last holds {a:2, b:1}, so kept is [b, a], with the second a kept in its
        // position.
        if (last[list[i]["id"].get<std::string>()] == i) kept.push_back(std::move(list[i]));
    }
    return kept;
}

} // namespace

nlohmann::json parseUpload(const std::string& body, std::size_t maxRecords, std::int64_t user, const char* list) {
    try {
        return checkedUpload(body, maxRecords);
    } catch (const ApiError& refused) {
        // The list name and user go to the log; the same error is rethrown unchanged.
        spdlog::warn("{} upload of user {} refused: {}", list, user, refused.what());
        throw;
    }
}

std::string joinArray(const std::vector<std::string>& elements) {
    // Two brackets plus each element and a comma per element gives an upper bound on the length.
    // An empty vector gives "[]".
    std::size_t size = 2;
    for (const auto& e : elements) size += e.size() + 1;
    std::string out;
    out.reserve(size);
    out.push_back('[');
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i) out.push_back(',');
        out += elements[i];
    }
    out.push_back(']');
    return out;
}

void lockOwner(db::Database& db, db::Transaction& tx, std::int64_t user) {
    // On PostgreSQL this locks the user's row until the transaction ends, so concurrent syncs of
    // one user run one after another. Other dialects issue nothing here.
    if (db.dialect() == db::Dialect::Postgres) tx.query("SELECT id FROM users WHERE id = ? FOR UPDATE", {user});
}

std::string deleteByIdsSql(db::Dialect d, const char* table) {
    // All ids travel as one JSON array parameter, expanded by json_each or
    // jsonb_array_elements_text, so one statement deletes any number of them. The owner_id
    // condition limits deletion to the user's own rows, and table is pasted into the SQL text as
    // given.
    return std::string("DELETE FROM ") + table + " WHERE owner_id = ? AND id IN " +
           (d == db::Dialect::Sqlite ? "(SELECT value FROM json_each(?))"
                                     : "(SELECT jsonb_array_elements_text(CAST(? AS jsonb)))");
}

} // namespace mireva::service
