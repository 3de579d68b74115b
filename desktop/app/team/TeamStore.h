#pragma once

#include "TeamMember.h"
#include "account/ServiceError.h"

#include <QCoroTask>
#include <QObject>

#include <optional>

namespace mireva {

class AvatarLoader;
class ServiceClient;

// The window's collaborators and its own collaboration code, as the service last gave
// them. Held in memory only: every window starts empty, and sign-out empties it.
class TeamStore final : public QObject {
    Q_OBJECT
public:
    // client outlives the store.
    explicit TeamStore(ServiceClient* client, QObject* parent = nullptr);

    const QList<TeamMember>& members() const { return m_members; }
    // The members' pictures, fetched from the service's origin and kept for the window.
    AvatarLoader& avatars() const { return *m_avatars; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& bindCode() const { return m_bindCode; }
    // When the code stops being valid, in milliseconds since the epoch.
    const std::optional<qint64>& bindCodeExpiresAt() const { return m_bindCodeExpiresAt; }

    // Whole seconds from nowMs until expiresAt, rounded down; 0 once passed or with none.
    static int secondsLeft(const std::optional<qint64>& expiresAt, qint64 nowMs);
    // The member's name by a task's assignee_id or assigner_id; none when not a member.
    std::optional<QString> nameOf(const QJsonValue& id) const;

    // Asks for a new code. Failures are written to the console only; the old code stays.
    QCoro::Task<> generateBindCode();
    // Replaces the members with the service's list; any failure leaves them as they are.
    QCoro::Task<> fetchMembers();
    // Binds the user with this phone and code, then fetches the members again.
    QCoro::Task<ServiceResult<void>> bindMember(QString phone, QString code);
    // Ends the binding with the member; on success the member leaves the list (no fetch).
    QCoro::Task<ServiceResult<void>> removeMember(QJsonValue memberId);
    // Forgets the members and the code (sign-out). Sends nothing.
    void clearState();

signals:
    void changed();

private:
    void setLoading(bool loading);

    ServiceClient* m_client;
    AvatarLoader* m_avatars;
    QList<TeamMember> m_members;
    bool m_isLoading = false;
    std::optional<QString> m_bindCode;
    std::optional<qint64> m_bindCodeExpiresAt;
};

} // namespace mireva
