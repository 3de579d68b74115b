/*
 * Tests that SyncBaseStore keeps agreed bases (records, etag, agreedAt), owners and parked lists
 * per list name and user in LocalStorage. The file-backed tests reopen the real storage file;
 * otherVieweSeesLaterBase instead shares one in-memory storage between two StorageViews. Every
 * test starts and ends with the default file and its WAL and SHM companions deleted, so the
 * file-backed tests start from an empty file.
 */
#include "core/LocalStorage.h"
#include "sync/SyncBaseStore.h"

#include <QFile>
#include <QTest>

using namespace mireva;

namespace {

// Builds one record per text, with ids counting from "1" and updatedAt from 1000. For {"a","b"}
// that is ids "1" and "2" with updatedAt 1000 and 1001. The extra "x-future" object checks that
// fields the store does not know survive a save and a reload.
SyncList records(const QStringList& texts) {
    SyncList out;
    for (qsizetype i = 0; i < texts.size(); ++i)
        out.append(QJsonObject{{"id", QString::number(i + 1)},
                               {"text", texts.at(i)},
                               {"updatedAt", 1000 + i},
                               {"x-future", QJsonObject{{"kept", true}}}});
    return out;
}

// Deletes the SQLite file and its "-wal" and "-shm" companions, so no rows carry over from one
// test to the next.
void removeStorageFiles() {
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(LocalStorage::defaultPath() + QLatin1String(suffix));
}

} // namespace

class TestSyncBaseStore : public QObject {
    Q_OBJECT
private slots:
    void init() { removeStorageFiles(); }
    void cleanup() { removeStorageFiles(); }

    // The agreed lists survive closing and reopening the real storage file, one per
    // user and per list, with their revisions.
    void basesSurviveRestartPerUserAndList() {
        {
            // The inner scope destroys this storage before the second open, so the reads below can
            // only find what was written to the file.
            auto storage = LocalStorage::openFile(LocalStorage::defaultPath());
            QVERIFY(storage->isAvailable());
            StorageView view(storage.get());
            SyncBaseStore bases(&view);
            bases.saveBase("todos", "7", SyncBase{records({"买牛奶", "写周报"}), "\"r12\"", 1111});
            bases.saveBase("todos", "8", SyncBase{records({"别人的"}), "\"r3\"", 2222});
            bases.saveBase("notes", "7", SyncBase{SyncList(), "\"r1\"", 3333});
            bases.setOwner("todos", QStringLiteral("7"));
        }
        auto storage = LocalStorage::openFile(LocalStorage::defaultPath());
        StorageView view(storage.get());
        SyncBaseStore bases(&view);

        const std::optional<SyncBase> todos7 = bases.base("todos", "7");
        QVERIFY(todos7);
        QCOMPARE(todos7->records, records({"买牛奶", "写周报"}));
        QCOMPARE(todos7->etag, "\"r12\"");
        QCOMPARE(todos7->agreedAt, 1111);
        const std::optional<SyncBase> todos8 = bases.base("todos", "8");
        QVERIFY(todos8);
        QCOMPARE(todos8->records, records({"别人的"}));
        QCOMPARE(todos8->etag, "\"r3\"");
        const std::optional<SyncBase> notes7 = bases.base("notes", "7");
        QVERIFY(notes7);
        QVERIFY(notes7->records.isEmpty()); // an agreed empty list is a base too
        // "notes" was saved for user 7 only, so a base saved for one user never answers for
        // another.
        QCOMPARE(bases.base("notes", "8"), std::nullopt);
        QCOMPARE(bases.owner("todos"), QStringLiteral("7"));
        QCOMPARE(bases.owner("notes"), std::nullopt);
    }

    // Another window's view of the same storage sees a base written by this one.
    void otherViewSeesLaterBase() {
        auto storage = LocalStorage::inMemory();
        StorageView mainView(storage.get());
        StorageView widgetView(storage.get());
        SyncBaseStore mainBases(&mainView);
        SyncBaseStore widgetBases(&widgetView);
        mainBases.saveBase("todos", "7", SyncBase{records({"一"}), "\"r1\"", 1});
        // Neither store is recreated between the save and the read, so the widget view has to see
        // the main view's writes to the shared storage.
        QCOMPARE(widgetBases.base("todos", "7")->etag, "\"r1\"");
        mainBases.saveBase("todos", "7", SyncBase{records({"一", "二"}), "\"r2\"", 2});
        const std::optional<SyncBase> seen = widgetBases.base("todos", "7");
        QCOMPARE(seen->etag, "\"r2\"");
        QCOMPARE(seen->records, records({"一", "二"}));
    }

    void unreadableBaseIsNone() {
        auto storage = LocalStorage::inMemory();
        StorageView view(storage.get());
        view.setItem("mireva-sync-base/todos/7", "{not json");
        SyncBaseStore bases(&view);
        QCOMPARE(bases.base("todos", "7"), std::nullopt);
        bases.saveBase("todos", "7", SyncBase{records({"好了"}), "\"r2\"", 5});
        QCOMPARE(bases.base("todos", "7")->records, records({"好了"}));
    }

    void parkedListsPerUser() {
        {
            auto storage = LocalStorage::openFile(LocalStorage::defaultPath());
            StorageView view(storage.get());
            SyncBaseStore bases(&view);
            bases.park("todos", "7", records({"没传上去的"}));
        }
        auto storage = LocalStorage::openFile(LocalStorage::defaultPath());
        StorageView view(storage.get());
        SyncBaseStore bases(&view);
        QCOMPARE(bases.parked("todos", "7"), records({"没传上去的"}));
        QCOMPARE(bases.parked("todos", "8"), std::nullopt);
        QCOMPARE(bases.parked("notes", "7"), std::nullopt);
        bases.unpark("todos", "7");
        QCOMPARE(bases.parked("todos", "7"), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestSyncBaseStore)
#include "tst_syncbasestore.moc"
