#include "Json.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>

#include <cmath>

namespace mireva::json {

QString toText(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<QJsonObject> parseObject(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

std::optional<QString> valueText(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (std::trunc(d) == d && std::abs(d) < 9.007199254740992e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    default:
        return std::nullopt;
    }
}

void read(const QJsonObject& object, QLatin1String name, QString& target)
{
    const QJsonValue v = object.value(name);
    if (v.isString())
        target = v.toString();
}

void read(const QJsonObject& object, QLatin1String name, bool& target)
{
    const QJsonValue v = object.value(name);
    if (v.isBool())
        target = v.toBool();
}

void read(const QJsonObject& object, QLatin1String name, std::optional<QString>& target)
{
    const QJsonValue v = object.value(name);
    if (v.isString())
        target = v.toString();
    else if (v.isNull())
        target.reset();
}

QStringList toStringList(const QJsonValue& value)
{
    QStringList out;
    const QJsonArray array = value.toArray();
    out.reserve(array.size());
    for (const QJsonValue& v : array)
        if (v.isString())
            out << v.toString();
    return out;
}

} // namespace mireva::json
