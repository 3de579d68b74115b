// One account on two computers against the real mireva-server: each device is a window
// over a local storage file of its own data folder. Device A loses its network (a relay
// between it and the service goes down) while B keeps working; then a device is killed
// with SIGKILL in the middle of an upload and started again on the same folder.
#include "account/AuthStore.h"
#include "account/ServiceClient.h"
#include "account/TokenStore.h"
#include "core/Json.h"
#include "core/LocalStorage.h"
#include "core/RealClock.h"
#include "fakes/FakeHost.h"
#include "fakes/ManualClock.h"
#include "fakes/ServiceProcess.h"
#include "shell/WindowContext.h"
#include "sync/SyncEngine.h"
#include "sync/SyncPolicy.h"
#include "tasks/TodoStore.h"
#include "tasks/TodoSync.h"

#include <QDir>
#include <QJsonArray>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

#include <iostream>
#include <map>

using namespace mireva;
using State = SyncEngine::State;
using Method = ServiceCall::Method;

namespace {

constexpr char Password[] = "abc123";

// A TCP relay in front of the service: a device that talks to it loses its network when
// the relay goes down (open connections are cut, new ones refused).
class Relay : public QObject {
public:
    explicit Relay(quint16 target)
        : m_target(target) {
        m_server.listen(QHostAddress::LocalHost, 0);
        m_port = m_server.serverPort();
        connect(&m_server, &QTcpServer::newConnection, this, &Relay::accept);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/api").arg(m_port); }

    void setOnline(bool online) {
        if (online) {
            m_server.listen(QHostAddress::LocalHost, m_port);
            return;
        }
        m_server.close();
        for (const QPointer<QTcpSocket>& socket : std::as_const(m_sockets))
            if (socket)
                socket->abort();
        m_sockets.clear();
    }

private:
    void accept() {
        while (QTcpSocket* client = m_server.nextPendingConnection()) {
            auto* upstream = new QTcpSocket(client);
            upstream->connectToHost(QHostAddress::LocalHost, m_target);
            connect(client, &QTcpSocket::readyRead, upstream,
                    [client, upstream] { upstream->write(client->readAll()); });
            connect(upstream, &QTcpSocket::readyRead, client,
                    [client, upstream] { client->write(upstream->readAll()); });
            connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            m_sockets << client << upstream;
        }
    }

    QTcpServer m_server;
    quint16 m_target;
    quint16 m_port = 0;
    QList<QPointer<QTcpSocket>> m_sockets;
};

// The storage file of a device's data folder, made when missing.
std::unique_ptr<LocalStorage> openFolder(const QString& folder) {
    QDir().mkpath(folder);
    return LocalStorage::openFile(folder + QStringLiteral("/localstorage.sqlite"));
}

// One computer: a main window over the storage file of its data folder.
struct Device {
    ManualClock clock;
    FakeHost host;
    std::unique_ptr<LocalStorage> storage;
    MemoryTokenStore tokens;
    std::unique_ptr<WindowContext> context;

    Device(const QString& folder, const QString& url, qint64 startMs = 1'767'225'600'000,
           std::optional<QString> token = std::nullopt)
        : clock(startMs)
        , storage(openFolder(folder))
        , tokens(std::move(token))
        , context(std::make_unique<WindowContext>(QStringLiteral("main"), storage.get(), &clock,
                                                  ServiceAccess{&tokens, url}, &host)) {}
    TodoStore& todos() { return context->todos(); }
    AuthStore& auth() { return context->auth(); }
    TodoSync& sync() { return context->todoSync(); }
    State state() { return sync().engine().state(); }
    bool inStep() { return state() == State::Idle && !sync().hasPendingChanges(); }
    std::optional<QString> idOf(const QString& text) {
        for (const Todo& t : todos().todos())
            if (t.text() == text)
                return t.id();
        return std::nullopt;
    }
    // Edits made by the user reach the engine after the store's debounce.
    void letEditsGo() { clock.advance(TodoStore::TextUploadDelayMs); }
};

// id -> record, with the change-time stamp left aside only where noted.
std::map<QString, QJsonObject> byId(const QList<Todo>& list) {
    std::map<QString, QJsonObject> out;
    for (const Todo& t : list)
        out[t.id()] = t.json();
    return out;
}

std::map<QString, QJsonObject> byId(const QJsonArray& list) {
    std::map<QString, QJsonObject> out;
    for (const QJsonValue& v : list)
        out[json::valueText(v["id"]).value_or(QString())] = v.toObject();
    return out;
}

QStringList sortedTexts(const QList<Todo>& list) {
    QStringList out;
    for (const Todo& t : list)
        out << t.text();
    out.sort();
    return out;
}

// The device process of killedDuringAnUpload: signs in, adds tasks, says so when their
// upload is under way, and waits there to be killed.
int runDevice(const QStringList& args) {
    const QString folder = args.value(2);
    const QString url = args.value(3);
    const QString phone = args.value(4);
    const int count = args.value(5).toInt();
    RealClock clock;
    const std::unique_ptr<LocalStorage> storage = openFolder(folder);
    MemoryTokenStore tokens;
    WindowContext context(QStringLiteral("main"), storage.get(), &clock, ServiceAccess{&tokens, url});
    if (!QCoro::waitFor(context.auth().login(phone, QString::fromLatin1(Password))).ok())
        return 2;
    SyncEngine& engine = context.todoSync().engine();
    while (engine.state() != State::Idle)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QObject::connect(&engine, &SyncEngine::statusChanged, &context, [&] {
        if (engine.state() == State::Uploading && context.todos().todos().size() >= count) {
            std::cout << "UPLOADING" << std::endl;
        }
    });
    for (int i = 0; i < count; ++i)
        context.todos().addTodo(QStringLiteral("断电前的任务 %1").arg(i));
    return QCoreApplication::exec();
}

} // namespace

class TestTwoDevices : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void offlineEditsOnBothDevicesLoseNothing();
    void killedDuringAnUploadLosesNothing();

private:
    // Registers phone through device and leaves it signed in with an empty list.
    void registerOn(Device& device, const QString& phone);
    QString signInToken(const QString& phone);
    QJsonArray serviceList(const QString& token);

    ServiceProcess m_server;
    QTemporaryDir m_folders;
};

void TestTwoDevices::initTestCase() {
    QString error;
    QVERIFY2(m_server.start(QStringLiteral(MIREVA_SERVER), &error), qPrintable(error));
    QVERIFY(m_folders.isValid());
}

void TestTwoDevices::registerOn(Device& device, const QString& phone) {
    device.todos().clearTodos();
    QVERIFY(QCoro::waitFor(device.auth().sendVerificationCode(phone)).ok());
    const ServiceResult<void> registered =
        QCoro::waitFor(device.auth().registerAccount(phone, Password, std::nullopt, m_server.codeFor(phone)));
    QVERIFY2(registered.ok(), qPrintable(registered.message()));
    QTRY_VERIFY(device.inStep());
}

QString TestTwoDevices::signInToken(const QString& phone) {
    MemoryTokenStore tokens;
    ServiceClient client(&tokens, m_server.url());
    const ServiceReply reply = QCoro::waitFor(client.send(
        {Method::Post, "/auth/login", QJsonObject{{"phone", phone}, {"password", Password}}, false, 0, {}}));
    return reply.object().value_or(QJsonObject()).value("token").toString();
}

QJsonArray TestTwoDevices::serviceList(const QString& token) {
    MemoryTokenStore tokens(token);
    ServiceClient client(&tokens, m_server.url());
    return QCoro::waitFor(client.send({Method::Get, "/todos", std::nullopt, true, 0, {}}))
        .array()
        .value_or(QJsonArray());
}

void TestTwoDevices::offlineEditsOnBothDevicesLoseNothing() {
    const QString phone = QStringLiteral("13800000101");
    Relay relay(m_server.port());
    Device a(m_folders.filePath("a"), relay.url());
    registerOn(a, phone);
    for (const char* text : {"任务一", "任务二", "任务三", "任务四"})
        a.todos().addTodo(QString::fromUtf8(text));
    a.clock.advance(TodoStore::UploadDelayMs);
    QTRY_VERIFY(a.inStep());
    const QString one = *a.idOf("任务一"), two = *a.idOf("任务二"), three = *a.idOf("任务三"),
                  four = *a.idOf("任务四");

    // B is another computer whose clock runs an hour ahead: its edits are the later ones.
    Device b(m_folders.filePath("b"), m_server.url(), 1'767'225'600'000 + 3'600'000);
    b.todos().clearTodos();
    QVERIFY(QCoro::waitFor(b.auth().login(phone, Password)).ok());
    QTRY_VERIFY(b.inStep());
    QCOMPARE(byId(b.todos().todos()), byId(a.todos().todos()));

    // A loses its network and keeps working: adds, edits two tasks, completes a third.
    relay.setOnline(false);
    a.todos().addTodo(QStringLiteral("A离线新增"));
    a.todos().updateTodoText(one, QStringLiteral("A改一"));
    a.todos().updateTodoText(two, QStringLiteral("A改二"));
    a.todos().toggleTodo(three);
    a.letEditsGo();
    QTRY_COMPARE(a.state(), State::WaitingToRetry);
    QVERIFY(a.sync().hasPendingChanges());

    // Meanwhile B adds, edits the second task too, deletes the third and the fourth.
    b.todos().addTodo(QStringLiteral("B新增"));
    b.todos().updateTodoText(two, QStringLiteral("B改二"));
    b.todos().deleteTodo(three);
    b.todos().deleteTodo(four);
    b.letEditsGo();
    QTRY_VERIFY(b.inStep());

    // A's network returns; B hears of the change (what the live channel tells it).
    relay.setOnline(true);
    emit a.host.networkReturned();
    QTRY_VERIFY(a.inStep());
    b.sync().remoteChanged();
    QTRY_VERIFY(b.inStep());

    // Every addition survived; the deletion of an untouched task is honoured; the deletion
    // of a task A completed is not; the text edited on both sides keeps the later version
    // and one marked copy of the other; nothing else is duplicated.
    const QStringList expected = [] {
        QStringList t{QStringLiteral("A离线新增"),
                      QStringLiteral("B新增"),
                      QStringLiteral("A改一"),
                      QStringLiteral("B改二"),
                      QStringLiteral("A改二") + SyncPolicy::ConflictMark,
                      QStringLiteral("任务三")};
        t.sort();
        return t;
    }();
    QCOMPARE(sortedTexts(a.todos().todos()), expected);
    QVERIFY(a.todos().todo(three)->completed());
    QVERIFY(!a.todos().todo(four));
    QCOMPARE(a.todos().todo(two)->text(), QStringLiteral("B改二"));
    // Both devices and the service hold the same records.
    QCOMPARE(byId(b.todos().todos()), byId(a.todos().todos()));
    QCOMPARE(byId(serviceList(*b.tokens.token())), byId(a.todos().todos()));
}

void TestTwoDevices::killedDuringAnUploadLosesNothing() {
    const QString phone = QStringLiteral("13800000102");
    const QString folder = m_folders.filePath("killed");
    QStringList before;
    {
        Device a(folder, m_server.url());
        registerOn(a, phone);
        for (const char* text : {"早先一", "早先二", "早先三"})
            a.todos().addTodo(QString::fromUtf8(text));
        a.clock.advance(TodoStore::UploadDelayMs);
        QTRY_VERIFY(a.inStep());
        before = sortedTexts(a.todos().todos());
    }

    // The same folder in a process of its own, killed once its upload is under way.
    const int added = 200;
    QProcess device;
    device.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    device.start(QCoreApplication::applicationFilePath(),
                 {"--device", folder, m_server.url(), phone, QString::number(added)});
    QVERIFY(device.waitForStarted());
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += device.readAllStandardOutput()).contains("UPLOADING") ||
                                 device.state() == QProcess::NotRunning,
                             60000);
    QCOMPARE(device.state(), QProcess::Running);
    device.kill(); // SIGKILL
    QVERIFY(device.waitForFinished());
    QCOMPARE(device.exitStatus(), QProcess::CrashExit);

    // Started again on the same folder, signed in as the same user: every task is there,
    // and the first sync puts every one on the service.
    Device restarted(folder, m_server.url(), 1'767'225'600'000, signInToken(phone));
    QCOMPARE(restarted.todos().todos().size(), before.size() + added);
    restarted.sync().syncNow();
    QTRY_VERIFY(restarted.inStep());
    QCOMPARE(restarted.todos().todos().size(), before.size() + added);
    const QJsonArray service = serviceList(*restarted.tokens.token());
    QCOMPARE(byId(service), byId(restarted.todos().todos()));
    for (const QString& text : before)
        QVERIFY(restarted.idOf(text));
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--device") == 0)
        return runDevice(QCoreApplication::arguments());
    TestTwoDevices test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_twodevices.moc"
