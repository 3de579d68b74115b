#include "account/AuthStore.h"
#include "account/TokenStore.h"
#include "core/Json.h"
#include "core/LocalStorage.h"
#include "core/StoreKeys.h"
#include "fakes/FakeService.h"
#include "fakes/ManualClock.h"
#include "shell/WindowContext.h"
#include "tasks/TodoStore.h"
#include "tasks/TodoSync.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

#include <QCoroTask>

using namespace mireva;
using Response = FakeService::Response;

namespace {

QJsonObject task(const QString& id, const QString& text = QStringLiteral("t"),
                 const QJsonValue& assigner = QJsonValue::Undefined) {
    QJsonObject o{{"id", id}, {"text", text}, {"completed", false}, {"createdAt", 1}};
    if (!assigner.isUndefined())
        o.insert("assigner_id", assigner);
    return o;
}

QList<Todo> todos(const QJsonArray& records) {
    QList<Todo> out;
    for (const QJsonValue& v : records)
        out.append(Todo(v.toObject()));
    return out;
}

QStringList ids(const QList<Todo>& list) {
    QStringList out;
    for (const Todo& t : list)
        out << t.id();
    return out;
}

QStringList ids(const QJsonArray& array) {
    QStringList out;
    for (const QJsonValue& v : array)
        out << json::valueText(v["id"]).value_or(QString());
    return out;
}

// One window against a fake service, signed in as user 7 (or as nobody).
struct Fixture {
    FakeService service;
    ManualClock clock;
    std::unique_ptr<LocalStorage> storage = LocalStorage::inMemory();
    MemoryTokenStore tokens;
    std::unique_ptr<WindowContext> window;

    explicit Fixture(bool signedIn = true, std::optional<QString> url = std::nullopt)
        : tokens(signedIn ? std::optional<QString>(QStringLiteral("tok-7")) : std::nullopt) {
        if (signedIn)
            storage->setItem(
                keys::Auth,
                json::toText({{"state", QJsonObject{{"user", QJsonObject{{"id", 7}}}, {"isLoggedIn", true}}},
                              {"version", 0}}));
        window = std::make_unique<WindowContext>(QStringLiteral("main"), storage.get(), &clock,
                                                 ServiceAccess{&tokens, url.value_or(service.baseUrl())});
        service.route("POST", "/todos/sync", Response{200, "{}"});
    }
    TodoStore& store() { return window->todos(); }
    TodoSync& sync() { return window->todoSync(); }
    QList<FakeService::Request> uploads() const { return service.requests("POST", "/todos/sync"); }
    QJsonArray lastUpload() const { return QJsonDocument::fromJson(uploads().constLast().body).array(); }
};

} // namespace

class TestTodoSync : public QObject {
    Q_OBJECT
private slots:
    void uploadSendsOwnTasks_data();
    void uploadSendsOwnTasks();
    void uploadSkipped_data();
    void uploadSkipped();
    void syncingFlagCoversTheUpload_data();
    void syncingFlagCoversTheUpload();
    void uploadThatCannotBeMadeIsLogged();
    void download_data();
    void download();
    void downloadFlagAndSkippedUpload();
    void downloadWithoutTokenSendsNothing();
    void lateDownloadAfterSignOutIsDropped();
    void editDuringDownloadIsReplacedAndAddSurvives();
    void receivedTaskToggledWithTheSingleRequest();
    void receivedToggleFailureIsLogged();
    void signInStartsTheDownload();
    void signOutInOneWindowReachesTheOther();
    void aCallThatNeverAnswersGivesUpAfterAMinute_data();
    void aCallThatNeverAnswersGivesUpAfterAMinute();
};

void TestTodoSync::uploadSendsOwnTasks_data() {
    QTest::addColumn<bool>("knownUser");
    QTest::addColumn<QJsonArray>("local");
    QTest::addColumn<QStringList>("uploaded");

    const QJsonArray mixed{task("a"), task("b", "assigned by me", "7"), task("c", "from 8", 8),
                           task("d", "mine, number", 7), task("e", "null assigner", QJsonValue::Null)};
    QTest::newRow("received tasks left out") << true << mixed << QStringList{"a", "b", "d", "e"};
    QTest::newRow("no current user: all sent") << false << mixed << QStringList{"a", "b", "c", "d", "e"};
    QTest::newRow("empty list") << true << QJsonArray() << QStringList();
}

void TestTodoSync::uploadSendsOwnTasks() {
    QFETCH(bool, knownUser);
    QFETCH(QJsonArray, local);
    QFETCH(QStringList, uploaded);
    Fixture f;
    if (!knownUser)
        f.storage->removeItem(keys::Auth);
    f.store().setTodos(todos(local));
    QCoro::waitFor(f.sync().syncTodos());
    QCOMPARE(f.uploads().size(), 1);
    QCOMPARE(ids(f.lastUpload()), uploaded);
    QCOMPARE(f.uploads().constLast().header("Authorization"), QByteArray("Bearer tok-7"));
    // Records travel whole, with fields this program does not know.
    if (!local.isEmpty())
        QCOMPARE(f.lastUpload().at(0).toObject(), local.at(0).toObject());
}

void TestTodoSync::uploadSkipped_data() {
    QTest::addColumn<bool>("hasToken");
    QTest::addColumn<bool>("fetching");
    QTest::newRow("no token") << false << false;
    QTest::newRow("download in flight") << true << true;
}

void TestTodoSync::uploadSkipped() {
    QFETCH(bool, hasToken);
    QFETCH(bool, fetching);
    Fixture f(hasToken);
    f.store().setFetching(fetching);
    QCoro::waitFor(f.sync().syncTodos());
    QVERIFY(f.service.requests().isEmpty());
    QVERIFY(!f.store().isSyncing());
}

void TestTodoSync::syncingFlagCoversTheUpload_data() {
    QTest::addColumn<int>("status");
    QTest::newRow("success") << 200;
    QTest::newRow("500 changes nothing") << 500;
    QTest::newRow("401 does not sign out") << 401;
}

void TestTodoSync::syncingFlagCoversTheUpload() {
    QFETCH(int, status);
    Fixture f;
    f.service.route("POST", "/todos/sync", Response{status, R"({"message":"x"})", "application/json", true});
    const QList<Todo> before = f.store().todos();
    bool done = false;
    QCoro::connect(f.sync().syncTodos(), this, [&] { done = true; });
    QVERIFY(f.store().isSyncing());
    QTRY_COMPARE(f.service.heldCount(), 1);
    QVERIFY(f.store().isSyncing());
    f.service.releaseHeld();
    QTRY_VERIFY(done);
    QVERIFY(!f.store().isSyncing());
    QCOMPARE(f.store().todos(), before);
    QVERIFY(f.window->auth().isLoggedIn());
    QCOMPARE(f.tokens.token(), QStringLiteral("tok-7"));
}

void TestTodoSync::uploadThatCannotBeMadeIsLogged() {
    Fixture f(true, QStringLiteral("http://127.0.0.1:%1/api").arg(FakeService::closedPort()));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Todo sync failed: "));
    QCoro::waitFor(f.sync().syncTodos());
    QVERIFY(!f.store().isSyncing());
}

void TestTodoSync::download_data() {
    QTest::addColumn<QJsonArray>("local");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("uploadDelay"); // 0: none

    const QJsonArray five{task("s1"), task("s2"), task("s3"), task("s4"), task("s5")};
    const QByteArray fiveText = QJsonDocument(five).toJson(QJsonDocument::Compact);
    QJsonArray samples;
    for (const Todo& t : TodoStore::sampleTodos(1'767'225'600'000))
        samples.append(t.json());

    QTest::newRow("fresh install: samples stay in front, then the service's five")
        << samples << 200 << fiveText
        << QStringList{"welcome-2", "welcome-3", "welcome-4", "welcome-6", "s1", "s2", "s3", "s4", "s5"}
        << 500;
    QTest::newRow("all known: the service's list") << QJsonArray{task("s2"), task("s1")} << 200 << fiveText
                                                   << QStringList{"s1", "s2", "s3", "s4", "s5"} << 0;
    QTest::newRow("empty service list: local kept, sent 1 s later")
        << QJsonArray{task("a"), task("b")} << 200 << QByteArray("[]") << QStringList{"a", "b"} << 1000;
    QTest::newRow("both empty") << QJsonArray() << 200 << QByteArray("[]") << QStringList() << 0;
    QTest::newRow("withdrawn received task is gone")
        << QJsonArray{task("r", "from 8", 8), task("s1")} << 200 << fiveText
        << QStringList{"s1", "s2", "s3", "s4", "s5"} << 0;
    QTest::newRow("deleted elsewhere but held here comes back")
        << QJsonArray{task("x"), task("y", "assigned by me", 7)} << 200 << fiveText
        << QStringList{"x", "s1", "s2", "s3", "s4", "s5"} << 500;
    QTest::newRow("error status: local kept")
        << QJsonArray{task("a")} << 500 << QByteArray("[]") << QStringList{"a"} << 0;
    QTest::newRow("object instead of array: local kept")
        << QJsonArray{task("a")} << 200 << QByteArray(R"({"todos":[]})") << QStringList{"a"} << 0;
    QTest::newRow("not JSON: local kept")
        << QJsonArray{task("a")} << 200 << QByteArray("<html>") << QStringList{"a"} << 0;
}

void TestTodoSync::download() {
    QFETCH(QJsonArray, local);
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, after);
    QFETCH(int, uploadDelay);

    Fixture f;
    f.store().setTodos(todos(local));
    f.store().selectTodo(QStringLiteral("gone"));
    f.service.route("GET", "/todos", Response{status, answer});
    if (status == 200 && !answer.startsWith('['))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Fetch todos failed: "));
    QCoro::waitFor(f.sync().fetchTodos());

    QCOMPARE(ids(f.store().todos()), after);
    QVERIFY(!f.store().isFetching());
    QCOMPARE(f.store().selectedTodoId(), QStringLiteral("gone")); // the selection is not touched
    if (status == 200 && answer.startsWith('[') && answer.size() > 2) {
        // The service's version of a task wins in full.
        const QJsonArray service = QJsonDocument::fromJson(answer).array();
        QCOMPARE(f.store().todo("s1")->json(), service.at(0).toObject());
    }

    const int wait = uploadDelay ? uploadDelay : 2000;
    f.clock.advance(wait - 1);
    QVERIFY(!f.store().isSyncing());
    f.clock.advance(1);
    QCOMPARE(f.store().isSyncing(), uploadDelay != 0);
    if (uploadDelay) {
        QTRY_COMPARE(f.uploads().size(), 1);
        QCOMPARE(ids(f.lastUpload()), after);
        QTRY_VERIFY(!f.store().isSyncing());
    }
}

void TestTodoSync::downloadFlagAndSkippedUpload() {
    Fixture f;
    f.service.route("GET", "/todos", Response{200, "[]", "application/json", true});
    bool done = false;
    QCoro::connect(f.sync().fetchTodos(), this, [&] { done = true; });
    QVERIFY(f.store().isFetching());
    QTRY_COMPARE(f.service.heldCount(), 1);
    // An upload while the download is under way is skipped, not repeated later.
    QCoro::waitFor(f.sync().syncTodos());
    QVERIFY(f.uploads().isEmpty());
    f.service.releaseHeld();
    QTRY_VERIFY(done);
    QVERIFY(!f.store().isFetching());
}

void TestTodoSync::downloadWithoutTokenSendsNothing() {
    Fixture f(false);
    QCoro::waitFor(f.sync().fetchTodos());
    QCoro::waitFor(f.sync().toggleReceived(QStringLiteral("1")));
    QVERIFY(f.service.requests().isEmpty());
    QVERIFY(!f.store().isFetching());
}

void TestTodoSync::lateDownloadAfterSignOutIsDropped() {
    Fixture f;
    f.service.route("GET", "/todos",
                    Response{200, R"([{"id":"secret-of-user-7","text":"x"}])", "application/json", true});
    bool done = false;
    QCoro::connect(f.sync().fetchTodos(), this, [&] { done = true; });
    QTRY_COMPARE(f.service.heldCount(), 1);
    f.window->auth().logout();
    QVERIFY(f.store().todos().isEmpty());
    f.service.releaseHeld();
    QTRY_VERIFY(done);
    QVERIFY(f.store().todos().isEmpty());
    QVERIFY(!f.store().isFetching());
    f.clock.advance(5000);
    QVERIFY(f.uploads().isEmpty());
}

void TestTodoSync::editDuringDownloadIsReplacedAndAddSurvives() {
    Fixture f;
    f.store().setTodos(todos({task("s1", "old")}));
    f.service.route("GET", "/todos",
                    Response{200, R"([{"id":"s1","text":"service"}])", "application/json", true});
    bool done = false;
    QCoro::connect(f.sync().fetchTodos(), this, [&] { done = true; });
    QTRY_COMPARE(f.service.heldCount(), 1);
    f.store().updateTodoText(QStringLiteral("s1"), QStringLiteral("edited here"));
    f.store().addTodo(QStringLiteral("added meanwhile"));
    const QString added = f.store().todos().constFirst().id();
    f.service.releaseHeld();
    QTRY_VERIFY(done);
    QCOMPARE(ids(f.store().todos()), (QStringList{added, "s1"}));
    QCOMPARE(f.store().todo("s1")->text(), QStringLiteral("service"));
    f.clock.advance(TodoSync::KeptTasksUploadDelayMs);
    QTRY_VERIFY(!f.uploads().isEmpty());
    QCOMPARE(ids(f.lastUpload()), (QStringList{added, "s1"}));
}

void TestTodoSync::receivedTaskToggledWithTheSingleRequest() {
    Fixture f;
    f.service.route("POST", "/todos/r1/toggle", Response{500, "{}"});
    f.store().setTodos(todos({task("r1", "from 8", 8), task("a")}));
    f.store().toggleTodo(QStringLiteral("r1"));
    QVERIFY(f.store().todo("r1")->completed());
    QTRY_COMPARE(f.service.requests("POST", "/todos/r1/toggle").size(), 1);
    const FakeService::Request toggle = f.service.requests("POST", "/todos/r1/toggle").constFirst();
    QVERIFY(toggle.body.isEmpty());
    QVERIFY(!toggle.hasHeader("Content-Type"));
    QCOMPARE(toggle.header("Authorization"), QByteArray("Bearer tok-7"));
    f.clock.advance(3000);
    QVERIFY(!f.store().isSyncing()); // no upload follows

    // The upload after any other change still leaves the received task out.
    f.store().toggleTodo(QStringLiteral("a"));
    f.clock.advance(TodoStore::UploadDelayMs);
    QTRY_COMPARE(f.uploads().size(), 1);
    QCOMPARE(ids(f.lastUpload()), QStringList{"a"});
    QCOMPARE(f.service.requests("POST", "/todos/r1/toggle").size(), 1);
}

void TestTodoSync::receivedToggleFailureIsLogged() {
    Fixture f(true, QStringLiteral("http://127.0.0.1:%1/api").arg(FakeService::closedPort()));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Toggle assigned todo failed: "));
    QCoro::waitFor(f.sync().toggleReceived(QStringLiteral("r1")));
}

void TestTodoSync::signInStartsTheDownload() {
    Fixture f(false);
    f.service.route("POST", "/auth/login", Response{200, R"({"user":{"id":7},"token":"tok-new"})"});
    f.service.route("GET", "/todos", Response{200, R"([{"id":"s1"}])"});
    QVERIFY(QCoro::waitFor(f.window->auth().login("13812345678", "abc123")).ok());
    QTRY_COMPARE(f.service.requests("GET", "/todos").size(), 1);
    QCOMPARE(f.service.requests("GET", "/todos").constFirst().header("Authorization"),
             QByteArray("Bearer tok-new"));
    QTRY_VERIFY(!f.store().isFetching());
    // The four local sample tasks stay, the service's task follows, all uploaded 500 ms later.
    QCOMPARE(ids(f.store().todos()), (QStringList{"welcome-2", "welcome-3", "welcome-4", "welcome-6", "s1"}));
    f.clock.advance(TodoSync::KeptTasksUploadDelayMs);
    QTRY_COMPARE(f.uploads().size(), 1);
    QCOMPARE(f.lastUpload().size(), 5);
}

void TestTodoSync::signOutInOneWindowReachesTheOther() {
    Fixture f;
    f.store().setTodos(todos({task("a")}));
    WindowContext widget(QStringLiteral("widget"), f.storage.get(), &f.clock,
                         ServiceAccess{&f.tokens, f.service.baseUrl()});
    QVERIFY(widget.auth().isLoggedIn());
    QCOMPARE(ids(widget.todos().todos()), QStringList{"a"});

    f.window->auth().logout();
    f.storage->deliverNotifications();
    QVERIFY(!widget.auth().isLoggedIn());
    QVERIFY(widget.todos().todos().isEmpty());
    // The shared token went with it: the widget's next upload sends nothing.
    QCoro::waitFor(widget.todoSync().syncTodos());
    QVERIFY(f.service.requests().isEmpty());
}

void TestTodoSync::aCallThatNeverAnswersGivesUpAfterAMinute_data() {
    QTest::addColumn<QString>("call");
    QTest::newRow("download") << "download";
    QTest::newRow("upload") << "upload";
}

void TestTodoSync::aCallThatNeverAnswersGivesUpAfterAMinute() {
    QFETCH(QString, call);
    Fixture f;
    const bool download = call == "download";
    if (download)
        f.service.route("GET", "/todos", Response{200, "[]", "application/json", true});
    else
        f.service.route("POST", "/todos/sync", Response{200, "{}", "application/json", true});
    bool done = false;
    QCoro::connect(download ? f.sync().fetchTodos() : f.sync().syncTodos(), this, [&] { done = true; });
    QTRY_COMPARE(f.service.heldCount(), 1);
    const auto busy = [&] {
        return download ? f.store().isFetching() : f.store().isSyncing();
    };
    QVERIFY(busy());
    f.clock.advance(ServiceCall::BackgroundTimeoutMs - 1);
    QCoreApplication::processEvents();
    QVERIFY(busy());
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(download ? "^Fetch todos failed: no answer within 60 s"
                                                     : "^Todo sync failed: no answer within 60 s"));
    f.clock.advance(1);
    QTRY_VERIFY(done);
    QVERIFY(!busy());
    // The next upload is not held back.
    f.service.route("POST", "/todos/sync", Response{200, "{}"});
    const int before = f.uploads().size();
    QCoro::waitFor(f.sync().syncTodos());
    QCOMPARE(f.uploads().size(), before + 1);
}

QTEST_GUILESS_MAIN(TestTodoSync)
#include "tst_todosync.moc"
