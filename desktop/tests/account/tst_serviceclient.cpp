/*
 * Tests ServiceClient against an in-process FakeService: how a call becomes an HTTP request, how
 * an answer is sorted into an outcome, how answers arriving after the token changed are dropped,
 * how errorMessage picks user-facing text under each ErrorRule, how perform applies
 * OperationRules, and where the base URL comes from. Most tests route answers on a FakeService,
 * build a client over a MemoryTokenStore and the fake's base URL, and wait for the coroutine with
 * QCoro::waitFor. They then check both the reply and the requests the fake recorded. Data-driven
 * tests fill columns in their _data method and read them with QFETCH.
 */
#include "account/ServiceClient.h"
#include "account/TokenStore.h"
#include "fakes/FakeService.h"

#include <QJsonDocument>
#include <QTest>

#include <QCoroTask>

using namespace mireva;
using Method = ServiceCall::Method;
using Outcome = ServiceReply::Outcome;

// These declarations let the enums and ErrorRule serve as QTest column types and be read with
// QFETCH.
Q_DECLARE_METATYPE(ServiceCall::Method)
Q_DECLARE_METATYPE(ErrorRule)
Q_DECLARE_METATYPE(ServiceReply::Outcome)

class TestServiceClient : public QObject {
    Q_OBJECT
private slots:
    void requestForm_data();
    void requestForm();
    void authorisedCallWithoutTokenSendsNothing();
    void tokenIsReadAtEachCall();
    void answersAreReadWhole_data();
    void answersAreReadWhole();
    void refusedConnectionIsANetworkFailure();
    void lateAnswerIsDropped_data();
    void lateAnswerIsDropped();
    void errorRules_data();
    void errorRules();
    void performReportsByRules_data();
    void performReportsByRules();
    void baseUrl_data();
    void baseUrl();
};

void TestServiceClient::requestForm_data() {
    QTest::addColumn<Method>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonValue>("body"); // undefined: none
    QTest::addColumn<bool>("authorised");
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QByteArray>("sentBody");

    QTest::newRow("GET authorised, no body")
        << Method::Get << "/todos" << QJsonValue() << true << QByteArray("GET") << QByteArray();
    // QJsonObject keeps its keys sorted, so the compact body puts password before phone whatever
    // order the object was written in.
    QTest::newRow("POST object, before sign-in")
        << Method::Post << "/auth/login"
        << QJsonValue(QJsonObject{{"phone", "13800000000"}, {"password", "pw1234"}}) << false
        << QByteArray("POST") << QByteArray(R"({"password":"pw1234","phone":"13800000000"})");
    QTest::newRow("POST array upload")
        << Method::Post << "/todos/sync" << QJsonValue(QJsonArray{QJsonObject{{"id", "1"}, {"text", "买菜"}}})
        << true << QByteArray("POST") << QStringLiteral(R"([{"id":"1","text":"买菜"}])").toUtf8();
    QTest::newRow("POST without body")
        << Method::Post << "/todos/42/toggle" << QJsonValue() << true << QByteArray("POST") << QByteArray();
    QTest::newRow("PUT object") << Method::Put << "/auth/nickname"
                                << QJsonValue(QJsonObject{{"nickname", "小明"}}) << true << QByteArray("PUT")
                                << QStringLiteral(R"({"nickname":"小明"})").toUtf8();
    QTest::newRow("DELETE") << Method::Delete << "/team/members/7" << QJsonValue() << true
                            << QByteArray("DELETE") << QByteArray();
    // The query's characters are expected on the wire exactly as written, with nothing re-encoded.
    QTest::newRow("query sent as issued") << Method::Get << "/auth/login/wechat/poll?sessionId=a1B2-c3_d4.e5~"
                                          << QJsonValue() << false << QByteArray("GET") << QByteArray();
}

void TestServiceClient::requestForm() {
    QFETCH(Method, method);
    QFETCH(QString, path);
    QFETCH(QJsonValue, body);
    QFETCH(bool, authorised);
    QFETCH(QByteArray, verb);
    QFETCH(QByteArray, sentBody);

    FakeService service;
    service.route(verb, path, FakeService::Response{200, "{}"});
    MemoryTokenStore tokens(QStringLiteral("tok-123"));
    ServiceClient client(&tokens, service.baseUrl());

    // The body stays unset unless the row gives a non-null value, so the rows without a body test
    // a call that has none.
    ServiceCall call{method, path, std::nullopt, authorised};
    if (!body.isNull())
        call.body = body;
    const ServiceReply reply = QCoro::waitFor(client.send(call));
    QCOMPARE(reply.outcome, Outcome::Answered);
    QCOMPARE(reply.status, 200);

    QCOMPARE(service.requests().size(), 1);
    const FakeService::Request& sent = service.requests().constFirst();
    QCOMPARE(sent.method, verb);
    // The target keeps the "/api" path from the base URL in front of the call's path.
    QCOMPARE(QString::fromUtf8(sent.target), QStringLiteral("/api") + path);
    QCOMPARE(sent.body, sentBody);
    // Content-Type must appear exactly when a body is sent, and only then is its value checked.
    QCOMPARE(sent.hasHeader("Content-Type"), !sentBody.isEmpty());
    if (!sentBody.isEmpty())
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
    // The Authorization header follows the call's authorised flag, not whether the store holds a
    // token: here it always holds tok-123.
    QCOMPARE(sent.hasHeader("Authorization"), authorised);
    if (authorised)
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer tok-123"));
}

void TestServiceClient::authorisedCallWithoutTokenSendsNothing() {
    FakeService service;
    MemoryTokenStore tokens;
    ServiceClient client(&tokens, service.baseUrl());
    const ServiceReply reply = QCoro::waitFor(client.send({Method::Get, QStringLiteral("/todos"), {}, true}));
    // No token for an authorised call ends it as NoToken before anything is sent; the fake's empty
    // request list shows nothing reached the network.
    QCOMPARE(reply.outcome, Outcome::NoToken);
    QVERIFY(!reply.isSuccess());
    QVERIFY(service.requests().isEmpty());
}

void TestServiceClient::tokenIsReadAtEachCall() {
    // Two windows, one token store: what one window stores, the other's next call sends.
    FakeService service;
    service.route("GET", "/auth/profile", FakeService::Response{200, "{}"});
    MemoryTokenStore tokens;
    ServiceClient mainWindow(&tokens, service.baseUrl());
    ServiceClient widgetWindow(&tokens, service.baseUrl());

    tokens.setToken(QStringLiteral("first"));
    QCoro::waitFor(widgetWindow.send({Method::Get, QStringLiteral("/auth/profile"), {}, true}));
    tokens.setToken(QStringLiteral("second"));
    QCoro::waitFor(widgetWindow.send({Method::Get, QStringLiteral("/auth/profile"), {}, true}));
    // mainWindow never set a token, yet it sends "second" because both clients read the one shared
    // store when each call starts.
    QCoro::waitFor(mainWindow.send({Method::Get, QStringLiteral("/auth/profile"), {}, true}));

    QCOMPARE(service.requests().size(), 3);
    QCOMPARE(service.requests().at(0).header("Authorization"), QByteArray("Bearer first"));
    QCOMPARE(service.requests().at(1).header("Authorization"), QByteArray("Bearer second"));
    QCOMPARE(service.requests().at(2).header("Authorization"), QByteArray("Bearer second"));
}

void TestServiceClient::answersAreReadWhole_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("isObject");
    QTest::addColumn<bool>("isArray");

    // Success covers statuses 200 to 299: 299 is still a success and 300 is not.
    QTest::newRow("200 object") << 200 << QByteArray(R"({"a":1})") << true << true << false;
    QTest::newRow("201 array") << 201 << QByteArray("[1,2]") << true << false << true;
    QTest::newRow("204 empty") << 204 << QByteArray() << true << false << false;
    QTest::newRow("299 edge") << 299 << QByteArray("{}") << true << true << false;
    QTest::newRow("300 is an error") << 300 << QByteArray("{}") << false << true << false;
    // 401 gets no special handling: it is Answered like any other error status.
    QTest::newRow("401 is an ordinary error")
        << 401 << QByteArray(R"({"message":"x"})") << false << true << false;
    // The raw body is always kept, and object() or array() only succeed when it parses as that
    // JSON type, so a non-JSON 200 is still a success with neither.
    QTest::newRow("200 not JSON") << 200 << QByteArray("<html>oops</html>") << true << false << false;
    QTest::newRow("500 not JSON") << 500 << QByteArray("Internal Server Error") << false << false << false;
}

void TestServiceClient::answersAreReadWhole() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, success);
    QFETCH(bool, isObject);
    QFETCH(bool, isArray);

    FakeService service;
    service.route("GET", "/x", FakeService::Response{status, body});
    MemoryTokenStore tokens;
    ServiceClient client(&tokens, service.baseUrl());
    const ServiceReply reply = QCoro::waitFor(client.send({Method::Get, QStringLiteral("/x")}));
    QCOMPARE(reply.outcome, Outcome::Answered);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.body, body);
    QCOMPARE(reply.isSuccess(), success);
    QCOMPARE(reply.object().has_value(), isObject);
    QCOMPARE(reply.array().has_value(), isArray);
}

void TestServiceClient::refusedConnectionIsANetworkFailure() {
    MemoryTokenStore tokens(QStringLiteral("t"));
    // closedPort gives a loopback port where nothing accepts, so the connection is refused.
    ServiceClient client(&tokens, QStringLiteral("http://127.0.0.1:%1/api").arg(FakeService::closedPort()));
    const ServiceReply reply = QCoro::waitFor(client.send({Method::Get, QStringLiteral("/todos"), {}, true}));
    QCOMPARE(reply.outcome, Outcome::NetworkFailure);
    // The failure text must not be empty, since callers may show it to the user.
    QVERIFY(!reply.failure.isEmpty());
    QVERIFY(!reply.isSuccess());
}

void TestServiceClient::lateAnswerIsDropped_data() {
    QTest::addColumn<bool>("authorised");
    // QString() is null while "" is not; a null value makes the test remove the token instead of
    // storing an empty one.
    QTest::addColumn<QString>("tokenAfter"); // null: removed
    QTest::addColumn<Outcome>("outcome");

    QTest::newRow("token removed") << true << QString() << Outcome::Dropped;
    QTest::newRow("token replaced") << true << QStringLiteral("other") << Outcome::Dropped;
    // Tokens are compared by value, so storing the same text again counts as no change and the
    // answer is kept.
    QTest::newRow("same token again") << true << QStringLiteral("old") << Outcome::Answered;
    // Calls without authorisation do not depend on the token, so even a removed token does not
    // drop their answer.
    QTest::newRow("call before sign-in is kept") << false << QString() << Outcome::Answered;
}

void TestServiceClient::lateAnswerIsDropped() {
    QFETCH(bool, authorised);
    QFETCH(QString, tokenAfter);
    QFETCH(Outcome, outcome);

    FakeService service;
    // The fourth Response field set to true makes the fake hold the answer until releaseHeld,
    // leaving time to change the token.
    service.route("GET", "/todos", FakeService::Response{200, R"([{"id":"1"}])", "application/json", true});
    MemoryTokenStore tokens(QStringLiteral("old"));
    ServiceClient client(&tokens, service.baseUrl());

    std::optional<ServiceReply> reply;
    // QCoro::connect receives the reply in a callback without blocking, unlike waitFor, so the
    // test can change the token while the request is held.
    QCoro::connect(client.send({Method::Get, QStringLiteral("/todos"), {}, authorised}), this,
                   [&](ServiceReply r) { reply = std::move(r); });
    // Waits until the fake really holds the request, so the token change happens after the call
    // has read the old token.
    QTRY_COMPARE(service.heldCount(), 1);
    if (tokenAfter.isNull())
        tokens.removeToken();
    else
        tokens.setToken(tokenAfter);
    service.releaseHeld();
    QTRY_VERIFY(reply.has_value());
    QCOMPARE(reply->outcome, outcome);
    if (outcome == Outcome::Dropped)
        QVERIFY(reply->body.isEmpty());
}

void TestServiceClient::errorRules_data() {
    QTest::addColumn<ErrorRule>("rule");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    const QByteArray both = QStringLiteral(R"({"message":"验证码错误","error":"错误字段"})").toUtf8();
    const QByteArray onlyMessage = QStringLiteral(R"({"message":"已绑定"})").toUtf8();
    const QString tooMany = messages::TooManyRequests;

    // Account: 429 gives the too-many-requests text even when the body has a message.
    QTest::newRow("account: 429 wins over the body") << ErrorRule::Account << 429 << both << tooMany;
    QTest::newRow("account: 429 without body") << ErrorRule::Account << 429 << QByteArray() << tooMany;
    // Otherwise Account uses a "message" field that is text, and falls back to the default for
    // non-JSON, empty, array bodies or a non-text message.
    QTest::newRow("account: message") << ErrorRule::Account << 400 << both << QStringLiteral("验证码错误");
    QTest::newRow("account: body not JSON")
        << ErrorRule::Account << 502 << QByteArray("<h1>Bad Gateway</h1>") << QStringLiteral("默认");
    QTest::newRow("account: empty body")
        << ErrorRule::Account << 500 << QByteArray() << QStringLiteral("默认");
    QTest::newRow("account: JSON without message")
        << ErrorRule::Account << 400 << QByteArray(R"({"error":"e"})") << QStringLiteral("默认");
    QTest::newRow("account: message not text")
        << ErrorRule::Account << 400 << QByteArray(R"({"message":12})") << QStringLiteral("默认");
    QTest::newRow("account: body is an array")
        << ErrorRule::Account << 400 << QByteArray(R"(["message"])") << QStringLiteral("默认");
    // Message reads the same field but gives 429 no special text; an empty message also falls
    // back.
    QTest::newRow("message: 429 has no special text")
        << ErrorRule::Message << 429 << both << QStringLiteral("验证码错误");
    QTest::newRow("message: empty message")
        << ErrorRule::Message << 400 << QByteArray(R"({"message":""})") << QStringLiteral("默认");
    QTest::newRow("message: not JSON")
        << ErrorRule::Message << 400 << QByteArray("nope") << QStringLiteral("默认");
    // ErrorField reads only "error" and ignores "message", so a body with only "message" gives the
    // default.
    QTest::newRow("error field: message but no error")
        << ErrorRule::ErrorField << 400 << onlyMessage << QStringLiteral("默认");
    QTest::newRow("error field: error") << ErrorRule::ErrorField << 409 << both << QStringLiteral("错误字段");
    QTest::newRow("error field: 429 has no special text")
        << ErrorRule::ErrorField << 429 << QByteArray() << QStringLiteral("默认");
    // StatusOnly never parses the body: 429 gives the too-many-requests text and any other status
    // the default.
    QTest::newRow("status only: 429") << ErrorRule::StatusOnly << 429 << both << tooMany;
    QTest::newRow("status only: body not read")
        << ErrorRule::StatusOnly << 500 << both << QStringLiteral("默认");
}

void TestServiceClient::errorRules() {
    QFETCH(ErrorRule, rule);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    // errorMessage is a free function, so every rule is tested without sending anything.
    QCOMPARE(errorMessage(rule, status, body, QStringLiteral("默认")), expected);
}

void TestServiceClient::performReportsByRules_data() {
    QTest::addColumn<bool>("serviceUp");
    QTest::addColumn<bool>("mapsNetworkFailure");
    QTest::addColumn<bool>("authorised");
    QTest::addColumn<bool>("hasToken");
    QTest::addColumn<int>("status");
    // The remaining columns choose the server state, whether a network failure maps to the
    // standard text, the authorisation flag and whether a token is stored.
    QTest::addColumn<QString>("expected"); // null: success; "*": the platform's text

    const QString network = messages::NetworkFailure;
    QTest::newRow("success") << true << true << false << false << 200 << QString();
    QTest::newRow("429 by the account rule")
        << true << true << false << false << 429 << messages::TooManyRequests;
    QTest::newRow("refused before sign-in") << false << true << false << false << 0 << network;
    // With mapsNetworkFailure false the failure text is the platform's own, so it is only checked
    // to be non-empty and different from messages::NetworkFailure.
    QTest::newRow("refused when signed in: platform text") << false << false << true << true << 0 << "*";
    // No token with an authorised call fails at once with the sign-in text, before any request.
    QTest::newRow("no token: fails at once") << true << false << true << false << 0 << messages::SignInFirst;
}

void TestServiceClient::performReportsByRules() {
    QFETCH(bool, serviceUp);
    QFETCH(bool, mapsNetworkFailure);
    QFETCH(bool, authorised);
    QFETCH(bool, hasToken);
    QFETCH(int, status);
    QFETCH(QString, expected);

    FakeService service;
    service.route("POST", "/op", FakeService::Response{status, R"({"message":"服务说明"})"});
    // The store starts empty when the row has no token.
    MemoryTokenStore tokens(hasToken ? std::optional<QString>(QStringLiteral("t")) : std::nullopt);
    const QString url = serviceUp ? service.baseUrl()
                                  : QStringLiteral("http://127.0.0.1:%1/api").arg(FakeService::closedPort());
    ServiceClient client(&tokens, url);

    // The last field is the prefix of the warning a failing perform logs; it is matched at the
    // start of the ignored message.
    const OperationRules rules{ErrorRule::Account, QStringLiteral("默认"), mapsNetworkFailure,
                               QStringLiteral("Op error:")};
    // Every failing row expects that one warning; the success row expects none.
    if (!expected.isNull())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Op error: ")));
    const ServiceResult<ServiceReply> result = QCoro::waitFor(
        client.perform({Method::Post, QStringLiteral("/op"), QJsonObject{}, authorised}, rules));
    if (expected.isNull()) {
        QVERIFY(result.ok());
        QCOMPARE(result.value().status, status);
        return;
    }
    QVERIFY(!result.ok());
    if (expected == QLatin1String("*")) {
        QVERIFY(!result.message().isEmpty());
        QVERIFY(result.message() != messages::NetworkFailure);
    } else {
        QCOMPARE(result.message(), expected);
    }
    // Only the no-token case must leave the fake untouched; the other failing rows do reach it or
    // try to.
    if (authorised && !hasToken)
        QVERIFY(service.requests().isEmpty());
}

void TestServiceClient::baseUrl_data() {
    QTest::addColumn<QByteArray>("environment");
    QTest::addColumn<QString>("expected");
    QTest::newRow("build setting") << QByteArray() << QStringLiteral(MIREVA_SERVICE_URL_FOR_TEST);
    QTest::newRow("environment wins")
        << QByteArray("https://todo.example.org/api") << QStringLiteral("https://todo.example.org/api");
    QTest::newRow("trailing slash dropped")
        << QByteArray("http://10.0.0.2:9000/api/") << QStringLiteral("http://10.0.0.2:9000/api");
}

void TestServiceClient::baseUrl() {
    QFETCH(QByteArray, environment);
    QFETCH(QString, expected);
    // An empty environment value unsets the variable, so configuredBaseUrl falls back to
    // MIREVA_SERVICE_URL_FOR_TEST from the build.
    if (environment.isEmpty())
        qunsetenv("MIREVA_SERVICE_URL");
    else
        qputenv("MIREVA_SERVICE_URL", environment);
    QCOMPARE(ServiceClient::configuredBaseUrl(), expected);
    // Unset again at once, so no later row or test sees this row's value.
    qunsetenv("MIREVA_SERVICE_URL");

    MemoryTokenStore tokens;
    ServiceClient client(&tokens, QStringLiteral("http://127.0.0.1:1/api//"));
    QCOMPARE(client.baseUrl(), QStringLiteral("http://127.0.0.1:1/api"));
}

// A core application without GUI is enough for the fake server's sockets and the client's network
// calls.
QTEST_GUILESS_MAIN(TestServiceClient)
#include "tst_serviceclient.moc"
