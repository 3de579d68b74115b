/*
 * Keeps the team's members and the user's bind code in memory, refreshed by coroutines that call
 * the service through ServiceClient; each visible change emits changed. Every coroutine holds a
 * QPointer to the store across its await and stops touching members if the store was destroyed.
 * fetchMembers, bindMember and removeMember raise isLoading during their calls, and bindMember
 * chains into fetchMembers on success. The AvatarLoader is built from the client's base URL, so
 * pictures resolve against the same service.
 */
#include "TeamStore.h"

#include "AvatarLoader.h"

#include "account/ServiceClient.h"
#include "account/ServiceLogging.h"

#include <QDateTime>
#include <QJsonArray>
#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace mireva {

using Method = ServiceCall::Method;

namespace {

// "expiresAt" as milliseconds, or as a date-time text.
std::optional<qint64> momentOf(const QJsonValue& value) {
    // A number is taken as milliseconds since the epoch; a string must be an ISO date-time, or the
    // moment is none.
    if (value.isDouble())
        return value.toInteger();
    if (value.isString()) {
        const QDateTime at = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        if (at.isValid())
            return at.toMSecsSinceEpoch();
    }
    return std::nullopt;
}

} // namespace

TeamStore::TeamStore(ServiceClient* client, QObject* parent)
    : QObject(parent)
    , m_client(client)
    , m_avatars(new AvatarLoader(client ? client->baseUrl() : QString(), this)) {}

// Example: expiresAt 10500 and nowMs 1000 leave 9500 ms, which gives 9 seconds.
int TeamStore::secondsLeft(const std::optional<qint64>& expiresAt, qint64 nowMs) {
    if (!expiresAt || *expiresAt <= nowMs)
        return 0;
    return static_cast<int>((*expiresAt - nowMs) / 1000);
}

// Ids are compared in text form, so a task's assigner_id of 42 matches a member whose id is "42";
// an empty id text matches nobody.
std::optional<QString> TeamStore::nameOf(const QJsonValue& id) const {
    const QString text = memberIdText(id);
    if (text.isEmpty())
        return std::nullopt;
    for (const TeamMember& member : m_members) {
        if (member.idText() == text)
            return member.name;
    }
    return std::nullopt;
}

void TeamStore::setLoading(bool loading) {
    // changed is emitted only on a real change of the flag.
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit changed();
}

QCoro::Task<> TeamStore::generateBindCode() {
    if (!m_client->hasToken())
        co_return;
    const QPointer<TeamStore> self(this);
    ServiceCall call{Method::Post, QStringLiteral("/team/code"), std::nullopt, true};
    const ServiceReply reply = co_await m_client->send(std::move(call));
    // If the store was destroyed while the call was in flight, nothing is touched.
    if (!self)
        co_return;
    if (reply.outcome == ServiceReply::Outcome::NetworkFailure) {
        qCWarning(lcService).noquote() << "Generate bind code error:" << reply.failure;
        co_return;
    }
    // NoToken and Dropped outcomes end quietly, with no log entry.
    if (reply.outcome != ServiceReply::Outcome::Answered)
        co_return;
    const std::optional<QJsonObject> answer = reply.object();
    // A rejection or a non-object answer logs a fixed message and keeps the old code.
    if (!reply.isSuccess() || !answer) {
        qCWarning(lcService).noquote() << "Generate bind code error:" << QStringLiteral("生成协作码失败");
        co_return;
    }
    // A missing bindCode field sets an empty code, not none; an unreadable expiresAt clears the
    // expiry.
    m_bindCode = answer->value(QLatin1String("bindCode")).toString();
    m_bindCodeExpiresAt = momentOf(answer->value(QLatin1String("expiresAt")));
    emit changed();
}

QCoro::Task<> TeamStore::fetchMembers() {
    if (!m_client->hasToken())
        co_return;
    const QPointer<TeamStore> self(this);
    setLoading(true);
    ServiceCall call{Method::Get, QStringLiteral("/team/members"), std::nullopt, true};
    call.timeoutMs = ServiceCall::BackgroundTimeoutMs;
    const ServiceReply reply = co_await m_client->send(std::move(call));
    if (!self)
        co_return;
    if (reply.outcome == ServiceReply::Outcome::NetworkFailure)
        qCWarning(lcService).noquote() << "Fetch members error:" << reply.failure;
    // A success whose body is not an array leaves the members as they were.
    if (reply.isSuccess()) {
        if (const std::optional<QJsonArray> list = reply.array()) {
            QList<TeamMember> members;
            members.reserve(list->size());
            for (const QJsonValue& entry : *list)
                members.append(TeamMember::fromJson(entry.toObject()));
            m_members = std::move(members);
            emit changed();
        }
    }
    // Loading ends whatever the outcome, unless the store is gone.
    setLoading(false);
}

// phone and code are taken by value so they survive the coroutine's suspensions.
QCoro::Task<ServiceResult<void>> TeamStore::bindMember(QString phone, QString code) {
    if (!m_client->hasToken())
        co_return ServiceError{messages::SignInFirst};
    const QPointer<TeamStore> self(this);
    setLoading(true);
    const QJsonObject body{{QStringLiteral("phone"), phone}, {QStringLiteral("code"), code}};
    ServiceCall call{Method::Post, QStringLiteral("/team/bind"), QJsonValue(body), true};
    const ServiceReply reply = co_await m_client->send(std::move(call));
    // A destroyed store reports the sign-in error whatever the service answered.
    if (!self)
        co_return ServiceError{messages::SignInFirst};
    std::optional<ServiceError> failure;
    switch (reply.outcome) {
    case ServiceReply::Outcome::Answered:
        if (!reply.isSuccess())
            failure = ServiceError{
                errorMessage(ErrorRule::ErrorField, reply.status, reply.body, QStringLiteral("绑定失败"))};
        break;
    case ServiceReply::Outcome::NetworkFailure:
        failure = ServiceError{reply.failure};
        break;
    case ServiceReply::Outcome::NoToken:
    case ServiceReply::Outcome::Dropped:
        failure = ServiceError{messages::SignInFirst};
        break;
    }
    if (failure) {
        setLoading(false);
        co_return *failure;
    }
    // fetchMembers ends loading itself, but it returns early without resetting it when the token
    // is gone, so loading is ended again here.
    co_await fetchMembers();
    if (self)
        setLoading(false);
    co_return {};
}

QCoro::Task<ServiceResult<void>> TeamStore::removeMember(QJsonValue memberId) {
    if (!m_client->hasToken())
        co_return ServiceError{messages::SignInFirst};
    const QPointer<TeamStore> self(this);
    setLoading(true);
    // The id's text form goes into the path percent-encoded, as one segment.
    const QString idText = memberIdText(memberId);
    ServiceCall call{Method::Delete,
                     QStringLiteral("/team/members/") + QString::fromLatin1(QUrl::toPercentEncoding(idText)),
                     std::nullopt, true};
    OperationRules rules{ErrorRule::ErrorField, QStringLiteral("解绑失败"), false,
                         QStringLiteral("Remove member error:")};
    const ServiceResult<ServiceReply> result = co_await m_client->perform(std::move(call), std::move(rules));
    // If the store is gone, the outcome is still returned, but the list is not touched.
    if (!self)
        co_return result ? ServiceResult<void>{} : ServiceResult<void>{result.error()};
    setLoading(false);
    if (!result)
        co_return result.error();
    // Every member with the same id text is dropped locally; no new fetch is made.
    const auto gone = std::remove_if(m_members.begin(), m_members.end(),
                                     [&](const TeamMember& member) { return member.idText() == idText; });
    if (gone != m_members.end()) {
        m_members.erase(gone, m_members.end());
        emit changed();
    }
    co_return {};
}

void TeamStore::clearState() {
    // Nothing is emitted when there is nothing to clear; the loading flag is left alone.
    if (m_members.isEmpty() && !m_bindCode && !m_bindCodeExpiresAt)
        return;
    m_members.clear();
    m_bindCode.reset();
    m_bindCodeExpiresAt.reset();
    emit changed();
}

} // namespace mireva
