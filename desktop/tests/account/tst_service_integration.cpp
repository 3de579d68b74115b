// The desktop's service code against the real mireva-server, started here on a free
// loopback port with a temporary SQLite database and the dev SMS outbox.
#include "account/AuthStore.h"
#include "account/ServiceClient.h"
#include "account/TokenStore.h"
#include "core/Json.h"
#include "core/LocalStorage.h"
#include "fakes/ManualClock.h"
#include "shell/WindowContext.h"
#include "tasks/TodoStore.h"
#include "tasks/TodoSync.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

using namespace mireva;
using Method = ServiceCall::Method;

namespace {

// Collects the ids in list order, so a comparison with an expected list checks both which tasks
// are present and their order.
QStringList ids(const QList<Todo>& list) {
    QStringList out;
    for (const Todo& t : list)
        out << t.id();
    return out;
}

// An element whose "id" is not text still adds an empty string instead of being skipped, so
// positions stay aligned with the expected list.
QStringList ids(const QJsonArray& array) {
    QStringList out;
    for (const QJsonValue& v : array)
        out << json::valueText(v["id"]).value_or(QString());
    return out;
}

// One desktop window with its own storage, signed in or not, against the real service.
struct Window {
    // The test drives timed uploads by calling advance() on this clock; nothing in these tests
    // moves it otherwise.
    ManualClock clock;
    // Each window gets its own in-memory storage, so local tasks never carry over between windows
    // or tests.
    std::unique_ptr<LocalStorage> storage = LocalStorage::inMemory();
    MemoryTokenStore tokens;
    // Declared after clock, storage and tokens because its constructor receives pointers to them,
    // and members are built in declaration order.
    WindowContext context;

    explicit Window(const QString& url)
        : context(QStringLiteral("main"), storage.get(), &clock, ServiceAccess{&tokens, url}) {}
    AuthStore& auth() { return context.auth(); }
    TodoStore& todos() { return context.todos(); }
};

} // namespace

class TestServiceIntegration : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void accountLifecycle();
    void wrongCredentialsAndTakenPhone_data();
    void wrongCredentialsAndTakenPhone();
    void freshInstallFirstSignIn();
    void emptyServiceListKeepsLocalTasks();
    void receivedTaskToggledAndNeverUploaded();
    void lateDownloadAfterSignOutIsDropped();

private:
    // m_port is set only in initTestCase, so this address is meaningful from then on.
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/api").arg(m_port); }
    // The last code the dev outbox holds for phone.
    QString codeFor(const QString& phone) const;
    // Registers phone with password through a window; returns the token.
    QString registerUser(const QString& phone, const QString& password);
    // A direct authorised call, as another device would make it.
    ServiceReply call(const QString& token, Method method, const QString& path,
                      std::optional<QJsonValue> body = std::nullopt);
    bool serviceHasTasks();
    // The ids of the service's task list for token (empty when the answer is no list).
    QStringList serviceIds(const QString& token);

    // Holds the server's SQLite database and SMS outbox for the whole run; QTemporaryDir removes
    // it when the test object is destroyed.
    QTemporaryDir m_dir;
    // One server process serves every test function; it is started in initTestCase and stopped in
    // cleanupTestCase.
    QProcess m_server;
    quint16 m_port = 0;
};

void TestServiceIntegration::initTestCase() {
    QVERIFY(m_dir.isValid());
    // Listening on port 0 makes the system pick a free loopback port; the probe is closed at once
    // so the server can bind that port.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    m_port = probe.serverPort();
    probe.close();

    // The server's stderr goes straight to the test's stderr, so its warnings show up in the test
    // log.
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The program path comes from the MIREVA_SERVER macro; "--sms dev" with "--sms-outbox" makes
    // the server write each SMS to outbox.jsonl, which codeFor reads.
    m_server.start(QStringLiteral(MIREVA_SERVER),
                   {"--listen", QStringLiteral("127.0.0.1:%1").arg(m_port), "--database",
                    "sqlite:" + m_dir.filePath("service.sqlite"), "--sms", "dev", "--sms-outbox",
                    m_dir.filePath("outbox.jsonl"), "--wechat", "dev", "--log-level", "warn"});
    QVERIFY2(m_server.waitForStarted(), qPrintable(m_server.errorString()));
    // Each attempt waits at most 200 ms for a connection, and QTRY_VERIFY_WITH_TIMEOUT keeps
    // retrying until the server accepts.
    const auto listening = [this] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        return socket.waitForConnected(200);
    };
    // The loop also ends if the process stops running, so a server that exits at startup fails on
    // the next line instead of waiting the full 30 s.
    QTRY_VERIFY_WITH_TIMEOUT(listening() || m_server.state() != QProcess::Running, 30000);
    QCOMPARE(m_server.state(), QProcess::Running);
}

void TestServiceIntegration::cleanupTestCase() {
    // Asks the server to stop, and kills it only if it has not exited after 10 s.
    m_server.terminate();
    if (!m_server.waitForFinished(10000))
        m_server.kill();
}

// The whole outbox is re-read on every call and later lines overwrite earlier ones, so the newest
// "code" message for phone wins. A missing file, or no match, gives an empty string. Lines that
// are not JSON objects, such as the empty piece after the final newline, parse to an empty object
// and never match.
QString TestServiceIntegration::codeFor(const QString& phone) const {
    QFile outbox(m_dir.filePath("outbox.jsonl"));
    if (!outbox.open(QIODevice::ReadOnly))
        return {};
    QString code;
    for (const QByteArray& line : outbox.readAll().split('\n')) {
        const QJsonObject message = QJsonDocument::fromJson(line).object();
        if (message.value("phone").toString() == phone && message.value("template").toString() == "code")
            code = message.value("params").toArray().at(0).toString();
    }
    return code;
}

// Returns an empty string if either step fails, which callers check with isEmpty. The window is
// local, so its storage is thrown away; only the account on the service and the returned token
// remain.
QString TestServiceIntegration::registerUser(const QString& phone, const QString& password) {
    Window w(url());
    if (!QCoro::waitFor(w.auth().sendVerificationCode(phone)).ok())
        return {};
    if (!QCoro::waitFor(w.auth().registerAccount(phone, password, std::nullopt, codeFor(phone))).ok())
        return {};
    return w.tokens.token().value_or(QString());
}

// Each call gets a fresh token store holding just this token, and the call is always marked
// authorised, so it carries "Bearer <token>" whatever windows are signed in.
ServiceReply TestServiceIntegration::call(const QString& token, Method method, const QString& path,
                                          std::optional<QJsonValue> body) {
    MemoryTokenStore tokens(token);
    ServiceClient client(&tokens, url());
    return QCoro::waitFor(client.send({method, path, std::move(body), true}));
}

bool TestServiceIntegration::serviceHasTasks() {
    // Until the service serves the task list, the task tests have nothing to run against.
    const ServiceReply reply = call(QStringLiteral("no-such-token"), Method::Get, QStringLiteral("/todos"));
    // With a token the service cannot accept, an existing route still answers, for example with
    // 401, while an unknown route answers 404. A network failure also counts as no task list.
    return reply.outcome == ServiceReply::Outcome::Answered && reply.status != 404;
}

QStringList TestServiceIntegration::serviceIds(const QString& token) {
    // array() is empty when the answer is not a JSON array, for example an error object, and this
    // helper then returns an empty list.
    const std::optional<QJsonArray> list = call(token, Method::Get, "/todos").array();
    return list ? ids(*list) : QStringList();
}

void TestServiceIntegration::accountLifecycle() {
    const QString phone = QStringLiteral("13800000001");
    const QString smsPhone = QStringLiteral("13900000002");
    Window w(url());

    // Registration with a code from the outbox; no nickname sent, so the service names the user.
    QVERIFY(QCoro::waitFor(w.auth().sendVerificationCode(phone)).ok());
    // The code comes from the dev outbox that the server wrote to when sendVerificationCode
    // succeeded.
    const QString registrationCode = codeFor(phone);
    QCOMPARE(registrationCode.size(), 6);
    const ServiceResult<void> registered =
        QCoro::waitFor(w.auth().registerAccount(phone, "abc123", std::nullopt, registrationCode));
    QVERIFY2(registered.ok(), qPrintable(registered.message()));
    QVERIFY(w.auth().isLoggedIn());
    QVERIFY(w.tokens.token());
    QCOMPARE(w.auth().user()->phone(), phone);
    // The expected name ends with the phone's last four digits, 0001, because registration sent no
    // nickname.
    QCOMPARE(w.auth().user()->nickname(), QStringLiteral("用户0001"));
    // Saved so the later password login can be shown to reach the same account.
    const QString userId = *w.auth().user()->idText();

    // Profile refresh and nickname.
    QCoro::waitFor(w.auth().fetchProfile());
    QVERIFY(w.auth().isLoggedIn());
    QCOMPARE(w.auth().user()->smsQuota(), 10);
    QVERIFY(QCoro::waitFor(w.auth().updateNickname("小明")).ok());
    QCOMPARE(w.auth().user()->nickname(), QStringLiteral("小明"));
    // A second fetch confirms the new nickname was stored by the service, not only in the window's
    // copy.
    QCoro::waitFor(w.auth().fetchProfile());
    QCOMPARE(w.auth().user()->nickname(), QStringLiteral("小明"));

    // Phone for reminders: the middle digits of the account phone and a code sent to the new one.
    QVERIFY(QCoro::waitFor(w.auth().sendNewPhoneCode(smsPhone)).ok());
    // Snapshot of the profile before the change, so the comparison below proves that only
    // sms_phone changed.
    const QJsonObject beforeChange = w.auth().user()->json();
    const ServiceResult<void> changed =
        QCoro::waitFor(w.auth().changePhone(phone.mid(3, 4), smsPhone, codeFor(smsPhone)));
    QVERIFY2(changed.ok(), qPrintable(changed.message()));
    QCOMPARE(w.auth().user()->smsPhone(), smsPhone);
    QJsonObject expected = beforeChange;
    expected.insert("sms_phone", smsPhone);
    QCOMPARE(w.auth().user()->json(), expected);

    // Sign out, then back in by password and by SMS code.
    w.auth().logout();
    QVERIFY(!w.auth().isLoggedIn());
    QVERIFY(!w.tokens.token());
    QVERIFY(QCoro::waitFor(w.auth().login(phone, "abc123")).ok());
    QCOMPARE(*w.auth().user()->idText(), userId);
    w.auth().logout();
    QVERIFY(QCoro::waitFor(w.auth().sendLoginCode(phone)).ok());
    const ServiceResult<void> smsLogin = QCoro::waitFor(w.auth().loginWithSms(phone, codeFor(phone)));
    QVERIFY2(smsLogin.ok(), qPrintable(smsLogin.message()));
    QVERIFY(w.auth().isLoggedIn());

    // A reset ends every session: the next profile refresh signs this window out.
    Window other(url());
    QVERIFY(QCoro::waitFor(other.auth().sendResetCode(phone)).ok());
    const ServiceResult<void> reset =
        QCoro::waitFor(other.auth().resetPassword(phone, codeFor(phone), "xyz789"));
    QVERIFY2(reset.ok(), qPrintable(reset.message()));
    QVERIFY(!other.auth().isLoggedIn()); // a reset signs nobody in
    // Registered before the call, because the refresh rejected with 401 logs this warning.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Fetch profile error: HTTP 401"));
    QCoro::waitFor(w.auth().fetchProfile());
    QVERIFY(!w.auth().isLoggedIn());
    QVERIFY(!w.tokens.token());
    QVERIFY(QCoro::waitFor(w.auth().login(phone, "xyz789")).ok());
}

// The messages are the service's own texts, passed through unchanged by the auth calls.
void TestServiceIntegration::wrongCredentialsAndTakenPhone_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("message");
    QTest::newRow("wrong password") << "login"
                                    << "手机号或密码错误";
    QTest::newRow("unknown phone for an SMS code") << "sendLoginCode"
                                                   << "该手机号未注册";
    QTest::newRow("registered phone for a registration code") << "sendVerificationCode"
                                                              << "该手机号已注册";
}

void TestServiceIntegration::wrongCredentialsAndTakenPhone() {
    QFETCH(QString, op);
    QFETCH(QString, message);
    // static, so the account is registered only on the first row. Registering it again would fail
    // because the phone is taken, and the third row needs it registered.
    static const QString taken = registerUser(QStringLiteral("13800000010"), QStringLiteral("abc123"));
    QVERIFY(!taken.isEmpty());
    Window w(url());
    // Every failing call logs a warning containing "error: "; each row expects one.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("error: "));
    ServiceResult<void> result;
    if (op == "login")
        result = QCoro::waitFor(w.auth().login("13800000010", "wrong999"));
    else if (op == "sendLoginCode")
        result = QCoro::waitFor(w.auth().sendLoginCode("13800000099"));
    else
        result = QCoro::waitFor(w.auth().sendVerificationCode("13800000010"));
    QCOMPARE(result.message(), message);
    QVERIFY(!w.auth().isLoggedIn());
}

void TestServiceIntegration::freshInstallFirstSignIn() {
    if (!serviceHasTasks())
        QSKIP("this mireva-server does not serve /todos yet");
    const QString token = registerUser(QStringLiteral("13800000020"), QStringLiteral("abc123"));
    QVERIFY(!token.isEmpty());
    // Another device uploaded five tasks.
    QJsonArray five;
    for (int i = 1; i <= 5; ++i)
        five.append(QJsonObject{
            {"id", QStringLiteral("s%1").arg(i)}, {"text", "远端"}, {"completed", false}, {"createdAt", i}});
    QVERIFY(call(token, Method::Post, "/todos/sync", five).isSuccess());

    // The test checks that a new window's store starts with four tasks.
    Window w(url()); // a fresh installation: the four sample tasks
    QCOMPARE(w.todos().todos().size(), 4);
    QVERIFY(QCoro::waitFor(w.auth().login("13800000020", "abc123")).ok());
    // Signing in starts a download of the service list; this waits until it has ended.
    QTRY_VERIFY(!w.todos().isFetching());
    // The merged list keeps the local tasks first, then the service tasks in their service order.
    const QStringList nine{"welcome-2", "welcome-3", "welcome-4", "welcome-6", "s1", "s2", "s3", "s4", "s5"};
    QCOMPARE(ids(w.todos().todos()), nine);

    // The merged list goes up only after KeptTasksUploadDelayMs on the manual clock; advancing by
    // exactly that amount must start the upload.
    w.clock.advance(TodoSync::KeptTasksUploadDelayMs);
    QVERIFY(w.todos().isSyncing());
    QTRY_VERIFY(!w.todos().isSyncing());
    QCOMPARE(serviceIds(token), nine);
}

void TestServiceIntegration::emptyServiceListKeepsLocalTasks() {
    if (!serviceHasTasks())
        QSKIP("this mireva-server does not serve /todos yet");
    QVERIFY(!registerUser(QStringLiteral("13800000030"), QStringLiteral("abc123")).isEmpty());
    Window w(url());
    // The second task has only an id, so a task without text must also survive the merge and the
    // upload.
    w.todos().setTodos({Todo(QJsonObject{{"id", "a"}, {"text", "本地"}}), Todo(QJsonObject{{"id", "b"}})});
    QVERIFY(QCoro::waitFor(w.auth().login("13800000030", "abc123")).ok());
    QTRY_VERIFY(!w.todos().isFetching());
    QCOMPARE(ids(w.todos().todos()), (QStringList{"a", "b"}));

    // One millisecond short of EmptyServiceUploadDelayMs starts nothing and the last millisecond
    // starts the upload, so the delay is checked exactly.
    w.clock.advance(TodoSync::EmptyServiceUploadDelayMs - 1);
    QVERIFY(!w.todos().isSyncing());
    w.clock.advance(1);
    QVERIFY(w.todos().isSyncing());
    QTRY_VERIFY(!w.todos().isSyncing());
    QCOMPARE(serviceIds(*w.tokens.token()), (QStringList{"a", "b"}));
}

void TestServiceIntegration::receivedTaskToggledAndNeverUploaded() {
    if (!serviceHasTasks())
        QSKIP("this mireva-server does not serve /todos yet");
    const QString assignerPhone = QStringLiteral("13800000040");
    const QString assignerToken = registerUser(assignerPhone, QStringLiteral("abc123"));
    QVERIFY(!assignerToken.isEmpty());
    QVERIFY(!registerUser(QStringLiteral("13800000041"), QStringLiteral("abc123")).isEmpty());

    Window assignee(url());
    QVERIFY(QCoro::waitFor(assignee.auth().login("13800000041", "abc123")).ok());
    QTRY_VERIFY(!assignee.todos().isFetching());
    // The assignee's id is read from the signed-in profile and then written into the task's
    // assignee_id.
    const QJsonValue assigneeId = assignee.auth().user()->id();

    // The assigner binds the assignee and assigns a task to them.
    const ServiceReply code = call(assignerToken, Method::Post, "/team/code");
    // Older servers may lack the team routes; the task tests then have nothing to bind against.
    if (code.status == 404)
        QSKIP("this mireva-server does not serve /team yet");
    QVERIFY(code.object());
    const QString bindCode = code.object()->value("bindCode").toString();
    QVERIFY(call(*assignee.tokens.token(), Method::Post, "/team/bind",
                 QJsonObject{{"phone", assignerPhone}, {"code", bindCode}})
                .isSuccess());
    const ServiceReply profile = call(assignerToken, Method::Get, "/auth/profile");
    QVERIFY(profile.object());
    const QJsonValue assignerId = profile.object()->value("id");
    // The task names both ids, so it is the assignee's task as seen from the assigner's list.
    QVERIFY(call(assignerToken, Method::Post, "/todos/sync",
                 QJsonArray{QJsonObject{{"id", "given-1"},
                                        {"text", "交给你"},
                                        {"completed", false},
                                        {"assignee_id", assigneeId},
                                        {"assigner_id", assignerId}}})
                .isSuccess());

    // The task was created after the sign-in download, so a second download is started by hand.
    QCoro::waitFor(assignee.context.todoSync().fetchTodos());
    QVERIFY(assignee.todos().todo("given-1"));
    QVERIFY(assignee.todos().isReceived(*assignee.todos().todo("given-1")));

    assignee.todos().toggleTodo("given-1");
    // Even after the full upload delay no sync starts, yet the next check shows the assigner sees
    // the toggle, so the change reaches the service without the delayed upload.
    assignee.clock.advance(TodoStore::UploadDelayMs);
    QVERIFY(!assignee.todos().isSyncing()); // no upload for a received task
    // Gives false when the task is missing or the answer is not an array, so QTRY_VERIFY keeps
    // polling until the service shows it completed.
    const auto assignerSees = [&] {
        const QJsonArray list = call(assignerToken, Method::Get, "/todos").array().value_or(QJsonArray());
        for (const QJsonValue& v : list)
            if (v["id"].toString() == "given-1")
                return v["completed"].toBool();
        return false;
    };
    QTRY_VERIFY(assignerSees());

    // An upload after another change leaves it out; the assigner's record stays.
    assignee.todos().addTodo("自己的");
    assignee.clock.advance(TodoStore::UploadDelayMs);
    QTRY_VERIFY(!assignee.todos().isSyncing());
    QVERIFY(assignerSees());
}

void TestServiceIntegration::lateDownloadAfterSignOutIsDropped() {
    if (!serviceHasTasks())
        QSKIP("this mireva-server does not serve /todos yet");
    const QString token = registerUser(QStringLiteral("13800000050"), QStringLiteral("abc123"));
    QVERIFY(!token.isEmpty());
    // The account has a task on the service, so a download that was applied after sign-out would
    // leave the local list non-empty.
    QVERIFY(
        call(token, Method::Post, "/todos/sync", QJsonArray{QJsonObject{{"id", "private-1"}}}).isSuccess());

    Window w(url());
    // Clears the starting tasks so that an empty list afterwards can only mean the download was
    // not applied.
    w.todos().clearTodos();
    // Sign out as soon as the download is on its way, before its answer can arrive.
    bool queued = false;
    // On the first change seen while a download runs, sign-out is queued once; std::exchange stops
    // later changes from queueing it again. Queueing makes logout run from the event loop, outside
    // the changed signal.
    connect(&w.todos(), &TodoStore::changed, this, [&] {
        if (w.todos().isFetching() && !std::exchange(queued, true))
            QMetaObject::invokeMethod(
                this, [&] { w.auth().logout(); }, Qt::QueuedConnection);
    });
    QVERIFY(QCoro::waitFor(w.auth().login("13800000050", "abc123")).ok());
    QTRY_VERIFY(!w.todos().isFetching());
    QVERIFY(!w.auth().isLoggedIn());
    QVERIFY(w.todos().todos().isEmpty());
}

// QTEST_GUILESS_MAIN creates only a core application, enough for sockets, processes and timers.
QTEST_GUILESS_MAIN(TestServiceIntegration)
#include "tst_service_integration.moc"
