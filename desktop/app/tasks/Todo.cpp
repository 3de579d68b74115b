/*
 * Implements the text-backed task record. Reads use JsonScan helpers that find one member in the
 * stored UTF-8 text without building an object, while set and remove parse the whole text into a
 * QJsonObject, change it and encode it again. Typed getters smooth over loose values: priority
 * falls back to "none", the SMS flag accepts bools or numbers, and integers are rounded doubles.
 * Two free functions read the signed-in user's id from storage and decide whether a task was
 * assigned by someone else.
 */
#include "Todo.h"

#include "core/Json.h"
#include "core/JsonScan.h"
#include "core/LocalStorage.h"
#include "core/StoreKeys.h"

#include <QJsonArray>

#include <cmath>

namespace mireva {

Todo::Todo(const QJsonObject& record)
    : m_text(json::toUtf8(record)) {}

Todo Todo::fromJsonText(const QByteArray& text) {
    // The int-tagged private constructor keeps the bytes as they are, so a stored record is
    // neither parsed nor re-encoded.
    return Todo(text, 0);
}

QJsonObject Todo::json() const {
    // An unparsable text yields an empty object rather than an error.
    return json::parseObject(m_text).value_or(QJsonObject());
}

bool Todo::has(QLatin1String field) const {
    return json::memberText(m_text, QByteArrayView(field.data(), field.size())).has_value();
}

QJsonValue Todo::value(QLatin1String field) const {
    return json::memberValue(m_text, QByteArrayView(field.data(), field.size()));
}

void Todo::set(QLatin1String field, const QJsonValue& value) {
    QJsonObject record = json();
    record.insert(field, value);
    m_text = json::toUtf8(record);
}

void Todo::remove(QLatin1String field) {
    // Returning early leaves the text untouched and skips a parse and re-encode when there is
    // nothing to remove.
    if (!has(field))
        return;
    QJsonObject record = json();
    record.remove(field);
    m_text = json::toUtf8(record);
}

bool operator==(const Todo& a, const Todo& b) {
    // Same buffer and length, or byte-equal texts, settle it cheaply; only differing texts, such
    // as the same members in another order, pay for parsing both.
    if ((a.m_text.constData() == b.m_text.constData() && a.m_text.size() == b.m_text.size()) ||
        a.m_text == b.m_text)
        return true;
    return a.json() == b.json();
}

QString Todo::id() const {
    const std::optional<QByteArrayView> id = json::memberText(m_text, "id");
    if (!id)
        return QString();
    // A raw member like "1700000000000" in quotes is sliced to 1700000000000; a backslash means
    // escapes, and an unquoted number takes the decoding path below.
    if (id->startsWith('"') && !id->contains('\\'))
        return QString::fromUtf8(id->sliced(1, id->size() - 2)); // the common case, read directly
    return json::valueText(json::valueOf(*id)).value_or(QString());
}

QString Todo::text() const {
    return string(QLatin1String("text")).value_or(QString());
}

QString Todo::priority() const {
    const QString p = string(QLatin1String("priority")).value_or(QString());
    if (p == QLatin1String("high") || p == QLatin1String("medium") || p == QLatin1String("low"))
        return p;
    return QStringLiteral("none");
}

QStringList Todo::tags() const {
    return json::toStringList(value(QLatin1String("tags")));
}

bool Todo::hasAssigner() const {
    const QJsonValue v = assignerId();
    return !v.isUndefined() && !v.isNull();
}

bool Todo::smsReminder() const {
    const QJsonValue v = value(QLatin1String("sms_reminder"));
    switch (v.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null:
        return false;
    case QJsonValue::Bool:
        return v.toBool();
    case QJsonValue::Double:
        return v.toDouble() != 0;
    default:
        // Strings, arrays and objects all count as on.
        return true;
    }
}

std::optional<qint64> Todo::reminderOffset() const {
    const std::optional<qint64> v = integer(QLatin1String("reminder_offset"));
    // A stored 900000 gives none, while 1700000000000 is returned as it is.
    if (!v || *v < 1'000'000'000'000)
        return std::nullopt;
    return v;
}

std::optional<qint64> Todo::integer(QLatin1String field) const {
    const QJsonValue v = value(field);
    if (!v.isDouble())
        return std::nullopt;
    // Rounds to nearest: 2.5 becomes 3; a string such as "5" is not a number and gives none.
    return static_cast<qint64>(std::llround(v.toDouble()));
}

std::optional<QString> Todo::string(QLatin1String field) const {
    return json::memberString(m_text, QByteArrayView(field.data(), field.size()));
}

std::optional<QString> currentUserId(const StorageView* storage) {
    if (!storage)
        return std::nullopt;
    const std::optional<QString> text = storage->getItem(keys::Auth);
    if (!text)
        return std::nullopt;
    const std::optional<QJsonObject> envelope = json::parseObject(*text);
    if (!envelope)
        return std::nullopt;
    // Each chained lookup yields Undefined once a level is missing or not an object, so valueText
    // alone decides on the result.
    const QJsonValue id = envelope->value(QLatin1String("state"))[QLatin1String("user")][QLatin1String("id")];
    return json::valueText(id);
}

bool isReceivedTask(const Todo& todo, const std::optional<QString>& userId) {
    if (!todo.hasAssigner() || !userId)
        return false;
    // An assigner id that valueText cannot turn into text compares unequal to a known user id, so
    // it counts as received.
    return json::valueText(todo.assignerId()) != userId;
}

} // namespace mireva
