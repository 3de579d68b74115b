/*
 * Reads a record's id and change time from its JSON once at construction; stamp writes the time.
 */
#include "SyncRecord.h"

#include "core/Json.h"

#include <cmath>

namespace mireva {

SyncRecord::SyncRecord(QJsonObject json)
    : m_json(std::move(json))
    , m_id(json::valueText(m_json.value(IdField)).value_or(QString())) {
    const QJsonValue time = m_json.value(ChangeTimeField);
    // A missing or non-numeric time leaves 0.
    if (time.isDouble())
        m_changedAt = static_cast<qint64>(std::llround(time.toDouble()));
}

void SyncRecord::stamp(QJsonObject& record, qint64 nowMs) {
    record.insert(ChangeTimeField, nowMs);
}

} // namespace mireva
