// What the live channel does with each message of the stream, fed by a scripted loopback
// server to a signed-in window: which lists download, when the greeting syncs, the quiet
// window after an own upload, the assignment notification, and the lines it writes.
#include "LiveLines.h"
#include "StreamServer.h"
#include "account/AuthStore.h"
#include "account/ServiceClient.h"
#include "account/TokenStore.h"
#include "core/LocalStorage.h"
#include "core/StoreKeys.h"
#include "fakes/FakeHost.h"
#include "fakes/FakeStoreSync.h"
#include "fakes/ManualClock.h"
#include "live/LiveChannel.h"

#include <QSignalSpy>
#include <QTest>

using namespace mireva;

namespace {

// Stands in as the stored token; tests look for it exactly once in the request head and never in
// any logged line.
constexpr char Token[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A signed-in window's channel over the scripted server, with a task list and a note list.
struct Window {
    // Declared before the token store and client because members are built in declaration order,
    // and `client` needs `server.base()` and `tokens` to exist already.
    StreamServer server;
    ManualClock clock;
    FakeHost host;
    std::unique_ptr<LocalStorage> storage = LocalStorage::inMemory();
    std::unique_ptr<StorageView> view;
    MemoryTokenStore tokens{QString::fromLatin1(Token)};
    ServiceClient client{&tokens, server.base()};
    std::unique_ptr<AuthStore> auth;
    FakeStoreSync todos;
    FakeStoreSync notes;
    std::unique_ptr<LiveChannel> live;

    Window() {
        // Seeded before the view and AuthStore exist, so the window starts signed in as user 7 and
        // the channel can open without any sign-in call.
        storage->setItem(keys::Auth, QStringLiteral(R"({"state":{"user":{"id":7,"nickname":"小红"},)"
                                                    R"("isLoggedIn":true},"version":0})"));
        view = std::make_unique<StorageView>(storage.get());
        auth = std::make_unique<AuthStore>(view.get(), &client);
        // Built after `auth` and `client`, and given the manual clock, so every channel delay
        // moves only when the test advances it.
        live = std::make_unique<LiveChannel>(auth.get(), &client, &clock, &host);
        // Each fake counts `remoteChanges` (downloads) and `syncRequests` (whole syncs)
        // separately, which the message rows compare against.
        live->addList(LiveChannel::TasksScope, &todos);
        live->addList(LiveChannel::NotesScope, &notes);
    }

    // Sends bytes and waits until the channel has read them.
    bool deliver(const QByteArray& bytes) {
        // The spy is created before sending, so the END event cannot slip past it.
        QSignalSpy messages(&live->client(), &SseClient::message);
        // A trailing END event marks the end of the batch: events are emitted in order, so once
        // END is seen every earlier event has been handled. On timeout `qWaitFor` returns false
        // and the caller's QVERIFY fails.
        server.send(bytes + "event: END\ndata: .\n\n");
        return QTest::qWaitFor(
            [&] { return !messages.isEmpty() && messages.last().at(0).value<SseEvent>().type == u"END"; });
    }
};

} // namespace

class TestLiveMessages : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_lines = std::make_unique<LiveLines>(); }
    void cleanupTestCase() { m_lines.reset(); }
    void init() { LiveLines::lines().clear(); }

    void theTokenTravelsInTheHeader() {
        Window w;
        QTRY_COMPARE(w.live->client().state(), SseClient::State::Open);
        const QByteArray request = w.server.requests().first();
        QVERIFY2(request.startsWith("GET /stream/events HTTP/1.1\r\n"), request.constData());
        // Finding the token exactly once means it travels only in the Authorization header and
        // not, for instance, in the URL as well.
        QVERIFY(request.contains(QByteArray("\r\nAuthorization: Bearer ") + Token + "\r\n"));
        QCOMPARE(request.count(Token), 1);
        for (const QString& line : std::as_const(LiveLines::lines()))
            QVERIFY2(!line.contains(QLatin1String(Token)), qPrintable(line));
    }

    void handlesEachMessage_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("uploadedAgoMs"); // -1: no own upload
        QTest::addColumn<int>("taskDownloads");
        QTest::addColumn<int>("noteDownloads");
        // Only the CONNECTED greeting should schedule these, one per list, after
        // `ConnectedSyncDelayMs`.
        QTest::addColumn<int>("greetingSyncs"); // whole syncs of each list after the greeting
        QTest::addColumn<QString>("notification");
        QTest::addColumn<QString>("line");

        const QString none;
        QTest::newRow("greeting") << QByteArray("data: {\"type\":\"CONNECTED\"}\n\n") << -1 << 0 << 0 << 1
                                  << none << "[SSE] 实时协作通道已连接";
        QTest::newRow("other default message")
            << QByteArray("data: {\"type\":\"HELLO\"}\n\n") << -1 << 0 << 0 << 0 << none << none;
        QTest::newRow("default message not JSON")
            << QByteArray("data: CONNECTED\n\n") << -1 << 0 << 0 << 0 << none << none;
        QTest::newRow("tasks") << QByteArray(
                                      "event: SYNC_REQUIRED\ndata: {\"type\":\"SYNC_REQUIRED\",\"scope\":"
                                      "\"todos\"}\n\n")
                               << -1 << 1 << 0 << 0 << none << "[SSE] 收到同步指令，作用域: todos";
        // The data has no "type" field, so the notice is routed by its event name alone.
        QTest::newRow("notes") << QByteArray("event: SYNC_REQUIRED\ndata: {\"scope\":\"notes\"}\n\n") << -1
                               << 0 << 1 << 0 << none << "[SSE] 收到同步指令，作用域: notes";
        // A missing scope and an empty scope both download every registered list.
        QTest::newRow("no scope: both")
            << QByteArray("event: SYNC_REQUIRED\ndata: {}\n\n") << -1 << 1 << 1 << 0 << none << none;
        QTest::newRow("empty scope: both") << QByteArray("event: SYNC_REQUIRED\ndata: {\"scope\":\"\"}\n\n")
                                           << -1 << 1 << 1 << 0 << none << none;
        QTest::newRow("unknown scope") << QByteArray("event: SYNC_REQUIRED\ndata: {\"scope\":\"focus\"}\n\n")
                                       << -1 << 0 << 0 << 0 << none << none;
        QTest::newRow("1 s after an own upload: the echo")
            << QByteArray("event: SYNC_REQUIRED\ndata: {\"scope\":\"todos\"}\n\n") << 1000 << 0 << 0 << 0
            << none << "[SSE] 忽略推送（刚主动同步过）";
        QTest::newRow("4 s after an own upload")
            << QByteArray("event: SYNC_REQUIRED\ndata: {\"scope\":\"todos\"}\n\n") << 4000 << 1 << 0 << 0
            << none << none;
        // Log lines are matched as substrings, so only the failure prefix is checked.
        QTest::newRow("sync notice not JSON") << QByteArray("event: SYNC_REQUIRED\ndata: {scope\n\n") << -1
                                              << 0 << 0 << 0 << none << "[SSE] 处理同步指令失败:";
        // The assignment still downloads tasks and raises a notification although an upload
        // finished only 1 s earlier.
        QTest::newRow("assignment, even right after an own upload")
            << QByteArray("event: TASK_ASSIGNED\ndata: {\"type\":\"TASK_ASSIGNED\",\"assignerName\":\"老李\","
                          "\"taskText\":\"写周报\"}\n\n")
            << 1000 << 1 << 0 << 0 << "notify 新任务分配 | 老李 给你分配了一个任务：写周报"
            << "[SSE] 收到新任务分配通知:";
        QTest::newRow("assignment not JSON") << QByteArray("event: TASK_ASSIGNED\ndata: nope\n\n") << -1 << 0
                                             << 0 << 0 << none << "[SSE] 处理任务分配通知失败:";
    }
    void handlesEachMessage() {
        QFETCH(QByteArray, stream);
        QFETCH(int, uploadedAgoMs);
        QFETCH(int, taskDownloads);
        QFETCH(int, noteDownloads);
        QFETCH(int, greetingSyncs);
        QFETCH(QString, notification);
        QFETCH(QString, line);

        Window w;
        QTRY_COMPARE(w.live->client().state(), SseClient::State::Open);
        if (uploadedAgoMs >= 0) {
            // Raising and then clearing the fake's uploading flag, each followed by `update()`,
            // lets the channel see an upload start and then finish. The clock then sets how long
            // ago it finished.
            w.notes.uploading = true;
            w.notes.update();
            w.notes.uploading = false;
            w.notes.update();
            w.clock.advance(uploadedAgoMs);
        }
        QVERIFY(w.deliver(stream));
        QCOMPARE(w.todos.remoteChanges, taskDownloads);
        QCOMPARE(w.notes.remoteChanges, noteDownloads);
        // Notices download right away; whole syncs must not have started yet.
        QCOMPARE(w.todos.syncRequests + w.notes.syncRequests, 0);
        // Advancing one millisecond short of the delay, then the last millisecond, shows the
        // greeting sync fires exactly when `ConnectedSyncDelayMs` has elapsed and not before.
        w.clock.advance(LiveChannel::ConnectedSyncDelayMs - 1);
        QCOMPARE(w.todos.syncRequests, 0);
        w.clock.advance(1);
        QCOMPARE(w.todos.syncRequests, greetingSyncs);
        QCOMPARE(w.notes.syncRequests, greetingSyncs);

        // Each row expects either no notification or exactly one.
        const QStringList notifications = w.host.requests.filter(QStringLiteral("notify"));
        QCOMPARE(notifications, notification.isEmpty() ? QStringList() : QStringList{notification});
        if (!line.isEmpty())
            QVERIFY2(!LiveLines::lines().filter(line).isEmpty(), qPrintable(LiveLines::lines().join(u'\n')));
    }

    // Signing out closes the channel; signing in again opens one with the new token.
    void followsTheSession() {
        Window w;
        QTRY_COMPARE(w.live->client().state(), SseClient::State::Open);
        w.auth->logout();
        QCOMPARE(w.live->client().state(), SseClient::State::Closed);
        QCOMPARE(LiveLines::lines().filter(QStringLiteral("[SSE] 关闭实时协作通道")).size(), 1);
        // Even the longest reconnect delay brings no second request after sign-out, so the closed
        // client schedules nothing.
        w.clock.advance(SseClient::MaxReconnectDelayMs);
        QTest::qWait(20);
        QCOMPARE(w.server.requests().size(), 1);

        // A stored "signed in" whose token is missing opens nothing.
        w.storage->setItem(keys::Auth, QStringLiteral(R"({"state":{"isLoggedIn":true},"version":0})"));
        w.auth->hydrate();
        QCOMPARE(w.live->client().state(), SseClient::State::Closed);
        // Setting only the token, with no sign-in call, is enough to open a new stream, and its
        // request carries the new token.
        w.tokens.setToken(QStringLiteral("another-token"));
        QTRY_COMPARE(w.server.requests().size(), 2);
        QVERIFY(w.server.requests().last().contains("Authorization: Bearer another-token\r\n"));
    }

private:
    // Owns the message handler for the whole test case: it is installed in `initTestCase` and
    // restored in `cleanupTestCase`, while `init` clears the recorded lines before each test.
    std::unique_ptr<LiveLines> m_lines;
};

QTEST_GUILESS_MAIN(TestLiveMessages)
#include "tst_livemessages.moc"
