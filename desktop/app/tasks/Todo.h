#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace mireva {

class StorageView;

// One task: an open record. The JSON object is the record itself, so fields this program
// does not know (sent by the service or a newer version) survive loading, saving and
// uploading. Absent fields are left out when written.
class Todo {
public:
    Todo() = default;
    explicit Todo(QJsonObject record)
        : m_record(std::move(record)) {}
    // A record read from storage with the text it was read from (the record's JSON text).
    Todo(QJsonObject record, const QByteArray& text)
        : m_record(std::move(record))
        , m_text(std::make_shared<const QByteArray>(text)) {}

    const QJsonObject& json() const { return m_record; }
    // The record's compact JSON text (UTF-8), kept until the record changes: a store
    // compares its list with the one last written by these texts, and most records have
    // not changed.
    const QByteArray& jsonText() const;

    // The id as text (a numeric id from the service in its decimal form).
    QString id() const;
    QString text() const { return m_record.value(QLatin1String("text")).toString(); }
    bool completed() const { return m_record.value(QLatin1String("completed")).toBool(); }
    qint64 createdAt() const { return integer(QLatin1String("createdAt")).value_or(0); }
    std::optional<qint64> completedAt() const { return integer(QLatin1String("completedAt")); }
    std::optional<QString> dueDate() const { return string(QLatin1String("dueDate")); }
    // "high", "medium", "low" or "none" (also for an absent or unknown value).
    QString priority() const;
    QStringList tags() const;
    QJsonValue assigneeId() const { return m_record.value(QLatin1String("assignee_id")); }
    QJsonValue assignerId() const { return m_record.value(QLatin1String("assigner_id")); }
    bool hasAssigner() const;
    std::optional<qint64> timerDuration() const { return integer(QLatin1String("timerDuration")); }
    std::optional<qint64> timerRemaining() const { return integer(QLatin1String("timerRemaining")); }
    bool timerIsRunning() const { return m_record.value(QLatin1String("timerIsRunning")).toBool(); }
    std::optional<qint64> timerLastStartedAt() const { return integer(QLatin1String("timerLastStartedAt")); }
    // On unless absent, false or 0.
    bool smsReminder() const;
    // The explicit reminder time; none below 1,000,000,000,000 (not a point in time).
    std::optional<qint64> reminderOffset() const;
    std::optional<qint64> smsSent() const { return integer(QLatin1String("sms_sent")); }

    // Field access by wire name.
    bool has(QLatin1String field) const { return m_record.contains(field); }
    QJsonValue value(QLatin1String field) const { return m_record.value(field); }
    void set(QLatin1String field, const QJsonValue& value) {
        m_text.reset();
        m_record.insert(field, value);
    }
    void remove(QLatin1String field) {
        m_text.reset();
        m_record.remove(field);
    }

    friend bool operator==(const Todo& a, const Todo& b) { return a.m_record == b.m_record; }

private:
    std::optional<qint64> integer(QLatin1String field) const;
    std::optional<QString> string(QLatin1String field) const;

    QJsonObject m_record;
    mutable std::shared_ptr<const QByteArray> m_text; // shared by copies of an unchanged record
};

// The signed-in user's id as text, read from the stored "auth-storage" record at each
// call; none when the record is missing, unreadable or holds no user id.
std::optional<QString> currentUserId(const StorageView* storage);

// Another user assigned this task to the current user: it has an assigner, the current
// user is known, and the assigner differs from the current user.
bool isReceivedTask(const Todo& todo, const std::optional<QString>& currentUserId);

} // namespace mireva
