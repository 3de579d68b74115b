/*
 * Runs one streaming GET at a time through its own network manager and turns the bytes it receives
 * into events with SseParser. open() stores the request and resets the parser and the failure
 * count; connectNow() sends the request with the last event id and arms the stall timer.
 * acceptAnswer() checks the status and content type once the metadata arrives, and onReadyRead()
 * feeds the parser and emits each event. onFinished() and the stall timer both lead to lose(),
 * which schedules connectNow() after a backed-off delay, and setState() reports each change of
 * state.
 */
#include "SseClient.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>

#include <algorithm>
#include <utility>

namespace mireva {

namespace {

// Only the media type before any parameters counts, compared case-insensitively:
// "Text/Event-Stream; charset=utf-8" passes, a missing header does not.
bool isEventStream(const QVariant& contentType) {
    const QByteArray type = contentType.toByteArray();
    return type.split(';').first().trimmed().toLower() == "text/event-stream";
}

} // namespace

SseClient::SseClient(Clock* clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_network(new QNetworkAccessManager(this)) {}

// Detaches the reply so that none of its signals reach an object being destroyed.
SseClient::~SseClient() {
    dropReply();
}

void SseClient::open(const QNetworkRequest& request) {
    // close() comes first, so an earlier reply and both timers are gone and the state passes
    // through Closed before Connecting.
    close();
    m_request = request;
    m_request.setRawHeader("Accept", "text/event-stream");
    m_request.setRawHeader("Cache-Control", "no-cache");
    m_request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    m_request.setTransferTimeout(0); // a stream is open for hours; the stall timer watches it
    // A fresh parser forgets the last event id and any retry value, so a new open sends no
    // Last-Event-ID and starts from DefaultReconnectDelayMs.
    m_parser = SseParser();
    m_failedAttempts = 0;
    connectNow();
}

void SseClient::close() {
    dropReply();
    if (m_clock) {
        m_clock->stop(m_reconnectTimer);
        m_clock->stop(m_stallTimer);
    }
    m_reconnectTimer = m_stallTimer = Clock::NoTimer;
    m_scheduledDelayMs = 0;
    setState(State::Closed);
}

// Refused is left only through open(). Resetting the count means a drop right after a wake waits
// the base delay.
void SseClient::reconnectNow() {
    if (m_state == State::Closed || m_state == State::Refused)
        return;
    dropReply();
    m_failedAttempts = 0;
    connectNow();
}

// Example: "retry: 0" gives 250 ms, "retry: 120000" gives 60 000 ms, and no retry field gives 3
// 000 ms.
int SseClient::reconnectDelayMs() const {
    const qint64 base = m_parser.reconnectionDelayMs().value_or(DefaultReconnectDelayMs);
    return int(std::clamp<qint64>(base, MinReconnectDelayMs, MaxReconnectDelayMs));
}

void SseClient::connectNow() {
    if (m_clock)
        m_clock->stop(m_reconnectTimer);
    m_reconnectTimer = Clock::NoTimer;
    m_scheduledDelayMs = 0;
    QNetworkRequest request = m_request;
    const QString lastId = m_parser.lastEventId();
    if (!lastId.isEmpty())
        request.setRawHeader("Last-Event-ID", lastId.toUtf8());
    m_parser.startStream();
    // Both flags are per connection: the answer is checked again, and the failure count resets
    // only once this connection delivers an event.
    m_answerAccepted = false;
    m_messageThisConnection = false;
    m_reply = m_network->get(request);
    // The reply may already have been dropped by an earlier handler when metadata arrives, hence
    // the check.
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        if (m_reply)
            acceptAnswer();
    });
    connect(m_reply, &QNetworkReply::readyRead, this, &SseClient::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &SseClient::onFinished);
    setState(State::Connecting);
    // Armed from the request onward, so a server that never answers is also dropped after
    // stallTimeoutMs.
    armStallTimer();
}

// Reached from metadata, readyRead and finished. It returns true while no status is known, which
// leaves m_answerAccepted false, and returns false only after it has dropped the reply.
bool SseClient::acceptAnswer() {
    if (m_answerAccepted)
        return true;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return true; // nothing answered yet; finished() tells what went wrong
    const int code = status.toInt();
    // 401 and 403 arm no reconnect timer and stop the stall timer, so nothing runs until open() is
    // called again.
    if (code == 401 || code == 403) {
        dropReply();
        if (m_clock)
            m_clock->stop(m_stallTimer);
        m_stallTimer = Clock::NoTimer;
        setState(State::Refused);
        emit refused(code);
        return false;
    }
    // Any other status that is not 200 counts as a drop and is retried with back-off.
    if (code != 200) {
        lose(QStringLiteral("HTTP %1").arg(code));
        return false;
    }
    if (!isEventStream(m_reply->header(QNetworkRequest::ContentTypeHeader))) {
        lose(QStringLiteral("not an event stream: %1")
                 .arg(m_reply->header(QNetworkRequest::ContentTypeHeader).toString()));
        return false;
    }
    m_answerAccepted = true;
    setState(State::Open);
    emit opened();
    return true;
}

void SseClient::onReadyRead() {
    // Bytes are read only after the answer passes; until then they stay in the reply, and
    // onFinished() reads them once the status is known.
    if (!m_reply || !acceptAnswer() || !m_answerAccepted)
        return;
    // Any bytes, a keep-alive comment included, re-arm the stall timer even when they complete no
    // event.
    armStallTimer();
    const QByteArray bytes = m_reply->readAll();
    const QList<SseEvent> events = m_parser.feed(bytes);
    for (const SseEvent& event : events) {
        // The back-off resets on a connection's first event, not on an accepted answer, so a
        // service that answers and then drops keeps backing off.
        if (!m_messageThisConnection) {
            m_messageThisConnection = true;
            m_failedAttempts = 0;
        }
        const QPointer<SseClient> alive(this);
        const QNetworkReply* reading = m_reply;
        emit message(event);
        // A handler may have closed or reopened the connection: the rest is not ours.
        if (!alive || m_reply != reading)
            return;
    }
}

void SseClient::onFinished() {
    if (!m_reply)
        return;
    if (!acceptAnswer())
        return;
    // Bytes still buffered at the end are parsed before the drop is reported; a handler may close
    // the client during that read, hence the second check.
    if (m_answerAccepted && m_reply->bytesAvailable() > 0)
        onReadyRead();
    if (!m_reply)
        return;
    // A clean end of the stream is treated as a drop and reconnected too.
    const QString error = m_reply->error() == QNetworkReply::NoError ? QStringLiteral("the stream ended")
                                                                     : m_reply->errorString();
    lose(error);
}

void SseClient::lose(const QString& error) {
    dropReply();
    // Example with jitter 0.2 and a 3 000 ms base: failure 1 waits 3 000 plus up to 600 ms,
    // failure 2 waits 6 000 plus up to 1 200, failure 5 waits 48 000, failure 6 caps at 60 000
    // plus up to 12 000. A connection that delivered an event leaves the count at 0, and no
    // doubling.
    if (!m_messageThisConnection)
        ++m_failedAttempts;
    // The shift is limited to 16 doublings, so the product stays far within qint64.
    const int doublings = std::max(0, std::min(m_failedAttempts - 1, 16));
    const qint64 capped = std::min<qint64>(qint64(reconnectDelayMs()) << doublings, MaxReconnectDelayMs);
    const qint64 spread = qint64(double(capped) * m_reconnectJitter);
    // bounded(spread + 1) draws from 0 to spread inclusive; with jitter 0 the spread is 0 and the
    // delay is exact.
    const int delay = int(capped + (spread > 0 ? QRandomGenerator::global()->bounded(spread + 1) : 0));
    m_scheduledDelayMs = delay;
    if (m_clock) {
        m_clock->stop(m_stallTimer);
        m_stallTimer = Clock::NoTimer;
        m_reconnectTimer = m_clock->singleShot(delay, this, [this] { connectNow(); });
    }
    setState(State::WaitingToReconnect);
    emit connectionLost(error, delay);
}

// Each call restarts the full timeout. When the timer fires, its id is cleared before lose(), so
// lose() does not stop a timer that has already run.
void SseClient::armStallTimer() {
    if (!m_clock)
        return;
    m_clock->stop(m_stallTimer);
    m_stallTimer = m_clock->singleShot(m_stallTimeoutMs, this, [this] {
        m_stallTimer = Clock::NoTimer;
        lose(QStringLiteral("nothing received for %1 ms").arg(m_stallTimeoutMs));
    });
}

// Detaching first keeps the finished or error signals of a reply being torn down from reaching
// lose() a second time.
void SseClient::dropReply() {
    if (!m_reply)
        return;
    QNetworkReply* reply = std::exchange(m_reply, nullptr);
    reply->disconnect(this);
    // Deleting a reply that runs aborts it. Not abort() here: called from the reply's own
    // signals, it makes the reply report a second error.
    reply->deleteLater();
}

// Repeated states emit nothing, so stateChanged reports only actual transitions.
void SseClient::setState(State state) {
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

} // namespace mireva
