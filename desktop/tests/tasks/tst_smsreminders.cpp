// SMS reminders of a task through the detail panel and the store's service calls, against the
// real mireva-server (temporary SQLite database, dev SMS outbox, one reminder of quota per user,
// a scheduler that looks every 200 ms).
#include "account/AuthStore.h"
#include "account/ServiceClient.h"
#include "account/Session.h"
#include "account/TokenStore.h"
#include "core/AppStore.h"
#include "core/Json.h"
#include "core/LocalStorage.h"
#include "fakes/ManualClock.h"
#include "shell/WindowContext.h"
#include "tasks/SmsReminders.h"
#include "tasks/TaskDetailPanel.h"
#include "tasks/TodoStore.h"
#include "tasks/TodoSync.h"
#include "ui/Appearance.h"
#include "ui/ToggleSwitch.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

using namespace mireva;

namespace {
// One main window against the real service. Its clock starts at the real present, since the
// service judges "in the future" by its own.
struct Window {
    // Members are initialised in declaration order, so clock, storage and tokens already exist
    // when context takes pointers to them, and context exists before session, appearance and sms
    // read from it; reordering the fields would hand out pointers to unbuilt objects.
    explicit Window(const QString& url)
        : clock(QDateTime::currentMSecsSinceEpoch())
        , storage(LocalStorage::inMemory())
        , context(QStringLiteral("main"), storage.get(), &clock, ServiceAccess{&tokens, url})
        , session(&context.auth())
        , appearance(context.settings(), [] { return false; })
        , sms(context.todos(), context.service(), session) {
        page.resize(1100, 760);
        // The panel is a child of page, which deletes it; page is declared after the stores and
        // session the panel holds, so it is destroyed first and the panel never outlives them.
        panel = new TaskDetailPanel(context.todos(), sms, session, context.app(), &clock, appearance, &page);
        page.show();
    }
    TodoStore& todos() { return context.todos(); }
    // The store's result is dereferenced unchecked, so callers pass only ids of tasks the store
    // holds.
    Todo todo(const QString& id) { return *todos().todo(id); }

    // Driven by advance() in the tests, so upload delays, slides and notices fire on demand, while
    // the service keeps real time.
    ManualClock clock;
    std::unique_ptr<LocalStorage> storage;
    MemoryTokenStore tokens;
    WindowContext context;
    AuthSession session;
    Appearance appearance;
    SmsReminders sms;
    QWidget page;
    TaskDetailPanel* panel;
};
} // namespace

class TestSmsReminders : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void withoutTokenNothingIsSent();
    void reminderFlows();
    void typedTextSurvivesADownload();

private:
    // Only valid after initTestCase has picked m_port; before that the port is 0.
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/api").arg(m_port); }
    QList<QJsonObject> outbox(const QString& phone, const QString& kind) const;
    QString signUp(Window& w, const QString& phone);
    // The service's copy of a task for the window's user.
    QJsonObject serviceTask(Window& w, const QString& id);

    // Holds the service's SQLite file and SMS outbox for the whole run, so every test case shares
    // one database.
    QTemporaryDir m_dir;
    QProcess m_server;
    quint16 m_port = 0;
};

void TestSmsReminders::initTestCase() {
    QVERIFY(m_dir.isValid());
    QTcpServer probe;
    // Listening on port 0 lets the system pick a free port; the probe is closed so the service can
    // bind that same port.
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    m_port = probe.serverPort();
    probe.close();
    // The service's error output goes into the test log; its standard output is captured but never
    // read.
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Quota 1 makes the second switch-on fail, and a 200 ms reminder interval keeps the delivery
    // wait short.
    m_server.start(QStringLiteral(MIREVA_SERVER),
                   {"--listen", QStringLiteral("127.0.0.1:%1").arg(m_port), "--database",
                    "sqlite:" + m_dir.filePath("service.sqlite"), "--sms", "dev", "--sms-outbox",
                    m_dir.filePath("outbox.jsonl"), "--sms-quota", "1", "--reminder-interval-ms", "200",
                    "--wechat", "dev", "--log-level", "warn"});
    QVERIFY2(m_server.waitForStarted(), qPrintable(m_server.errorString()));
    // Each attempt opens a fresh socket and waits at most 200 ms for the service to accept.
    const auto listening = [this] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        return socket.waitForConnected(200);
    };
    // The wait ends either when the port accepts or when the process exits; the next line tells
    // the two apart, so a crashed service fails at once rather than timing out after 30 s.
    QTRY_VERIFY_WITH_TIMEOUT(listening() || m_server.state() != QProcess::Running, 30000);
    QCOMPARE(m_server.state(), QProcess::Running);
}

// A graceful stop first, with up to 10 s to exit, then a forced kill.
void TestSmsReminders::cleanupTestCase() {
    m_server.terminate();
    if (!m_server.waitForFinished(10000))
        m_server.kill();
}

// Reads the whole outbox on every call, so it always sees messages written since the last read;
// with no file yet it returns an empty list.
QList<QJsonObject> TestSmsReminders::outbox(const QString& phone, const QString& kind) const {
    QFile file(m_dir.filePath("outbox.jsonl"));
    QList<QJsonObject> out;
    if (!file.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // Blank or unparsable lines, such as the one after the final newline, give empty objects
        // that match no phone.
        const QJsonObject message = QJsonDocument::fromJson(line).object();
        if (message.value("phone").toString() == phone && message.value("template").toString() == kind)
            out << message;
    }
    return out;
}

// Returns an empty string on any failed step, which callers check; the newest code sent to the
// phone is used, taken from the first template parameter.
QString TestSmsReminders::signUp(Window& w, const QString& phone) {
    if (!QCoro::waitFor(w.context.auth().sendVerificationCode(phone)).ok())
        return {};
    const QList<QJsonObject> codes = outbox(phone, "code");
    if (codes.isEmpty())
        return {};
    const QString code = codes.last().value("params").toArray().at(0).toString();
    if (!QCoro::waitFor(w.context.auth().registerAccount(phone, "abc123", std::nullopt, code)).ok())
        return {};
    // On success the service's token is left in the window's in-memory token store.
    return w.tokens.token().value_or(QString());
}

// An empty object comes back when the reply is no array or no task matches, so a later value()
// read yields an empty string or false.
QJsonObject TestSmsReminders::serviceTask(Window& w, const QString& id) {
    const ServiceReply reply =
        QCoro::waitFor(w.context.service().send({ServiceCall::Method::Get, "/todos", {}, true}));
    for (const QJsonValue& v : reply.array().value_or(QJsonArray()))
        if (json::valueText(v["id"]) == id)
            return v.toObject();
    return {};
}

// No sign-up here, so the window has no token; the test takes the first task of a fresh store, so
// that store must hold at least one.
void TestSmsReminders::withoutTokenNothingIsSent() {
    Window w(url());
    const Todo before = w.todos().todos().first();
    const ServiceResult<void> toggled = QCoro::waitFor(w.sms.toggleSmsReminder(before.id()));
    // Toggling without a token still reports success but leaves the task unchanged, whereas
    // scheduling is refused with the service's not-signed-in message.
    QVERIFY(toggled.ok());
    QCOMPARE(w.todo(before.id()), before);
    const ServiceResult<void> scheduled =
        QCoro::waitFor(w.sms.scheduleExplicitSms(before.id(), w.clock.nowMs() + 3'600'000, before.text()));
    QCOMPARE(scheduled.message(), QStringLiteral("未登录"));
    QCOMPARE(w.todo(before.id()), before);
}

void TestSmsReminders::reminderFlows() {
    const QString phone = QStringLiteral("13800000031");
    Window w(url());
    QVERIFY(!signUp(w, phone).isEmpty());
    // The sign-in starts a fetch; adding a task before it ends could race with the downloaded
    // list.
    QTRY_VERIFY(!w.todos().isFetching());
    w.todos().addTodo(QStringLiteral("交季度报告"));
    // The new task is read as the first in the list.
    const QString id = w.todos().todos().first().id();
    // The upload waits for UploadDelayMs on the manual clock, so advancing it starts the upload;
    // the test then waits for it to finish.
    w.clock.advance(TodoStore::UploadDelayMs);
    QTRY_VERIFY(!w.todos().isSyncing());
    QCOMPARE(serviceTask(w, id).value("text").toString(), QStringLiteral("交季度报告"));
    w.todos().selectTodo(id);
    // Lets the panel finish its slide before its widgets are used.
    w.clock.advance(TaskDetailPanel::SlideMs);

    // The switch on, then off: the service's copy follows, the profile is fetched again.
    QCOMPARE(w.panel->smsHint()->text(), QStringLiteral("已用 0/1"));
    w.panel->smsSwitch()->click();
    // The switch waits on the service, so the task changes only after the reply.
    QTRY_VERIFY(w.todo(id).smsReminder());
    QVERIFY(w.panel->smsSwitch()->isChecked());
    QVERIFY(w.panel->smsConfirmButton()->isVisible());
    QCOMPARE(serviceTask(w, id).value("sms_reminder").toBool(), true);
    w.panel->smsSwitch()->click();
    QTRY_VERIFY(!w.todo(id).smsReminder());
    QCOMPARE(serviceTask(w, id).value("sms_reminder").toBool(), false);

    // A past time is refused by the service; the task keeps its fields.
    const Todo beforePast = w.todo(id);
    const ServiceResult<void> past =
        QCoro::waitFor(w.sms.scheduleExplicitSms(id, w.clock.nowMs() - 60'000, beforePast.text()));
    QCOMPARE(past.message(), QStringLiteral("提醒时间必须晚于当前时间"));
    QCOMPARE(w.todo(id), beforePast);

    // An explicit time through the panel: two minutes ahead, on the minute; confirmed.
    const QDateTime later = QDateTime::fromMSecsSinceEpoch(w.clock.nowMs() + 120'000);
    // Seconds are dropped, since the time field has only minutes: 10:02:37 becomes 10:02:00, still
    // more than a minute ahead.
    const QDateTime minute(later.date(), QTime(later.time().hour(), later.time().minute()));
    w.todos().setSmsReminder(id, true); // shows the time row; the service is told by the time
    w.panel->setReminderTime(minute.toString("yyyy-MM-ddTHH:mm"));
    w.panel->smsConfirmButton()->click();
    // The reminder is stored as the absolute epoch milliseconds of the chosen minute.
    QTRY_COMPARE(w.todo(id).reminderOffset(), minute.toMSecsSinceEpoch());
    QCOMPARE(w.panel->smsConfirmButton()->text(), QStringLiteral("已确认 ✔"));
    // The minute is still ahead, so nothing has been sent.
    QCOMPARE(w.todo(id).smsSent(), 0);

    // A time a moment away: the reminder arrives once.
    const qint64 soon = QDateTime::currentMSecsSinceEpoch() + 1500;
    QVERIFY(QCoro::waitFor(w.sms.scheduleExplicitSms(id, soon, w.todo(id).text())).ok());
    QCOMPARE(w.todo(id).reminderOffset(), soon);
    QTRY_COMPARE_WITH_TIMEOUT(outbox(phone, "reminder").size(), 1, 20000);
    QCOMPARE(outbox(phone, "reminder").first().value("text").toString(),
             QStringLiteral("【Mireva】任务提醒：交季度报告"));
    QTest::qWait(1000); // five more rounds of the scheduler
    // Still one message: the scheduler does not send a reminder twice.
    QCOMPARE(outbox(phone, "reminder").size(), 1);

    // The quota of one is used: switching on again is refused with the service's message.
    QCoro::waitFor(w.context.auth().fetchProfile());
    QCOMPARE(w.panel->smsHint()->text(), QStringLiteral("已用 1/1"));
    w.panel->smsSwitch()->click(); // off: always allowed
    QTRY_VERIFY(!w.todo(id).smsReminder());
    w.panel->smsSwitch()->click();
    // The refusal arrives asynchronously, so the notice is polled.
    QTRY_COMPARE(w.panel->errorNotice(), QStringLiteral("短信提醒额度已用完"));
    QVERIFY(!w.todo(id).smsReminder());
    QVERIFY(!w.panel->smsSwitch()->isChecked());
    const ServiceResult<void> exhausted =
        QCoro::waitFor(w.sms.scheduleExplicitSms(id, w.clock.nowMs() + 3'600'000, w.todo(id).text()));
    QCOMPARE(exhausted.message(), QStringLiteral("短信提醒额度已用完"));
    // The notice clears once ErrorMs has passed on the window clock.
    w.clock.advance(TaskDetailPanel::ErrorMs);
    QCOMPARE(w.panel->errorNotice(), QString());
}

// Typing in the panel, then a download before the text is uploaded: the typed text stays.
void TestSmsReminders::typedTextSurvivesADownload() {
    Window w(url());
    QVERIFY(!signUp(w, QStringLiteral("13800000032")).isEmpty());
    QTRY_VERIFY(!w.todos().isFetching());
    w.todos().addTodo(QStringLiteral("交季度报告"));
    const QString id = w.todos().todos().first().id();
    w.clock.advance(TodoStore::UploadDelayMs);
    QTRY_VERIFY(!w.todos().isSyncing());
    w.todos().selectTodo(id);
    w.clock.advance(TaskDetailPanel::SlideMs);
    // The field takes focus only in an active window, so activation is awaited first.
    w.page.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.page));
    w.panel->textField()->setFocus();
    w.panel->textField()->moveCursor(QTextCursor::End);
    w.panel->textField()->insertPlainText(QStringLiteral("（初稿）")); // as an input method commits it
    // The typed text reaches the store at once, before any upload.
    QCOMPARE(w.todo(id).text(), QStringLiteral("交季度报告（初稿）"));
    w.context.todoSync().remoteChanged(); // a download while the typed text is not yet uploaded
    // Waiting for the sync to start, then to end, keeps the next checks from passing before the
    // download has even begun.
    QTRY_VERIFY(w.context.todoSync().isSyncing());
    QTRY_VERIFY(!w.context.todoSync().isSyncing());
    QCOMPARE(w.panel->textField()->toPlainText(), QStringLiteral("交季度报告（初稿）"));
    QCOMPARE(w.todo(id).text(), QStringLiteral("交季度报告（初稿）"));
    // Text edits wait for their own upload delay, TextUploadDelayMs, distinct from the delay for
    // new tasks.
    w.clock.advance(TodoStore::TextUploadDelayMs);
    QTRY_VERIFY(!w.todos().isSyncing());
    QCOMPARE(serviceTask(w, id).value("text").toString(), QStringLiteral("交季度报告（初稿）"));
}

// The moc include is needed because the Q_OBJECT test class lives in this .cpp.
QTEST_MAIN(TestSmsReminders)
#include "tst_smsreminders.moc"
