#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace mireva::json {

// Compact JSON text of an object.
QString toText(const QJsonObject& object);
QByteArray toUtf8(const QJsonObject& object);
// Appends the compact JSON text of a value (an undefined value as null).
void append(QByteArray& out, const QJsonValue& value);
void appendString(QByteArray& out, QStringView text);

// The object in text; none when the text is not JSON or its top level is not an object.
std::optional<QJsonObject> parseObject(const QString& text);
std::optional<QJsonObject> parseObject(const QByteArray& utf8);

// Writes an object member by member straight into a buffer, so a store can put
// already-serialised parts (cached task records) into its text without re-encoding them.
class ObjectWriter {
public:
    explicit ObjectWriter(QByteArray& out)
        : m_out(out) {
        m_out += '{';
    }
    void member(QStringView name, const QJsonValue& value) { append(key(name), value); }
    void member(QLatin1String name, const QJsonValue& value) { append(key(name), value); }
    // Writes the member's name; the caller appends exactly one JSON value to the result.
    QByteArray& key(QStringView name);
    QByteArray& key(QLatin1String name) { return key(QStringView(QString(name))); }
    void finish() { m_out += '}'; }

private:
    QByteArray& m_out;
    bool m_first = true;
};

// The text form of a value as the service's ids are compared: strings as they are,
// numbers in their shortest decimal form ("42", "4.5"), true/false; none for null,
// undefined, arrays and objects.
std::optional<QString> valueText(const QJsonValue& value);

// Field readers for hydration: a field that is absent or of another type leaves the
// target as it was.
void read(const QJsonObject& object, QLatin1String name, QString& target);
void read(const QJsonObject& object, QLatin1String name, bool& target);
// Text or null ("none").
void read(const QJsonObject& object, QLatin1String name, std::optional<QString>& target);

// A list of texts; non-text entries are skipped.
QStringList toStringList(const QJsonValue& value);

} // namespace mireva::json
