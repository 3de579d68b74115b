/*
 * Tests NoteStore against in-memory storage and a manual clock, so that note ids, timestamps and
 * upload timing can be checked exactly. Each test builds a Fixture, which may be seeded with
 * stored note records, and drives the store through add, update, delete, select, clear, replace
 * and conflict-copy calls. The checks cover notes, selection, sounds played, the JSON written to
 * storage and the times at which the sync hook fired. Further tests read the same storage from a
 * second store, repair malformed records from storage or from a download, and merge with a remote
 * list through NoteSyncList and mergeLists.
 */
#include "core/Json.h"
#include "core/LocalStorage.h"
#include "core/SettingsStore.h"
#include "core/StoreKeys.h"
#include "fakes/ManualClock.h"
#include "fakes/RecordingSoundPlayer.h"
#include "notes/NoteStore.h"
#include "notes/NoteSyncList.h"
#include "sync/ListMerge.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace mireva;

namespace {

// A fixed starting time in milliseconds for the manual clock. Ids and times derive from the clock,
// so tests compare against Start plus the amount advanced.
constexpr qint64 Start = 1'767'225'600'000;

// One window's note store over fresh in-memory storage, counting its uploads.
struct Fixture {
    ManualClock clock{Start};
    // Storage, its view and the settings are built in declaration order, each pointing at the one
    // before it, and the sound player reads the clock.
    std::unique_ptr<LocalStorage> storage = LocalStorage::inMemory();
    StorageView view{storage.get()};
    SettingsStore settings{&view};
    RecordingSoundPlayer sounds{clock};
    // The store is created in the constructor body, so seeded notes are in storage before the
    // store reads it.
    std::unique_ptr<NoteStore> store;
    QList<qint64> uploadTimes; // after Start

    explicit Fixture(const std::optional<QJsonArray>& storedNotes = std::nullopt) {
        // Seeds storage in the same wrapper the store writes: a state object holding the notes
        // array, plus a version field.
        if (storedNotes)
            storage->setItem(keys::Notes,
                             json::toText({{"state", QJsonObject{{"notes", *storedNotes}}}, {"version", 0}}));
        store = std::make_unique<NoteStore>(&view, &clock, &settings, &sounds);
        // Each hook call records the clock's time relative to Start, so tests can check when
        // uploads fired.
        store->setSyncHook([this] { uploadTimes << clock.nowMs() - Start; });
    }
    NoteStore& s() { return *store; }
    // Returns the ids in the store's list order.
    QStringList ids() const {
        QStringList out;
        for (const Note& n : store->notes())
            out << n.id();
        return out;
    }
    // Reads back the state object last written to storage. An absent item or unparsable text gives
    // an empty object.
    QJsonObject written() const {
        const auto text = storage->getItem(keys::Notes);
        return text ? json::parseObject(*text).value_or(QJsonObject{}).value("state").toObject()
                    : QJsonObject{};
    }
};

} // namespace

class TestNoteStore : public QObject {
    Q_OBJECT
private slots:
    // Without stored notes, the store starts with one note with id 1, the initial content and the
    // clock's time, and selects it.
    void freshInstallationHoldsTheInitialNote() {
        Fixture f;
        QCOMPARE(f.ids(), QStringList{"1"});
        const Note n = f.s().notes().first();
        QCOMPARE(n.title(), QStringLiteral("使用提示"));
        QCOMPARE(n.content(),
                 QStringLiteral("<p>这是一个<strong>富文本</strong>便签，支持快捷 Markdown（如输入 "
                                "<code># </code> 然后空格，即可创建大标题）。系统会自动保存！</p>"));
        QCOMPARE(n.updatedAt(), Start);
        QCOMPARE(f.s().selectedNoteId(), QString("1"));
        QVERIFY(!f.s().isSyncing());
    }

    void addNotePutsANewNoteFirstSelectsItSoundsAndUploads() {
        Fixture f;
        f.settings.setNotificationSound("chime");
        const QString first = f.s().addNote();
        f.clock.advance(30);
        const QString second = f.s().addNote();
        QCOMPARE(f.ids(), (QStringList{second, first, "1"}));
        // Ids are the clock's millisecond time as text, and each new note goes to the front.
        QCOMPARE(first, QString::number(Start));
        QCOMPARE(second, QString::number(Start + 30));
        QCOMPARE(f.s().selectedNoteId(), second);
        const Note n = *f.s().note(second);
        QCOMPARE(n.title(), QStringLiteral("新建便签"));
        QCOMPARE(n.content(), QString());
        QCOMPARE(n.updatedAt(), Start + 30);
        // With a sound chosen in settings, each add plays it once.
        QCOMPARE(f.sounds.ids(), (QStringList{"chime", "chime"}));
        // Advancing past both timers: the first add uploads at 100, and the second, added at 30,
        // uploads at 130, each 100 ms after its add.
        f.clock.advance(1000);
        // Each add its own timer.
        QCOMPARE(f.uploadTimes, (QList<qint64>{100, 130}));
        QCOMPARE(f.written().value("notes").toArray().size(), 3);
    }

    // Both adds happen at the same clock time, yet their ids still differ.
    void twoAddsInOneMillisecondGetTwoIds() {
        Fixture f;
        const QString a = f.s().addNote();
        const QString b = f.s().addNote();
        QVERIFY(a != b);
        QCOMPARE(f.s().notes().size(), 3);
    }

    // Edits share one 2000 ms timer, and each edit restarts it, even one for an unknown id. The
    // single upload therefore comes 2000 ms after the last edit, at 200 + 900 + 900 + 2000 = 4000.
    void editsShareOneTimerRearmedByEachEdit() {
        Fixture f;
        const QString other = f.s().addNote();
        f.clock.advance(200); // the add's upload
        f.uploadTimes.clear();
        f.s().updateNote("1", {.title = {}, .content = QString("<p>a</p>")});
        f.clock.advance(900);
        f.s().updateNote(other, {.title = QString("b"), .content = {}});
        f.clock.advance(900);
        f.s().updateNote("missing", {.title = QString("c"), .content = {}}); // re-arms too
        f.clock.advance(1999);
        QVERIFY(f.uploadTimes.isEmpty());
        f.clock.advance(1);
        QCOMPARE(f.uploadTimes, (QList<qint64>{200 + 900 + 900 + 2000}));
        f.clock.advance(10'000);
        // No further upload follows; the timer fires once.
        QCOMPARE(f.uploadTimes.size(), 1);
    }

    // Fields left empty in the update keep their values. Only the given title changes, and
    // updatedAt moves to the clock time.
    void updateNoteCopiesTheGivenFieldsAndMovesTheTime() {
        Fixture f;
        f.clock.advance(5000);
        f.s().updateNote("1", {.title = QString("新标题"), .content = {}});
        const Note n = *f.s().note("1");
        QCOMPARE(n.title(), QStringLiteral("新标题"));
        QCOMPARE(n.content(), NoteStore::initialContent());
        QCOMPARE(n.updatedAt(), Start + 5000);
        // Written at once.
        QCOMPARE(f.written().value("notes").toArray().at(0)["title"].toString(), QStringLiteral("新标题"));
    }

    // Deleting the selected note clears the selection instead of choosing a neighbour, and
    // deleting the last note leaves an empty list. Each delete, like the add, schedules an upload
    // 100 ms later, so all three fire at 100.
    void deletingTheSelectedNoteSelectsNothing() {
        Fixture f;
        const QString a = f.s().addNote();
        f.s().deleteNote(a);
        QVERIFY(!f.s().selectedNoteId());
        QCOMPARE(f.ids(), QStringList{"1"});
        f.s().deleteNote("1");
        QVERIFY(f.s().notes().isEmpty());
        f.clock.advance(100);
        QCOMPARE(f.uploadTimes, (QList<qint64>{100, 100, 100}));
    }

    void selectionNeverUploadsNorChangesTimes() {
        Fixture f;
        f.s().addNote();
        f.clock.advance(500);
        f.uploadTimes.clear();
        // Selecting a note neither schedules an upload nor changes its updatedAt.
        f.s().selectNote(QString("1"));
        f.clock.advance(5000);
        QVERIFY(f.uploadTimes.isEmpty());
        QCOMPARE(f.s().note("1")->updatedAt(), Start);
        QCOMPARE(f.s().selectedNoteId(), QString("1"));
    }

    // Clearing replaces every note with the initial note stamped with the current time, selects it
    // and leaves the syncing flag as it was.
    void clearNotesRestoresTheInitialNote() {
        Fixture f;
        for (int i = 0; i < 5; ++i)
            f.s().addNote();
        f.s().setSyncing(true);
        f.clock.advance(7000);
        f.s().clearNotes();
        QCOMPARE(f.ids(), QStringList{"1"});
        QCOMPARE(f.s().notes().first().updatedAt(), Start + 7000);
        QCOMPARE(f.s().selectedNoteId(), QString("1"));
        QVERIFY(f.s().isSyncing());
    }

    // A second store on the same view, built without settings or sounds, reads the first store's
    // notes and selection from storage.
    void anotherStoreOverTheSameStorageReadsTheNotes() {
        Fixture f;
        const QString id = f.s().addNote();
        f.s().updateNote(id, {.title = QString("t"), .content = QString("<p>x</p>")});
        NoteStore again(&f.view, &f.clock);
        QCOMPARE(again.notes(), f.s().notes());
        QCOMPARE(again.selectedNoteId(), id);
    }

    // A field the store does not model, here pinned, is written back unchanged after an update.
    void unknownFieldsSurvive() {
        Fixture f(QJsonArray{
            QJsonObject{{"id", "9"}, {"title", "t"}, {"content", ""}, {"updatedAt", 5}, {"pinned", true}}});
        f.s().updateNote("9", {.title = QString("u"), .content = {}});
        QCOMPARE(f.written().value("notes").toArray().at(0)["pinned"], QJsonValue(true));
    }

    // Each row gives a record and the title, content and updatedAt the store should produce for it
    // after repair.
    void badRecordsAreRepairedAndKept_data() {
        QTest::addColumn<QJsonObject>("record");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("content");
        QTest::addColumn<qint64>("updatedAt");

        const QJsonObject good{
            {"id", "1700000000000"}, {"title", "t"}, {"content", "<p>c</p>"}, {"updatedAt", 42}};
        // Copies the good record with one field changed; an undefined value removes the field
        // instead.
        const auto with = [&](const char* field, const QJsonValue& v) {
            QJsonObject o = good;
            if (v.isUndefined())
                o.remove(QLatin1String(field));
            else
                o.insert(QLatin1String(field), v);
            return o;
        };
        QTest::newRow("intact") << good << "t"
                                << "<p>c</p>" << qint64(42);
        QTest::newRow("no title") << with("title", QJsonValue::Undefined) << ""
                                  << "<p>c</p>" << qint64(42);
        QTest::newRow("null title") << with("title", QJsonValue::Null) << ""
                                    << "<p>c</p>" << qint64(42);
        // Numbers and booleans become their text, while arrays and objects become empty text.
        QTest::newRow("number title") << with("title", 12.5) << "12.5"
                                      << "<p>c</p>" << qint64(42);
        QTest::newRow("boolean title") << with("title", true) << "true"
                                       << "<p>c</p>" << qint64(42);
        QTest::newRow("list title") << with("title", QJsonArray{"a"}) << ""
                                    << "<p>c</p>" << qint64(42);
        QTest::newRow("no content") << with("content", QJsonValue::Undefined) << "t"
                                    << "" << qint64(42);
        QTest::newRow("object content") << with("content", QJsonObject{{"p", 1}}) << "t"
                                        << "" << qint64(42);
        QTest::newRow("number content") << with("content", 7) << "t"
                                        << "7" << qint64(42);
        // A time given as text is trimmed and parsed, and a fractional time is rounded: 41.6 gives
        // 42.
        QTest::newRow("text time") << with("updatedAt", " 1700000000123 ") << "t"
                                   << "<p>c</p>" << qint64(1700000000123);
        QTest::newRow("fractional time") << with("updatedAt", 41.6) << "t"
                                         << "<p>c</p>" << qint64(42);
        // With no usable time, the id is read as a creation time in milliseconds, here
        // 1700000000000.
        QTest::newRow("no time: the id's creation time") << with("updatedAt", QJsonValue::Undefined) << "t"
                                                         << "<p>c</p>" << qint64(1700000000000);
        QTest::newRow("word time: the id's creation time") << with("updatedAt", "yesterday") << "t"
                                                           << "<p>c</p>" << qint64(1700000000000);
        // With id 1 and a null time, the id is not used as a time, and the time becomes 0.
        QJsonObject shortId = with("updatedAt", QJsonValue::Null);
        shortId.insert("id", "1");
        QTest::newRow("no time, id not a time") << shortId << "t"
                                                << "<p>c</p>" << qint64(0);
        QTest::newRow("all three missing") << QJsonObject{{"id", "3"}} << ""
                                           << "" << qint64(0);
    }
    void badRecordsAreRepairedAndKept() {
        QFETCH(QJsonObject, record);
        QFETCH(QString, title);
        QFETCH(QString, content);
        QFETCH(qint64, updatedAt);
        // A valid neighbour comes first, so the record under test is at index 1 and the list keeps
        // both records.
        const QJsonObject neighbour{{"id", "2"}, {"title", "n"}, {"content", ""}, {"updatedAt", 1}};

        // Read from storage ...
        Fixture stored(QJsonArray{neighbour, record});
        QCOMPARE(stored.s().notes().size(), 2);
        // ... and from a download: the same repair.
        Fixture downloaded;
        downloaded.s().replaceNotes({neighbour, record});
        // Both paths must give the same repaired note, and every repaired field also has its JSON
        // type in the note's own object.
        for (Fixture* f : {&stored, &downloaded}) {
            const Note n = f->s().notes().at(1);
            QCOMPARE(n.id(), json::valueText(record["id"]).value());
            QVERIFY(n.json().value("title").isString());
            QVERIFY(n.json().value("content").isString());
            QVERIFY(n.json().value("updatedAt").isDouble());
            QCOMPARE(n.title(), title);
            QCOMPARE(n.content(), content);
            QCOMPARE(n.updatedAt(), updatedAt);
        }
    }

    // A numeric id becomes its text. A record without an id, or with a repeated id, gets a fresh
    // one, and the list keeps its order and each record's other fields.
    void recordsWithoutUsableIdsGetNewOnes() {
        Fixture f;
        f.s().replaceNotes({QJsonObject{{"id", 17}, {"title", "number id"}}, QJsonObject{{"title", "no id"}},
                            QJsonObject{{"id", "17"}, {"title", "twice"}}});
        const QStringList ids = f.ids();
        QCOMPARE(ids.size(), 3);
        QCOMPARE(ids.at(0), QString("17"));
        QVERIFY(!ids.at(1).isEmpty());
        QVERIFY(ids.at(2) != "17" && ids.at(2) != ids.at(1));
        QCOMPARE(f.s().notes().at(2).title(), QString("twice"));
    }

    // Notes from a download replace the list without scheduling an upload, even after 10 s.
    void replacingFromADownloadUploadsNothing() {
        Fixture f;
        f.s().replaceNotes({QJsonObject{{"id", "5"}, {"title", "x"}, {"content", ""}, {"updatedAt", 1}}});
        f.clock.advance(10'000);
        QVERIFY(f.uploadTimes.isEmpty());
        // The selected id stays even when the list no longer holds it.
        QCOMPARE(f.s().selectedNoteId(), QString("1"));
        // selectedNote looks up the kept id and finds no note.
        QVERIFY(!f.s().selectedNote());
    }

    void aFirstSyncKeepsTheNotesOnlyThisDeviceHas() {
        Fixture f;
        const QString mine = f.s().addNote();
        NoteSyncList local(f.s());
        SyncList remote;
        remote.append(QJsonObject{{"id", "77"}, {"title", "service"}, {"content", ""}, {"updatedAt", 5}});
        // With no base (nullptr), the merge keeps records that exist on only one side and sets
        // needsUpload. Writing the result back through NoteSyncList leaves all three notes in the
        // store.
        const ListMergeResult merged = mergeLists(nullptr, local.records(), remote, NoteSyncList::policy());
        QVERIFY(merged.needsUpload);
        local.replaceRecords(merged.records);
        QCOMPARE(f.s().notes().size(), 3);
        QVERIFY(f.s().note(mine) && f.s().note("1") && f.s().note("77"));
    }

    // A conflict copy is placed right after its source and titled from it. It holds the given
    // content and the current time, is selected, and leaves the source's content unchanged. It
    // schedules an upload 100 ms later, at 50 + 100 = 150.
    void aConflictCopyFollowsItsSourceAndIsSelected() {
        Fixture f;
        f.clock.advance(50);
        const std::optional<QString> copy = f.s().addConflictCopy("1", "<p>mine</p>");
        QVERIFY(copy);
        QCOMPARE(f.ids(), (QStringList{"1", *copy}));
        const Note n = *f.s().note(*copy);
        QCOMPARE(n.title(), QStringLiteral("使用提示（冲突副本）"));
        QCOMPARE(n.content(), QString("<p>mine</p>"));
        QCOMPARE(n.updatedAt(), Start + 50);
        QCOMPARE(f.s().selectedNoteId(), *copy);
        QCOMPARE(f.s().note("1")->content(), NoteStore::initialContent());
        f.clock.advance(100);
        QCOMPARE(f.uploadTimes, (QList<qint64>{150}));
        // For an unknown source id, no copy is made and nullopt is returned.
        QVERIFY(!f.s().addConflictCopy("gone", "x"));
    }
};

// No widgets are used here, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestNoteStore)
#include "tst_notestore.moc"
