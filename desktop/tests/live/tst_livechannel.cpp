// The live channel of a main window against the real mireva-server: another client's change
// arrives and is merged, the echo of the window's own upload is ignored, an assignment shows
// its notification, the channel survives the service's restart and stops for a token the
// service no longer takes. Delays (the greeting's, the reconnection's) run on manual clocks;
// the waits are for the network only.
#include "LiveLines.h"
#include "account/AuthStore.h"
#include "account/ServiceClient.h"
#include "account/TokenStore.h"
#include "core/LocalStorage.h"
#include "fakes/FakeHost.h"
#include "fakes/ManualClock.h"
#include "fakes/ServiceProcess.h"
#include "live/LiveChannel.h"
#include "notes/NoteStore.h"
#include "notes/NoteSync.h"
#include "shell/WindowContext.h"
#include "sync/SyncEngine.h"
#include "tasks/TodoStore.h"
#include "tasks/TodoSync.h"

#include <QSignalSpy>
#include <QTest>

#include <QCoroTask>

using namespace mireva;
using State = SyncEngine::State;
using Method = ServiceCall::Method;

namespace {

constexpr char Password[] = "abc123";

const QString Connected = QStringLiteral("[SSE] 实时协作通道已连接");
const QString Ignored = QStringLiteral("[SSE] 忽略推送（刚主动同步过）");
const QString Lost = QStringLiteral("[SSE] 连接断开，正在尝试重连...");

// One computer's main window; with `live` its channel runs (another client has none).
struct Device {
    ManualClock clock;
    FakeHost host;
    std::unique_ptr<LocalStorage> storage = LocalStorage::inMemory();
    MemoryTokenStore tokens;
    std::unique_ptr<WindowContext> context;
    LiveChannel* live = nullptr;

    Device(const QString& url, bool withLive)
        : context(std::make_unique<WindowContext>(QStringLiteral("main"), storage.get(), &clock,
                                                  ServiceAccess{&tokens, url}, &host)) {
        if (withLive)
            live = context->startLive();
    }
    TodoStore& todos() { return context->todos(); }
    AuthStore& auth() { return context->auth(); }
    TodoSync& sync() { return context->todoSync(); }
    bool inStep() {
        const ListSync& notes = context->noteSync();
        return sync().engine().state() == State::Idle && !sync().hasPendingChanges() &&
               notes.engine().state() == State::Idle && !notes.hasPendingChanges();
    }
    bool hasNote(const QString& title) {
        for (const Note& n : context->notes().notes())
            if (n.title() == title)
                return true;
        return false;
    }
    bool has(const QString& text) {
        for (const Todo& t : todos().todos())
            if (t.text() == text)
                return true;
        return false;
    }
    void add(const QString& text, const QJsonValue& assignee = QJsonValue::Undefined) {
        todos().addTodo(text, std::nullopt, assignee);
        clock.advance(TodoStore::UploadDelayMs);
    }
    SseClient::State stream() { return live->client().state(); }
};

} // namespace

class TestLiveChannel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { LiveLines::lines().clear(); }
    void cleanupTestCase();
    void changesElsewhereArriveAndTheOwnEchoIsIgnored();
    void anAssignmentShowsTheNotification();
    void theServiceRestartingIsCaughtUp();
    void aRevokedTokenStopsReconnecting();

private:
    void registerOn(Device& device, const QString& phone, const QString& nickname = {});
    // Waits for the greeting count to reach `greetings` and lets the greeting's sync run.
    void greeted(Device& device, qsizetype greetings);
    ServiceReply call(const QString& token, ServiceCall request);

    std::unique_ptr<LiveLines> m_lines;
    ServiceProcess m_server;
    QStringList m_tokens;
};

void TestLiveChannel::initTestCase() {
    m_lines = std::make_unique<LiveLines>();
    QString error;
    QVERIFY2(m_server.start(QStringLiteral(MIREVA_SERVER), &error), qPrintable(error));
}

void TestLiveChannel::cleanupTestCase() {
    m_lines.reset();
}

void TestLiveChannel::registerOn(Device& device, const QString& phone, const QString& nickname) {
    QVERIFY(QCoro::waitFor(device.auth().sendVerificationCode(phone)).ok());
    const ServiceResult<void> registered = QCoro::waitFor(device.auth().registerAccount(
        phone, Password, nickname.isEmpty() ? std::nullopt : std::optional(nickname),
        m_server.codeFor(phone)));
    QVERIFY2(registered.ok(), qPrintable(registered.message()));
    QTRY_VERIFY(device.inStep());
    m_tokens << *device.tokens.token();
}

void TestLiveChannel::greeted(Device& device, qsizetype greetings) {
    QTRY_COMPARE(LiveLines::count(Connected), greetings);
    QCOMPARE(device.stream(), SseClient::State::Open);
    device.clock.advance(LiveChannel::ConnectedSyncDelayMs);
    QTRY_VERIFY(device.inStep());
}

ServiceReply TestLiveChannel::call(const QString& token, ServiceCall request) {
    MemoryTokenStore tokens(token);
    ServiceClient client(&tokens, m_server.url());
    request.authorised = true;
    return QCoro::waitFor(client.send(std::move(request)));
}

void TestLiveChannel::changesElsewhereArriveAndTheOwnEchoIsIgnored() {
    const QString phone = QStringLiteral("13800000201");
    Device a(m_server.url(), true);
    registerOn(a, phone);
    greeted(a, 1);
    Device b(m_server.url(), false);
    QVERIFY(QCoro::waitFor(b.auth().login(phone, Password)).ok());
    QTRY_VERIFY(b.inStep());

    a.clock.advance(LiveChannel::QuietWindowMs);

    // The echo of A's upload downloads nothing: A's engine uploads and rests.
    QList<State> states;
    connect(&a.sync().engine(), &SyncEngine::statusChanged, &a.sync(),
            [&] { states << a.sync().engine().state(); });
    const qsizetype ignored = LiveLines::count(Ignored);
    a.add(QStringLiteral("A的任务"));
    QTRY_COMPARE(LiveLines::count(Ignored), ignored + 1);
    QTRY_VERIFY(a.inStep());
    QTest::qWait(50); // room for a download that must not start
    QVERIFY(states.contains(State::Uploading));
    QVERIFY(!states.contains(State::Downloading));

    // Once the quiet window has passed, B's upload reaches A, merged with what A holds.
    a.clock.advance(LiveChannel::QuietWindowMs);
    b.add(QStringLiteral("来自B"));
    QTRY_VERIFY(a.has(QStringLiteral("来自B")));
    QVERIFY(a.has(QStringLiteral("A的任务")));
    QTRY_VERIFY(a.inStep());
    QCOMPARE(LiveLines::count(Ignored), ignored + 1);

    // A note written elsewhere arrives through its own scope.
    const QString note = b.context->notes().addNote();
    b.context->notes().updateNote(
        note, {.title = QStringLiteral("B的便签"), .content = QStringLiteral("<p>内容</p>")});
    b.clock.advance(NoteStore::EditUploadDelayMs);
    QTRY_VERIFY(a.hasNote(QStringLiteral("B的便签")));
    QTRY_VERIFY(a.inStep());

    // No line of the channel holds the token.
    for (const QString& line : std::as_const(LiveLines::lines()))
        QVERIFY2(!line.contains(*a.tokens.token()), qPrintable(line));
}

void TestLiveChannel::anAssignmentShowsTheNotification() {
    Device a(m_server.url(), true);
    registerOn(a, QStringLiteral("13800000202"));
    greeted(a, 1);
    Device c(m_server.url(), false);
    registerOn(c, QStringLiteral("13800000203"), QStringLiteral("小王"));

    // C and A become collaborators.
    const ServiceReply code =
        call(*a.tokens.token(), {Method::Post, "/team/code", std::nullopt, true, 0, {}});
    QVERIFY(code.isSuccess());
    const ServiceReply bound =
        call(*c.tokens.token(),
             {Method::Post,
              "/team/bind",
              QJsonObject{{"phone", "13800000202"}, {"code", code.object()->value("bindCode").toString()}},
              true,
              0,
              {}});
    QVERIFY2(bound.isSuccess(), bound.body.constData());

    // A has just uploaded: the quiet window does not hold the assignment back.
    a.add(QStringLiteral("A刚加的"));
    QTRY_VERIFY(a.inStep());
    c.add(QStringLiteral("帮我买牛奶"), QJsonValue(a.auth().user()->idText()->toLongLong()));
    const QString expected = QStringLiteral("notify 新任务分配 | 小王 给你分配了一个任务：帮我买牛奶");
    QTRY_VERIFY2(a.host.requests.contains(expected), qPrintable(a.host.requests.join(u'\n')));
    QTRY_VERIFY(a.has(QStringLiteral("帮我买牛奶")));
    QCOMPARE(a.host.requests.count(expected), 1);
}

void TestLiveChannel::theServiceRestartingIsCaughtUp() {
    const QString phone = QStringLiteral("13800000204");
    Device a(m_server.url(), true);
    registerOn(a, phone);
    greeted(a, 1);
    a.clock.advance(LiveChannel::QuietWindowMs);

    m_server.kill();
    QTRY_COMPARE(LiveLines::count(Lost), 1);
    QCOMPARE(a.stream(), SseClient::State::WaitingToReconnect);
    QString error;
    QVERIFY2(m_server.restart(&error), qPrintable(error));

    // While A is away, another client changes the list: A never hears that notice.
    Device b(m_server.url(), false);
    QVERIFY(QCoro::waitFor(b.auth().login(phone, Password)).ok());
    QTRY_VERIFY(b.inStep());
    b.add(QStringLiteral("重启期间新增"));
    QTRY_VERIFY(b.inStep());
    QVERIFY(!a.has(QStringLiteral("重启期间新增")));

    // The reconnection's delay passes: the greeting brings the change.
    a.clock.advance(a.live->client().scheduledReconnectDelayMs());
    greeted(a, 2);
    QVERIFY(a.has(QStringLiteral("重启期间新增")));

    // Waking from sleep or a returning network reconnects at once, without waiting.
    emit a.host.networkReturned();
    greeted(a, 3);
}

void TestLiveChannel::aRevokedTokenStopsReconnecting() {
    const QString phone = QStringLiteral("13800000205");
    Device a(m_server.url(), true);
    registerOn(a, phone);
    greeted(a, 1);

    // The session ends elsewhere: the service closes the stream and refuses the token.
    QVERIFY(call(*a.tokens.token(), {Method::Post, "/auth/logout", std::nullopt, true, 0, {}}).isSuccess());
    QTRY_COMPARE(LiveLines::count(Lost), 1);
    a.clock.advance(a.live->client().scheduledReconnectDelayMs());
    QTRY_COMPARE(a.stream(), SseClient::State::Refused);
    const qsizetype lost = LiveLines::count(Lost);
    a.clock.advance(10 * SseClient::MaxReconnectDelayMs);
    QTest::qWait(50); // room for an attempt that must not come
    QCOMPARE(a.stream(), SseClient::State::Refused);
    QCOMPARE(LiveLines::count(Lost), lost);

    // The next sign-in opens a new channel with the new token.
    QVERIFY(QCoro::waitFor(a.auth().login(phone, Password)).ok());
    m_tokens << *a.tokens.token();
    QTRY_COMPARE(LiveLines::count(Connected), 2);
    QCOMPARE(a.stream(), SseClient::State::Open);

    // Signing out closes it.
    a.auth().logout();
    QCOMPARE(LiveLines::count(QStringLiteral("[SSE] 关闭实时协作通道")), 2);
    QCOMPARE(a.stream(), SseClient::State::Closed);
    QVERIFY(!a.live->isOpen());
    for (const QString& line : std::as_const(LiveLines::lines()))
        for (const QString& token : std::as_const(m_tokens))
            QVERIFY2(!line.contains(token), qPrintable(line));
}

QTEST_GUILESS_MAIN(TestLiveChannel)
#include "tst_livechannel.moc"
