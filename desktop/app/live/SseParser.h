#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace mireva {

// One message of an event stream.
struct SseEvent {
    QString type; // "message" when the stream named none
    QString data; // the "data" lines joined by line feeds
    QString lastEventId;

    bool operator==(const SseEvent&) const = default;
};

// Reads a server-sent event stream (text/event-stream) fed in chunks of any size: UTF-8 with an
// optional byte order mark at the start, lines ended by CRLF, LF or CR (also split between two
// chunks), comments, the fields "event", "data", "id" and "retry", and a message for every
// blank line that ends a non-empty "data".
class SseParser {
public:
    // The messages completed by the next bytes of the stream, in order.
    QList<SseEvent> feed(QByteArrayView bytes);

    // A new connection begins: an unfinished line or message of the old one is dropped and the
    // byte order mark is looked for again; the last event id and reconnection delay stay.
    void startStream();

    // The id of the last message (or blank line) dispatched, to send as Last-Event-ID.
    QString lastEventId() const { return m_lastEventId; }
    // The reconnection delay the stream last set with "retry"; none if it never did.
    std::optional<qint64> reconnectionDelayMs() const { return m_reconnectionDelayMs; }

private:
    void processLine(QByteArrayView line, QList<SseEvent>& out);
    void dispatch(QList<SseEvent>& out);

    QByteArray m_pending;        // bytes of the unfinished line
    qsizetype m_scanned = 0;     // leading bytes of m_pending known to hold no line end
    bool m_atStreamStart = true; // the byte order mark is still possible
    bool m_afterCr = false;      // the last line ended in CR: a LF right after belongs to it
    QString m_data;
    QString m_eventType;
    QString m_eventIdBuffer;
    QString m_lastEventId;
    std::optional<qint64> m_reconnectionDelayMs;
};

} // namespace mireva
