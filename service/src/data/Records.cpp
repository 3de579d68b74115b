#include "data/Records.h"

#include "http/Message.h"

#include <unordered_set>

namespace mireva::service {

namespace text {
constexpr const char* NotArray = "上传内容必须是由对象组成的数组";
constexpr const char* NoId = "每条记录都必须有非空的文本 id";
constexpr const char* TooMany = "一次最多上传 10000 条记录";
} // namespace text

nlohmann::json parseUpload(const std::string& body) {
    auto list = parseJsonText(body);
    if (list.is_discarded() || !list.is_array()) throw ApiError(Fault::BadInput, text::NotArray);
    if (list.size() > MaxUploadRecords) throw ApiError(Fault::BadInput, text::TooMany);
    std::unordered_set<std::string> ids;
    ids.reserve(list.size());
    for (const auto& record : list) {
        if (!record.is_object()) throw ApiError(Fault::BadInput, text::NotArray);
        auto id = record.find("id");
        // PostgreSQL text cannot hold NUL.
        if (id == record.end() || !id->is_string() || id->get_ref<const std::string&>().empty() ||
            id->get_ref<const std::string&>().find('\0') != std::string::npos) {
            throw ApiError(Fault::BadInput, text::NoId);
        }
        if (!ids.insert(id->get<std::string>()).second) {
            const auto& dup = id->get_ref<const std::string&>();
            throw ApiError(Fault::BadInput, dup.size() <= 64 ? "记录 id 重复：" + dup : std::string("记录 id 重复"));
        }
    }
    return list;
}

std::string joinArray(const std::vector<std::string>& elements) {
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
    if (db.dialect() == db::Dialect::Postgres) tx.query("SELECT id FROM users WHERE id = ? FOR UPDATE", {user});
}

std::string deleteByIdsSql(db::Dialect d, const char* table) {
    return std::string("DELETE FROM ") + table + " WHERE owner_id = ? AND id IN " +
           (d == db::Dialect::Sqlite ? "(SELECT value FROM json_each(?))"
                                     : "(SELECT jsonb_array_elements_text(CAST(? AS jsonb)))");
}

} // namespace mireva::service
