#pragma once

#include "ServiceError.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <optional>
#include <utility>

class QNetworkAccessManager;

namespace mireva {

class Clock;
class TokenStore;

// One request to the service, as its owner describes it.
struct ServiceCall {
    enum class Method { Get, Post, Put, Delete };
    // What a background call (synchronisation, profile refresh) waits at most: an answer
    // that never comes must not hold the next upload back for good.
    static constexpr int BackgroundTimeoutMs = 60'000;

    Method method = Method::Get;
    // Begins with "/"; any query is already attached and is sent as it is.
    QString path;
    // An object, or an array for the list uploads; none: no body and no Content-Type.
    std::optional<QJsonValue> body;
    // Sends "Authorization: Bearer <token>". Without a token no request is made.
    bool authorised = false;
    // Gives up after this long (a network failure); 0 waits as long as the service takes.
    // Measured on the client's clock; a client without a clock waits.
    int timeoutMs = 0;
    // Further request headers (name, value), e.g. If-Match on a list upload.
    QList<std::pair<QByteArray, QByteArray>> headers;
};

// What became of a call.
struct ServiceReply {
    enum class Outcome {
        Answered,       // the service answered with status and body
        NetworkFailure, // the request could not be made (no connection, refused, name unknown)
        NoToken,        // an authorised call found no token: nothing was sent
        Dropped,        // the token changed or went away while the call was under way
    };

    Outcome outcome = Outcome::Answered;
    int status = 0;
    QByteArray body;
    QString failure;                                  // what the network layer said, for NetworkFailure
    QList<std::pair<QByteArray, QByteArray>> headers; // of an answer, as received

    // The value of the answer's header name (case-insensitive); empty when absent.
    QByteArray header(const QByteArray& name) const;

    // Answered with a status from 200 to 299.
    bool isSuccess() const { return outcome == Outcome::Answered && status >= 200 && status <= 299; }
    // The body as a JSON object or array; none when it is not one.
    std::optional<QJsonObject> object() const;
    std::optional<QJsonArray> array() const;
};

// How a user-started operation turns a reply into a result, and how it logs a failure.
struct OperationRules {
    ErrorRule rule = ErrorRule::Message;
    QString defaultMessage;
    // A network failure reports messages::NetworkFailure instead of the platform's text
    // (the operations that run before sign-in).
    bool mapsNetworkFailure = false;
    // The console label written before the failure, e.g. "Login error:".
    QString label;
    // The message when an authorised operation finds no token.
    QString missingTokenMessage = messages::SignInFirst;
};

// The program's one way to the service: JSON over HTTP under a base URL. It keeps no
// state besides the base URL; the token is read from the TokenStore at every call. There
// is no cache, no queue and no retry, and no time-out unless the call asks for one.
//
// Every authorised call remembers the token it started with; an answer that arrives
// after that token was removed or replaced is dropped, so that a request made for one
// session never puts its data into another.
class ServiceClient : public QObject {
    Q_OBJECT
public:
    // tokens and clock outlive the client; clock times the calls that ask for a time-out.
    ServiceClient(TokenStore* tokens, QString baseUrl, Clock* clock = nullptr, QObject* parent = nullptr);
    ~ServiceClient() override;

    // The build setting MIREVA_SERVICE_URL, overridden by the environment variable of
    // that name; without a trailing slash.
    static QString configuredBaseUrl();

    QString baseUrl() const { return m_baseUrl; }
    TokenStore* tokens() const { return m_tokens; }
    bool hasToken() const;

    // Makes one request and reads the whole answer.
    QCoro::Task<ServiceReply> send(ServiceCall call);

    // A user-started operation: sends the call and returns the successful reply, or a
    // ServiceError made by rules (after writing the failure to the console under
    // rules.label). A dropped answer fails with rules.missingTokenMessage.
    QCoro::Task<ServiceResult<ServiceReply>> perform(ServiceCall call, OperationRules rules);

private:
    TokenStore* m_tokens;
    QString m_baseUrl;
    QPointer<Clock> m_clock;
    QNetworkAccessManager* m_network;
};

} // namespace mireva
