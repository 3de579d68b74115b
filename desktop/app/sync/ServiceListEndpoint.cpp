#include "ServiceListEndpoint.h"

#include "account/ServiceClient.h"

#include <QRegularExpression>

#include <QCoroTask>

namespace mireva {

namespace {

constexpr int PreconditionFailed = 412;
constexpr int Unauthorized = 401;

// An entity tag as HTTP writes it, a quoted string of visible characters. Anything else is
// not kept: it goes back into a request header, where a line break would add headers.
QString entityTag(const QByteArray& value) {
    static const QRegularExpression shape(QStringLiteral("^(W/)?\"[\\x21\\x23-\\x7e]*\"$"));
    const QString tag = QString::fromLatin1(value);
    return shape.match(tag).hasMatch() ? tag : QString();
}

// The answer's status as the engine needs it; the body is read by the caller.
SyncAnswer classify(const ServiceReply& reply) {
    SyncAnswer answer;
    switch (reply.outcome) {
    case ServiceReply::Outcome::NoToken:
    case ServiceReply::Outcome::Dropped:
        answer.status = SyncAnswer::Status::Dropped;
        return answer;
    case ServiceReply::Outcome::NetworkFailure:
        answer.status = SyncAnswer::Status::Failed;
        answer.failure = reply.failure;
        return answer;
    case ServiceReply::Outcome::Answered:
        break;
    }
    if (reply.isSuccess()) {
        answer.status = SyncAnswer::Status::Ok;
        answer.etag = entityTag(reply.header(QByteArrayLiteral("ETag")));
    } else if (reply.status == PreconditionFailed) {
        answer.status = SyncAnswer::Status::PreconditionFailed;
    } else if (reply.status == Unauthorized) {
        answer.status = SyncAnswer::Status::Unauthorized;
    } else {
        answer.status = SyncAnswer::Status::Failed;
        answer.failure = QStringLiteral("HTTP %1").arg(reply.status);
    }
    return answer;
}

// Runs call and hands its answer to done. Touches nothing of the endpoint after the
// request is made: the window may go away while the answer is on its way.
QCoro::Task<> run(ServiceClient* client, ServiceCall call, bool expectsList, SyncEndpoint::Done done) {
    const ServiceReply reply = co_await client->send(std::move(call));
    SyncAnswer answer = classify(reply);
    if (answer.status == SyncAnswer::Status::Ok && expectsList) {
        const std::optional<QJsonArray> list = reply.array();
        if (list) {
            answer.records = SyncList::fromJson(*list);
        } else {
            answer.status = SyncAnswer::Status::Failed;
            answer.failure = QStringLiteral("the answer is not a JSON array");
        }
    }
    done(std::move(answer));
}

} // namespace

ServiceListEndpoint::ServiceListEndpoint(ServiceClient* client, QString path, UploadFilter uploads)
    : m_client(client)
    , m_path(std::move(path))
    , m_uploads(std::move(uploads)) {}

void ServiceListEndpoint::download(Done done) {
    ServiceCall call{ServiceCall::Method::Get,         m_path, std::nullopt, true,
                     ServiceCall::BackgroundTimeoutMs, {}};
    run(m_client, std::move(call), true, std::move(done));
}

void ServiceListEndpoint::upload(const SyncList& records, const QString& ifMatch, Done done) {
    QJsonArray body;
    for (const SyncRecord& record : records)
        if (!m_uploads || m_uploads(record.json()))
            body.append(record.json());
    ServiceCall call{ServiceCall::Method::Post,
                     m_path + QStringLiteral("/sync"),
                     QJsonValue(body),
                     true,
                     ServiceCall::BackgroundTimeoutMs,
                     {}};
    if (!ifMatch.isEmpty())
        call.headers.append({QByteArrayLiteral("If-Match"), ifMatch.toLatin1()});
    run(m_client, std::move(call), false, std::move(done));
}

} // namespace mireva
