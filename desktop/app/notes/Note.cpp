/*
 * Builds notes from JSON records and mends records from outside so that title and content are
 * texts and updatedAt is a whole number of milliseconds. When no usable time is found, it falls
 * back to a time read from a numeric id. repaired writes mended fields back into the record it was
 * given and reports whether any changed. jsonText serialises lazily and caches the bytes until set
 * clears them.
 */
#include "notes/Note.h"

#include "core/Json.h"

#include <cmath>

namespace mireva {

namespace {

// A text field as the views need it.
QString repairedText(const QJsonValue& value) {
    if (value.isString())
        return value.toString();
    if (value.isDouble() || value.isBool())
        return json::valueText(value).value_or(QString());
    return QString();
}

std::optional<qint64> wholeMs(double value) {
    // Beyond ±2^53 a double no longer holds every millisecond; such a time is no time.
    if (!std::isfinite(value) || std::abs(value) > 9'007'199'254'740'992.0)
        return std::nullopt;
    // llround rounds halves away from zero, so 1.5 ms becomes 2.
    return static_cast<qint64>(std::llround(value));
}

// Ids made on a device are the creation time in milliseconds; from 2001 on they have 13 digits.
std::optional<qint64> creationTimeOfId(const QString& id) {
    bool ok = false;
    const qint64 ms = id.toLongLong(&ok);
    // Only 13-digit values count: "1234567890123" gives that many milliseconds, while "42" or a
    // 14-digit id gives nothing.
    if (!ok || ms < 1'000'000'000'000 || ms > 9'999'999'999'999)
        return std::nullopt;
    return ms;
}

} // namespace

Note::Note(const QString& id, const QString& title, const QString& content, qint64 updatedAt)
    : m_record{{IdField, id}, {TitleField, title}, {ContentField, content}, {UpdatedAtField, updatedAt}} {}

Note Note::repaired(QJsonObject record, bool* changed) {
    bool mended = false;
    const auto mendText = [&](QLatin1String field) {
        const QJsonValue value = record.value(field);
        if (value.isString())
            return;
        record.insert(field, repairedText(value));
        mended = true;
    };

    const QJsonValue id = record.value(IdField);
    // An absent or null id is left alone; only other non-text kinds are rewritten.
    if (!id.isString() && !id.isUndefined() && !id.isNull()) {
        record.insert(IdField, json::valueText(id).value_or(QString()));
        mended = true;
    }
    mendText(TitleField);
    mendText(ContentField);

    const QJsonValue time = record.value(UpdatedAtField);
    std::optional<qint64> ms;
    if (time.isDouble())
        ms = wholeMs(time.toDouble());
    else if (time.isString()) {
        bool ok = false;
        // Trimming first lets a text such as " 1.5e3 " parse as 1500.
        const double parsed = time.toString().trimmed().toDouble(&ok);
        if (ok)
            ms = wholeMs(parsed);
    }
    if (!ms)
        ms = creationTimeOfId(record.value(IdField).toString());
    const qint64 repairedTime = ms.value_or(0);
    // The field is also rewritten when the number needed rounding. 12.4 differs from 12.0, so the
    // record gets 12 and changed is set.
    if (!time.isDouble() || time.toDouble() != double(repairedTime)) {
        record.insert(UpdatedAtField, repairedTime);
        mended = true;
    }
    if (changed)
        *changed = mended;
    return Note(std::move(record));
}

const QByteArray& Note::jsonText() const {
    // Serialised on first use; set resets the pointer so that the next call rebuilds it.
    if (!m_text)
        m_text = std::make_shared<const QByteArray>(json::toUtf8(m_record));
    return *m_text;
}

qint64 Note::updatedAt() const {
    const QJsonValue v = m_record.value(UpdatedAtField);
    // A non-number reads as 0, the same value repaired gives when no time is found.
    return v.isDouble() ? static_cast<qint64>(std::llround(v.toDouble())) : 0;
}

} // namespace mireva
