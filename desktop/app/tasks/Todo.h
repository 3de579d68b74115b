#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace mireva {

class StorageView;

// One task: an open record, held as its compact JSON text (UTF-8). The text is the record
// itself, so fields this program does not know (sent by the service or a newer version)
// survive loading, saving and uploading, and copies of an unchanged task (both windows, the
// storage's list, the list model) share one text. Fields are read from the text when asked;
// a change writes the text anew. Absent fields are left out when written.
class Todo {
public:
    Todo()
        : m_text(QByteArrayLiteral("{}")) {}
    explicit Todo(const QJsonObject& record);
    // A record read from storage as its text, which the caller has found to be a JSON object.
    static Todo fromJsonText(const QByteArray& text);

    // The record as an object (read from the text at each call).
    QJsonObject json() const;
    // The record's JSON text: a store compares its list with the one last written by these
    // texts, and most records have not changed.
    const QByteArray& jsonText() const { return m_text; }

    // The id as text (a numeric id from the service in its decimal form).
    QString id() const;
    QString text() const;
    bool completed() const { return value(QLatin1String("completed")).toBool(); }
    qint64 createdAt() const { return integer(QLatin1String("createdAt")).value_or(0); }
    std::optional<qint64> completedAt() const { return integer(QLatin1String("completedAt")); }
    std::optional<QString> dueDate() const { return string(QLatin1String("dueDate")); }
    // "high", "medium", "low" or "none" (also for an absent or unknown value).
    QString priority() const;
    QStringList tags() const;
    QJsonValue assigneeId() const { return value(QLatin1String("assignee_id")); }
    QJsonValue assignerId() const { return value(QLatin1String("assigner_id")); }
    bool hasAssigner() const;
    std::optional<qint64> timerDuration() const { return integer(QLatin1String("timerDuration")); }
    std::optional<qint64> timerRemaining() const { return integer(QLatin1String("timerRemaining")); }
    bool timerIsRunning() const { return value(QLatin1String("timerIsRunning")).toBool(); }
    std::optional<qint64> timerLastStartedAt() const { return integer(QLatin1String("timerLastStartedAt")); }
    // On unless absent, false or 0.
    bool smsReminder() const;
    // The explicit reminder time; none below 1,000,000,000,000 (not a point in time).
    std::optional<qint64> reminderOffset() const;
    std::optional<qint64> smsSent() const { return integer(QLatin1String("sms_sent")); }

    // Field access by wire name.
    bool has(QLatin1String field) const;
    QJsonValue value(QLatin1String field) const;
    void set(QLatin1String field, const QJsonValue& value);
    void remove(QLatin1String field);

    // The same record: the same text, or texts of equal objects.
    friend bool operator==(const Todo& a, const Todo& b);

private:
    explicit Todo(QByteArray text, int)
        : m_text(std::move(text)) {}
    std::optional<qint64> integer(QLatin1String field) const;
    std::optional<QString> string(QLatin1String field) const;

    QByteArray m_text;
};

// The signed-in user's id as text, read from the stored "auth-storage" record at each
// call; none when the record is missing, unreadable or holds no user id.
std::optional<QString> currentUserId(const StorageView* storage);

// Another user assigned this task to the current user: it has an assigner, the current
// user is known, and the assigner differs from the current user.
bool isReceivedTask(const Todo& todo, const std::optional<QString>& currentUserId);

} // namespace mireva
