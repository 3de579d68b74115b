/*
 * WeChat sign-in through a short-lived session that a desktop client polls. WechatLogin::start
 * rate-limits by client address, stores a pending session under the hash of a random id, and
 * returns the provider's authorisation URL with that id as state. The browser then reaches the
 * callback, where complete checks that the session is still pending and unexpired, trades the code
 * with the provider for an identity, finds or creates the user and marks the session success. The
 * next poll turns success into done and issues the sign-in token. LiveWechat calls the WeChat
 * OAuth API, while DevWechat replaces it with a local confirmation page and in-memory one-time
 * codes.
 */
#include "wechat/Wechat.h"

#include "accounts/Accounts.h"
#include "core/Clock.h"
#include "core/Crypto.h"
#include "db/Database.h"
#include "http/Message.h"
#include "http/Router.h"
#include "net/HttpClient.h"

#include <spdlog/spdlog.h>

namespace mireva::service {
namespace {

constexpr const char* Expired = "二维码已过期，请重新获取";
constexpr const char* Unknown = "登录会话不存在";

// Only the title is escaped; body goes in as given, so callers escape anything taken from the
// request, as the dev page does with state.
std::string page(const std::string& title, const std::string& body) {
    return "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" + escapeHtml(title) +
           "</title><style>body{font-family:sans-serif;text-align:center;margin:40px 16px;color:#333}"
           "button{background:#07C160;color:#fff;border:0;border-radius:6px;padding:10px 28px;font-size:16px}"
           "input{padding:6px;font-size:14px;margin:12px}</style></head><body>" +
           body + "</body></html>";
}

class LiveWechat final : public WechatProvider {
public:
    // Missing settings fail when the provider is built, not at the first sign-in.
    explicit LiveWechat(WechatSettings s)
        : s_(std::move(s)) {
        if (s_.appId.empty() || s_.appSecret.empty() || s_.publicUrl.empty()) {
            throw std::invalid_argument("live WeChat sign-in needs the app id, the app secret and --public-url");
        }
    }

    // The redirect always leads back to this service's callback route, and state carries the
    // session id that complete later hashes to find the row.
    std::string authorizeUrl(const std::string& state) const override {
        return s_.authorizeUrl + "?appid=" + percentEncode(s_.appId) +
               "&redirect_uri=" + percentEncode(s_.publicUrl + "/api/auth/wechat/callback") +
               "&response_type=code&scope=snsapi_login&state=" + percentEncode(state) + "#wechat_redirect";
    }

    // Two calls: the code buys an access token and openid, and these buy the profile. unionid is
    // preferred as the account id, falling back to openid. A missing token or openid throws with
    // WeChat's errcode (0 when absent), and a missing nickname leaves it empty.
    WechatIdentity exchange(const std::string& code) override {
        auto token = getJson(s_.apiUrl + "/sns/oauth2/access_token?appid=" + percentEncode(s_.appId) +
                             "&secret=" + percentEncode(s_.appSecret) + "&code=" + percentEncode(code) +
                             "&grant_type=authorization_code");
        const auto accessToken = token.value("access_token", std::string());
        const auto openid = token.value("openid", std::string());
        if (accessToken.empty() || openid.empty()) {
            throw std::runtime_error("WeChat refused the code: errcode " +
                                     token.value("errcode", nlohmann::json(0)).dump());
        }
        WechatIdentity identity{token.value("unionid", openid), {}};
        auto info = getJson(s_.apiUrl + "/sns/userinfo?access_token=" + percentEncode(accessToken) +
                            "&openid=" + percentEncode(openid));
        identity.nickname = info.value("nickname", std::string());
        return identity;
    }

private:
    // Throws on any non-200 status or a body that is not a JSON object; errors WeChat reports
    // inside a 200 body are returned for the caller to check.
    static nlohmann::json getJson(const std::string& url) {
        HttpCall call;
        call.url = url;
        auto result = perform(call);
        auto json = parseJsonText(result.body);
        if (result.status != 200 || !json.is_object()) {
            throw std::runtime_error("WeChat API answered " + std::to_string(result.status));
        }
        return json;
    }

    WechatSettings s_;
};

} // namespace

std::unique_ptr<WechatProvider> makeLiveWechat(const WechatSettings& settings) {
    return std::make_unique<LiveWechat>(settings);
}

std::string DevWechat::authorizeUrl(const std::string& state) const {
    return settings_.publicUrl + "/api/auth/wechat/dev/qr?state=" + percentEncode(state);
}

// Expired grants are pruned on each issue, so the map holds only live codes; 300'000 ms gives five
// minutes. The mutex guards grants_ across concurrent requests.
std::string DevWechat::issueCode(const std::string& name) {
    std::string code = crypto::randomId();
    std::lock_guard lock(mutex_);
    const auto now = clock_.nowMs();
    std::erase_if(grants_, [&](const auto& g) { return g.second.expiresAt <= now; });
    grants_[code] = {name, now + 300'000};
    return code;
}

// A code works once because it is erased after a successful exchange. The id is derived from a
// hash of the name, so the same name always signs in to the same dev account.
WechatIdentity DevWechat::exchange(const std::string& code) {
    std::lock_guard lock(mutex_);
    auto it = grants_.find(code);
    if (it == grants_.end() || it->second.expiresAt <= clock_.nowMs()) {
        throw std::runtime_error("unknown dev WeChat code");
    }
    WechatIdentity identity{"dev_" + crypto::hashSecret(it->second.name).substr(0, 24), it->second.name};
    grants_.erase(it);
    return identity;
}

void DevWechat::addRoutes(Router& router) {
    // The state is escaped before it goes into the attribute value, since it comes straight from
    // the query.
    router.add("GET", "/auth/wechat/dev/qr", [](const Request& r) {
        const auto state = escapeHtml(r.queryValue("state"));
        return Response::html(
            page("微信扫码登录", "<h3>微信登录（开发模式）</h3><p>本页代替微信二维码。</p>"
                                 "<form method=\"get\" action=\"/api/auth/wechat/dev/confirm\">"
                                 "<input type=\"hidden\" name=\"state\" value=\"" +
                                     state +
                                     "\">"
                                     "<div><input name=\"name\" value=\"微信用户\" maxlength=\"20\"></div>"
                                     "<button type=\"submit\">确认登录</button></form>"));
    });
    // An empty name falls back to the default, then the browser is redirected to the real callback
    // with a fresh code and the original state, as WeChat would do.
    router.add("GET", "/auth/wechat/dev/confirm", [this](const Request& r) {
        auto name = r.queryValue("name");
        if (name.empty()) name = "微信用户";
        return Response::redirect("/api/auth/wechat/callback?code=" + percentEncode(issueCode(name)) +
                                  "&state=" + percentEncode(r.queryValue("state")));
    });
}

WechatLogin::WechatLogin(db::Database& db, const Clock& clock, Accounts& accounts, WechatProvider& provider,
                         WechatSettings settings)
    : db_(db)
    , clock_(clock)
    , accounts_(accounts)
    , provider_(provider)
    , settings_(std::move(settings)) {}

// The limit is checked in the same transaction that inserts, and refusal is returned rather than
// thrown so the transaction still commits. Rows are removed only after staying expired for another
// full lifetime, so a recently expired session still reads as expired rather than unknown. Only
// the id's hash is stored; the id itself goes to the client and into the URL.
nlohmann::json WechatLogin::start(const std::string& address) {
    const std::string id = crypto::randomId();
    const auto now = clock_.nowMs();
    bool over = db_.write([&](db::Transaction& tx) {
        if (accounts_.limiter().hit(tx, "wechat:addr:" + address, accounts_.limiter().limits().wechatPerAddress)) {
            return true;
        }
        tx.execute("DELETE FROM wechat_sessions WHERE expires_at < ?", {now - settings_.sessionLifetimeMs});
        tx.execute("INSERT INTO wechat_sessions (id_hash, status, expires_at) VALUES (?, 'pending', ?)",
                   {crypto::hashSecret(id), now + settings_.sessionLifetimeMs});
        return false;
    });
    if (over) throw ApiError(Fault::TooMany, messages::TooMany);
    return {{"url", provider_.authorizeUrl(id)}, {"sessionId", id}};
}

// A write transaction because collecting changes state: success becomes done in the same
// transaction that starts the session, so only one poll ever receives a token.
nlohmann::json WechatLogin::poll(const std::string& sessionId) {
    const auto hash = crypto::hashSecret(sessionId);
    return db_.write([&](db::Transaction& tx) -> nlohmann::json {
        auto row = tx.one("SELECT status, user_id, expires_at FROM wechat_sessions WHERE id_hash = ?", {hash});
        if (!row) throw ApiError(Fault::NotFound, Unknown);
        const auto status = row->text(0);
        if (status == "success") {
            // The token is made when collected, so it is never stored in the clear.
            tx.execute("UPDATE wechat_sessions SET status = 'done' WHERE id_hash = ?", {hash});
            auto answer = accounts_.startSession(tx, row->integer(1));
            answer["status"] = "success";
            return answer;
        }
        // A pending row past its expiry falls through to the Expired message.
        if (status == "pending" && row->integer(2) > clock_.nowMs()) return {{"status", "pending"}};
        // Polls overlap: one that arrives after another collected the sign-in is told nothing new,
        // rather than an error the client could show over the success.
        if (status == "done") return {{"status", "pending"}};
        const std::string message = status == "failed" ? "微信登录失败" : Expired;
        return {{"status", "error"}, {"message", message}};
    });
}

// status is an out parameter for the HTTP code of the returned page. Checking the session before
// the exchange avoids spending a WeChat code on a dead session, and the exchange runs outside any
// transaction because it makes network calls.
std::string WechatLogin::complete(const std::string& code, const std::string& state, int& status) {
    const auto hash = crypto::hashSecret(state);
    auto open = [&] {
        return db_.read([&](db::Transaction& tx) {
            auto row = tx.one("SELECT status, expires_at FROM wechat_sessions WHERE id_hash = ?", {hash});
            return row && row->text(0) == "pending" && row->integer(1) > clock_.nowMs();
        });
    };
    if (code.empty() || state.empty() || !open()) {
        status = 400;
        return page("微信登录", "<h3>二维码已过期</h3><p>请回到 Mireva 重新获取二维码。</p>");
    }
    WechatIdentity identity;
    try {
        identity = provider_.exchange(code);
    } catch (const std::exception& e) {
        spdlog::warn("WeChat code exchange failed: {}", e.what());
        db_.write([&](db::Transaction& tx) {
            // Marks the session failed only while still pending, so a session that finished
            // meanwhile keeps its state.
            tx.execute("UPDATE wechat_sessions SET status = 'failed' WHERE id_hash = ? AND status = 'pending'", {hash});
        });
        status = 502;
        return page("微信登录", "<h3>微信登录失败</h3><p>请回到 Mireva 重试。</p>");
    }
    // The update re-checks pending and expiry because the session may have expired or been
    // completed during the exchange; exactly one row changed means this callback won.
    bool done = db_.write([&](db::Transaction& tx) {
        auto user = accounts_.findOrCreateWechatUser(tx, identity.id, identity.nickname);
        return tx.execute("UPDATE wechat_sessions SET status = 'success', user_id = ? "
                          "WHERE id_hash = ? AND status = 'pending' AND expires_at > ?",
                          {user, hash, clock_.nowMs()}) == 1;
    });
    if (!done) {
        status = 400;
        return page("微信登录", "<h3>二维码已过期</h3><p>请回到 Mireva 重新获取二维码。</p>");
    }
    status = 200;
    return page("微信登录", "<h3>登录成功</h3><p>请返回 Mireva 继续使用。</p>");
}

void addWechatRoutes(Router& router, WechatLogin& login) {
    router.add("GET", "/auth/login/wechat/url",
               [&login](const Request& r) { return Response::json(login.start(r.clientAddress)); });
    router.add("GET", "/auth/login/wechat/poll",
               [&login](const Request& r) { return Response::json(login.poll(r.queryValue("sessionId"))); });
    // The callback answers the browser with an HTML page; the client learns the outcome only by
    // polling.
    router.add("GET", "/auth/wechat/callback", [&login](const Request& r) {
        int status = 200;
        auto html = login.complete(r.queryValue("code"), r.queryValue("state"), status);
        return Response::html(std::move(html), status);
    });
}

} // namespace mireva::service
