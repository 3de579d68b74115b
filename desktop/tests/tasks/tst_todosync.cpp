// The task list's binding to the service: real requests over HTTP to a small service on
// loopback that keeps one list with a revision, the engine's rules underneath.
#include "account/AuthStore.h"
#include "account/TokenStore.h"
#include "core/Json.h"
#include "core/LocalStorage.h"
#include "core/StoreKeys.h"
#include "fakes/FakeHost.h"
#include "fakes/FakeService.h"
#include "fakes/ManualClock.h"
#include "shell/WindowContext.h"
#include "tasks/TodoStore.h"
#include "tasks/TodoSync.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

#include <QCoroTask>

using namespace mireva;
using Response = FakeService::Response;
using State = SyncEngine::State;

namespace {

// Builds a minimal task record. The assigner_id field is added only when an assigner is given, so
// a task built without one counts as the user's own. In the rows below, 7 marks a task the
// signed-in user assigned and 8 a task received from another user.
QJsonObject task(const QString& id, const QString& text = QStringLiteral("t"),
                 const QJsonValue& assigner = QJsonValue::Undefined) {
    // The fields other than id and text are fixed, so records differ only by id and text, and
    // every comparison below can go by id order.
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

// Lists ids in order, so that each comparison checks both membership and order.
QStringList ids(const QList<Todo>& list) {
    QStringList out;
    for (const Todo& t : list)
        out << t.id();
    return out;
}

// A record without an id shows as an empty string through value_or, so the list keeps one entry
// per record.
QStringList ids(const QJsonArray& array) {
    QStringList out;
    for (const QJsonValue& v : array)
        out << json::valueText(v["id"]).value_or(QString());
    return out;
}

// The service's answer to an upload on a stale revision, as the wire examples have it.
QByteArray preconditionFailed() {
    // If the example file cannot be opened, the 412 answer goes out with an empty body rather than
    // the route failing.
    QFile file(QStringLiteral(MIREVA_CONTRACT_DIR "/data/precondition-failed.json"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The service's task list of user 7 with its revision: GET answers it with the revision
// in ETag; POST /todos/sync replaces it unless If-Match names another revision (412).
struct ListOnService {
    // The whole list as the service holds it. An accepted upload replaces it wholesale.
    QJsonArray list;
    // Starts at 1, so the first tag handed out is "r1", as the first POST in each data row
    // expects.
    int revision = 1;
    int uploadStatus = 0; // when set, every upload is answered with it and changes nothing

    // The tag is quoted: revision 2 gives "r2" inside quotes, which is exactly what the If-Match
    // column of history() shows.
    QByteArray etag() const { return "\"r" + QByteArray::number(revision) + "\""; }
    void install(FakeService& service) {
        // Answers with the current list and its tag. Reading never bumps the revision.
        service.route("GET", "/todos", [this](const FakeService::Request&) {
            Response r{200, QJsonDocument(list).toJson(QJsonDocument::Compact)};
            r.headers = {{"ETag", etag()}};
            return r;
        });
        service.route("POST", "/todos/sync", [this](const FakeService::Request& request) {
            // A forced status leaves both the list and the revision untouched, so a later retry
            // meets the same service state.
            if (uploadStatus)
                return Response{uploadStatus, R"({"message":"x","error":"x"})"};
            // An upload without If-Match is accepted unconditionally. Only a mismatching tag is
            // refused.
            if (request.hasHeader("If-Match") && request.header("If-Match") != etag())
                return Response{412, preconditionFailed()};
            // Takes the uploaded array as the new list and bumps the revision, so the next tag
            // differs from the one just matched.
            list = QJsonDocument::fromJson(request.body).array();
            ++revision;
            Response r{200, R"({"success":true})"};
            r.headers = {{"ETag", etag()}};
            return r;
        });
    }
    // Another device's accepted upload.
    void changeElsewhere(QJsonArray to) {
        // Bumping the revision makes the tag the window last saw stale, so its next upload gets
        // 412.
        list = std::move(to);
        ++revision;
    }
};

// One window against the service, signed in as user 7 (or as nobody).
struct Fixture {
    // Members are built in declaration order, so the service, clock, host, storage and tokens all
    // exist before the window is made from them.
    FakeService service;
    ListOnService remote;
    ManualClock clock;
    FakeHost host;
    std::unique_ptr<LocalStorage> storage = LocalStorage::inMemory();
    MemoryTokenStore tokens;
    // Declared last so it is destroyed first, while the storage, clock, tokens and host it was
    // given pointers to still exist.
    std::unique_ptr<WindowContext> window;

    explicit Fixture(bool signedIn = true, QJsonArray local = {})
        : tokens(signedIn ? std::optional<QString>(QStringLiteral("tok-7")) : std::nullopt) {
        // Routes go in before the window is built, so they are in place for whatever the window
        // sends.
        remote.install(service);
        // Writes a persisted sign-in for user 7 under the auth key before the window reads
        // storage. A signed-out fixture leaves the key unset.
        if (signedIn)
            storage->setItem(
                keys::Auth,
                json::toText({{"state", QJsonObject{{"user", QJsonObject{{"id", 7}}}, {"isLoggedIn", true}}},
                              {"version", 0}}));
        window = std::make_unique<WindowContext>(QStringLiteral("main"), storage.get(), &clock,
                                                 ServiceAccess{&tokens, service.baseUrl()}, &host);
        // Seeds local tasks through the store after the window exists, with no request made yet.
        store().setTodos(todos(local));
    }
    TodoStore& store() { return window->todos(); }
    TodoSync& sync() { return window->todoSync(); }
    State state() { return sync().engine().state(); }
    // The requests so far, as "GET" or "POST <If-Match>".
    QStringList history() const {
        // Recorded targets carry the /api prefix. Any other path, such as login, profile or
        // toggle, is left out of the history.
        QStringList out;
        for (const FakeService::Request& r : service.requests())
            if (r.target == "/api/todos")
                out << "GET";
            else if (r.target == "/api/todos/sync")
                out << "POST " + QString::fromLatin1(r.header("If-Match"));
        return out;
    }
    QList<FakeService::Request> uploads() const { return service.requests("POST", "/todos/sync"); }
    // Requires at least one upload so far, because constLast on an empty list is undefined.
    QJsonArray lastUpload() const { return QJsonDocument::fromJson(uploads().constLast().body).array(); }
    // Lets the requests under way reach the service and their answers come back.
    void settle() { QTRY_VERIFY(state() != State::Downloading && state() != State::Uploading); }
};

} // namespace

class TestTodoSync : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs the test of the same name once per row added here.
    void windowStartDownloadsBeforeItUploads_data();
    void windowStartDownloadsBeforeItUploads();
    void changeIsUploadedWithTheAgreedRevision();
    void staleRevisionDownloadsMergesAndUploadsOnce();
    void malformedRevisionIsNotSentBack();
    void failedUploadIsRetriedWithBackOff();
    void expiredSignInKeepsChangesAndMergesAfterSignInAgain();
    void anotherUserAfterAnEndedSessionNeverGetsTheList();
    void wakeAndNetworkReturnDownload_data();
    void wakeAndNetworkReturnDownload();
    void storeFlagsFollowTheRequests();
    void signOutClearsAndParksUnsyncedWork();
    void receivedTaskToggledWithTheSingleRequest();
    void signedOutSendsNothing();
};

void TestTodoSync::windowStartDownloadsBeforeItUploads_data() {
    QTest::addColumn<QJsonArray>("local");
    QTest::addColumn<QJsonArray>("remote");
    // These are the task ids expected in the store after the sync, in order.
    QTest::addColumn<QStringList>("after");
    // This is the expected history(): one GET, plus a POST only when the merge leaves something to
    // upload.
    QTest::addColumn<QStringList>("requests");

    // The remote list is at revision 1, so the upload after the merge carries "r1".
    QTest::newRow("local tasks the service lacks: merged, then uploaded with its revision")
        << QJsonArray{task("a"), task("b")} << QJsonArray{task("s1")} << QStringList{"a", "b", "s1"}
        << QStringList{"GET", "POST \"r1\""};
    QTest::newRow("service's tasks arrive; nothing to upload")
        << QJsonArray() << QJsonArray{task("s1"), task("s2")} << QStringList{"s1", "s2"}
        << QStringList{"GET"};
    // Task r is received from user 8 and is absent from the service's list, so the merge drops it.
    // Only a is left to upload.
    QTest::newRow("a task another user withdrew is gone; own ones uploaded")
        << QJsonArray{task("r", "from 8", 8), task("a")} << QJsonArray() << QStringList{"a"}
        << QStringList{"GET", "POST \"r1\""};
    // Task b is assigned by user 7, so it counts as the user's own and is uploaded. Task r from
    // user 8 stays in the store but is left out of the upload.
    QTest::newRow("received tasks never travel in an upload")
        << QJsonArray{task("a"), task("b", "assigned by me", 7)} << QJsonArray{task("r", "from 8", 8)}
        << QStringList{"a", "b", "r"} << QStringList{"GET", "POST \"r1\""};
}

void TestTodoSync::windowStartDownloadsBeforeItUploads() {
    QFETCH(QJsonArray, local);
    QFETCH(QJsonArray, remote);
    QFETCH(QStringList, after);
    QFETCH(QStringList, requests);
    Fixture f(true, local);
    // The list is set before syncNow, so the first GET returns it.
    f.remote.list = remote;
    f.sync().syncNow();
    f.settle();
    QCOMPARE(f.state(), State::Idle);
    QCOMPARE(f.history(), requests);
    QCOMPARE(ids(f.store().todos()), after);
    QCOMPARE(f.service.requests().constFirst().header("Authorization"), QByteArray("Bearer tok-7"));
    // Only rows that upload are checked here. Removing "r" turns the last row's a, b, r into the
    // uploaded a, b.
    if (requests.size() > 1) {
        QStringList own = after;
        own.removeAll("r");
        QCOMPARE(ids(f.lastUpload()), own);
        // Records travel whole, with fields this program does not know.
        QCOMPARE(f.lastUpload().at(0).toObject(), f.store().todos().at(0).json());
    }
    QVERIFY(!f.sync().hasPendingChanges());
    // The clock never moved in this test, so the success time equals the fixture clock's current
    // reading.
    QCOMPARE(f.sync().lastSuccessMs(), f.clock.nowMs());
}

void TestTodoSync::changeIsUploadedWithTheAgreedRevision() {
    Fixture f(true, {task("a")});
    f.sync().syncNow();
    f.settle();
    // Clearing the recorded requests leaves the start-up sync out of history(), so only the
    // change's requests are compared.
    f.service.clearRequests();

    f.store().addTodo(QStringLiteral("新的"));
    QVERIFY(f.sync().hasPendingChanges()); // before its upload timer fires: the sign-out question asks
    f.clock.advance(TodoStore::UploadDelayMs);
    f.settle();
    // The start-up sync uploaded task a against r1, which moved the service to revision 2. That is
    // the tag this upload must carry.
    QCOMPARE(f.history(), (QStringList{"POST \"r2\""}));
    // The new task goes first in the list, so it sits at index 0 of the upload, before task a.
    QCOMPARE(f.lastUpload().size(), 2);
    // The new task carries its change time.
    QCOMPARE(f.lastUpload().at(0).toObject().value("updatedAt").toInteger(), f.clock.nowMs() - 100);
    QVERIFY(!f.sync().hasPendingChanges());

    // A text edit waits two seconds for more typing, and counts as waiting meanwhile.
    f.store().updateTodoText(QStringLiteral("a"), QStringLiteral("改过"));
    // UploadDelayMs alone is not enough time for a text edit, so the change must still count as
    // pending afterwards.
    f.clock.advance(TodoStore::UploadDelayMs);
    f.settle();
    QVERIFY(f.sync().hasPendingChanges());
    f.clock.advance(TodoStore::TextUploadDelayMs);
    f.settle();
    // Task a is at index 1 because the task added earlier went in front of it.
    QCOMPARE(f.remote.list.at(1).toObject().value("text").toString(), QStringLiteral("改过"));
    QVERIFY(!f.sync().hasPendingChanges());
}

void TestTodoSync::staleRevisionDownloadsMergesAndUploadsOnce() {
    Fixture f(true, {task("a")});
    f.sync().syncNow();
    f.settle();
    f.service.clearRequests();

    // Another device added a task meanwhile; this one adds its own.
    f.remote.changeElsewhere({task("a"), task("elsewhere")});
    f.store().addTodo(QStringLiteral("here"));
    const QString here = f.store().todos().constFirst().id();
    f.clock.advance(TodoStore::UploadDelayMs);
    f.settle();
    // Traced: the POST with r2 gets 412, the GET returns the r3 list, and the merged list goes up
    // with r3. There is exactly one retried upload.
    QCOMPARE(f.history(), (QStringList{"POST \"r2\"", "GET", "POST \"r3\""}));
    // The merge keeps the local new task first, followed by the service's order.
    QCOMPARE(ids(f.store().todos()), (QStringList{here, "a", "elsewhere"}));
    QCOMPARE(ids(f.remote.list), (QStringList{here, "a", "elsewhere"}));
    QCOMPARE(f.state(), State::Idle);
}

void TestTodoSync::malformedRevisionIsNotSentBack() {
    Fixture f(true, {task("a")});
    // A tag that is no quoted string (here what a folded header line makes of an injected
    // one) never goes back into a request header: the upload goes without If-Match.
    f.service.route("GET", "/todos", [](const FakeService::Request&) {
        Response r{200, "[]"};
        r.headers = {{"ETag", "\"r1\" X-Injected: 1"}};
        return r;
    });
    f.sync().syncNow();
    f.settle();
    // The GET is answered with the malformed tag, and the upload that follows goes out with no
    // If-Match at all.
    QCOMPARE(f.history(), (QStringList{"GET", "POST "}));
    QVERIFY(!f.uploads().constFirst().hasHeader("If-Match"));
    // Without If-Match the fake service accepts the upload, so the local task a becomes the remote
    // list.
    QCOMPARE(ids(f.remote.list), QStringList{"a"});
}

void TestTodoSync::failedUploadIsRetriedWithBackOff() {
    Fixture f(true, {task("a")});
    f.sync().syncNow();
    f.settle();
    // From here on, each upload is answered 500 and leaves the service list unchanged.
    f.remote.uploadStatus = 500;
    f.service.clearRequests();
    f.store().deleteTodo(QStringLiteral("a"));
    // Qt Test fails the test if this expected warning is not logged. The pattern is registered
    // before the upload that triggers it.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Upload of todos failed: HTTP 500"));
    f.clock.advance(TodoStore::UploadDelayMs);
    f.settle();
    QCOMPARE(f.state(), State::WaitingToRetry);
    QVERIFY(f.sync().hasPendingChanges());
    QVERIFY(f.sync().isFailing());

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Upload of todos failed: HTTP 500"));
    // The first retry comes after FirstRetryDelayMs and fails again, making two uploads.
    f.clock.advance(SyncEngine::FirstRetryDelayMs);
    f.settle();
    QCOMPARE(f.uploads().size(), 2);
    f.remote.uploadStatus = 0;
    // The second wait is twice the first. Stopping 1 ms short shows no third upload is sent early.
    f.clock.advance(2 * SyncEngine::FirstRetryDelayMs - 1);
    QCOMPARE(f.uploads().size(), 2);
    // The last millisecond reaches the doubled delay, and the retry then succeeds against the
    // healthy service.
    f.clock.advance(1);
    f.settle();
    QCOMPARE(f.uploads().size(), 3);
    QCOMPARE(f.state(), State::Idle);
    QVERIFY(f.remote.list.isEmpty()); // the deletion reached the service
    QVERIFY(!f.sync().hasPendingChanges());
}

void TestTodoSync::expiredSignInKeepsChangesAndMergesAfterSignInAgain() {
    Fixture f(true, {task("a", "旧")});
    f.sync().syncNow();
    f.settle();
    // A 401 on upload ends the session, unlike the 500 above, which is retried.
    f.remote.uploadStatus = 401;
    f.store().updateTodoText(QStringLiteral("a"), QStringLiteral("改过的"));
    // The edit is a text change, so only after TextUploadDelayMs does its upload go out and meet
    // the 401.
    f.clock.advance(TodoStore::TextUploadDelayMs);
    // The sign-out follows the 401 answer asynchronously, so it is polled rather than checked at
    // once.
    QTRY_VERIFY(!f.window->auth().isLoggedIn());
    // Nothing local is lost; the user is told and the sign-in dialog opens.
    QCOMPARE(f.store().todo("a")->text(), QStringLiteral("改过的"));
    QVERIFY(!f.tokens.token());
    QVERIFY(f.window->auth().isLoginModalOpen());
    QCOMPARE(f.window->auth().loginPromptMessage(), ListSync::SignInExpiredPrompt);
    QCOMPARE(f.state(), State::SignInExpired);
    QVERIFY(f.sync().hasPendingChanges());

    // Meanwhile another device added a task. Signing in again as user 7 merges against the
    // kept base: both the edit and the other device's task survive.
    f.remote.uploadStatus = 0;
    // Revision 2 from the start-up upload becomes 3. The rejected 401 upload left it at 2.
    f.remote.changeElsewhere({task("a", "旧"), task("b", "别处")});
    // This route answers the sign-in as user 7 again, with a new token.
    f.service.route("POST", "/auth/login", Response{200, R"({"user":{"id":7},"token":"tok-again"})"});
    f.service.clearRequests();
    QVERIFY(QCoro::waitFor(f.window->auth().login("13812345678", "abc123")).ok());
    f.settle();
    // Once signed in again, the window fetches r3 and uploads the merge with r3, a single round
    // trip.
    QCOMPARE(f.history(), (QStringList{"GET", "POST \"r3\""}));
    QCOMPARE(f.uploads().constLast().header("Authorization"), QByteArray("Bearer tok-again"));
    QCOMPARE(ids(f.remote.list), (QStringList{"a", "b"}));
    QCOMPARE(f.remote.list.at(0)["text"].toString(), QStringLiteral("改过的"));
    QCOMPARE(f.state(), State::Idle);
}

void TestTodoSync::anotherUserAfterAnEndedSessionNeverGetsTheList() {
    Fixture f(true, {task("a", "七号的")});
    f.sync().syncNow();
    f.settle();
    // The service refuses the session at the profile refresh: the list stays, as user 7's.
    f.service.route("GET", "/auth/profile", Response{401, R"({"message":"x","error":"x"})"});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Fetch profile error"));
    QCoro::waitFor(f.window->auth().fetchProfile());
    QVERIFY(!f.window->auth().isLoggedIn());
    // The list is still there after the session ends, held under user 7.
    QCOMPARE(ids(f.store().todos()), QStringList{"a"});

    // User 8 signs in on this computer: user 7's list is put aside, never uploaded for 8.
    ListOnService eight;
    eight.install(f.service);
    f.service.route("POST", "/auth/login", Response{200, R"({"user":{"id":8},"token":"tok-8"})"});
    QVERIFY(QCoro::waitFor(f.window->auth().login("13812345678", "abc123")).ok());
    f.settle();
    QVERIFY(f.store().todos().isEmpty());
    // Nothing reached user 8's list, so user 7's task was never uploaded for user 8.
    QVERIFY(eight.list.isEmpty());
    QCOMPARE(f.state(), State::Idle);
}

void TestTodoSync::wakeAndNetworkReturnDownload_data() {
    QTest::addColumn<bool>("network");
    QTest::newRow("woke from sleep") << false;
    QTest::newRow("network returned") << true;
}

void TestTodoSync::wakeAndNetworkReturnDownload() {
    QFETCH(bool, network);
    Fixture f(true, {task("a")});
    f.sync().syncNow();
    f.settle();
    f.service.clearRequests();
    f.remote.changeElsewhere({task("a"), task("b")});
    // Each signal stands for one of the two host events. Either should trigger a fresh download on
    // its own.
    if (network)
        emit f.host.networkReturned();
    else
        emit f.host.resumed();
    f.settle();
    // Only a GET is sent: nothing changed locally, so the merge leaves nothing to upload.
    QCOMPARE(f.history(), QStringList{"GET"});
    QCOMPARE(ids(f.store().todos()), (QStringList{"a", "b"}));
}

void TestTodoSync::storeFlagsFollowTheRequests() {
    Fixture f(true, {task("a")});
    // The trailing true holds the answer until releaseHeld, so the flags can be checked while the
    // request is open.
    f.service.route("GET", "/todos", Response{200, "[]", "application/json", true});
    f.sync().syncNow();
    // While the GET is open, the store shows fetching but not syncing, even though the sync object
    // reports syncing.
    QVERIFY(f.store().isFetching());
    QVERIFY(f.sync().isSyncing());
    QVERIFY(!f.store().isSyncing());
    QTRY_COMPARE(f.service.heldCount(), 1);
    // The POST is held too, and it is routed before the GET is released so the upload after the
    // merge cannot slip through unheld.
    f.service.route("POST", "/todos/sync", Response{200, "{}", "application/json", true});
    f.service.releaseHeld();
    // Once the GET is answered, the store's fetching flag clears and its syncing flag follows the
    // held upload.
    QTRY_VERIFY(f.store().isSyncing());
    QVERIFY(!f.store().isFetching());
    QTRY_COMPARE(f.service.heldCount(), 1);
    f.service.releaseHeld();
    QTRY_VERIFY(!f.store().isSyncing());
    QVERIFY(!f.sync().isSyncing());
}

void TestTodoSync::signOutClearsAndParksUnsyncedWork() {
    Fixture f(true, {task("a")});
    f.sync().syncNow();
    f.settle();
    f.remote.uploadStatus = 500;
    f.service.clearRequests();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Upload of todos failed"));
    // The upload of this task fails with 500 and leaves the change waiting.
    f.store().addTodo(QStringLiteral("没传上去"));
    f.clock.advance(TodoStore::UploadDelayMs);
    f.settle();
    QVERIFY(f.sync().hasPendingChanges());

    f.window->auth().logout();
    QVERIFY(f.store().todos().isEmpty());
    QCOMPARE(f.state(), State::SignedOut);
    // 60 seconds is well past the first retry delay. The upload count stays at the single failed
    // one.
    f.clock.advance(60'000);
    QCOMPARE(f.uploads().size(), 1); // no retry after the sign-out

    // The same user's next sign-in takes the parked change up again and uploads it.
    f.remote.uploadStatus = 0;
    f.service.route("POST", "/auth/login", Response{200, R"({"user":{"id":7},"token":"tok-again"})"});
    QVERIFY(QCoro::waitFor(f.window->auth().login("13812345678", "abc123")).ok());
    f.settle();
    // Two tasks: a, uploaded at start-up, and the parked task, which goes first.
    QCOMPARE(f.remote.list.size(), 2);
    QCOMPARE(f.remote.list.at(0)["text"].toString(), QStringLiteral("没传上去"));
    QCOMPARE(f.store().todos().size(), 2);
}

void TestTodoSync::receivedTaskToggledWithTheSingleRequest() {
    Fixture f(true, {task("r1", "from 8", 8), task("a")});
    // Both sides start equal, so the start-up sync needs no upload and the uploads list below
    // stays empty.
    f.remote.list = {task("r1", "from 8", 8), task("a")};
    f.sync().syncNow();
    f.settle();
    f.service.clearRequests();
    // The toggle endpoint answers 500 for this test.
    f.service.route("POST", "/todos/r1/toggle", Response{500, "{}"});
    f.store().toggleTodo(QStringLiteral("r1"));
    // The local flag flips at once, before the request has been sent.
    QVERIFY(f.store().todo("r1")->completed());
    QTRY_COMPARE(f.service.requests("POST", "/todos/r1/toggle").size(), 1);
    const FakeService::Request toggle = f.service.requests("POST", "/todos/r1/toggle").constFirst();
    // The toggle request carries no body and no Content-Type, only the bearer token.
    QVERIFY(toggle.body.isEmpty());
    QVERIFY(!toggle.hasHeader("Content-Type"));
    QCOMPARE(toggle.header("Authorization"), QByteArray("Bearer tok-7"));
    // 3000 ms passes with no upload, so toggling a received task goes only through its own
    // request.
    f.clock.advance(3000);
    QVERIFY(f.uploads().isEmpty()); // no upload follows

    // The upload after any other change still leaves the received task out.
    f.store().toggleTodo(QStringLiteral("a"));
    f.clock.advance(TodoStore::UploadDelayMs);
    f.settle();
    // The upload holds only a. Task r1 stays out even though the store still has it.
    QCOMPARE(ids(f.lastUpload()), QStringList{"a"});
}

void TestTodoSync::signedOutSendsNothing() {
    // The fixture is signed out: there is no token and no stored sign-in.
    Fixture f(false, {task("a")});
    f.sync().syncNow();
    f.store().addTodo(QStringLiteral("x"));
    f.clock.advance(TodoStore::UploadDelayMs);
    emit f.host.resumed();
    // Calls the received-task toggle directly with an arbitrary id, since the id does not matter
    // when signed out.
    QCoro::waitFor(f.sync().toggleReceived(QStringLiteral("1")));
    // Gives anything queued by the calls above 50 ms of event processing before the check.
    QTest::qWait(50);
    QVERIFY(f.service.requests().isEmpty());
    QCOMPARE(f.state(), State::SignedOut);
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestTodoSync)
#include "tst_todosync.moc"
