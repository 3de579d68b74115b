#include "team/Team.h"

#include "accounts/Accounts.h"
#include "core/Clock.h"
#include "core/Crypto.h"
#include "events/EventHub.h"
#include "http/Fields.h"
#include "http/Router.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <variant>

namespace mireva::service {

using nlohmann::json;

namespace text {
constexpr const char* Incomplete = "请填写完整信息";
constexpr const char* Self = "不能绑定自己";
constexpr const char* Invalid = "手机号或协作码错误，或协作码已过期";
constexpr const char* NoMember = "该协作者不存在";
} // namespace text

namespace {
std::string newCode() {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string code(6, 'A');
    for (auto& c : code) c = letters[randombytes_uniform(26)];
    return code;
}

void syncBoth(EventHub& events, std::int64_t a, std::int64_t b) {
    const json data = {{"type", "SYNC_REQUIRED"}, {"scope", "todos"}};
    events.publish({{a, "SYNC_REQUIRED", data}, {b, "SYNC_REQUIRED", data}});
}
} // namespace

Team::Team(db::Database& database, const Clock& clock, EventHub& events, TeamSettings settings)
    : db_(database)
    , clock_(clock)
    , events_(events)
    , settings_(std::move(settings))
    , limiter_(clock, RateLimits{}) {
    // The key of the picture addresses lives in the database, so every instance shares it.
    avatarKey_ = db_.write([&](db::Transaction& tx) {
        tx.execute("INSERT INTO service_keys (name, value) VALUES ('avatar-key', ?) ON CONFLICT (name) DO NOTHING",
                   {crypto::randomToken()});
        return tx.one("SELECT value FROM service_keys WHERE name = 'avatar-key'")->text(0);
    });
}

std::string Team::avatarFile(std::int64_t user) const {
    const auto id = std::to_string(user);
    return id + "-" + crypto::keyedHash(avatarKey_, "avatar:" + id).substr(0, 32) + ".svg";
}

json Team::issueCode(std::int64_t user) {
    const std::string code = newCode();
    const auto expires = clock_.nowMs() + settings_.codeLifetimeMs;
    db_.write([&](db::Transaction& tx) {
        tx.execute("INSERT INTO team_codes (user_id, code, expires_at) VALUES (?, ?, ?) ON CONFLICT (user_id) "
                   "DO UPDATE SET code = excluded.code, expires_at = excluded.expires_at",
                   {user, code, expires});
    });
    return {{"bindCode", code}, {"expiresAt", expires}};
}

json Team::members(std::int64_t user) {
    return db_.read([&](db::Transaction& tx) {
        json out = json::array();
        for (const auto& row : tx.query("SELECT u.id, u.nickname, u.phone, u.avatar FROM team_links l "
                                        "JOIN users u ON u.id = l.member_id WHERE l.user_id = ? "
                                        "ORDER BY l.created_at, u.id",
                                        {user})) {
            const auto id = row.integer(0);
            // A WeChat account's placeholder is its WeChat identity, not a phone: never shown.
            const auto phone = row.text(2);
            out.push_back({{"id", id},
                           {"name", row.text(1)},
                           {"phone", phone.rfind("wx_", 0) == 0 ? json(nullptr) : json(phone)},
                           {"avatar", row.isNull(3) || row.text(3).empty()
                                          ? settings_.publicUrl + "/api/team/avatar/" + avatarFile(id)
                                          : row.text(3)}});
        }
        return out;
    });
}

void Team::bind(std::int64_t user, const std::string& phone, const std::string& rawCode, const std::string& address) {
    if (phone.empty() || rawCode.empty()) throw ApiError(Fault::BadInput, text::Incomplete);
    std::string code = rawCode;
    std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return std::toupper(c); });
    const std::string userBucket = "bind:user:" + std::to_string(user), addressBucket = "bind:addr:" + address;
    // A refusal must still commit its failure count: returned from the transaction, thrown after.
    using Outcome = std::variant<std::int64_t, ApiError>;
    auto outcome = db_.write([&](db::Transaction& tx) -> Outcome {
        // Counted before the code is compared, and decided on the new counts: parallel guesses
        // cannot all pass the limit. A binding that works is no failure.
        const auto byUser = limiter_.add(tx, userBucket), byAddress = limiter_.add(tx, addressBucket);
        if (byUser.value > settings_.failuresPerUser || byAddress.value > settings_.failuresPerAddress) {
            return ApiError(Fault::TooMany, messages::TooMany);
        }
        auto notFailed = [&] {
            limiter_.takeBack(tx, byUser);
            limiter_.takeBack(tx, byAddress);
        };
        // The phone names an account by its phone, or by its SMS phone: a WeChat account has no
        // other. Several may share one number; the code decides which is meant.
        std::optional<std::int64_t> member;
        bool self = false;
        for (const auto& row : tx.query("SELECT u.id, c.code, c.expires_at FROM users u LEFT JOIN team_codes c ON "
                                        "c.user_id = u.id WHERE u.phone = ? OR u.sms_phone = ? ORDER BY u.id",
                                        {phone, phone})) {
            if (row.integer(0) == user) {
                self = true;
                continue;
            }
            if (!member && !row.isNull(1) && row.integer(2) > clock_.nowMs() &&
                crypto::equalSecrets(row.text(1), code)) {
                member = row.integer(0);
            }
        }
        if (!member && self) {
            notFailed();
            return ApiError(Fault::BadInput, text::Self);
        }
        if (!member) return ApiError(Fault::BadInput, text::Invalid);
        notFailed();
        const auto memberId = *member;
        // A code binds once.
        tx.execute("DELETE FROM team_codes WHERE user_id = ?", {memberId});
        const auto now = clock_.nowMs();
        for (auto [a, b] : {std::pair{user, memberId}, std::pair{memberId, user}}) {
            tx.execute("INSERT INTO team_links (user_id, member_id, created_at) VALUES (?, ?, ?) "
                       "ON CONFLICT (user_id, member_id) DO NOTHING",
                       {a, b, now});
        }
        return memberId;
    });
    if (auto error = std::get_if<ApiError>(&outcome)) throw *error;
    syncBoth(events_, user, std::get<std::int64_t>(outcome));
}

void Team::unbind(std::int64_t user, const std::string& memberId) {
    std::int64_t member = 0;
    if (memberId.empty() || memberId.size() > 18 || memberId.find_first_not_of("0123456789") != std::string::npos) {
        throw ApiError(Fault::NotFound, text::NoMember);
    }
    member = std::stoll(memberId);
    const bool removed = db_.write([&](db::Transaction& tx) {
        const auto n = tx.execute("DELETE FROM team_links WHERE (user_id = ? AND member_id = ?) OR "
                                  "(user_id = ? AND member_id = ?)",
                                  {user, member, member, user});
        return n > 0;
    });
    if (!removed) throw ApiError(Fault::NotFound, text::NoMember);
    syncBoth(events_, user, member);
}

std::string Team::avatarSvg(const std::string& file) {
    // "ID-MAC.svg": the address names the user and proves the service handed it out, so nobody
    // learns which ids exist or reads a name by counting through them.
    const auto dash = file.find('-');
    const auto id = file.substr(0, dash);
    if (dash == std::string::npos || id.empty() || id.size() > 18 ||
        id.find_first_not_of("0123456789") != std::string::npos ||
        !crypto::equalSecrets(file, avatarFile(std::stoll(id)))) {
        throw ApiError(Fault::NotFound, messages::NotFound);
    }
    const auto user = std::stoll(id);
    auto name = db_.read([&](db::Transaction& tx) {
        auto row = tx.one("SELECT nickname FROM users WHERE id = ?", {user});
        if (!row) throw ApiError(Fault::NotFound, messages::NotFound);
        return row->text(0);
    });
    // The first character (one UTF-8 sequence) of the name.
    std::size_t len = name.empty() ? 0 : 1;
    while (len < name.size() && (static_cast<unsigned char>(name[len]) & 0xC0) == 0x80) ++len;
    static constexpr const char* colours[] = {"#6366f1", "#0ea5e9", "#10b981", "#f59e0b", "#ef4444", "#8b5cf6"};
    const char* colour = colours[static_cast<std::size_t>(user) % 6];
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">"
           "<circle cx=\"32\" cy=\"32\" r=\"32\" fill=\"" +
           std::string(colour) +
           "\"/><text x=\"32\" y=\"42\" font-size=\"28\" text-anchor=\"middle\" fill=\"#fff\" "
           "font-family=\"sans-serif\">" +
           escapeHtml(name.substr(0, len)) + "</text></svg>";
}

void addTeamRoutes(Router& router, Accounts& accounts, Team& team) {
    router.add("POST", "/team/code", [&](const Request& r) {
        return Response::json(team.issueCode(accounts.authenticate(r.bearerToken())));
    });
    router.add("GET", "/team/members",
               [&](const Request& r) { return Response::json(team.members(accounts.authenticate(r.bearerToken()))); });
    router.add("POST", "/team/bind", [&](const Request& r) {
        auto user = accounts.authenticate(r.bearerToken());
        auto body = r.jsonObject();
        team.bind(user, textField(body, "phone"), textField(body, "code"), r.clientAddress);
        return Response::json({{"success", true}});
    });
    router.add("DELETE", "/team/members/{id}", [&](const Request& r) {
        team.unbind(accounts.authenticate(r.bearerToken()), r.params.at("id"));
        return Response::json({{"success", true}});
    });
    // Pictures are loaded without a token (an image in a page sends none): their address is the
    // secret, given only in the member list.
    router.add("GET", "/team/avatar/{file}", [&](const Request& r) {
        Response out;
        out.contentType = "image/svg+xml";
        // A picture opened on its own is a document: it may draw, never run or load anything.
        out.headers.emplace_back("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
        out.body = team.avatarSvg(r.params.at("file"));
        return out;
    });
}

} // namespace mireva::service
