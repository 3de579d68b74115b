// The event-stream client against a small HTTP server on loopback that answers each request
// as the test says: what the client does with each kind of answer, a drop, a stall and the
// reconnection's timing, all timed on a manual clock.
#include "StreamServer.h"
#include "fakes/ManualClock.h"
#include "live/SseClient.h"

#include <QSet>
#include <QSignalSpy>
#include <QTest>

using namespace mireva;
using State = SseClient::State;

namespace {

QByteArray headerOf(const QByteArray& request, const QByteArray& name) {
    for (const QByteArray& line : request.split('\n'))
        if (line.toLower().startsWith(name.toLower() + ':'))
            return line.mid(name.size() + 1).trimmed();
    return {};
}

} // namespace

class TestSseClient : public QObject {
    Q_OBJECT
private slots:
    void answers_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<State>("state");
        QTest::addColumn<bool>("reconnects");

        const QByteArray body = "Connection: close\r\nContent-Length: 2\r\n\r\n{}";
        QTest::newRow("an event stream") << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; "
                                                       "charset=utf-8\r\n\r\ndata: hi\n\n")
                                         << State::Open << false;
        QTest::newRow("401 gives up")
            << "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\n" + body << State::Refused
            << false;
        QTest::newRow("403 gives up") << "HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r\n" + body
                                      << State::Refused << false;
        QTest::newRow("a proxy's 502 is retried")
            << "HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/html\r\n" + body << State::WaitingToReconnect
            << true;
        QTest::newRow("too many streams is retried")
            << "HTTP/1.1 429 Too Many Requests\r\nContent-Type: application/json\r\n" + body
            << State::WaitingToReconnect << true;
        QTest::newRow("a page that is no stream is retried")
            << "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n" + body << State::WaitingToReconnect << true;
    }
    void answers() {
        QFETCH(QByteArray, answer);
        QFETCH(State, state);
        QFETCH(bool, reconnects);
        StreamServer server;
        server.answer = answer;
        ManualClock clock;
        SseClient client(&clock);
        client.setStallTimeoutMs(2 * SseClient::MaxReconnectDelayMs); // only the answer counts here
        QSignalSpy refused(&client, &SseClient::refused);
        client.open(QNetworkRequest(server.url()));
        QTRY_COMPARE(client.state(), state);
        QCOMPARE(refused.size(), state == State::Refused ? 1 : 0);

        clock.advance(SseClient::MaxReconnectDelayMs);
        QTRY_COMPARE(server.requests().size(), reconnects ? 2 : 1);
        QTest::qWait(20); // room for a request that must not come
        QCOMPARE(server.requests().size(), reconnects ? 2 : 1);
        QVERIFY(headerOf(server.requests().first(), "Accept") == "text/event-stream");
    }

    // The stream sets the delay and the id; after the service hangs up the client waits that
    // delay and asks again with the last id.
    void reconnectsAfterTheStreamsDelayWithTheLastId() {
        StreamServer server;
        ManualClock clock;
        SseClient client(&clock);
        client.setReconnectJitter(0);
        QSignalSpy messages(&client, &SseClient::message);
        QSignalSpy lost(&client, &SseClient::connectionLost);
        client.open(QNetworkRequest(server.url()));
        QTRY_COMPARE(client.state(), State::Open);
        QVERIFY(headerOf(server.requests().first(), "Last-Event-ID").isNull());

        server.send("retry: 1500\nid: 42\ndata: a\n\n");
        QTRY_COMPARE(messages.size(), 1);
        server.hangUp();
        QTRY_COMPARE(lost.size(), 1);
        QCOMPARE(lost.first().at(1).toInt(), 1500);
        clock.advance(1499);
        QTest::qWait(20);
        QCOMPARE(server.requests().size(), 1);
        clock.advance(1);
        QTRY_COMPARE(server.requests().size(), 2);
        QCOMPARE(headerOf(server.requests().at(1), "Last-Event-ID"), QByteArray("42"));
        QTRY_COMPARE(client.state(), State::Open);
    }

    // Attempts that bring no message wait longer each time, up to the ceiling; a message
    // brings the delay back to the stream's own.
    void backsOffWhileTheServiceRefuses() {
        StreamServer server;
        server.answer = "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
        ManualClock clock;
        SseClient client(&clock);
        client.setReconnectJitter(0);
        QSignalSpy lost(&client, &SseClient::connectionLost);
        client.open(QNetworkRequest(server.url()));
        QList<int> delays;
        for (int attempt = 0; attempt < 7; ++attempt) {
            QTRY_COMPARE(lost.size(), attempt + 1);
            delays << lost.last().at(1).toInt();
            clock.advance(delays.last());
        }
        const int d = SseClient::DefaultReconnectDelayMs;
        QCOMPARE(delays, (QList<int>{d, 2 * d, 4 * d, 8 * d, 16 * d, SseClient::MaxReconnectDelayMs,
                                     SseClient::MaxReconnectDelayMs}));

        server.answer = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\ndata: back\n\n";
        QSignalSpy messages(&client, &SseClient::message);
        QTRY_COMPARE(messages.size(), 1);
        server.hangUp();
        QTRY_COMPARE(lost.size(), 8);
        QCOMPARE(lost.last().at(1).toInt(), d);
    }

    // Clients dropped together do not all come back at once: each wait gets up to a fifth more
    // at random, and the connection is made when that wait, not the bare delay, has passed.
    void spreadsReconnectionsAtRandom() {
        StreamServer server;
        server.answer = "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
        ManualClock clock;
        SseClient client(&clock);
        QSignalSpy lost(&client, &SseClient::connectionLost);
        const int d = SseClient::DefaultReconnectDelayMs;
        QSet<int> delays;
        for (int attempt = 1; attempt <= 12; ++attempt) {
            client.open(QNetworkRequest(server.url()));
            QTRY_COMPARE(lost.size(), attempt);
            const int delay = lost.last().at(1).toInt();
            QVERIFY2(delay >= d && delay <= d + d / 5, qPrintable(QString::number(delay)));
            QCOMPARE(client.scheduledReconnectDelayMs(), delay);
            delays.insert(delay);
        }
        QVERIFY(delays.size() > 1);

        const int requests = int(server.requests().size());
        clock.advance(client.scheduledReconnectDelayMs() - 1);
        QTest::qWait(20);
        QCOMPARE(server.requests().size(), requests);
        clock.advance(1);
        QTRY_COMPARE(server.requests().size(), requests + 1);
    }

    // A connection that goes silent (a proxy that stopped forwarding, a machine that slept)
    // is dropped after the stall time; the service's keep-alive comments keep it open.
    void aSilentConnectionIsDropped() {
        StreamServer server;
        ManualClock clock;
        SseClient client(&clock);
        client.setStallTimeoutMs(45'000);
        QSignalSpy lost(&client, &SseClient::connectionLost);
        client.open(QNetworkRequest(server.url()));
        QTRY_COMPARE(client.state(), State::Open);
        clock.advance(30'000);
        server.send(": keep-alive\n\n");
        QTest::qWait(50); // the comment is read and re-arms the timer
        clock.advance(30'000);
        QCOMPARE(client.state(), State::Open);
        clock.advance(15'000);
        QCOMPARE(client.state(), State::WaitingToReconnect);
        QCOMPARE(lost.size(), 1);
        clock.advance(client.scheduledReconnectDelayMs());
        QTRY_COMPARE(server.requests().size(), 2);
        QTRY_COMPARE(client.state(), State::Open);
    }

    // After a sleep or a network change the client does not wait: it connects again at once.
    void reconnectNowConnectsAtOnce() {
        StreamServer server;
        ManualClock clock;
        SseClient client(&clock);
        client.open(QNetworkRequest(server.url()));
        QTRY_COMPARE(client.state(), State::Open);
        client.reconnectNow();
        QTRY_COMPARE(server.requests().size(), 2);
        QTRY_COMPARE(client.state(), State::Open);

        client.close();
        client.reconnectNow();
        QTest::qWait(20);
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(client.state(), State::Closed);
        QCOMPARE(clock.pendingTimers(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSseClient)
#include "tst_sseclient.moc"
