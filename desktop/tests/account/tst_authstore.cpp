/*
 * Tests AuthStore against a FakeService that records every request and answers each routed method
 * and path with a set status and body. Each test builds a Fixture that wires in-memory storage, a
 * memory token store and a ServiceClient to the store, and counts its sign-in and sign-out
 * signals. The store's coroutines are driven to completion with QCoro::waitFor. Table-driven tests
 * name an operation per row, and the shared run dispatcher and endpoints table supply its call,
 * HTTP method, path and the warning label the store logs on failure.
 */
#include "account/AuthStore.h"
#include "account/ServiceClient.h"
#include "account/TokenStore.h"
#include "core/Json.h"
#include "core/LocalStorage.h"
#include "core/StoreKeys.h"
#include "fakes/FakeService.h"
#include "tasks/Todo.h"

#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>

#include <QCoroTask>

using namespace mireva;
using Response = FakeService::Response;

// Registered so that WechatStatus can serve as a QTest data column in wechat_data.
Q_DECLARE_METATYPE(AuthStore::WechatStatus)

namespace {

// A successful sign-in answer with a user whose id is 7, plus the token "tok-7". Many rows reuse
// it as a generic 200 body.
const QByteArray SignInAnswer =
    QStringLiteral(
        R"({"user":{"id":7,"phone":"13812345678","nickname":"小红","sms_phone":null,"sms_used":1,"sms_quota":10},)"
        R"("token":"tok-7"})")
        .toUtf8();

// One window's session store over fresh storage, talking to a fake service.
struct Fixture {
    // Members initialise in declaration order, and the constructor relies on it. The service comes
    // first because the client's default URL reads service.baseUrl(). The storage comes before its
    // view, and the tokens and client come before the store that uses them.
    FakeService service;
    std::unique_ptr<LocalStorage> storage = LocalStorage::inMemory();
    StorageView view{storage.get()};
    MemoryTokenStore tokens;
    ServiceClient client;
    AuthStore auth;
    // These counters are fed by the signal connections made in the constructor.
    int signedIn = 0;
    int signedOut = 0;     // by the user: the local data goes
    int sessionsEnded = 0; // without the user: the local data stays

    // With no token the fixture starts signed out and holds no token. A url replaces the fake's
    // address, for example with a closed port.
    explicit Fixture(std::optional<QString> token = std::nullopt, std::optional<QString> url = std::nullopt)
        : tokens(std::move(token))
        , client(&tokens, url.value_or(service.baseUrl()))
        , auth(&view, &client) {
        QObject::connect(&auth, &AuthStore::signedIn, [this] { ++signedIn; });
        // ByUser counts as a user sign-out, and any other SignOut value counts as an ended
        // session.
        QObject::connect(&auth, &AuthStore::signedOut, [this](AuthStore::SignOut how) {
            ++(how == AuthStore::SignOut::ByUser ? signedOut : sessionsEnded);
        });
    }
    // Parses the body of the most recent recorded request, so at least one request must have been
    // sent.
    QJsonObject lastBody() const {
        return QJsonDocument::fromJson(service.requests().constLast().body).object();
    }
    QJsonObject stored() const {
        // A missing or unparsable auth record yields an empty object, so its fields then read as
        // false or undefined.
        return json::parseObject(storage->getItem(keys::Auth).value_or(QString()))
            .value_or(QJsonObject())
            .value("state")
            .toObject();
    }
};

// Signs in through the password form.
void signInThrough(Fixture& f) {
    f.service.route("POST", "/auth/login", Response{200, SignInAnswer});
    // A failing QVERIFY here returns from this helper only.
    QVERIFY(QCoro::waitFor(f.auth.login("13812345678", "abc123")).ok());
}

// Runs the named operation with fixed arguments.
ServiceResult<void> run(AuthStore& auth, const QString& op) {
    // Each branch blocks until the store's coroutine finishes. Any name not listed aborts through
    // qFatal.
    if (op == "register")
        return QCoro::waitFor(auth.registerAccount("13812345678", "abc123", std::nullopt, "123456"));
    if (op == "sendVerificationCode")
        return QCoro::waitFor(auth.sendVerificationCode("13812345678"));
    if (op == "sendLoginCode")
        return QCoro::waitFor(auth.sendLoginCode("13812345678"));
    if (op == "loginWithSms")
        return QCoro::waitFor(auth.loginWithSms("13812345678", "123456"));
    if (op == "login")
        return QCoro::waitFor(auth.login("13812345678", "abc123"));
    if (op == "sendResetCode")
        return QCoro::waitFor(auth.sendResetCode("13812345678"));
    if (op == "resetPassword")
        return QCoro::waitFor(auth.resetPassword("13812345678", "123456", "new123"));
    if (op == "updateNickname")
        return QCoro::waitFor(auth.updateNickname("新名字"));
    if (op == "sendNewPhoneCode")
        return QCoro::waitFor(auth.sendNewPhoneCode("13900001111"));
    if (op == "changePhone")
        return QCoro::waitFor(auth.changePhone("1234", "13900001111", "654321"));
    if (op == "getWechatLoginUrl") {
        const auto result = QCoro::waitFor(auth.getWechatLoginUrl());
        // The WeChat link result carries a value, so it is reduced to plain success or its error.
        return result.ok() ? ServiceResult<void>() : ServiceResult<void>(result.error());
    }
    qFatal("unknown operation");
}

// The path is relative to the service base, and requests arrive with "/api" in front. label is the
// prefix of the warning the store logs when the operation fails.
struct Endpoint {
    QByteArray method;
    QString path;
    QString label;
};
const QHash<QString, Endpoint>& endpoints() {
    // A function-local static, so the table is built once on first use and shared by every test.
    static const QHash<QString, Endpoint> table{
        {"register", {"POST", "/auth/register", "Register error:"}},
        {"sendVerificationCode", {"POST", "/auth/send-code", "Send code error:"}},
        {"sendLoginCode", {"POST", "/auth/send-login-code", "Send login code error:"}},
        {"loginWithSms", {"POST", "/auth/login/sms", "SMS Login error:"}},
        {"login", {"POST", "/auth/login", "Login error:"}},
        {"sendResetCode", {"POST", "/auth/send-reset-code", "Send reset code error:"}},
        {"resetPassword", {"POST", "/auth/reset-password", "Reset password error:"}},
        {"updateNickname", {"PUT", "/auth/nickname", "Update nickname error:"}},
        {"sendNewPhoneCode", {"POST", "/auth/send-new-phone-code", "Send new phone code error:"}},
        {"changePhone", {"PUT", "/auth/change-phone", "Change phone error:"}},
        {"getWechatLoginUrl", {"GET", "/auth/login/wechat/url", "WeChat login URL error:"}},
    };
    return table;
}

void expectLabel(const QString& op) {
    // Anchored at the start and escaped, so any warning that begins with the label matches
    // whatever detail follows it. QTest fails the test if the declared warning never appears.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QLatin1Char('^') +
                                                          QRegularExpression::escape(endpoints()[op].label)));
}

} // namespace

// Each slot ending in _data supplies rows to the slot of the same name, which runs once per row.
class TestAuthStore : public QObject {
    Q_OBJECT
private slots:
    void requestFields_data();
    void requestFields();
    void errorAnswers_data();
    void errorAnswers();
    void serviceUnreachable_data();
    void serviceUnreachable();
    void withoutTokenNothingIsSent_data();
    void withoutTokenNothingIsSent();
    void signInCompletes_data();
    void signInCompletes();
    void signInWithoutTokenStoresNothing();
    void successThatIsNotJsonFails();
    void userFieldCopies_data();
    void userFieldCopies();
    void fetchProfile_data();
    void fetchProfile();
    void profileRefuseForAnEndedSessionIsDropped();
    void wechat_data();
    void wechat();
    void wechatUrl();
    void logout();
    void requireLogin();
    void dialogFlagLeavesHint();
    void secretsNeverReachTheLog();
    void contractAnswers();
};

void TestAuthStore::requestFields_data() {
    // Each row gives the exact JSON body expected and whether the Authorization header is sent.
    // The seven sign-in and code operations send none even though the fixture holds a token, and
    // the three account changes send one.
    QTest::addColumn<QString>("op");
    QTest::addColumn<QJsonObject>("fields");
    QTest::addColumn<bool>("authorised");

    // Registration from the dialog gives no nickname: the field is left out entirely.
    QTest::newRow("register") << "register"
                              << QJsonObject{{"phone", "13812345678"},
                                             {"password", "abc123"},
                                             {"code", "123456"}}
                              << false;
    QTest::newRow("sendVerificationCode")
        << "sendVerificationCode" << QJsonObject{{"phone", "13812345678"}} << false;
    QTest::newRow("sendLoginCode") << "sendLoginCode" << QJsonObject{{"phone", "13812345678"}} << false;
    QTest::newRow("loginWithSms") << "loginWithSms"
                                  << QJsonObject{{"phone", "13812345678"}, {"code", "123456"}} << false;
    QTest::newRow("login") << "login" << QJsonObject{{"phone", "13812345678"}, {"password", "abc123"}}
                           << false;
    QTest::newRow("sendResetCode") << "sendResetCode" << QJsonObject{{"phone", "13812345678"}} << false;
    QTest::newRow("resetPassword") << "resetPassword"
                                   << QJsonObject{{"phone", "13812345678"},
                                                  {"code", "123456"},
                                                  {"newPassword", "new123"}}
                                   << false;
    QTest::newRow("updateNickname") << "updateNickname" << QJsonObject{{"nickname", "新名字"}} << true;
    QTest::newRow("sendNewPhoneCode")
        << "sendNewPhoneCode" << QJsonObject{{"newPhone", "13900001111"}} << true;
    QTest::newRow("changePhone") << "changePhone"
                                 << QJsonObject{{"middleDigits", "1234"},
                                                {"newPhone", "13900001111"},
                                                {"newCode", "654321"}}
                                 << true;
}

// The fixture holds a token so the authorised operations are sent. Every endpoint answers 200 with
// SignInAnswer, whatever the operation.
void TestAuthStore::requestFields() {
    QFETCH(QString, op);
    QFETCH(QJsonObject, fields);
    QFETCH(bool, authorised);
    Fixture f(QStringLiteral("tok"));
    const Endpoint e = endpoints()[op];
    f.service.route(e.method, e.path, Response{200, SignInAnswer});
    QVERIFY(run(f.auth, op).ok());
    QCOMPARE(f.service.requests().size(), 1);
    const FakeService::Request& sent = f.service.requests().constFirst();
    QCOMPARE(sent.method, e.method);
    // For example, login must arrive as "/api/auth/login".
    QCOMPARE(QString::fromUtf8(sent.target), "/api" + e.path);
    // QJsonObject equality also rejects extra fields, which is how the nickname left out of
    // registration is checked.
    QCOMPARE(f.lastBody(), fields);
    QCOMPARE(sent.hasHeader("Authorization"), authorised);
}

// 429 maps to the shared too-many-requests text for most operations. The reset-code request
// instead reads the body's message and falls back to its default, and the new-phone code falls
// back to its default. A body that is not JSON, is empty, has no message or has an empty message
// gives the operation's own default text. The WeChat link ignores the body on a 500.
void TestAuthStore::errorAnswers_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");

    // The same text sits under both "message" and "error", so either field can produce it.
    const QByteArray withMessage =
        QStringLiteral(R"({"message":"服务的说明","error":"服务的说明"})").toUtf8();
    const QString tooMany = messages::TooManyRequests;
    QTest::newRow("login 429 with a body message") << "login" << 429 << withMessage << tooMany;
    QTest::newRow("login 401 message") << "login" << 401 << withMessage << "服务的说明";
    QTest::newRow("login error body not JSON")
        << "login" << 500 << QByteArray("<html>502</html>") << "登录失败";
    QTest::newRow("login error body empty") << "login" << 500 << QByteArray() << "登录失败";
    QTest::newRow("register 429") << "register" << 429 << QByteArray() << tooMany;
    QTest::newRow("register no message") << "register" << 409 << QByteArray("{}") << "注册失败";
    QTest::newRow("send code 429") << "sendVerificationCode" << 429 << withMessage << tooMany;
    QTest::newRow("send code default")
        << "sendVerificationCode" << 502 << QByteArray("x") << "发送验证码失败";
    QTest::newRow("login code 429") << "sendLoginCode" << 429 << QByteArray() << tooMany;
    QTest::newRow("login code default") << "sendLoginCode" << 500 << QByteArray() << "发送登录验证码失败";
    QTest::newRow("SMS login 429") << "loginWithSms" << 429 << withMessage << tooMany;
    QTest::newRow("SMS login default") << "loginWithSms" << 400 << QByteArray("[]") << "短信登录失败";
    QTest::newRow("reset code: 429 reads the message")
        << "sendResetCode" << 429 << withMessage << "服务的说明";
    QTest::newRow("reset code default") << "sendResetCode" << 429 << QByteArray() << "发送验证码失败";
    QTest::newRow("reset default") << "resetPassword" << 400 << QByteArray(R"({"message":""})")
                                   << "重置密码失败";
    QTest::newRow("nickname message") << "updateNickname" << 400 << withMessage << "服务的说明";
    QTest::newRow("nickname default") << "updateNickname" << 500 << QByteArray() << "修改昵称失败";
    QTest::newRow("new phone code default") << "sendNewPhoneCode" << 429 << QByteArray() << "发送验证码失败";
    QTest::newRow("change phone message") << "changePhone" << 403 << withMessage << "服务的说明";
    QTest::newRow("change phone default") << "changePhone" << 500 << QByteArray("oops") << "修改手机号失败";
    QTest::newRow("WeChat link 429") << "getWechatLoginUrl" << 429 << withMessage << tooMany;
    QTest::newRow("WeChat link: body not read")
        << "getWechatLoginUrl" << 500 << withMessage << "无法获取微信登录链接";
}

void TestAuthStore::errorAnswers() {
    QFETCH(QString, op);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    Fixture f(QStringLiteral("tok"));
    const Endpoint e = endpoints()[op];
    f.service.route(e.method, e.path, Response{status, body});
    // A snapshot of the state, taken to prove that a failed call leaves it untouched.
    const QJsonObject before = f.auth.state();

    expectLabel(op);
    const ServiceResult<void> result = run(f.auth, op);
    QVERIFY(!result.ok());
    QCOMPARE(result.message(), message);
    // Nothing changes: the session and the token stay as they were.
    QCOMPARE(f.auth.state(), before);
    QCOMPARE(f.tokens.token(), QStringLiteral("tok"));
    QCOMPARE(f.signedIn, 0);
}

void TestAuthStore::serviceUnreachable_data() {
    // mapped marks the seven operations whose transport failures become the store's NetworkFailure
    // text. The other four pass the platform's error through.
    QTest::addColumn<QString>("op");
    QTest::addColumn<bool>("mapped");
    for (const char* op : {"register", "sendVerificationCode", "sendLoginCode", "loginWithSms", "login",
                           "sendResetCode", "resetPassword"})
        QTest::newRow(op) << op << true;
    for (const char* op : {"updateNickname", "sendNewPhoneCode", "changePhone", "getWechatLoginUrl"})
        QTest::newRow(op) << op << false;
}

void TestAuthStore::serviceUnreachable() {
    QFETCH(QString, op);
    QFETCH(bool, mapped);
    Fixture f(QStringLiteral("tok"),
              QStringLiteral("http://127.0.0.1:%1/api").arg(FakeService::closedPort()));
    expectLabel(op);
    const ServiceResult<void> result = run(f.auth, op);
    QVERIFY(!result.ok());
    if (mapped) {
        QCOMPARE(result.message(), messages::NetworkFailure);
    } else {
        // The platform's own text, passed on.
        QVERIFY(!result.message().isEmpty());
        QVERIFY(result.message() != messages::NetworkFailure);
    }
    // The fixture holds a token but never signed in, so the store stays signed out and the token
    // stays unchanged.
    QVERIFY(!f.auth.isLoggedIn());
    QCOMPARE(f.tokens.token(), QStringLiteral("tok"));
}

void TestAuthStore::withoutTokenNothingIsSent_data() {
    QTest::addColumn<QString>("op");
    QTest::newRow("updateNickname") << "updateNickname";
    QTest::newRow("sendNewPhoneCode") << "sendNewPhoneCode";
    QTest::newRow("changePhone") << "changePhone";
}

// With no token, the three authorised operations fail with the store's sign-in-first text before
// anything is sent, yet they still log under their label.
void TestAuthStore::withoutTokenNothingIsSent() {
    QFETCH(QString, op);
    Fixture f;
    expectLabel(op);
    const ServiceResult<void> result = run(f.auth, op);
    QCOMPARE(result.message(), QStringLiteral("请先登录"));
    QVERIFY(f.service.requests().isEmpty());
}

void TestAuthStore::signInCompletes_data() {
    QTest::addColumn<QString>("op");
    QTest::newRow("register") << "register";
    QTest::newRow("loginWithSms") << "loginWithSms";
    QTest::newRow("login") << "login";
}

void TestAuthStore::signInCompletes() {
    QFETCH(QString, op);
    Fixture f;
    // The dialog is opened first so that a successful sign-in can be seen to close it.
    f.auth.openLoginModal();
    const Endpoint e = endpoints()[op];
    f.service.route(e.method, e.path, Response{200, SignInAnswer});

    // Whatever reacts to the new state finds the token already stored.
    std::optional<QString> tokenSeen;
    connect(&f.auth, &AuthStore::changed, this, [&] {
        if (f.auth.isLoggedIn() && !tokenSeen)
            tokenSeen = f.tokens.token().value_or(QStringLiteral("<none>"));
    });
    QVERIFY(run(f.auth, op).ok());
    QCOMPARE(tokenSeen, QStringLiteral("tok-7"));
    QVERIFY(f.auth.isLoggedIn());
    QVERIFY(!f.auth.isLoginModalOpen());
    QVERIFY(f.auth.user());
    QCOMPARE(f.auth.user()->nickname(), QStringLiteral("小红"));
    QCOMPARE(f.tokens.token(), QStringLiteral("tok-7"));
    QCOMPARE(f.signedIn, 1); // the note and task downloads start
    // Persisted, and readable as the current user's id by the task code.
    QCOMPARE(f.stored().value("isLoggedIn").toBool(), true);
    QCOMPARE(currentUserId(&f.view), QStringLiteral("7"));
}

void TestAuthStore::signInWithoutTokenStoresNothing() {
    Fixture f;
    // The answer has a user but no token. The store signs in, stores no token and does not emit
    // signedIn.
    f.service.route("POST", "/auth/login", Response{200, R"({"user":{"id":"u1","nickname":"a"}})"});
    QVERIFY(run(f.auth, "login").ok());
    QVERIFY(f.auth.isLoggedIn());
    QCOMPARE(f.tokens.token(), std::nullopt);
    QCOMPARE(f.signedIn, 0);
    // Signed in with no token: the profile refresh sends nothing and ends the session.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Fetch profile error: signed in without a token"));
    QCoro::waitFor(f.auth.fetchProfile());
    // The one request is the earlier login, so the profile refresh sent nothing.
    QCOMPARE(f.service.requests().size(), 1);
    QVERIFY(!f.auth.isLoggedIn());
}

void TestAuthStore::successThatIsNotJsonFails() {
    Fixture f;
    // A 200 with a non-JSON body, as a captive portal would give, fails with the login default
    // text and changes nothing.
    f.service.route("POST", "/auth/login", Response{200, "<html>captive portal</html>", "text/html"});
    expectLabel("login");
    const ServiceResult<void> result = run(f.auth, "login");
    QCOMPARE(result.message(), QStringLiteral("登录失败"));
    QVERIFY(!f.auth.isLoggedIn());
    QCOMPARE(f.tokens.token(), std::nullopt);
}

void TestAuthStore::userFieldCopies_data() {
    // Each answer carries more than the named field, for example a nickname in the phone-change
    // answer. Only the named field may be copied into the user.
    QTest::addColumn<QString>("op");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QJsonValue>("expected");
    QTest::newRow("nickname") << "updateNickname"
                              << QStringLiteral(R"({"id":7,"nickname":"新名字"})").toUtf8() << "nickname"
                              << QJsonValue("新名字");
    QTest::newRow("sms_phone") << "changePhone"
                               << QByteArray(R"({"sms_phone":"13900001111","nickname":"ignored"})")
                               << "sms_phone" << QJsonValue("13900001111");
}

void TestAuthStore::userFieldCopies() {
    QFETCH(QString, op);
    QFETCH(QByteArray, answer);
    QFETCH(QString, field);
    QFETCH(QJsonValue, expected);
    Fixture f;
    signInThrough(f);
    const QJsonObject before = f.auth.user()->json();
    const Endpoint e = endpoints()[op];
    f.service.route(e.method, e.path, Response{200, answer});
    QVERIFY(run(f.auth, op).ok());

    QJsonObject wanted = before;
    wanted.insert(field, expected);
    // The stored user must match the in-memory user, so the field change is also persisted.
    QCOMPARE(f.auth.user()->json(), wanted); // that one field, the rest unchanged
    QCOMPARE(f.stored().value("user").toObject(), wanted);
}

void TestAuthStore::fetchProfile_data() {
    // Columns: whether the token is kept, the profile answer, and the expected sign-in state,
    // nickname (a null string means no user), token, number of requests and dialog state.
    QTest::addColumn<bool>("hasToken");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("signedInAfter");
    QTest::addColumn<QString>("nicknameAfter");
    QTest::addColumn<bool>("tokenAfter");
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("dialogAfter");

    const QByteArray profile = QStringLiteral(R"({"id":7,"nickname":"新资料","sms_quota":20})").toUtf8();
    QTest::newRow("success refreshes the user")
        << true << 200 << profile << true << "新资料" << true << 1 << false;
    QTest::newRow("401 signs out") << true << 401 << QByteArray(R"({"message":"登录已过期"})") << false
                                   << QString() << false << 1 << false;
    QTest::newRow("500 changes nothing")
        << true << 500 << QByteArray() << true << "小红" << true << 1 << false;
    QTest::newRow("body not JSON changes nothing")
        << true << 200 << QByteArray("nope") << true << "小红" << true << 1 << false;
    // The keychain lost the token, or an earlier run kept it in memory only.
    QTest::newRow("signed in without a token: signed out, asked to sign in")
        << false << 200 << profile << false << QString() << false << 0 << true;
}

void TestAuthStore::fetchProfile() {
    QFETCH(bool, hasToken);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, signedInAfter);
    QFETCH(QString, nicknameAfter);
    QFETCH(bool, tokenAfter);
    QFETCH(int, requests);
    QFETCH(bool, dialogAfter);

    Fixture f;
    // Signing in stores "tok-7". Clearing the requests afterwards makes the request count measure
    // the profile fetch alone.
    signInThrough(f);
    if (!hasToken)
        f.tokens.removeToken();
    f.service.clearRequests();
    f.service.route("GET", "/auth/profile", Response{status, body});
    // A warning is expected unless the answer is a 200 whose body starts like a JSON object, which
    // matches exactly the rows that succeed.
    if (!hasToken || !(status == 200 && body.startsWith('{')))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Fetch profile error:"));

    QCoro::waitFor(f.auth.fetchProfile());
    QCOMPARE(f.service.requests().size(), requests);
    QCOMPARE(f.auth.isLoggedIn(), signedInAfter);
    QCOMPARE(f.auth.user().has_value(), !nicknameAfter.isNull());
    if (!nicknameAfter.isNull())
        QCOMPARE(f.auth.user()->nickname(), nicknameAfter);
    QCOMPARE(f.tokens.token().has_value(), tokenAfter);
    QCOMPARE(f.auth.isLoginModalOpen(), dialogAfter);
    QCOMPARE(f.signedOut, 0); // an ended session leaves the local notes and tasks alone
    // Every row that ends signed out ends exactly one session and never counts as a user sign-out.
    QCOMPARE(f.sessionsEnded, signedInAfter ? 0 : 1);
}

void TestAuthStore::profileRefuseForAnEndedSessionIsDropped() {
    // A 401 for a token that was replaced meanwhile must not remove the new token.
    Fixture f(QStringLiteral("old"));
    // The final Response field holds the answer back until releaseHeld, so the token can change
    // while the request is in flight.
    f.service.route("GET", "/auth/profile", Response{401, "{}", "application/json", true});
    bool done = false;
    // QCoro::connect runs the lambda when the task finishes without blocking. The QTRY macros spin
    // the event loop until the fake holds the request and the task is done.
    QCoro::connect(f.auth.fetchProfile(), this, [&] { done = true; });
    QTRY_COMPARE(f.service.heldCount(), 1);
    f.tokens.setToken(QStringLiteral("new"));
    f.service.releaseHeld();
    QTRY_VERIFY(done);
    QCOMPARE(f.tokens.token(), QStringLiteral("new"));
}

void TestAuthStore::wechat_data() {
    // An unknown or missing status counts as Pending. An "error" status gives Error without a
    // warning. An HTTP failure or a non-JSON body also gives Error, but logs a warning.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<AuthStore::WechatStatus>("expected");
    QTest::addColumn<bool>("logs");
    using S = AuthStore::WechatStatus;
    QTest::newRow("pending") << 200 << QByteArray(R"({"status":"pending"})") << S::Pending << false;
    QTest::newRow("unknown status") << 200 << QByteArray(R"({"status":"scanned"})") << S::Pending << false;
    QTest::newRow("no status") << 200 << QByteArray("{}") << S::Pending << false;
    QTest::newRow("error") << 200 << QByteArray(R"({"status":"error","message":"x"})") << S::Error << false;
    QTest::newRow("HTTP error") << 404 << QByteArray(R"({"status":"success"})") << S::Error << true;
    QTest::newRow("not JSON") << 200 << QByteArray("<html>") << S::Error << true;
    // Drops SignInAnswer's closing brace and appends a status field, so the answer carries the
    // user, the token and "status":"success".
    QTest::newRow("success") << 200 << SignInAnswer.chopped(1) + R"(,"status":"success"})" << S::Success
                             << false;
}

void TestAuthStore::wechat() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(AuthStore::WechatStatus, expected);
    QFETCH(bool, logs);
    Fixture f;
    f.service.route("GET", "/auth/login/wechat/poll", Response{status, body});
    if (logs)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^WeChat check status error:"));
    QCOMPARE(QCoro::waitFor(f.auth.checkWechatLoginStatus("s-1_a")), expected);
    // The session id travels as a sessionId query parameter on the poll request.
    QCOMPARE(f.service.requests().constFirst().target,
             QByteArray("/api/auth/login/wechat/poll?sessionId=s-1_a"));
    QVERIFY(!f.service.requests().constFirst().hasHeader("Authorization"));
    const bool success = expected == AuthStore::WechatStatus::Success;
    // Only Success signs in, stores the token and emits signedIn once.
    QCOMPARE(f.auth.isLoggedIn(), success);
    QCOMPARE(f.tokens.token().has_value(), success);
    QCOMPARE(f.signedIn, success ? 1 : 0);
}

void TestAuthStore::wechatUrl() {
    Fixture f;
    f.service.route("GET", "/auth/login/wechat/url",
                    Response{200, R"({"url":"http://127.0.0.1/qr?state=abc","sessionId":"abc"})"});
    const auto result = QCoro::waitFor(f.auth.getWechatLoginUrl());
    QVERIFY(result.ok());
    QCOMPARE(result.value().url, QStringLiteral("http://127.0.0.1/qr?state=abc"));
    QCOMPARE(result.value().sessionId, QStringLiteral("abc"));

    // Unreachable: the platform's text, not the sign-in one.
    Fixture down({}, QStringLiteral("http://127.0.0.1:%1/api").arg(FakeService::closedPort()));
    expectLabel("getWechatLoginUrl");
    const auto failed = QCoro::waitFor(down.auth.getWechatLoginUrl());
    QVERIFY(!failed.ok());
    QVERIFY(failed.error().message != messages::NetworkFailure);
}

void TestAuthStore::logout() {
    Fixture f;
    signInThrough(f);
    f.service.clearRequests();
    // Logout is local: it clears the user and token and emits a user sign-out.
    f.auth.logout();
    QVERIFY(!f.auth.isLoggedIn());
    QVERIFY(!f.auth.user());
    QCOMPARE(f.tokens.token(), std::nullopt);
    QCOMPARE(f.signedOut, 1);
    QVERIFY(f.service.requests().isEmpty()); // nothing is sent
    // The persisted user becomes JSON null, and the task code then finds no current user id.
    QCOMPARE(f.stored().value("user"), QJsonValue(QJsonValue::Null));
    QCOMPARE(currentUserId(&f.view), std::nullopt);
}

void TestAuthStore::requireLogin() {
    Fixture f;
    // Signed out, requireLogin returns false, sets the default prompt and opens the dialog, and
    // the open flag is persisted.
    QVERIFY(!f.auth.requireLogin());
    QCOMPARE(f.auth.loginPromptMessage(), QStringLiteral("请先登录后再使用此功能"));
    QVERIFY(f.auth.isLoginModalOpen());
    QCOMPARE(f.stored().value("isLoginModalOpen").toBool(), true);

    signInThrough(f);
    f.auth.setLoginPromptMessage(QStringLiteral("别的提示"));
    // The dialog opened above was closed by the sign-in. When signed in, requireLogin returns
    // true, keeps the current prompt and does not reopen the dialog.
    QVERIFY(f.auth.requireLogin());
    QCOMPARE(f.auth.loginPromptMessage(), QStringLiteral("别的提示"));
    QVERIFY(!f.auth.isLoginModalOpen());
}

void TestAuthStore::dialogFlagLeavesHint() {
    Fixture f;
    f.auth.setLoginPromptMessage(AuthStore::WidgetLoginPrompt);
    f.auth.openLoginModal();
    QVERIFY(f.auth.isLoginModalOpen());
    f.auth.closeLoginModal();
    QVERIFY(!f.auth.isLoginModalOpen());
    // Closing the dialog leaves the prompt set, so the widget hint survives for the next opening.
    QCOMPARE(f.auth.loginPromptMessage(), QStringLiteral("请先登录后再使用桌面挂件"));

    // The other window's copy follows through storage.
    MemoryTokenStore tokens;
    ServiceClient client(&tokens, f.service.baseUrl());
    StorageView otherView(f.storage.get());
    // A second store over the same storage, with its own view and client, reads the persisted
    // prompt when it is built.
    AuthStore other(&otherView, &client);
    QCOMPARE(other.loginPromptMessage(), QStringLiteral("请先登录后再使用桌面挂件"));
    // The test itself connects the view's change signal to hydrate. Changes arrive only once the
    // storage delivers its pending notifications.
    connect(&otherView, &StorageView::changed, &other, [&](const QString&) { other.hydrate(); });
    f.auth.openLoginModal();
    f.storage->deliverNotifications();
    QVERIFY(other.isLoginModalOpen());
}

namespace {
// A message handler is a plain function with no context, so the captured lines go through this
// global. It stays null outside the test, so other messages are dropped.
QStringList* captured = nullptr;
void capture(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (captured)
        captured->append(message);
}
} // namespace

void TestAuthStore::secretsNeverReachTheLog() {
    Fixture f;
    // The routes cover a success that carries a token, an SMS refusal, a reset failure whose body
    // equals the password, and a profile 401. Each of these may log.
    const QByteArray secretAnswer = R"({"user":{"id":1},"token":"SECRET-TOKEN-42"})";
    f.service.route("POST", "/auth/login", Response{200, secretAnswer});
    f.service.route("POST", "/auth/login/sms", Response{400, R"({"message":"验证码错误"})"});
    f.service.route("POST", "/auth/reset-password", Response{500, "SECRET-PASS-9"});
    f.service.route("GET", "/auth/profile", Response{401, "{}"});

    QStringList lines;
    captured = &lines;
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    // Enables every mireva category, including debug output, so the most verbose logging is
    // checked.
    QLoggingCategory::setFilterRules(QStringLiteral("mireva.*=true"));
    QCoro::waitFor(f.auth.login("13812345678", "SECRET-PASS-9"));
    QCoro::waitFor(f.auth.loginWithSms("13812345678", "SECRET-CODE-1"));
    QCoro::waitFor(f.auth.resetPassword("13812345678", "SECRET-CODE-1", "SECRET-PASS-9"));
    QCoro::waitFor(f.auth.fetchProfile());
    // The previous handler and filters are restored before the checks, so a failing QVERIFY2
    // cannot return with the capture still installed.
    qInstallMessageHandler(previous);
    captured = nullptr;
    QLoggingCategory::setFilterRules(QString());

    // A non-empty capture keeps the secret check from passing vacuously.
    QVERIFY(!lines.isEmpty());        // the failures were logged ...
    for (const QString& line : lines) // ... without a secret
        QVERIFY2(!line.contains("SECRET"), qPrintable(line));
}

void TestAuthStore::contractAnswers() {
    // The service's golden answers, as its own tests check them, read by this side.
    const auto fixture = [](const char* name) {
        // A missing fixture reads as an empty array. For the sign-in file, the QVERIFY below
        // catches it.
        QFile file(QStringLiteral(MIREVA_CONTRACT_DIR "/auth/") + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray signIn = fixture("sign-in.json");
    QVERIFY(!signIn.isEmpty());

    Fixture f;
    f.service.route("POST", "/auth/login", Response{200, signIn});
    QVERIFY(run(f.auth, "login").ok());
    // The stored token must be the fixture's own token field, whatever its value.
    QCOMPARE(f.tokens.token(), QJsonDocument::fromJson(signIn)["token"].toString());
    QCOMPARE(f.auth.user()->idText(), QStringLiteral("1"));
    QCOMPARE(f.auth.user()->reminderPhone(), QStringLiteral("13812345678"));
    QCOMPARE(f.auth.user()->smsQuota(), 10);
    QCOMPARE(f.auth.user()->avatarLetter(), QStringLiteral("用"));

    f.service.route("GET", "/auth/profile", Response{200, fixture("user-profile.json")});
    QCoro::waitFor(f.auth.fetchProfile());
    // The fetched profile replaces the user JSON as a whole, and equals the fixture object
    // exactly.
    QCOMPARE(f.auth.user()->json(), QJsonDocument::fromJson(fixture("user-profile.json")).object());

    f.service.route("POST", "/auth/login", Response{401, fixture("error.json")});
    expectLabel("login");
    QCOMPARE(run(f.auth, "login").message(), QStringLiteral("手机号或密码错误"));

    f.service.route("GET", "/auth/login/wechat/url", Response{200, fixture("wechat-url.json")});
    const auto link = QCoro::waitFor(f.auth.getWechatLoginUrl());
    QCOMPARE(link.value().sessionId, QStringLiteral("0123456789abcdef0123456789abcdef"));
    // The session id must appear within the link.
    QVERIFY(link.value().url.contains(link.value().sessionId));

    using S = AuthStore::WechatStatus;
    for (const auto& [name, status] :
         {std::pair{"wechat-poll-pending.json", S::Pending}, std::pair{"wechat-poll-error.json", S::Error}}) {
        f.service.route("GET", "/auth/login/wechat/poll", Response{200, fixture(name)});
        QCOMPARE(QCoro::waitFor(f.auth.checkWechatLoginStatus("s")), status);
    }
    // Signing out first means the successful poll has to sign in afresh from its own answer.
    f.auth.logout();
    f.service.route("GET", "/auth/login/wechat/poll", Response{200, fixture("wechat-poll-success.json")});
    QCOMPARE(QCoro::waitFor(f.auth.checkWechatLoginStatus("s")), S::Success);
    QVERIFY(f.auth.isLoggedIn());
    QVERIFY(f.auth.user()->hasPlaceholderPhone());
    QCOMPARE(f.auth.user()->reminderPhone(), std::nullopt); // a "wx_" placeholder is no phone
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication with no GUI. The .moc include is
// needed because the Q_OBJECT test class lives in this .cpp file.
QTEST_GUILESS_MAIN(TestAuthStore)
#include "tst_authstore.moc"
