#pragma once

#include <QJsonObject>
#include <QLatin1String>
#include <QString>

namespace mireva {

// One record of a synchronised list (a task, a note): an open JSON object, kept whole so
// that fields this program does not know travel on unchanged, with its id and its change
// time read out once.
class SyncRecord {
public:
    static constexpr QLatin1String IdField{"id"};
    // Milliseconds since the epoch of the record's last change on the device that made
    // it. Older clients keep it as an unknown field, so it survives their round trips.
    static constexpr QLatin1String ChangeTimeField{"updatedAt"};

    SyncRecord() = default;
    explicit SyncRecord(QJsonObject json);

    const QJsonObject& json() const { return m_json; }
    // The id as text (a numeric id in its decimal form); empty when the record has none.
    const QString& id() const { return m_id; }
    // 0 for a record that was never stamped.
    qint64 changedAt() const { return m_changedAt; }

    // Marks a local change of record made at nowMs. Every operation that changes a
    // record calls it, so a merge can tell which of two edits came later.
    static void stamp(QJsonObject& record, qint64 nowMs);

    friend bool operator==(const SyncRecord& a, const SyncRecord& b) { return a.m_json == b.m_json; }

private:
    QJsonObject m_json;
    QString m_id;
    qint64 m_changedAt = 0;
};

} // namespace mireva
