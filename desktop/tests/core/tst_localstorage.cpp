/*
 * Tests LocalStorage, a key/value store kept in an SQLite file or in memory, and StorageView, the
 * handle through which stores read and write it. A key is kept either whole in the kv table or,
 * for record lists, as one row per record in kv_record, and both forms read back as the same text.
 * A write is announced later, from the event loop, to every view except the one that wrote it.
 * When the file cannot be written, direct writes throw StorageError, while stores such as
 * SettingsStore keep changes in memory and warn. SideConnection, a second SQLite connection,
 * inspects the file and installs triggers that make writes fail.
 */
#include "core/LocalStorage.h"
#include "core/SettingsStore.h"
#include "core/StoreKeys.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace mireva;

namespace {

// A second connection to the same file, as another program would have.
class SideConnection {
public:
    // Registers a Qt SQL connection under the fixed name "side" and opens the file; the tests
    // create at most one at a time.
    explicit SideConnection(const QString& path) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.open();
    }
    // Closes and unregisters the connection so a later test can register the name again.
    ~SideConnection() {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    // Returns the first column of the first row as text, or "<error>" when the query fails or
    // yields no row, so such a query fails the comparison instead of matching.
    QString scalar(const QString& sql) {
        QSqlQuery q(QSqlDatabase::database(name));
        if (!q.exec(sql) || !q.next())
            return QStringLiteral("<error>");
        return q.value(0).toString();
    }
    bool exec(const QString& sql) {
        QSqlQuery q(QSqlDatabase::database(name));
        return q.exec(sql);
    }

private:
    QString name = QStringLiteral("side");
};

// A record list of small task records, one per name: {"id":"<name>","text":"<name> <version>"};
// a name ending in "*" is the record of that id with another text.
RecordList recordList(const QStringList& names, const QString& version = QString()) {
    // Head and tail stand for everything around the records' array. The version sits in the tail
    // as "selected" and in each record's text, so a new version changes the list's other fields
    // and every record. For {"a"} and "1" the whole text is {"state":{"items":[{"id":"a","text":"a
    // 1"}],"selected":"1"},"version":0}.
    RecordList list{
        "{\"state\":{\"items\":", ",\"selected\":\"" + version.toUtf8() + "\"},\"version\":0}", {}};
    for (const QString& name : names) {
        QString id = name;
        // "c*" gives a record with id "c" and text "c* 1": the same id with other content.
        id.remove(QLatin1Char('*'));
        const QJsonObject object{{"id", id}, {"text", name + QLatin1Char(' ') + version}};
        // Each record carries its compact text, its parsed object and the isObject flag set.
        list.records.append(StoredRecord{QJsonDocument(object).toJson(QJsonDocument::Compact), object, true});
    }
    return list;
}

// The text the list stands for, as a whole write would store it.
QByteArray wholeText(const RecordList& list) {
    // Head, then the record texts joined by commas inside brackets, then tail: the text
    // getItemUtf8 must return for the list.
    QByteArray text = list.head + '[';
    for (qsizetype i = 0; i < list.records.size(); ++i)
        text += (i ? "," : "") + list.records.at(i).text;
    return text + ']' + list.tail;
}

} // namespace

class TestLocalStorage : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and deletes the file at the default path with its WAL and
    // shared-memory side files, so every test that uses the default path starts without a
    // database.
    void init() {
        QFile::remove(LocalStorage::defaultPath());
        QFile::remove(LocalStorage::defaultPath() + QStringLiteral("-wal"));
        QFile::remove(LocalStorage::defaultPath() + QStringLiteral("-shm"));
    }

    void realFileKeepsValuesAcrossReopenInWalMode() {
        const QString path = LocalStorage::defaultPath();
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("localstorage.sqlite"));
        // The default file lies under MIREVA_DATA_DIR, which the test environment has to set.
        QVERIFY(path.startsWith(qEnvironmentVariable("MIREVA_DATA_DIR")));
        {
            auto storage = LocalStorage::openFile(path);
            QVERIFY(storage->isAvailable());
            QCOMPARE(storage->getItem(QStringLiteral("k")), std::nullopt);
            storage->setItem(QStringLiteral("k"), QStringLiteral("first"));
            storage->setItem(QStringLiteral("k"), QStringLiteral("任务 \"quoted\""));
            storage->setItem(QStringLiteral("gone"), QStringLiteral("x"));
            storage->removeItem(QStringLiteral("gone"));
            // An empty text is stored as a value, not treated as a removal: it reads back as ""
            // rather than nullopt.
            storage->setItem(QStringLiteral("empty"), QString());
        }
        auto reopened = LocalStorage::openFile(path);
        QCOMPARE(reopened->getItem(QStringLiteral("k")), QStringLiteral("任务 \"quoted\""));
        QCOMPARE(reopened->getItem(QStringLiteral("gone")), std::nullopt);
        QCOMPARE(reopened->getItem(QStringLiteral("empty")), QString(""));

        SideConnection side(path);
        QCOMPARE(side.scalar(QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
        // Two rows remain, "k" and "empty", since "gone" was removed, and every value, the empty
        // one included, has SQLite type text.
        QCOMPARE(side.scalar(QStringLiteral("SELECT count(*) FROM kv")), QStringLiteral("2"));
        QCOMPARE(side.scalar(QStringLiteral("SELECT group_concat(DISTINCT typeof(value)) FROM kv")),
                 QStringLiteral("text"));
        QCOMPARE(side.scalar(QStringLiteral("SELECT value FROM kv WHERE key = 'k'")),
                 QStringLiteral("任务 \"quoted\""));
    }

    // A file in a folder that does not exist yet: the folder is made with it.
    void fileInAMissingFolderIsCreated() {
        QTemporaryDir dir;
        // Two folder levels that do not exist yet.
        const QString path = dir.filePath(QStringLiteral("new/deeper/localstorage.sqlite"));
        {
            auto storage = LocalStorage::openFile(path);
            QVERIFY(storage->isAvailable());
            storage->setItem(QStringLiteral("k"), QStringLiteral("v"));
        }
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(LocalStorage::openFile(path)->getItem(QStringLiteral("k")), QStringLiteral("v"));
    }

    // The raw storage throws; a store keeps the change in memory and announces the failure once.
    void failedWriteKeepsTheChangeInMemoryAndIsAnnouncedOnce() {
        const QString path = LocalStorage::defaultPath();
        auto storage = LocalStorage::openFile(path);
        StorageView writer(storage.get());
        StorageView other(storage.get());
        SettingsStore settings(&writer);
        settings.setTheme(QStringLiteral("dark"));
        // The first setTheme succeeded, so stored holds the file's settings text; its notice is
        // delivered now, before the spy exists, so it is not counted.
        const auto stored = storage->getItem(keys::Settings);
        QVERIFY(stored);
        storage->deliverNotifications();
        QSignalSpy notified(&other, &StorageView::changed);

        // Another connection makes every write fail, as a full disk would.
        SideConnection side(path);
        // One trigger for UPDATE and one for INSERT, so a write fails whichever statement it uses.
        QVERIFY(side.exec(QStringLiteral("CREATE TRIGGER no_update BEFORE UPDATE ON kv BEGIN "
                                         "SELECT RAISE(ABORT, 'disk full'); END")));
        QVERIFY(side.exec(QStringLiteral("CREATE TRIGGER no_insert BEFORE INSERT ON kv BEGIN "
                                         "SELECT RAISE(ABORT, 'disk full'); END")));

        QSignalSpy failed(&writer, &StorageView::writeFailed);
        QSignalSpy recovered(&writer, &StorageView::writesRecovered);
        // Each failed change of the settings key logs this warning, so one ignoreMessage is queued
        // per change below; the pattern matches only the start of the message.
        const QRegularExpression warning(
            QStringLiteral("^Storage write failed; change of \"korvix-settings\" kept in memory"));
        QTest::ignoreMessage(QtWarningMsg, warning);
        settings.setTheme(QStringLiteral("light"));
        QTest::ignoreMessage(QtWarningMsg, warning);
        settings.setAutoStart(false);
        // A direct write through a view does not fall back to memory: it throws.
        QVERIFY_THROWS_EXCEPTION(StorageError, writer.setItem(QStringLiteral("new"), QStringLiteral("v")));
        // The store still shows its latest values and knows they are unsaved, and writeFailed
        // fired once across the two failed changes and the thrown write.
        QCOMPARE(settings.theme(), QStringLiteral("light"));
        QVERIFY(!settings.isSaved());
        QCOMPARE(failed.count(), 1);
        QVERIFY(storage->isWriteFailing());
        // The file still holds the value from before the triggers, and the refused new key is
        // absent.
        QCOMPARE(storage->getItem(keys::Settings), stored);
        QCOMPARE(storage->getItem(QStringLiteral("new")), std::nullopt);
        storage->deliverNotifications();
        QCOMPARE(notified.count(), 0); // nothing was written, so nothing is announced

        // Room again: the next change writes the store whole, and says so once.
        QVERIFY(side.exec(QStringLiteral("DROP TRIGGER no_update")));
        QVERIFY(side.exec(QStringLiteral("DROP TRIGGER no_insert")));
        // With the triggers gone, the next change writes the whole settings store, so the two
        // changes that failed reach the file too; writesRecovered fires once and the failing state
        // clears.
        settings.setNotificationSound(QStringLiteral("pop"));
        QVERIFY(settings.isSaved());
        QCOMPARE(recovered.count(), 1);
        QVERIFY(!storage->isWriteFailing());
        const QString now = storage->getItem(keys::Settings).value_or(QString());
        QVERIFY(now.contains(QStringLiteral("\"theme\":\"light\"")));
        QVERIFY(now.contains(QStringLiteral("\"autoStart\":false")));
    }

    void unavailableStorageKeepsStoresInMemoryWithAWarningPerChange() {
        QTemporaryDir dir;
        // A folder where the file should be: SQLite cannot open it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Storage unavailable:")));
        auto storage = LocalStorage::openFile(dir.path());
        QVERIFY(!storage->isAvailable());
        QCOMPARE(storage->getItem(QStringLiteral("k")), std::nullopt);
        // Reads of an unavailable storage give nullopt and writes throw StorageError.
        QVERIFY_THROWS_EXCEPTION(StorageError, storage->setItem(QStringLiteral("k"), QStringLiteral("v")));

        StorageView view(storage.get());
        SettingsStore settings(&view);
        // The store sees at construction that it can only live in memory; each change then logs
        // its own warning, two here.
        QVERIFY(settings.isMemoryOnly());
        const QRegularExpression warning(
            QStringLiteral("^Storage write failed; change of \"korvix-settings\" kept in memory"));
        QTest::ignoreMessage(QtWarningMsg, warning);
        settings.setTheme(QStringLiteral("dark"));
        QTest::ignoreMessage(QtWarningMsg, warning);
        settings.setAutoStart(false);
        QCOMPARE(settings.theme(), QStringLiteral("dark"));
        QCOMPARE(settings.autoStart(), false);
        QVERIFY(view.isWriteFailing());
        QVERIFY(!settings.isSaved());
    }

    void writeIsAnnouncedToEveryOtherViewNeverTheWriter_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("key");
        QTest::addColumn<std::optional<QString>>("valueAfter");
        QTest::newRow("set") << "set"
                             << "k" << std::optional<QString>("v");
        QTest::newRow("set empty text") << "set empty"
                                        << "k" << std::optional<QString>("");
        QTest::newRow("remove") << "remove"
                                << "k" << std::optional<QString>();
        // clear has no single key, so it is announced with a null QString, which the test tells
        // apart from an empty one.
        QTest::newRow("clear") << "clear" << QString() << std::optional<QString>();
    }

    void writeIsAnnouncedToEveryOtherViewNeverTheWriter() {
        QFETCH(QString, op);
        QFETCH(QString, key);
        QFETCH(std::optional<QString>, valueAfter);
        auto storage = LocalStorage::inMemory();
        // Seeded and flushed first, so the only pending notice is the one from the write under
        // test.
        storage->setItem(QStringLiteral("k"), QStringLiteral("before"));
        storage->deliverNotifications();
        StorageView writer(storage.get()), second(storage.get()), third(storage.get());
        QSignalSpy atWriter(&writer, &StorageView::changed);
        QSignalSpy atSecond(&second, &StorageView::changed);
        QSignalSpy atThird(&third, &StorageView::changed);

        if (op == QLatin1String("set"))
            writer.setItem(QStringLiteral("k"), QStringLiteral("v"));
        else if (op == QLatin1String("set empty"))
            writer.setItem(QStringLiteral("k"), QString());
        else if (op == QLatin1String("remove"))
            writer.removeItem(QStringLiteral("k"));
        else
            writer.clear();
        // The new value is visible at once through another view; only the announcement waits.
        QCOMPARE(second.getItem(QStringLiteral("k")), valueAfter);

        // Delivered from the event loop, after the writing call returned.
        QCOMPARE(atSecond.count(), 0);
        // Each write leaves one pending notice, delivered by processEvents: the writer never gets
        // it, and each other view gets it exactly once with the key, or the null key for clear.
        QCOMPARE(storage->pendingNotifications(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(storage->pendingNotifications(), 0);
        QCOMPARE(atWriter.count(), 0);
        for (QSignalSpy* spy : {&atSecond, &atThird}) {
            QCOMPARE(spy->count(), 1);
            const QString gotKey = spy->at(0).at(0).toString();
            QCOMPARE(gotKey, key);
            QCOMPARE(gotKey.isNull(), key.isNull());
        }
    }

    void directWriteIsAnnouncedToAllViewsAndGoneViewsAreSkipped() {
        auto storage = LocalStorage::inMemory();
        StorageView kept(storage.get());
        QSignalSpy atKept(&kept, &StorageView::changed);
        // A write made on the storage directly has no writer view, so every view hears of it. Both
        // heap views are deleted before delivery and are skipped, and the surviving view receives
        // the view's write and then the storage's, "b" second.
        auto* writerThatCloses = new StorageView(storage.get());
        auto* closed = new StorageView(storage.get());
        writerThatCloses->setItem(QStringLiteral("a"), QStringLiteral("1"));
        storage->setItem(QStringLiteral("b"), QStringLiteral("2"));
        delete writerThatCloses;
        delete closed;
        storage->deliverNotifications();
        QCOMPARE(atKept.count(), 2);
        QCOMPARE(atKept.at(1).at(0).toString(), QStringLiteral("b"));
    }

    // A list written record by record reads back, in this run and after a restart, as the
    // text a whole write of the same list stores.
    void recordListReadsBackAsTheWholeText_data() {
        QTest::addColumn<QList<QStringList>>("lists"); // written one after the other
        QTest::addColumn<QStringList>("versions");
        const QStringList abc{"a", "b", "c", "d", "e"};
        QTest::newRow("first write") << QList<QStringList>{abc} << QStringList{"1"};
        QTest::newRow("one record changed, then back")
            << QList<QStringList>{abc, {"a", "b", "c*", "d", "e"}, abc} << QStringList{"1", "1", "1"};
        QTest::newRow("two records changed, the list's other fields too")
            << QList<QStringList>{abc, {"a*", "b", "c", "d", "e*"}} << QStringList{"1", "2"};
        QTest::newRow("all records changed") << QList<QStringList>{abc, abc} << QStringList{"1", "2"};
        QTest::newRow("added at the front, twice")
            << QList<QStringList>{abc, QStringList{"x"} + abc, QStringList{"y", "z", "x"} + abc}
            << QStringList{"1", "1", "1"};
        QTest::newRow("added at the end")
            << QList<QStringList>{abc, abc + QStringList{"x"}} << QStringList{"1", "1"};
        QTest::newRow("removed in the middle, then at both ends")
            << QList<QStringList>{abc, {"a", "b", "d", "e"}, {"b", "d"}} << QStringList{"1", "1", "1"};
        // An empty row: the test body builds this sequence itself.
        QTest::newRow("inserted between two, until there is no room")
            << QList<QStringList>{} << QStringList{};
        QTest::newRow("reordered") << QList<QStringList>{abc, {"e", "d", "c", "b", "a"}, {"c", "a", "e"}}
                                   << QStringList{"1", "1", "1"};
        QTest::newRow("emptied and filled")
            << QList<QStringList>{abc, {}, {"q"}} << QStringList{"1", "1", "1"};
    }
    void recordListReadsBackAsTheWholeText() {
        QFETCH(QList<QStringList>, lists);
        QFETCH(QStringList, versions);
        if (lists.isEmpty()) {
            // 40 records, each put right after "a": the room between two records runs out.
            QStringList names{"a", "b"};
            for (int i = 0; i < 40; ++i) {
                // Inserting at index 1 puts each new record right after "a" and before the
                // previous insert, giving a, n39, ..., n0, b by the end.
                names.insert(1, QStringLiteral("n%1").arg(i));
                lists.append(names);
                versions.append(QStringLiteral("1"));
            }
        }
        const QString path = LocalStorage::defaultPath();
        auto storage = LocalStorage::openFile(path);
        for (qsizetype i = 0; i < lists.size(); ++i) {
            // After every write the same storage and a fresh connection both return the whole
            // text, so updating record by record never differs from a whole write.
            const RecordList list = recordList(lists.at(i), versions.at(i));
            storage->setRecordList(QStringLiteral("list"), list);
            QCOMPARE(storage->getItemUtf8(QStringLiteral("list")), wholeText(list));
            auto reopened = LocalStorage::openFile(path);
            QCOMPARE(reopened->getItemUtf8(QStringLiteral("list")), wholeText(list));
            // Read back as a record list, it has the same number of records in the same order.
            const std::optional<RecordList> read = reopened->getRecordList(QStringLiteral("list"));
            QVERIFY(read);
            QCOMPARE(read->records.size(), list.records.size());
            // Read from the file: each record as its text, found to be an object, not kept parsed.
            for (qsizetype r = 0; r < list.records.size(); ++r) {
                QCOMPARE(read->records.at(r).text, list.records.at(r).text);
                QCOMPARE(read->records.at(r).isObject, list.records.at(r).isObject);
                QVERIFY(read->records.at(r).object.isEmpty());
                // The record text parses to the object that was written.
                QCOMPARE(QJsonDocument::fromJson(read->records.at(r).text).object(),
                         list.records.at(r).object);
            }
        }
    }

    // A key stored whole (as every key was before record lists) becomes a list at its first
    // list write, and a whole write or a removal replaces a list; nothing of the other form stays.
    void wholeAndListFormsReplaceEachOther() {
        const QString path = LocalStorage::defaultPath();
        auto storage = LocalStorage::openFile(path);
        storage->setItem(QStringLiteral("k"), QStringLiteral("{\"state\":{\"items\":[]},\"version\":0}"));
        // A key written whole is not a record list.
        QVERIFY(!storage->getRecordList(QStringLiteral("k")));
        const RecordList list = recordList({"a", "b"}, "1");
        storage->setRecordList(QStringLiteral("k"), list);
        SideConnection side(path);
        // After the list write no row for "k" is left in kv; the text read back comes from the
        // records alone.
        QCOMPARE(side.scalar(QStringLiteral("SELECT count(*) FROM kv WHERE key = 'k'")), QStringLiteral("0"));
        QCOMPARE(LocalStorage::openFile(path)->getItemUtf8(QStringLiteral("k")), wholeText(list));

        // A whole write over a list replaces it and deletes its record rows.
        storage->setItem(QStringLiteral("k"), QStringLiteral("whole"));
        QCOMPARE(storage->getItem(QStringLiteral("k")), QStringLiteral("whole"));
        QVERIFY(!storage->getRecordList(QStringLiteral("k")));
        QCOMPARE(LocalStorage::openFile(path)->getItem(QStringLiteral("k")), QStringLiteral("whole"));
        QCOMPARE(side.scalar(QStringLiteral("SELECT count(*) FROM kv_record WHERE key = 'k'")),
                 QStringLiteral("0"));

        storage->setRecordList(QStringLiteral("k"), list);
        // Removing a list key deletes its records; "k" was the only list, so kv_record ends empty.
        storage->removeItem(QStringLiteral("k"));
        QCOMPARE(storage->getItem(QStringLiteral("k")), std::nullopt);
        QCOMPARE(LocalStorage::openFile(path)->getItem(QStringLiteral("k")), std::nullopt);
        QCOMPARE(side.scalar(QStringLiteral("SELECT count(*) FROM kv_record")), QStringLiteral("0"));
    }

    // A list write that fails half way (here: its second new record) leaves the list as it
    // was, in the file and in this run, and the next write after it writes the list right.
    void failedListWriteLeavesTheLastList() {
        const QString path = LocalStorage::defaultPath();
        auto storage = LocalStorage::openFile(path);
        const RecordList before = recordList({"a", "b"}, "1");
        storage->setRecordList(QStringLiteral("k"), before);
        SideConnection side(path);
        // Refuses only the insert of a record whose text contains "y", so the change from [a, b]
        // to [x, y, a, b] fails at its second new record, after "x" went in.
        QVERIFY(side.exec(QStringLiteral("CREATE TRIGGER no_y BEFORE INSERT ON kv_record WHEN NEW.value LIKE "
                                         "'%\"y\"%' BEGIN SELECT RAISE(ABORT, 'disk full'); END")));
        const RecordList after = recordList({"x", "y", "a", "b"}, "1");
        // The failed write is undone as a whole: this storage and a fresh connection both still
        // read the old list, without "x".
        QVERIFY_THROWS_EXCEPTION(StorageError, storage->setRecordList(QStringLiteral("k"), after));
        QCOMPARE(storage->getItemUtf8(QStringLiteral("k")), wholeText(before));
        QCOMPARE(LocalStorage::openFile(path)->getItemUtf8(QStringLiteral("k")), wholeText(before));

        QVERIFY(side.exec(QStringLiteral("DROP TRIGGER no_y")));
        // The same list written again once the trigger is dropped lands whole, so the failure left
        // nothing half-applied for the next write.
        storage->setRecordList(QStringLiteral("k"), after);
        QCOMPARE(LocalStorage::openFile(path)->getItemUtf8(QStringLiteral("k")), wholeText(after));
    }

    void viewOutlivingTheStorageIsUnavailable() {
        auto storage = LocalStorage::inMemory();
        StorageView view(storage.get());
        // The storage is destroyed while the view lives on; the view then acts as an unavailable
        // storage does.
        storage.reset();
        QVERIFY(!view.isAvailable());
        QCOMPARE(view.getItem(QStringLiteral("k")), std::nullopt);
        QVERIFY_THROWS_EXCEPTION(StorageError, view.setItem(QStringLiteral("k"), QStringLiteral("v")));
    }
};

// No GUI is needed; the QCoreApplication from this macro runs the event loop that delivers
// notices.
QTEST_GUILESS_MAIN(TestLocalStorage)
#include "tst_localstorage.moc"
