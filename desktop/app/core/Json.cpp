/*
 * A compact JSON writer and small readers. append() walks a QJsonValue recursively into the
 * caller's buffer, sending strings to appendString() and objects to writeObject(), which writes
 * members through ObjectWriter. toUtf8() and toText() start from an empty buffer. parseObject()
 * goes through QJsonDocument, and the read() overloads copy a field only when its JSON type
 * matches the target.
 */
#include "Json.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>

#include <cmath>
#include <utility>

namespace mireva::json {

namespace {
// Declared ahead because append() and writeObject() call each other for nested objects.
void writeObject(QByteArray& out, const QJsonObject& object);
} // namespace

// A compact JSON writer into one growing buffer; unlike QJsonDocument it can be fed
// pieces that are already JSON text.
void appendString(QByteArray& out, QStringView text) {
    static constexpr char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    out += '"';
    qsizetype run = 0; // start of the bytes not yet copied
    // Unescaped bytes are copied in runs. Each byte that needs an escape first flushes the bytes
    // since run, then writes its escape. For a"b the output is a, then \", then b copied after the
    // loop.
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue; // multi-byte UTF-8 sequences are all >= 0x80 and copied as they are
        out.append(utf8.constData() + run, i - run);
        run = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    out.append(utf8.constData() + run, utf8.size() - run);
    out += '"';
}

void append(QByteArray& out, const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool:
        out += value.toBool() ? "true" : "false";
        break;
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            out += "null"; // JSON has no infinities
        else if (std::trunc(d) == d && std::abs(d) < 9.007199254740992e15)
            out += QByteArray::number(static_cast<qint64>(d)); // times in ms stay plain digits
        else
            out += QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
        break;
    }
    case QJsonValue::String:
        appendString(out, value.toString());
        break;
    case QJsonValue::Array: {
        out += '[';
        bool first = true;
        for (const QJsonValue& v : value.toArray()) {
            // exchange() returns the old flag, so a comma goes before every element except the
            // first.
            if (!std::exchange(first, false))
                out += ',';
            append(out, v);
        }
        out += ']';
        break;
    }
    case QJsonValue::Object:
        writeObject(out, value.toObject());
        break;
    default: // null; undefined cannot be stored and is written as null
        out += "null";
    }
}

// Uses the same comma rule for members. The buffer is returned so the caller can write the value,
// or ready-made JSON text, directly after the colon.
QByteArray& ObjectWriter::key(QStringView name) {
    if (!std::exchange(m_first, false))
        m_out += ',';
    appendString(m_out, name);
    m_out += ':';
    return m_out;
}

namespace {
void writeObject(QByteArray& out, const QJsonObject& object) {
    ObjectWriter w(out);
    // QJsonObject iterates its keys in sorted order, so members come out sorted by key, not in
    // insertion order.
    for (auto it = object.begin(); it != object.end(); ++it)
        w.member(it.key(), it.value());
    w.finish();
}
} // namespace

QByteArray toUtf8(const QJsonObject& object) {
    QByteArray out;
    writeObject(out, object);
    return out;
}

QString toText(const QJsonObject& object) {
    return QString::fromUtf8(toUtf8(object));
}

std::optional<QJsonObject> parseObject(const QString& text) {
    return parseObject(text.toUtf8());
}

std::optional<QJsonObject> parseObject(const QByteArray& utf8) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(utf8, &error);
    // A syntax error and a valid top level that is not an object, such as an array or a number,
    // both give none.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

std::optional<QString> valueText(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Applies the same 2^53 rule as append(), so 42.0 gives "42" and 4.5 gives "4.5".
        if (std::trunc(d) == d && std::abs(d) < 9.007199254740992e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    default:
        return std::nullopt;
    }
}

void read(const QJsonObject& object, QLatin1String name, QString& target) {
    const QJsonValue v = object.value(name);
    if (v.isString())
        target = v.toString();
}

void read(const QJsonObject& object, QLatin1String name, bool& target) {
    const QJsonValue v = object.value(name);
    if (v.isBool())
        target = v.toBool();
}

// Null clears the optional. This differs from the other readers, where null leaves the target
// unchanged.
void read(const QJsonObject& object, QLatin1String name, std::optional<QString>& target) {
    const QJsonValue v = object.value(name);
    if (v.isString())
        target = v.toString();
    else if (v.isNull())
        target.reset();
}

// A value that is not an array gives an empty list, because its toArray() is empty.
QStringList toStringList(const QJsonValue& value) {
    QStringList out;
    const QJsonArray array = value.toArray();
    out.reserve(array.size());
    for (const QJsonValue& v : array)
        if (v.isString())
            out << v.toString();
    return out;
}

} // namespace mireva::json
