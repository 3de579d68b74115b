#include "SyncPolicies.h"
#include "core/Json.h"
#include "core/LocalStorage.h"
#include "fakes/ManualClock.h"
#include "sync/SyncEngine.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <map>

using namespace mireva;
using Status = SyncAnswer::Status;
using State = SyncEngine::State;

namespace {

QJsonObject task(const QString& id, const QString& text, qint64 changedAt = 100) {
    return QJsonObject{{"id", id}, {"text", text}, {"completed", false}, {"updatedAt", changedAt}};
}

QStringList texts(const SyncList& records) {
    QStringList out;
    for (const SyncRecord& r : records)
        out << r.json().value("text").toString();
    return out;
}

// One list on the service, per user, as its sync endpoints behave: a revision that moves
// with every accepted upload, an upload whose If-Match names another revision refused
// with nothing changed. Requests wait until the test answers them.
class FakeListService final : public SyncEndpoint {
public:
    struct Account {
        SyncList list;
        int revision = 1;
    };
    std::map<QString, Account> accounts;
    QString user = QStringLiteral("7"); // whose token the requests carry
    QStringList history;                // "GET", or "POST" with the If-Match sent
    QList<SyncList> uploads;

    Account& account() { return accounts[user]; }
    QString etag() { return QStringLiteral("\"r%1\"").arg(account().revision); }
    // Another device's accepted upload.
    void changeElsewhere(const SyncList& list) {
        account().list = list;
        ++account().revision;
    }
    int waiting() const { return static_cast<int>(m_waiting.size()); }

    void download(Done done) override {
        history << QStringLiteral("GET");
        m_waiting.append({false, {}, {}, std::move(done)});
    }
    void upload(const SyncList& records, const QString& ifMatch, Done done) override {
        history << QStringLiteral("POST ") + ifMatch;
        uploads << records;
        m_waiting.append({true, records, ifMatch, std::move(done)});
    }

    // Answers the oldest waiting request as the service does.
    void answer() {
        QVERIFY(!m_waiting.isEmpty());
        Request r = m_waiting.takeFirst();
        if (!r.upload) {
            r.done(SyncAnswer{Status::Ok, etag(), account().list, {}});
        } else if (!r.ifMatch.isEmpty() && r.ifMatch != etag()) {
            r.done(SyncAnswer{Status::PreconditionFailed, {}, {}, {}});
        } else {
            changeElsewhere(r.records);
            r.done(SyncAnswer{Status::Ok, etag(), {}, {}});
        }
    }
    // Ends the oldest waiting request without the service's answer.
    void fail(Status status) {
        QVERIFY(!m_waiting.isEmpty());
        m_waiting.takeFirst().done(SyncAnswer{status, {}, {}, QStringLiteral("Connection refused")});
    }

private:
    struct Request {
        bool upload = false;
        SyncList records;
        QString ifMatch;
        Done done;
    };
    QList<Request> m_waiting;
};

// A list kept in the shared storage under one key, the way a store keeps its records.
class StoredList final : public SyncLocalList {
public:
    explicit StoredList(StorageView* view)
        : m_view(view) {}

    SyncList records() const override {
        const std::optional<QByteArray> text = m_view->getItemUtf8(QStringLiteral("test-list"));
        return text ? SyncList::fromJson(QJsonDocument::fromJson(*text).array()) : SyncList();
    }
    void replaceRecords(const SyncList& records) override {
        m_view->setItemUtf8(QStringLiteral("test-list"), QJsonDocument(records.toJson()).toJson());
    }

    // What a store does on a user's edit: change, stamp, write.
    void edit(const QString& id, const QString& text, qint64 nowMs) {
        SyncList out;
        for (const SyncRecord& r : records()) {
            QJsonObject json = r.json();
            if (r.id() == id) {
                json.insert("text", text);
                SyncRecord::stamp(json, nowMs);
            }
            out.append(json);
        }
        replaceRecords(out);
    }
    void add(QJsonObject record, qint64 nowMs) {
        SyncRecord::stamp(record, nowMs);
        SyncList out;
        out.append(record);
        for (const SyncRecord& r : records())
            out.append(r);
        replaceRecords(out);
    }

private:
    StorageView* m_view;
};

void removeStorageFiles() {
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(LocalStorage::defaultPath() + QLatin1String(suffix));
}

// One window's engine over the real storage file, a stored list and the fake service.
// The service and the clock outlive a restart.
struct Fixture {
    ManualClock clock;
    FakeListService service;
    std::unique_ptr<LocalStorage> storage;
    std::unique_ptr<StorageView> view;
    std::unique_ptr<SyncBaseStore> bases;
    std::unique_ptr<StoredList> local;
    std::unique_ptr<SyncEngine> engine;

    SyncPolicy policy;

    explicit Fixture(SyncPolicy rules = test::taskLikePolicy())
        : policy(std::move(rules)) {
        open();
    }
    void open() {
        storage = LocalStorage::openFile(LocalStorage::defaultPath());
        view = std::make_unique<StorageView>(storage.get());
        bases = std::make_unique<SyncBaseStore>(view.get());
        local = std::make_unique<StoredList>(view.get());
        engine = std::make_unique<SyncEngine>("todos", policy, &service, local.get(), bases.get(), &clock);
    }
    void restart() {
        engine.reset();
        local.reset();
        bases.reset();
        view.reset();
        storage.reset();
        open();
    }
    // Signed in as user, in step with a service that holds list.
    void inStepWith(const SyncList& list, const QString& user = QStringLiteral("7")) {
        service.user = user;
        service.changeElsewhere(list);
        engine->start(user);
        service.answer();
        QCOMPARE(engine->state(), State::Idle);
        service.history.clear();
        service.uploads.clear();
    }
};

SyncList list(std::initializer_list<QJsonObject> records) {
    SyncList out;
    for (const QJsonObject& r : records)
        out.append(r);
    return out;
}

} // namespace

class TestSyncEngine : public QObject {
    Q_OBJECT
private slots:
    void init() { removeStorageFiles(); }
    void cleanup() { removeStorageFiles(); }

    // A start with changes made offline in an earlier run: download first, merge against
    // the base kept in the storage file, upload only the merged list.
    void startDownloadsBeforeUploadingAfterRestart() {
        Fixture f;
        f.inStepWith(list({task("a", "买牛奶"), task("b", "写周报")}));
        const QString agreedEtag = f.service.etag();
        QCOMPARE(f.engine->hasPendingChanges(), false);
        QCOMPARE(f.engine->lastSuccessMs(), f.clock.nowMs());

        f.clock.advance(60'000);
        f.local->edit("a", "买燕麦奶", f.clock.nowMs());        // offline, then the program ends
        f.service.changeElsewhere(list({task("a", "买牛奶")})); // "b" deleted on another device
        f.restart();

        f.engine->start("7");
        QCOMPARE(f.service.history, QStringList{"GET"});
        QVERIFY(f.engine->hasPendingChanges());
        f.service.answer();
        QCOMPARE(texts(f.local->records()), QStringList{"买燕麦奶"});
        QCOMPARE(f.service.history, (QStringList{"GET", "POST " + QString("\"r%1\"").arg(3)}));
        QVERIFY(agreedEtag != f.service.etag());
        f.service.answer();
        QCOMPARE(f.service.account().list, f.local->records());
        QCOMPARE(f.engine->state(), State::Idle);
        QCOMPARE(f.engine->hasPendingChanges(), false);
        QCOMPARE(f.bases->base("todos", "7")->etag, f.service.etag());
    }

    // A 412: download, merge, one new upload. A text edited on both sides keeps both.
    void preconditionFailedThenSuccess() {
        Fixture f;
        f.inStepWith(list({task("a", "买牛奶"), task("b", "写周报")}));
        QSignalSpy copies(f.engine.get(), &SyncEngine::conflictCopiesMade);

        f.service.changeElsewhere(
            list({task("a", "买豆奶", 150), task("b", "写周报"), task("c", "别处新加的", 150)}));
        f.clock.advance(1000);
        f.local->edit("a", "买燕麦奶", f.clock.nowMs());
        f.engine->localChanged();
        QCOMPARE(f.service.history, QStringList{"POST \"r2\""});
        f.service.answer(); // 412
        QCOMPARE(f.service.history, (QStringList{"POST \"r2\"", "GET"}));
        f.service.answer();
        QCOMPARE(f.service.history, (QStringList{"POST \"r2\"", "GET", "POST \"r3\""}));
        f.service.answer();

        QCOMPARE(f.service.waiting(), 0);
        QCOMPARE(f.clock.pendingTimers(), 0);
        QCOMPARE(f.engine->state(), State::Idle);
        QCOMPARE(copies.count(), 1);
        QCOMPARE(texts(f.service.account().list),
                 (QStringList{"买燕麦奶", "买豆奶（冲突副本）", "写周报", "别处新加的"}));
        QCOMPARE(f.local->records(), f.service.account().list);
    }

    // Another device wins every race: the 412s are waited out, 0.5 s, 1 s, 2 s ...
    void repeatedPreconditionFailuresBackOff() {
        Fixture f;
        f.inStepWith(list({task("a", "一")}));
        f.local->edit("a", "本机", f.clock.nowMs());
        f.engine->localChanged();

        const QList<int> pauses{0, 500, 1000, 2000, 4000};
        for (int round = 0; round < pauses.size(); ++round) {
            SyncList elsewhere = f.service.account().list;
            elsewhere.append(task(QString::number(round), "别处"));
            f.service.changeElsewhere(elsewhere);
            f.service.answer(); // the upload: 412
            const int pause = pauses.at(round);
            if (pause > 0) {
                QCOMPARE(f.engine->state(), State::WaitingToRetry);
                QCOMPARE(f.engine->retryAtMs(), f.clock.nowMs() + pause);
                f.clock.advance(pause - 1);
                QCOMPARE(f.service.waiting(), 0);
                f.clock.advance(1);
            }
            QCOMPARE(f.service.history.last(), "GET");
            f.service.answer(); // the download, merged
            QVERIFY(f.service.history.last().startsWith("POST"));
        }
        f.service.answer(); // no interference this time
        QCOMPARE(f.engine->state(), State::Idle);
        QCOMPARE(texts(f.service.account().list).first(), "本机");
        QCOMPARE(f.service.account().list.size(), 6);

        // Success forgets the failures: the next 412 is answered at once again.
        f.service.changeElsewhere(list({task("a", "本机"), task("z", "又一个")}));
        f.local->edit("a", "再改", f.clock.nowMs());
        f.engine->localChanged();
        f.service.answer();
        QCOMPARE(f.service.history.last(), "GET");
    }

    void retryDelays_data() {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("delay");
        QTest::newRow("first") << 0 << 500;
        QTest::newRow("second") << 1 << 1000;
        QTest::newRow("third") << 2 << 2000;
        QTest::newRow("sixth") << 5 << 16000;
        QTest::newRow("seventh: capped") << 6 << 30000;
        QTest::newRow("far later") << 60 << 30000;
    }
    void retryDelays() {
        QFETCH(int, failures);
        QFETCH(int, delay);
        QCOMPARE(SyncEngine::retryDelayMs(failures), delay);
    }

    // Without a connection the engine retries on its own, with growing pauses; a retried
    // upload carries what changed meanwhile.
    void networkFailuresAreRetried() {
        Fixture f;
        f.service.changeElsewhere(list({task("a", "一")}));
        f.engine->start("7");
        f.service.fail(Status::Failed);
        QCOMPARE(f.engine->state(), State::WaitingToRetry);
        f.clock.advance(499);
        QCOMPARE(f.service.waiting(), 0);
        f.clock.advance(1);
        f.service.fail(Status::Failed);
        f.clock.advance(999);
        QCOMPARE(f.service.waiting(), 0);
        f.clock.advance(1);
        QCOMPARE(f.service.history, (QStringList{"GET", "GET", "GET"}));
        f.service.answer();
        QCOMPARE(f.engine->state(), State::Idle);

        f.local->edit("a", "离线改", f.clock.nowMs());
        f.engine->localChanged();
        f.service.fail(Status::Failed);
        QVERIFY(f.engine->hasPendingChanges());
        f.local->add(task("b", "等待时加的"), f.clock.nowMs());
        f.engine->localChanged(); // waits for the retry
        QCOMPARE(f.service.waiting(), 0);
        f.clock.advance(500);
        QCOMPARE(f.service.history.mid(3), (QStringList{"POST \"r2\"", "POST \"r2\""}));
        f.service.answer();
        QCOMPARE(texts(f.service.account().list), (QStringList{"等待时加的", "离线改"}));
        QCOMPARE(f.engine->hasPendingChanges(), false);
        QCOMPARE(f.engine->lastSuccessMs(), f.clock.nowMs());
    }

    // A 401 stops the run and keeps every local change; signing in again as the same
    // user merges against the kept base.
    void expiredSignInKeepsChanges() {
        Fixture f;
        f.inStepWith(list({task("a", "一"), task("b", "二")}));
        QSignalSpy expired(f.engine.get(), &SyncEngine::signInExpired);
        f.local->edit("a", "本机改", f.clock.nowMs());
        f.engine->localChanged();
        f.service.fail(Status::Unauthorized);

        QCOMPARE(expired.count(), 1);
        QCOMPARE(f.engine->state(), State::SignInExpired);
        QVERIFY(f.engine->hasPendingChanges());
        f.local->edit("b", "过期后又改", f.clock.nowMs());
        f.engine->localChanged();
        f.clock.advance(120'000);
        QCOMPARE(f.service.waiting(), 0);
        QCOMPARE(texts(f.local->records()), (QStringList{"本机改", "过期后又改"}));

        f.service.changeElsewhere(list({task("a", "一"), task("b", "二"), task("c", "别处加的")}));
        f.engine->start("7");
        f.service.answer();
        f.service.answer();
        QCOMPARE(texts(f.service.account().list), (QStringList{"本机改", "过期后又改", "别处加的"}));
        QCOMPARE(f.engine->state(), State::Idle);
    }

    // After a 401 another user signs in: the first user's changes never reach the
    // second's account, and come back when the first signs in again.
    void anotherUserGetsNoneOfTheChanges() {
        Fixture f;
        f.inStepWith(list({task("a", "七号的")}));
        f.local->edit("a", "七号改的", f.clock.nowMs());
        f.engine->localChanged();
        f.service.fail(Status::Unauthorized);

        f.service.user = "8";
        f.service.changeElsewhere(list({task("x", "八号的")}));
        f.engine->start("8");
        QVERIFY(f.local->records().isEmpty()); // not shown to the other user while loading
        f.service.answer();
        QCOMPARE(texts(f.local->records()), QStringList{"八号的"});
        QCOMPARE(f.engine->state(), State::Idle);
        QCOMPARE(f.service.waiting(), 0);

        f.engine->signOut();
        f.local->replaceRecords(SyncList()); // the store's own clearing at sign-out
        f.service.user = "7";
        f.engine->start("7");
        QCOMPARE(texts(f.local->records()), QStringList{"七号改的"});
        f.service.answer();
        f.service.answer();
        QCOMPARE(texts(f.service.accounts["7"].list), QStringList{"七号改的"});
        QCOMPARE(texts(f.service.accounts["8"].list), QStringList{"八号的"});
    }

    // A list that prefers the service's copy when its origin is unknown still keeps what
    // its own user made before the first agreement.
    void ownRecordsSurviveTheFirstAgreement() {
        Fixture f(test::noteLikePolicy());
        f.inStepWith(list({task("x", "八号的便签")}), QStringLiteral("8"));
        f.service.user = "7";
        f.service.changeElsewhere(list({task("n1", "七号的便签")}));
        f.engine->start("7");
        QVERIFY(f.local->records().isEmpty());
        f.service.fail(Status::Failed);
        f.local->add(task("n2", "离线写的"), f.clock.nowMs());
        f.engine->localChanged();
        f.engine->resume();
        f.service.answer();
        f.service.answer();
        QCOMPARE(texts(f.service.account().list), (QStringList{"离线写的", "七号的便签"}));
    }

    // Signing out with changes the service never got parks them; without any, the
    // next sign-in takes the service's list.
    void signOutParksPendingChanges_data() {
        QTest::addColumn<bool>("pending");
        QTest::newRow("changes waiting") << true;
        QTest::newRow("nothing waiting") << false;
    }
    void signOutParksPendingChanges() {
        QFETCH(bool, pending);
        Fixture f;
        f.inStepWith(list({task("a", "一")}));
        if (pending) {
            f.local->add(task("n", "离线加的"), f.clock.nowMs());
            f.engine->localChanged();
            f.service.fail(Status::Failed);
        }
        f.engine->signOut();
        QCOMPARE(f.engine->state(), State::SignedOut);
        f.local->replaceRecords(SyncList());
        f.clock.advance(60'000);
        QCOMPARE(f.service.waiting(), 0);

        f.restart();
        f.engine->start("7");
        QCOMPARE(f.local->records().size(), pending ? 2 : 0);
        f.service.answer();
        if (pending)
            f.service.answer();
        QCOMPARE(texts(f.service.account().list),
                 pending ? (QStringList{"离线加的", "一"}) : QStringList{"一"});
        QCOMPARE(f.local->records(), f.service.account().list);
        QCOMPARE(f.service.waiting(), 0);
    }

    // A change made while an upload is on its way goes out in one more upload.
    void changeDuringUploadGoesOutNext() {
        Fixture f;
        f.inStepWith(list({task("a", "一")}));
        f.local->edit("a", "二", f.clock.nowMs());
        f.engine->localChanged();
        f.local->edit("a", "三", f.clock.nowMs() + 1);
        f.engine->localChanged();
        QCOMPARE(f.service.waiting(), 1);
        f.service.answer();
        QCOMPARE(f.service.history, (QStringList{"POST \"r2\"", "POST \"r3\""}));
        f.service.answer();
        QCOMPARE(texts(f.service.account().list), QStringList{"三"});
        QCOMPARE(f.engine->state(), State::Idle);
    }

    // News from another device: download and merge, and no upload when nothing is new here.
    void remoteNewsDownloadsWithoutUpload() {
        Fixture f;
        f.inStepWith(list({task("a", "一"), task("b", "二")}));
        f.service.changeElsewhere(list({task("b", "二改"), task("c", "三")}));
        f.engine->remoteChanged();
        f.service.answer();
        QCOMPARE(f.service.history, QStringList{"GET"});
        QCOMPARE(texts(f.local->records()), (QStringList{"二改", "三"}));
        QCOMPARE(f.engine->state(), State::Idle);
        QCOMPARE(f.bases->base("todos", "7")->etag, f.service.etag());
    }

    // The network is back (or the machine woke): the waiting retry runs now, from a
    // download, with the back-off forgotten. The last success survives a restart.
    void resumeRetriesAtOnce() {
        Fixture f;
        f.inStepWith(list({task("a", "一")}));
        const qint64 agreed = f.clock.nowMs();
        f.clock.advance(5000);
        f.local->edit("a", "二", f.clock.nowMs());
        f.engine->localChanged();
        f.service.fail(Status::Failed);
        f.clock.advance(500);
        f.service.fail(Status::Failed);
        QCOMPARE(f.engine->retryAtMs(), f.clock.nowMs() + 1000);
        QCOMPARE(f.engine->lastSuccessMs(), agreed);

        f.engine->resume();
        QCOMPARE(f.service.history.last(), "GET");
        f.service.fail(Status::Failed);
        QCOMPARE(f.engine->retryAtMs(), f.clock.nowMs() + 500);

        f.restart();
        f.engine->start("7");
        QCOMPARE(f.engine->lastSuccessMs(), agreed);
        QVERIFY(f.engine->hasPendingChanges());
        f.service.answer();
        f.service.answer();
        QCOMPARE(texts(f.service.account().list), QStringList{"二"});
        QCOMPARE(f.engine->lastSuccessMs(), f.clock.nowMs());
    }

    // News that arrives while a request is under way is fetched when it is done.
    void remoteNewsDuringUploadIsFetchedAfterwards() {
        Fixture f;
        f.inStepWith(list({task("a", "一")}));
        f.local->edit("a", "二", f.clock.nowMs());
        f.engine->localChanged();
        f.engine->remoteChanged();
        f.service.answer();
        QCOMPARE(f.service.history, (QStringList{"POST \"r2\"", "GET"}));
        f.service.answer();
        QCOMPARE(f.engine->state(), State::Idle);
        QCOMPARE(f.service.waiting(), 0);
    }

    // A request dropped because the session changed ends the run quietly; the next
    // local change starts with a download again.
    void droppedAnswerEndsQuietly() {
        Fixture f;
        f.service.changeElsewhere(list({task("a", "一")}));
        f.engine->start("7");
        f.service.fail(Status::Dropped);
        QCOMPARE(f.engine->state(), State::Idle);
        f.clock.advance(60'000);
        QCOMPARE(f.service.waiting(), 0);
        f.local->add(task("b", "二"), f.clock.nowMs());
        f.engine->localChanged();
        QCOMPARE(f.service.history, (QStringList{"GET", "GET"}));
    }

    // Storage that cannot be written: the run goes on with the base in memory.
    void unwritableStorageKeepsTheRunGoing() {
        ManualClock clock;
        FakeListService service;
        QTemporaryDir folder; // a folder where the file should be: SQLite cannot open it
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Storage unavailable:")));
        auto storage = LocalStorage::openFile(folder.path());
        QVERIFY(!storage->isAvailable());
        StorageView view(storage.get());
        SyncBaseStore bases(&view);
        struct MemoryList final : SyncLocalList {
            SyncList list;
            SyncList records() const override { return list; }
            void replaceRecords(const SyncList& records) override { list = records; }
        } local;
        SyncEngine engine("todos", test::taskLikePolicy(), &service, &local, &bases, &clock);

        service.changeElsewhere(list({task("a", "一")}));
        engine.start("7");
        service.answer();
        QCOMPARE(texts(local.list), QStringList{"一"});
        QJsonObject edited = task("b", "二", clock.nowMs());
        local.list.append(edited);
        engine.localChanged();
        QCOMPARE(service.history.last(), "POST \"r2\"");
        service.answer();
        QCOMPARE(engine.state(), State::Idle);
        QCOMPARE(texts(service.account().list), (QStringList{"一", "二"}));
    }

    // An answer that arrives after the sign-out belongs to nobody.
    void answerAfterSignOutIsDropped() {
        Fixture f;
        f.service.changeElsewhere(list({task("a", "别人的账号")}));
        f.engine->start("7");
        f.engine->signOut();
        f.service.answer();
        QVERIFY(f.local->records().isEmpty());
        QCOMPARE(f.engine->state(), State::SignedOut);
        QCOMPARE(f.service.waiting(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSyncEngine)
#include "tst_syncengine.moc"
