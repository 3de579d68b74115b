/*
 * Turns ServiceCall descriptions into HTTP requests on one QNetworkAccessManager and reports each
 * as a ServiceReply whose outcome tells apart no token, network failure, dropped and answered.
 * send reads the bearer token once, arms an optional Clock time-out, waits for the whole reply,
 * then checks the time-out marker and whether the token changed before building the answer.
 * perform wraps send and maps every non-success outcome to a ServiceError under the call's
 * OperationRules, logging each under its label. The base URL loses its trailing slashes once, so a
 * path that starts with "/" joins with a single separator.
 */
#include "ServiceClient.h"

#include "ServiceLogging.h"
#include "TokenStore.h"
#include "core/Clock.h"
#include "core/Json.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <QCoroNetworkReply>

#include <memory>

#ifndef MIREVA_SERVICE_URL
// Used only when the build does not define MIREVA_SERVICE_URL; configuredBaseUrl lets the
// environment override either value.
#define MIREVA_SERVICE_URL "http://127.0.0.1:8787/api"
#endif

namespace mireva {

Q_LOGGING_CATEGORY(lcService, "mireva.service")
Q_LOGGING_CATEGORY(lcSecrets, "mireva.secrets")

namespace {

QString withoutTrailingSlash(QString url) {
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

QByteArray verb(ServiceCall::Method method) {
    switch (method) {
    case ServiceCall::Method::Get:
        return QByteArrayLiteral("GET");
    case ServiceCall::Method::Post:
        return QByteArrayLiteral("POST");
    case ServiceCall::Method::Put:
        return QByteArrayLiteral("PUT");
    case ServiceCall::Method::Delete:
        return QByteArrayLiteral("DELETE");
    }
    // Reached only by a value outside the four enumerators.
    return QByteArrayLiteral("GET");
}

QByteArray jsonText(const QJsonValue& value) {
    // Arrays and objects are written compactly through QJsonDocument, which holds only those two;
    // any other value (string, number, bool, null) goes through json::append.
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    QByteArray out;
    json::append(out, value);
    return out;
}

struct LaterDeleter {
    // Defers deletion to the event loop rather than deleting the reply at once.
    void operator()(QObject* object) const { object->deleteLater(); }
};

} // namespace

QByteArray ServiceReply::header(const QByteArray& name) const {
    // Linear scan where the first match wins: header("etag") finds an "ETag" pair.
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

std::optional<QJsonObject> ServiceReply::object() const {
    return json::parseObject(body);
}

std::optional<QJsonArray> ServiceReply::array() const {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Any parse error or a non-array top level gives none.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return document.array();
}

ServiceClient::ServiceClient(TokenStore* tokens, QString baseUrl, Clock* clock, QObject* parent)
    : QObject(parent)
    , m_tokens(tokens)
    , m_baseUrl(withoutTrailingSlash(std::move(baseUrl)))
    , m_clock(clock)
    , m_network(new QNetworkAccessManager(this)) {}

ServiceClient::~ServiceClient() = default;

QString ServiceClient::configuredBaseUrl() {
    const QString fromEnvironment = qEnvironmentVariable("MIREVA_SERVICE_URL");
    return withoutTrailingSlash(fromEnvironment.isEmpty() ? QStringLiteral(MIREVA_SERVICE_URL)
                                                          : fromEnvironment);
}

bool ServiceClient::hasToken() const {
    return m_tokens->token().has_value();
}

QCoro::Task<ServiceReply> ServiceClient::send(ServiceCall call) {
    std::optional<QString> token;
    if (call.authorised) {
        // Read once and kept, so the answer can be checked against the token the call started
        // with.
        token = m_tokens->token();
        if (!token)
            co_return ServiceReply{ServiceReply::Outcome::NoToken};
    }

    // The path, query included, is appended as given.
    QNetworkRequest request(QUrl(m_baseUrl + call.path, QUrl::TolerantMode));
    // 0 turns off Qt's own transfer time-out, leaving the Clock timer below as the only limit.
    request.setTransferTimeout(0);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (token)
        request.setRawHeader(QByteArrayLiteral("Authorization"),
                             QByteArrayLiteral("Bearer ") + token->toUtf8());
    for (const auto& [name, value] : call.headers)
        request.setRawHeader(name, value);

    QNetworkReply* raw = nullptr;
    if (call.body) {
        // Only a call with a body gets the JSON Content-Type.
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        raw = m_network->sendCustomRequest(request, verb(call.method), jsonText(*call.body));
    } else {
        raw = m_network->sendCustomRequest(request, verb(call.method));
    }

    // The timer belongs to the reply, so it dies with it.
    const char* timedOut = "mireva.timedOut";
    Clock::TimerId timer = Clock::NoTimer;
    // Armed only when a time-out is asked for and a clock exists. It marks the reply before
    // aborting, so after the await an abort by the timer can be told apart from other network
    // errors.
    if (call.timeoutMs > 0 && m_clock)
        timer = m_clock->singleShot(call.timeoutMs, raw, [raw, timedOut] {
            raw->setProperty(timedOut, true);
            raw->abort();
        });

    const QPointer<ServiceClient> self(this);
    co_await raw;
    // Owns the reply from here, so every co_return below releases it.
    const std::unique_ptr<QNetworkReply, LaterDeleter> reply(raw);
    if (!self) // the window is going away; nobody waits for this answer
        co_return ServiceReply{ServiceReply::Outcome::Dropped};
    // Stopped once the reply has finished, so the timer cannot abort or mark it afterwards.
    if (m_clock)
        m_clock->stop(timer);
    if (reply->property(timedOut).toBool()) {
        ServiceReply failed{ServiceReply::Outcome::NetworkFailure};
        // Integer seconds: 60000 gives "no answer within 60 s", 1500 gives "1 s".
        failed.failure = QStringLiteral("no answer within %1 s").arg(call.timeoutMs / 1000);
        co_return failed;
    }

    // A sign-out (no token now) or a new sign-in (a different token) drops the answer, even a
    // successful one.
    if (token && m_tokens->token() != token)
        co_return ServiceReply{ServiceReply::Outcome::Dropped};

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No HTTP status means no answer arrived (refused connection, abort), which gives a network
    // failure with Qt's error text; any status, 4xx and 5xx included, counts as Answered.
    if (!status.isValid()) {
        ServiceReply failed{ServiceReply::Outcome::NetworkFailure};
        failed.failure = reply->errorString();
        co_return failed;
    }
    ServiceReply answered{ServiceReply::Outcome::Answered};
    answered.status = status.toInt();
    answered.body = reply->readAll();
    answered.headers = reply->rawHeaderPairs();
    co_return answered;
}

QCoro::Task<ServiceResult<ServiceReply>> ServiceClient::perform(ServiceCall call, OperationRules rules) {
    const ServiceReply reply = co_await send(std::move(call));
    switch (reply.outcome) {
    case ServiceReply::Outcome::NoToken:
        qCWarning(lcService).noquote() << rules.label << rules.missingTokenMessage;
        co_return ServiceError{rules.missingTokenMessage};
    case ServiceReply::Outcome::Dropped:
        qCWarning(lcService).noquote() << rules.label << "the session changed before the answer arrived";
        // A dropped answer reports the same message as a missing token.
        co_return ServiceError{rules.missingTokenMessage};
    case ServiceReply::Outcome::NetworkFailure:
        qCWarning(lcService).noquote() << rules.label << reply.failure;
        // With mapsNetworkFailure the user sees messages::NetworkFailure; otherwise the platform's
        // error text.
        co_return ServiceError{rules.mapsNetworkFailure ? messages::NetworkFailure : reply.failure};
    case ServiceReply::Outcome::Answered:
        break;
    }
    // A successful reply is returned whole, so the caller reads its body and headers.
    if (reply.isSuccess())
        co_return reply;
    // The message comes from errorMessage, given the rule, status, body and default message; the
    // log line adds the status, e.g. "(HTTP 409)".
    const QString message = errorMessage(rules.rule, reply.status, reply.body, rules.defaultMessage);
    qCWarning(lcService).noquote() << rules.label << message << QStringLiteral("(HTTP %1)").arg(reply.status);
    co_return ServiceError{message};
}

} // namespace mireva
