#pragma once

#include "SseParser.h"
#include "core/Clock.h"

#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>

#include <algorithm>

class QNetworkAccessManager;
class QNetworkReply;

namespace mireva {

// An event-stream (text/event-stream) connection that stays open: it reads the stream as it
// comes, and when the connection drops it connects again to the same address, sending the last
// event id as Last-Event-ID.
//
// Reconnection waits the delay the stream set with "retry" (DefaultReconnectDelayMs before
// that), doubled after every attempt that brought no message, up to MaxReconnectDelayMs, plus up
// to a fifth more at random so that clients dropped together (a service restart) do not all
// come back in the same instant; setReconnectJitter(0) makes the delay exact. A
// connection that delivers nothing at all, not even the service's keep-alive comment, for
// stallTimeoutMs counts as dropped: a proxy or a sleeping machine can leave a connection that
// is dead without either side noticing. An answer of 401 or 403 ends the connection for good
// (the credentials will not get better by themselves); any other refusal (a proxy's 502 while
// the service restarts, 429, a page that is not an event stream) is retried like a drop.
//
// All waiting goes through the clock.
class SseClient : public QObject {
    Q_OBJECT
public:
    enum class State {
        Closed,             // not asked to connect, or closed
        Connecting,         // the request is under way
        Open,               // the stream is being read
        WaitingToReconnect, // after a drop
        Refused,            // 401 or 403: given up until open() is called again
    };
    Q_ENUM(State)

    static constexpr int DefaultReconnectDelayMs = 3000;
    static constexpr int MinReconnectDelayMs = 250; // even when the stream asks for "retry: 0"
    static constexpr int MaxReconnectDelayMs = 60'000;
    static constexpr double DefaultReconnectJitter = 0.2; // the largest share added at random
    // Over two of the service's keep-alive comments (one every 20 s) and some slack.
    static constexpr int DefaultStallTimeoutMs = 45'000;

    // clock outlives the client.
    explicit SseClient(Clock* clock, QObject* parent = nullptr);
    ~SseClient() override;

    // Connects to request's address with its headers (e.g. Authorization), dropping any
    // earlier connection. The last event id and the reconnection delay start afresh.
    void open(const QNetworkRequest& request);
    // Drops the connection and stops reconnecting.
    void close();
    // Drops the connection, which may be dead after a sleep or a network change, and connects
    // again at once, as after a first open. Does nothing when closed or refused.
    void reconnectNow();

    State state() const { return m_state; }
    // The delay the next reconnection waits after a drop, before doubling.
    int reconnectDelayMs() const;
    QString lastEventId() const { return m_parser.lastEventId(); }
    void setStallTimeoutMs(int ms) { m_stallTimeoutMs = ms; }
    void setReconnectJitter(double share) { m_reconnectJitter = std::max(0.0, share); }
    // The wait before the reconnection now pending, random share included; 0 when none is.
    int scheduledReconnectDelayMs() const { return m_scheduledDelayMs; }
    int stallTimeoutMs() const { return m_stallTimeoutMs; }

signals:
    void stateChanged(mireva::SseClient::State state);
    // The service answered with an event stream.
    void opened();
    void message(const mireva::SseEvent& event);
    // The connection dropped or could not be made; the next attempt follows after delayMs.
    void connectionLost(const QString& error, int delayMs);
    // The service refused the request with 401 or 403; no further attempt is made.
    void refused(int status);

private:
    void connectNow();
    void onReadyRead();
    void onFinished();
    // Checks the answer's status and type once they are known; false when the reply is gone.
    bool acceptAnswer();
    void dropReply();
    void lose(const QString& error);
    void armStallTimer();
    void setState(State state);

    QPointer<Clock> m_clock;
    QNetworkAccessManager* m_network;
    QNetworkRequest m_request;
    QNetworkReply* m_reply = nullptr;
    SseParser m_parser;
    State m_state = State::Closed;
    bool m_answerAccepted = false;
    bool m_messageThisConnection = false;
    int m_failedAttempts = 0;
    int m_stallTimeoutMs = DefaultStallTimeoutMs;
    double m_reconnectJitter = DefaultReconnectJitter;
    int m_scheduledDelayMs = 0;
    Clock::TimerId m_reconnectTimer = Clock::NoTimer;
    Clock::TimerId m_stallTimer = Clock::NoTimer;
};

} // namespace mireva
