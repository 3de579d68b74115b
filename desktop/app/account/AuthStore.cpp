/*
 * Keeps the signed-in user, the login flag and the sign-in dialog's flag and hint as persisted
 * state, and runs the account operations against the service. User-started operations go through
 * ServiceClient::perform via three helpers: simple keeps nothing, signIn completes the sign-in
 * from the answer's token and user, and updateUserField copies one field of the answer into the
 * held user. Every state change ends in commit(), and applyState reads the four fields back. The
 * coroutines that touch state after a co_await hold a QPointer to the store and change nothing
 * once it is destroyed. Sessions end in two ways, and both remove the token first: logout emits
 * signedOut(ByUser), endSession emits signedOut(SessionEnded).
 */
#include "AuthStore.h"

#include "ServiceLogging.h"
#include "TokenStore.h"
#include "core/Json.h"
#include "core/StoreKeys.h"

#include <QPointer>

namespace mireva {

namespace {
// The four keys of the persisted state, used both as JSON field names in toState and applyState
// and as the key list given to PersistedStore.
constexpr QLatin1String User("user");
constexpr QLatin1String IsLoggedIn("isLoggedIn");
constexpr QLatin1String IsLoginModalOpen("isLoginModalOpen");
constexpr QLatin1String LoginPromptMessage("loginPromptMessage");

using Method = ServiceCall::Method;

// Rules of the operations that run before sign-in: a network failure reads as the
// Chinese "no connection" text.
OperationRules beforeSignIn(ErrorRule rule, const char* defaultMessage, const char* label) {
    // Fields in OperationRules order: rule, defaultMessage, mapsNetworkFailure and label;
    // missingTokenMessage keeps its default.
    return {rule, QString::fromUtf8(defaultMessage), true, QString::fromLatin1(label)};
}

// After sign-in the rule is always Message, and a network failure keeps the platform's own text
// because mapsNetworkFailure is false.
OperationRules afterSignIn(const char* defaultMessage, const char* label) {
    return {ErrorRule::Message, QString::fromUtf8(defaultMessage), false, QString::fromLatin1(label)};
}

// authorised defaults to false, so among the post calls in this file only sendNewPhoneCode asks
// for a token.
ServiceCall post(const char* path, QJsonObject body, bool authorised = false) {
    return {Method::Post, QString::fromLatin1(path), QJsonValue(std::move(body)), authorised};
}

// For a 2xx answer whose body is not a JSON object: it logs under the operation's label and fails
// with the operation's default message.
ServiceError unreadable(const OperationRules& rules) {
    qCWarning(lcService).noquote() << rules.label << "the answer is not a JSON object";
    return ServiceError{rules.defaultMessage};
}
} // namespace

AuthStore::AuthStore(StorageView* storage, ServiceClient* client, QObject* parent)
    : PersistedStore(keys::Auth, {User, IsLoggedIn, IsLoginModalOpen, LoginPromptMessage}, storage, parent)
    , m_client(client) {
    // hydrate() runs in the constructor body, after m_client and the key list are set.
    hydrate();
}

AuthStore::~AuthStore() = default;

QJsonObject AuthStore::toState() const {
    // A missing user is written as JSON null, which applyState turns back into no user.
    return QJsonObject{
        {User, m_user ? QJsonValue(m_user->json()) : QJsonValue()},
        {IsLoggedIn, m_isLoggedIn},
        {IsLoginModalOpen, m_isLoginModalOpen},
        {LoginPromptMessage, m_loginPromptMessage},
    };
}

void AuthStore::applyState(const QJsonObject& fields) {
    const QJsonValue user = fields.value(User);
    // A user key that is absent leaves m_user as it is, null clears it and an object replaces it;
    // a value of any other type is ignored.
    if (user.isObject())
        m_user = UserProfile(user.toObject());
    else if (user.isNull())
        m_user.reset();
    json::read(fields, IsLoggedIn, m_isLoggedIn);
    json::read(fields, IsLoginModalOpen, m_isLoginModalOpen);
    json::read(fields, LoginPromptMessage, m_loginPromptMessage);
}

QCoro::Task<ServiceResult<void>> AuthStore::simple(ServiceCall call, OperationRules rules) {
    // Only failure matters here: a successful reply's status and body are dropped.
    const ServiceResult<ServiceReply> result = co_await m_client->perform(std::move(call), std::move(rules));
    if (!result)
        co_return result.error();
    co_return {};
}

QCoro::Task<ServiceResult<void>> AuthStore::signIn(QString path, QJsonObject body, OperationRules rules) {
    // The store can be destroyed while the request is in flight. self then reads null, and
    // completeSignIn is skipped, but the result still reports success.
    const QPointer<AuthStore> self(this);
    ServiceCall call{Method::Post, std::move(path), QJsonValue(std::move(body))};
    const ServiceResult<ServiceReply> result = co_await m_client->perform(std::move(call), rules);
    if (!result)
        co_return result.error();
    const std::optional<QJsonObject> answer = result.value().object();
    // A 2xx answer that is not a JSON object fails instead of signing in.
    if (!answer)
        co_return unreadable(rules);
    if (self)
        completeSignIn(*answer);
    co_return {};
}

void AuthStore::completeSignIn(const QJsonObject& answer) {
    const QJsonValue token = answer.value(QLatin1String("token"));
    // An empty or non-string token counts as none. The session is still marked signed in with the
    // answer's user, but no token is stored and signedIn is not emitted.
    const bool hasToken = token.isString() && !token.toString().isEmpty();
    // The token first: whatever reacts to the new state (the live channel, the
    // downloads) reads it.
    if (hasToken)
        m_client->tokens()->setToken(token.toString());
    const QJsonValue user = answer.value(User);
    // An answer without a user object clears any user held before; it does not keep the old one.
    m_user = user.isObject() ? std::optional<UserProfile>(UserProfile(user.toObject())) : std::nullopt;
    m_isLoggedIn = true;
    m_isLoginModalOpen = false;
    // The state is committed before signedIn, so receivers see isLoggedIn true and the dialog
    // closed.
    commit();
    if (hasToken)
        emit signedIn();
}

QCoro::Task<ServiceResult<void>> AuthStore::updateUserField(QString path, QJsonObject body,
                                                            QLatin1String field, OperationRules rules) {
    const QPointer<AuthStore> self(this);
    // Always PUT and authorised, so without a token perform fails with missingTokenMessage and
    // nothing is sent.
    ServiceCall call{Method::Put, std::move(path), QJsonValue(std::move(body)), true};
    const ServiceResult<ServiceReply> result = co_await m_client->perform(std::move(call), rules);
    if (!result)
        co_return result.error();
    const std::optional<QJsonObject> answer = result.value().object();
    if (!answer)
        co_return unreadable(rules);
    // With no user held, the answer is discarded but the call still succeeds. updateNickname
    // copies answer["nickname"] and changePhone copies answer["sms_phone"]; a field the answer
    // lacks arrives at set as an undefined value.
    if (self && m_user) {
        m_user->set(field, answer->value(field));
        commit();
    }
    co_return {};
}

QCoro::Task<ServiceResult<void>> AuthStore::registerAccount(QString phone, QString password,
                                                            std::optional<QString> nickname, QString code) {
    // (Each request is built before the co_await: GCC 12 cannot keep string-literal
    // temporaries across a suspension.)
    QJsonObject body{{"phone", phone}, {"password", password}, {"code", code}};
    if (nickname)
        body.insert(QLatin1String("nickname"), *nickname);
    OperationRules rules = beforeSignIn(ErrorRule::Account, "注册失败", "Register error:");
    co_return co_await signIn(QStringLiteral("/auth/register"), std::move(body), std::move(rules));
}

QCoro::Task<ServiceResult<void>> AuthStore::sendVerificationCode(QString phone) {
    ServiceCall call = post("/auth/send-code", {{"phone", phone}});
    OperationRules rules = beforeSignIn(ErrorRule::Account, "发送验证码失败", "Send code error:");
    co_return co_await simple(std::move(call), std::move(rules));
}

QCoro::Task<ServiceResult<void>> AuthStore::sendLoginCode(QString phone) {
    ServiceCall call = post("/auth/send-login-code", {{"phone", phone}});
    OperationRules rules = beforeSignIn(ErrorRule::Account, "发送登录验证码失败", "Send login code error:");
    co_return co_await simple(std::move(call), std::move(rules));
}

QCoro::Task<ServiceResult<void>> AuthStore::loginWithSms(QString phone, QString code) {
    QJsonObject body{{"phone", phone}, {"code", code}};
    OperationRules rules = beforeSignIn(ErrorRule::Account, "短信登录失败", "SMS Login error:");
    co_return co_await signIn(QStringLiteral("/auth/login/sms"), std::move(body), std::move(rules));
}

QCoro::Task<ServiceResult<void>> AuthStore::login(QString phone, QString password) {
    QJsonObject body{{"phone", phone}, {"password", password}};
    OperationRules rules = beforeSignIn(ErrorRule::Account, "登录失败", "Login error:");
    co_return co_await signIn(QStringLiteral("/auth/login"), std::move(body), std::move(rules));
}

QCoro::Task<ServiceResult<void>> AuthStore::sendResetCode(QString phone) {
    ServiceCall call = post("/auth/send-reset-code", {{"phone", phone}});
    // Unlike the other operations that run before sign-in, the reset pair uses ErrorRule::Message
    // rather than ErrorRule::Account.
    OperationRules rules = beforeSignIn(ErrorRule::Message, "发送验证码失败", "Send reset code error:");
    co_return co_await simple(std::move(call), std::move(rules));
}

QCoro::Task<ServiceResult<void>> AuthStore::resetPassword(QString phone, QString code, QString newPassword) {
    ServiceCall call =
        post("/auth/reset-password", {{"phone", phone}, {"code", code}, {"newPassword", newPassword}});
    OperationRules rules = beforeSignIn(ErrorRule::Message, "重置密码失败", "Reset password error:");
    co_return co_await simple(std::move(call), std::move(rules));
}

QCoro::Task<ServiceResult<void>> AuthStore::updateNickname(QString nickname) {
    QJsonObject body{{"nickname", nickname}};
    OperationRules rules = afterSignIn("修改昵称失败", "Update nickname error:");
    co_return co_await updateUserField(QStringLiteral("/auth/nickname"), std::move(body),
                                       QLatin1String("nickname"), std::move(rules));
}

QCoro::Task<ServiceResult<void>> AuthStore::sendNewPhoneCode(QString newPhone) {
    ServiceCall call = post("/auth/send-new-phone-code", {{"newPhone", newPhone}}, true);
    OperationRules rules = afterSignIn("发送验证码失败", "Send new phone code error:");
    co_return co_await simple(std::move(call), std::move(rules));
}

QCoro::Task<ServiceResult<void>> AuthStore::changePhone(QString middleDigits, QString newPhone,
                                                        QString newCode) {
    QJsonObject body{{"middleDigits", middleDigits}, {"newPhone", newPhone}, {"newCode", newCode}};
    OperationRules rules = afterSignIn("修改手机号失败", "Change phone error:");
    co_return co_await updateUserField(QStringLiteral("/auth/change-phone"), std::move(body),
                                       QLatin1String("sms_phone"), std::move(rules));
}

QCoro::Task<> AuthStore::fetchProfile() {
    const QString label = QStringLiteral("Fetch profile error:");
    // Checked before anything is sent. With no token and isLoggedIn true, endSession(true) signs
    // out and opens the dialog; with neither, nothing changes.
    if (!m_client->hasToken()) {
        if (m_isLoggedIn) {
            qCWarning(lcService).noquote() << label << "signed in without a token; signed out";
            endSession(true);
        }
        co_return;
    }
    const QPointer<AuthStore> self(this);
    // Authorised and using the background time-out, so an unanswered refresh ends as a
    // NetworkFailure after 60 s when the client has a clock.
    ServiceCall call{
        Method::Get, QStringLiteral("/auth/profile"), {}, true, ServiceCall::BackgroundTimeoutMs};
    // send rather than perform: a background failure is only logged and never becomes a
    // ServiceError.
    const ServiceReply reply = co_await m_client->send(std::move(call));
    // Checked before any member is read, since the store may have been destroyed while waiting.
    if (!self)
        co_return;
    switch (reply.outcome) {
    // NoToken can still come back if the token went away between the check above and the send;
    // Dropped means the token changed in flight. Both leave the state alone and log nothing.
    case ServiceReply::Outcome::NoToken:
    case ServiceReply::Outcome::Dropped:
        co_return;
    case ServiceReply::Outcome::NetworkFailure:
        qCWarning(lcService).noquote() << label << reply.failure;
        co_return;
    case ServiceReply::Outcome::Answered:
        break;
    }
    if (reply.isSuccess()) {
        const std::optional<QJsonObject> profile = reply.object();
        if (!profile) {
            qCWarning(lcService).noquote() << label << "the answer is not a JSON object";
            co_return;
        }
        // A successful refresh also sets isLoggedIn, so a stored token paired with a signed-out
        // flag becomes signed in again.
        m_user = UserProfile(*profile);
        m_isLoggedIn = true;
        commit();
        co_return;
    }
    qCWarning(lcService).noquote() << label << QStringLiteral("HTTP %1").arg(reply.status);
    // Only 401 ends the session, and it leaves the dialog closed. Any other status only logs: a
    // 500 writes "HTTP 500" and keeps the user.
    if (reply.status == 401)
        endSession(false); // the service no longer accepts the token
}

void AuthStore::expireSession(const QString& message) {
    // When the session is already over, a later expiry is ignored, so its message does not
    // overwrite the hint.
    if (!m_isLoggedIn && !m_client->hasToken())
        return;
    m_loginPromptMessage = message;
    endSession(true);
}

void AuthStore::endSession(bool openSignIn) {
    // openSignIn can only set the dialog flag; false leaves the flag as it was.
    m_client->tokens()->removeToken();
    m_user.reset();
    m_isLoggedIn = false;
    if (openSignIn)
        m_isLoginModalOpen = true;
    commit();
    emit signedOut(SignOut::SessionEnded);
}

QCoro::Task<ServiceResult<AuthStore::WechatLogin>> AuthStore::getWechatLoginUrl() {
    // StatusOnly rule, and a network failure keeps the platform's text.
    const OperationRules rules{ErrorRule::StatusOnly, QStringLiteral("无法获取微信登录链接"), false,
                               QStringLiteral("WeChat login URL error:")};
    ServiceCall call{Method::Get, QStringLiteral("/auth/login/wechat/url")};
    const ServiceResult<ServiceReply> result = co_await m_client->perform(std::move(call), rules);
    if (!result)
        co_return result.error();
    const std::optional<QJsonObject> answer = result.value().object();
    if (!answer)
        co_return unreadable(rules);
    // An absent url gives an empty string, and so does a sessionId for which json::valueText gives
    // none.
    co_return WechatLogin{answer->value(QLatin1String("url")).toString(),
                          json::valueText(answer->value(QLatin1String("sessionId"))).value_or(QString())};
}

QCoro::Task<AuthStore::WechatStatus> AuthStore::checkWechatLoginStatus(QString sessionId) {
    const QString label = QStringLiteral("WeChat check status error:");
    const QPointer<AuthStore> self(this);
    // The handle goes into the query as the service issued it.
    ServiceCall call{Method::Get, QStringLiteral("/auth/login/wechat/poll?sessionId=") + sessionId};
    const ServiceReply reply = co_await m_client->send(std::move(call));
    // Only a network failure is logged by its text; any other outcome that is not 2xx is logged as
    // an HTTP status below.
    if (reply.outcome == ServiceReply::Outcome::NetworkFailure) {
        qCWarning(lcService).noquote() << label << reply.failure;
        co_return WechatStatus::Error;
    }
    if (!reply.isSuccess()) {
        qCWarning(lcService).noquote() << label << QStringLiteral("HTTP %1").arg(reply.status);
        co_return WechatStatus::Error;
    }
    const std::optional<QJsonObject> answer = reply.object();
    if (!answer) {
        qCWarning(lcService).noquote() << label << "the answer is not a JSON object";
        co_return WechatStatus::Error;
    }
    const QString status = answer->value(QLatin1String("status")).toString();
    // "success" signs in, and still returns Success when the store is gone; "error" gives Error;
    // any other or missing status is Pending, so the caller keeps polling.
    if (status == QLatin1String("success")) {
        if (self)
            completeSignIn(*answer);
        co_return WechatStatus::Success;
    }
    if (status == QLatin1String("error"))
        co_return WechatStatus::Error;
    co_return WechatStatus::Pending;
}

void AuthStore::logout() {
    // Unlike endSession, logout leaves the dialog flag and the hint untouched and emits ByUser.
    m_client->tokens()->removeToken();
    m_user.reset();
    m_isLoggedIn = false;
    commit();
    emit signedOut(SignOut::ByUser);
}

void AuthStore::openLoginModal() {
    m_isLoginModalOpen = true;
    commit();
}

void AuthStore::closeLoginModal() {
    m_isLoginModalOpen = false;
    commit();
}

void AuthStore::setLoginPromptMessage(const QString& message) {
    m_loginPromptMessage = message;
    commit();
}

bool AuthStore::requireLogin() {
    if (m_isLoggedIn)
        return true;
    // Overwrites any hint already set, so the dialog always shows the sign-in-required text here.
    m_loginPromptMessage = LoginRequiredPrompt;
    m_isLoginModalOpen = true;
    commit();
    return false;
}

} // namespace mireva
