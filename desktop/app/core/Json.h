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
// The object in text; none when the text is not JSON or its top level is not an object.
std::optional<QJsonObject> parseObject(const QString& text);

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
