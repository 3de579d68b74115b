#include "SseParser.h"

#include <QStringDecoder>

#include <limits>

namespace mireva {

namespace {

constexpr QByteArrayView Bom("\xEF\xBB\xBF");

std::optional<qint64> parseDigits(QStringView value) {
    if (value.isEmpty())
        return std::nullopt;
    qint64 number = 0;
    for (const QChar c : value) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        if (number > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt; // a delay beyond any clock is no delay at all
        number = number * 10 + digit;
    }
    return number;
}

} // namespace

void SseParser::startStream() {
    m_pending.clear();
    m_scanned = 0;
    m_atStreamStart = true;
    m_afterCr = false;
    m_data.clear();
    m_eventType.clear();
    m_eventIdBuffer = m_lastEventId;
}

QList<SseEvent> SseParser::feed(QByteArrayView bytes) {
    QList<SseEvent> out;
    m_pending.append(bytes);
    if (m_atStreamStart) {
        if (m_pending.size() < Bom.size() && Bom.startsWith(m_pending))
            return out; // could still become the mark
        if (m_pending.startsWith(Bom))
            m_pending.remove(0, Bom.size());
        m_atStreamStart = false;
    }

    qsizetype start = 0;
    if (m_afterCr && !m_pending.isEmpty()) {
        if (m_pending.front() == '\n')
            start = 1;
        m_afterCr = false;
    }
    const qsizetype size = m_pending.size();
    qsizetype i = std::max(start, m_scanned);
    for (; i < size; ++i) {
        const char c = m_pending.at(i);
        if (c != '\n' && c != '\r')
            continue;
        processLine(QByteArrayView(m_pending).sliced(start, i - start), out);
        if (c == '\r') {
            if (i + 1 == size)
                m_afterCr = true;
            else if (m_pending.at(i + 1) == '\n')
                ++i;
        }
        start = i + 1;
    }
    m_pending.remove(0, start);
    m_scanned = m_pending.size();
    return out;
}

void SseParser::processLine(QByteArrayView line, QList<SseEvent>& out) {
    if (line.isEmpty()) {
        dispatch(out);
        return;
    }
    if (line.front() == ':')
        return; // a comment
    // Not QString::fromUtf8, which would drop a byte order mark that starts a later line.
    QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const QString text = decode(line);
    const qsizetype colon = text.indexOf(u':');
    const QStringView field = colon < 0 ? QStringView(text) : QStringView(text).first(colon);
    QStringView value = colon < 0 ? QStringView() : QStringView(text).sliced(colon + 1);
    if (value.startsWith(u' '))
        value = value.sliced(1);

    if (field == u"event") {
        m_eventType = value.toString();
    } else if (field == u"data") {
        m_data += value;
        m_data += u'\n';
    } else if (field == u"id") {
        if (!value.contains(QChar(0)))
            m_eventIdBuffer = value.toString();
    } else if (field == u"retry") {
        if (const std::optional<qint64> delay = parseDigits(value))
            m_reconnectionDelayMs = delay;
    }
}

void SseParser::dispatch(QList<SseEvent>& out) {
    m_lastEventId = m_eventIdBuffer;
    if (m_data.isEmpty()) {
        m_eventType.clear();
        return;
    }
    if (m_data.endsWith(u'\n'))
        m_data.chop(1);
    out.append({m_eventType.isEmpty() ? QStringLiteral("message") : m_eventType, m_data, m_lastEventId});
    m_data.clear();
    m_eventType.clear();
}

} // namespace mireva
