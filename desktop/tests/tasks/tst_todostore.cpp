/*
 * Tests a task store that keeps a list of tasks plus selection, filter and timer state under one
 * storage key, as a "state"/"version" envelope. Each test builds the store over a StorageView on
 * LocalStorage, in memory or in a SQLite file, with a ManualClock. It changes the store through
 * its public methods, then checks the held tasks, the text written back, and the calls to the
 * upload, sound and received-toggle hooks as the clock advances. Some tests open a second store on
 * the same storage, or reopen the file, to check that another window or a restart reads the same
 * list; others read the kv and kv_record tables with plain SQL.
 */
#include "core/Json.h"
#include "core/LocalStorage.h"
#include "core/SettingsStore.h"
#include "core/StoreKeys.h"
#include "fakes/ManualClock.h"
#include "tasks/Priority.h"
#include "tasks/TodoStore.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace mireva;

namespace {

// JSON text written with single quotes (each becomes a double quote), to keep the texts readable.
QByteArray j(const char* text) {
    // Worked example: {'a':'b'} comes out as {"a":"b"}. A quote written as \\' in the C++ literal
    // becomes \" in the output, which is an escaped quote inside a JSON string.
    QByteArray out(text);
    out.replace('\'', '"');
    return out;
}

// Milliseconds since the epoch. The manual clock starts here, so the first task added before the
// clock moves gets this number as both its id text and its createdAt.
constexpr qint64 Start = 1'767'225'600'000; // 2026-01-01 08:00 in Shanghai

// Builds a stored login record the way the store reads it, with the user under state.user. When
// userId is undefined, "id" is left out, so a user without an id can be tested. A numeric id such
// as 42 stays a JSON number here.
QString authEnvelope(const QJsonValue& userId) {
    QJsonObject user{{"nickname", "u"}};
    if (!userId.isUndefined())
        user.insert("id", userId);
    return json::toText({{"state", QJsonObject{{"user", user}, {"isLoggedIn", true}}}, {"version", 0}});
}

// One window's task store over fresh in-memory storage, with counting hooks.
struct Fixture {
    // Shared by the store for timestamps, new ids and the delayed upload timers; tests move time
    // only through advance.
    ManualClock clock{Start};
    std::unique_ptr<LocalStorage> storage = LocalStorage::inMemory();
    // Holds a raw pointer to storage, so it is declared after it. Members are destroyed in reverse
    // order, so the settings and the store go before what they point to.
    StorageView view{storage.get()};
    // With no sound chosen here, the sound played for a new task is "ding" (see batchRange).
    SettingsStore settings{&view};
    std::unique_ptr<TodoStore> store;
    int uploads = 0;
    // Clock time of each upload, used to check when a delayed upload fires.
    QList<qint64> uploadTimes;
    QStringList sounds;
    // Ids passed to the received-toggle hook, in call order.
    QStringList receivedToggles;

    // Seeded values are written before the store is built, so its constructor reads them. The
    // hooks are installed afterwards, so the counters start from zero once construction is done.
    explicit Fixture(const std::optional<QString>& storedTodos = std::nullopt,
                     const std::optional<QString>& storedAuth = std::nullopt) {
        if (storedTodos)
            storage->setItem(keys::Todos, *storedTodos);
        if (storedAuth)
            storage->setItem(keys::Auth, *storedAuth);
        store = std::make_unique<TodoStore>(&view, &clock, &settings);
        // Counts each upload and records when it happened; tests check both after advancing the
        // clock.
        store->setSyncHook([this] {
            ++uploads;
            uploadTimes << clock.nowMs();
        });
        store->setSoundHook([this](const QString& id) { sounds << id; });
        store->setReceivedToggleHook([this](const QString& id) { receivedToggles << id; });
    }
    TodoStore& s() { return *store; }
    // Task ids in the order the store holds them; added tasks go in front.
    QStringList ids() const {
        QStringList out;
        for (const Todo& t : store->todos())
            out << t.id();
        return out;
    }
    // Reads back what was actually stored rather than what the store holds. It returns the parsed
    // envelope's "state" object, or an empty object when the key is missing or its text does not
    // parse.
    QJsonObject written() const {
        const auto text = storage->getItem(keys::Todos);
        return text ? json::parseObject(*text).value_or(QJsonObject{}).value("state").toObject()
                    : QJsonObject{};
    }
    // Matches ids through json::valueText, so a numeric id 88 matches "88". Returns an empty
    // object when no stored task has that id.
    QJsonObject writtenTodo(const QString& id) const {
        for (const QJsonValue& v : written().value("todos").toArray())
            if (json::valueText(v["id"]) == id)
                return v.toObject();
        return {};
    }
};

QString todosEnvelope(const QJsonArray& todos, const QJsonObject& more = {}) {
    QJsonObject state = more;
    state.insert("todos", todos);
    return json::toText({{"state", state}, {"version", 0}});
}

} // namespace

// Each private slot is one QtTest case. A slot whose name ends in _data supplies the rows that the
// slot of the same name reads with QFETCH.
class TestTodoStore : public QObject {
    Q_OBJECT
private slots:
    // The other window's write is read task by task, reusing the held tasks that did not
    // change; the result must be what a parse of the whole text gives, whatever changed.
    void readingTheOtherWindowsWriteMatchesAFullParse_data() {
        // The integer picks one branch of the switch below: 0 to 3 are writes by a second store, 4
        // and 5 are raw text put into storage directly.
        QTest::addColumn<int>("change");
        QTest::newRow("text with quotes and brackets") << 0;
        QTest::newRow("a task added") << 1;
        QTest::newRow("a task deleted") << 2;
        QTest::newRow("order changed") << 3;
        QTest::newRow("written by hand with blanks") << 4;
        QTest::newRow("a record that is not an object") << 5;
    }
    void readingTheOtherWindowsWriteMatchesAFullParse() {
        QFETCH(int, change);
        Fixture f;
        // Three stored records of different shapes, the third with tags, for the other window's
        // write to change.
        f.s().setTodos(
            {Todo(QJsonObject{{"id", "1"}, {"text", "a"}, {"completed", false}, {"createdAt", 2}}),
             Todo(QJsonObject{{"id", "2"}, {"text", "b"}, {"completed", true}, {"createdAt", 3}}),
             Todo(QJsonObject{{"id", "3"}, {"text", "c"}, {"tags", QJsonArray{"x"}}, {"createdAt", 4}})});
        // A second view and store on the same storage act as the other window. f's store does not
        // read that write until hydrate below.
        StorageView otherView(f.storage.get());
        TodoStore other(&otherView, &f.clock, &f.settings);
        switch (change) {
        case 0:
            // Quotes, closing and opening brackets, a backslash and a non-ASCII character inside
            // one value; the held list must still match the full parse.
            other.updateTodoText("2", QStringLiteral("say \"hi\" ]}[{ \\ 好"));
            break;
        case 1:
            // Appends a task with id 9, so the list grows from three records to four.
            other.setTodos(other.todos() + QList<Todo>{Todo(QJsonObject{{"id", "9"}, {"text", "new"}})});
            break;
        case 2:
            // Keeps the first and third tasks and drops the one in the middle.
            other.setTodos({other.todos().at(0), other.todos().at(2)});
            break;
        case 3:
            // The same three tasks rotated so the third comes first; only the order changes.
            other.setTodos({other.todos().at(2), other.todos().at(0), other.todos().at(1)});
            break;
        case 4:
            // Replaces the whole stored text. It has spaces around every token, a second record
            // whose keys come in another order, and a filter beside the tasks that is checked at
            // the end.
            f.storage->setItem(keys::Todos,
                               QStringLiteral("{ \"version\" : 0 , \"state\" : { \"filter\" : \"today\" ,"
                                              " \"todos\" : [ {\"id\" : \"1\", \"text\" : \"a\"} ,"
                                              " {\"text\":\"z\",\"id\":\"7\"} ] } }"));
            break;
        case 5:
            // The stored array holds one task object followed by a number and a string; only the
            // object is expected among the held tasks.
            f.storage->setItem(keys::Todos, todosEnvelope(QJsonArray{f.s().todos().at(0).json(), 5, "x"}));
            break;
        }
        // Rereads storage, as a window does when told of the other window's write.
        f.s().hydrate();
        QJsonArray expected; // a parse of the whole text keeps the records that are objects
        for (const QJsonValue& v : f.written().value("todos").toArray())
            if (v.isObject())
                expected.append(v);
        // Keeps the comparison from passing on two empty lists.
        QVERIFY(!expected.isEmpty());
        QJsonArray held;
        for (const Todo& t : f.s().todos())
            held.append(t.json());
        QCOMPARE(held, expected);
        // Only case 4 writes a filter, so only there is it checked.
        if (change == 4)
            QCOMPARE(f.s().filter(), QStringLiteral("today"));
    }

    // A file written before task lists were kept record by record holds the whole envelope
    // in one row: it reads as before, and its first change moves it to records, losing
    // nothing (unknown fields of the store and of the tasks, the order, the selection).
    void aListStoredWholeReadsAndMovesToRecordsWithoutLoss() {
        // A real file is needed, because the old layout is created with plain SQL before
        // LocalStorage opens it.
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("localstorage.sqlite"));
        QJsonArray records;
        // Fifty records, each with an unknown futureField holding an object. The ids run from 1000
        // to 1049, so index i holds id 1000 + i.
        for (int i = 0; i < 50; ++i)
            records.append(QJsonObject{{"id", QString::number(1000 + i)},
                                       {"text", QStringLiteral("任务 %1").arg(i)},
                                       {"completed", i % 2 == 0},
                                       {"createdAt", 1000 + i},
                                       {"futureField", QJsonObject{{"n", i}}}});
        // An unknown store-level field and a selection sit beside the tasks in the one envelope.
        const QString old = todosEnvelope(records, {{"selectedTodoId", "1007"}, {"laterField", "kept"}});
        {
            // The named connection is used only inside this block. removeDatabase runs after the
            // block, once every handle to the connection is gone, as Qt needs before a connection
            // can be removed.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            // The old layout: one kv table, with the whole envelope as a single row under the task
            // key.
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE kv(key TEXT PRIMARY KEY, value TEXT NOT NULL)")));
            q.prepare(QStringLiteral("INSERT INTO kv(key, value) VALUES(?, ?)"));
            q.addBindValue(QString(keys::Todos));
            q.addBindValue(old);
            QVERIFY(q.exec());
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("old"));

        ManualClock clock{Start};
        QJsonArray expected = records;
        {
            auto storage = LocalStorage::openFile(path);
            StorageView view(storage.get());
            // Built without a settings store; reading the old row needs only the view and the
            // clock.
            TodoStore store(&view, &clock);
            // All fifty tasks and the selection come back from the single-row form.
            QCOMPARE(store.todos().size(), records.size());
            QCOMPARE(store.selectedTodoId(), QStringLiteral("1007"));
            // The first change to the list, which moves it into records.
            store.toggleTodo(QStringLiteral("1010"));
            // Index 10 is id 1010, by the way the ids were built above; only that record's
            // expected content changes.
            expected[10] = store.todo(QStringLiteral("1010"))->json();
            // isSaved must already be true when the toggle returns, before the block closes the
            // file.
            QVERIFY(store.isSaved());
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        // Counts old-form rows under the task key. The key's text is placed in the query directly,
        // and next() moves to the single result row.
        QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM kv WHERE key = '%1'").arg(keys::Todos)) &&
                q.next());
        QCOMPARE(q.value(0).toInt(), 0); // no second copy left in the old form
        // One kv_record row per task, fifty in all.
        QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM kv_record WHERE key = '%1'").arg(keys::Todos)) &&
                q.next());
        QCOMPARE(q.value(0).toInt(), records.size());
        // The query and database handles are dropped before removeDatabase, for the same reason as
        // in the block above.
        q = QSqlQuery();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("check"));

        // Reopened through LocalStorage, getItem rebuilds the whole envelope from the records,
        // with the toggled task and laterField in place.
        auto storage = LocalStorage::openFile(path);
        const QJsonObject state = json::parseObject(storage->getItem(keys::Todos).value_or(QString()))
                                      .value_or(QJsonObject{})["state"]
                                      .toObject();
        QCOMPARE(state.value("todos").toArray(), expected);
        QCOMPARE(state.value("laterField"), QJsonValue("kept"));
        StorageView view(storage.get());
        // A store reading the records form holds the same tasks in the same order and keeps the
        // selection.
        TodoStore reopened(&view, &clock);
        QJsonArray held;
        for (const Todo& t : reopened.todos())
            held.append(t.json());
        QCOMPARE(held, expected);
        QCOMPARE(reopened.selectedTodoId(), QStringLiteral("1007"));
    }

    // Two windows over one file see each other's changes, and the last list survives a restart.
    void changesReachTheOtherWindowAndSurviveARestart() {
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("localstorage.sqlite"));
        ManualClock clock{Start};
        // Each store's tasks as JSON, for comparing the two windows and the restart.
        const auto jsonOf = [](const TodoStore& store) {
            QJsonArray out;
            for (const Todo& t : store.todos())
                out.append(t.json());
            return out;
        };
        QJsonArray last;
        {
            // One storage object with a separate view per store, as two windows on one file would
            // have.
            auto storage = LocalStorage::openFile(path);
            StorageView mainView(storage.get());
            StorageView widgetView(storage.get());
            TodoStore main(&mainView, &clock);
            TodoStore widget(&widgetView, &clock);
            // Rehydrates a store only for changes under the task key. The store is the
            // connection's context object, so the connection is removed when the store is
            // destroyed.
            const auto connectHydration = [](StorageView& view, TodoStore& store) {
                QObject::connect(&view, &StorageView::changed, &store, [&store](const QString& key) {
                    if (key == keys::Todos)
                        store.hydrate();
                });
            };
            connectHydration(mainView, main);
            connectHydration(widgetView, widget);
            // Delivers queued change notifications, which run the hydrations, then requires both
            // windows to hold identical lists.
            const auto settle = [&] {
                storage->deliverNotifications();
                QCOMPARE(jsonOf(widget), jsonOf(main));
            };
            // Five tasks: the four samples plus this one.
            main.addTodo(QStringLiteral("买牛奶"));
            settle();
            clock.advance(5);
            // One task per day over three days, eight tasks in all; this change is made in the
            // other window.
            widget.addBatchTodos(QStringLiteral("晨跑"), QStringLiteral("2026-01-02"),
                                 QStringLiteral("2026-01-04"));
            settle();
            // Toggles the second task from the widget's side.
            widget.toggleTodo(widget.todos().at(1).id());
            settle();
            // Deleting from main brings the list to seven.
            main.deleteTodo(main.todos().at(2).id());
            settle();
            // The new text is stored at once even though its upload waits, so the widget sees it
            // when notifications are delivered.
            main.updateTodoText(main.todos().at(0).id(), QStringLiteral("买豆浆"));
            settle();
            // Moves the last task to the front, which changes only the order.
            widget.setTodos(QList<Todo>{widget.todos().last()} +
                            widget.todos().mid(0, widget.todos().size() - 1));
            settle();
            last = jsonOf(main);
            // Four samples, one single add, three from the batch, one deleted.
            QCOMPARE(last.size(), 4 + 1 + 3 - 1);
        }
        // The first storage was destroyed with the block, so this open reads what reached the
        // file.
        auto storage = LocalStorage::openFile(path);
        StorageView view(storage.get());
        TodoStore restarted(&view, &clock);
        QCOMPARE(jsonOf(restarted), last);
    }

    void firstStartHasTheSampleTasks() {
        Fixture f;
        // Four sample tasks with fixed ids, held in this order.
        QCOMPARE(f.ids(), (QStringList{"welcome-2", "welcome-3", "welcome-4", "welcome-6"}));
        const auto& t = f.s().todos();
        QCOMPARE(t[0].text(),
                 QStringLiteral(
                     "☁️ 云端自动同步 — 登录后数据实时备份，多设备无缝切换"));
        QCOMPARE(
            t[1].text(),
            QStringLiteral(
                "⏱️ 任务倒计时 — 点击此条打开详情，可设置 5/25/60 分钟倒计时"));
        QCOMPARE(t[2].text(), QStringLiteral("📱 短信提醒 — 重要事项到期自动发送短信通知，永不遗忘"));
        QCOMPARE(t[3].text(), QStringLiteral("✅ 试试点击左侧圆圈完成这条任务吧！（登录后生效）"));
        // The samples differ in priority: the first is medium, the second low, and the third has
        // no priority key at all.
        QCOMPARE(t[0].json().value("priority"), QJsonValue("medium"));
        QCOMPARE(t[1].json().value("priority"), QJsonValue("low"));
        QVERIFY(!t[2].has(QLatin1String("priority")));
        QCOMPARE(t[3].priority(), QStringLiteral("none")); // absent counts as none
        // createdAt values count back from the clock at construction: 1, 2, 3 and 5 seconds before
        // Start.
        QCOMPARE((QList<qint64>{t[0].createdAt(), t[1].createdAt(), t[2].createdAt(), t[3].createdAt()}),
                 (QList<qint64>{Start - 1000, Start - 2000, Start - 3000, Start - 5000}));
        for (const Todo& todo : t)
            QVERIFY(todo.has(QLatin1String("completed")) && !todo.completed());
        QCOMPARE(f.s().selectedTodoId(), std::nullopt);
        QCOMPARE(f.s().filter(), QStringLiteral("all"));
        QCOMPARE(f.s().completedTimerTodo(), std::nullopt);
        QVERIFY(!f.s().isSyncing() && !f.s().isFetching());
        // The samples exist only in memory until the first change; nothing is written at start.
        QCOMPARE(f.storage->getItem(keys::Todos), std::nullopt);
    }

    void addTodoPutsANewTaskInFrontPlaysTheSoundAndUploadsAfter100ms() {
        Fixture f;
        // A chosen sound is played instead of the default.
        f.settings.setNotificationSound(QStringLiteral("chime"));
        f.s().addTodo(QStringLiteral("买牛奶"), QStringLiteral("2026-01-02"));
        const Todo added = f.s().todos().first();
        // The new task's id is the clock's millisecond count as text, and createdAt and updatedAt
        // are both Start. priority "none" and an empty tags array are filled in.
        QCOMPARE(added.json(), (QJsonObject{{"id", QString::number(Start)},
                                            {"text", "买牛奶"},
                                            {"completed", false},
                                            {"createdAt", Start},
                                            {"dueDate", "2026-01-02"},
                                            {"priority", "none"},
                                            {"tags", QJsonArray()},
                                            {"updatedAt", Start}}));
        // Four samples plus the new one, which goes in front.
        QCOMPARE(f.s().todos().size(), 5);
        // The record is written at once; only the upload waits.
        QCOMPARE(f.writtenTodo(QString::number(Start)), added.json());
        QCOMPARE(f.sounds, QStringList{"chime"});
        // The upload timer is 100 ms: nothing has fired at 99 ms, and one upload fires at 100 ms.
        f.clock.advance(99);
        QCOMPARE(f.uploads, 0);
        f.clock.advance(1);
        QCOMPARE(f.uploads, 1);
    }

    void assigneeAndAssigner_data() {
        QTest::addColumn<QString>("storedAuth");
        QTest::addColumn<QJsonValue>("expectedAssigner");
        // The stored user id 42 is a number; the assigner written on new tasks is its text, "42".
        QTest::newRow("numeric user id becomes text") << authEnvelope(42) << QJsonValue("42");
        QTest::newRow("text user id") << authEnvelope("u-7") << QJsonValue("u-7");
        // A null QString means no auth record is seeded. In this row and the ones after, the new
        // tasks carry no assigner_id key, which value() reports as Undefined.
        QTest::newRow("no auth record") << QString() << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("unreadable auth record") << "{oops" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("user without id")
            << authEnvelope(QJsonValue::Undefined) << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("signed out (user null)")
            << json::toText({{"state", QJsonObject{{"user", QJsonValue()}}}, {"version", 0}})
            << QJsonValue(QJsonValue::Undefined);
    }

    void assigneeAndAssigner() {
        QFETCH(QString, storedAuth);
        QFETCH(QJsonValue, expectedAssigner);
        // A null text leaves the auth key unset; any other text is stored as is, readable or not.
        Fixture f(std::nullopt, storedAuth.isNull() ? std::nullopt : std::optional(storedAuth));
        // One task assigned to 5, then a two-day batch assigned to "m-9". The batch goes in front,
        // so indices 0 and 1 are the batch and index 2 is the single task.
        f.s().addTodo(QStringLiteral("single"), std::nullopt, 5);
        QVERIFY(f.s().addBatchTodos(QStringLiteral("batch"), "2026-01-01", "2026-01-02", "m-9"));
        for (const Todo& t : f.s().todos().mid(0, 3)) {
            QVERIFY(t.has(QLatin1String("assignee_id")));
            QCOMPARE(t.json().value("assigner_id"), expectedAssigner);
            QVERIFY(!f.s().isReceived(t)); // made here: never a received task
        }
        // Index 2 is the single task, whose numeric assignee stays a number.
        QCOMPARE(f.s().todos()[2].assigneeId(), QJsonValue(5));
        // Without an assignee there is no assigner either.
        f.s().addTodo(QStringLiteral("mine"));
        // The newest task, made without an assignee, has neither key.
        QVERIFY(!f.s().todos().first().has(QLatin1String("assignee_id")));
        QVERIFY(!f.s().todos().first().has(QLatin1String("assigner_id")));
    }

    void batchRange_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("created"); // -1: refused
        // Day counts include both ends: one day gives one task, and 31 days is the longest span
        // accepted. The next row, 32 days, is refused.
        QTest::newRow("same day") << "2026-03-05"
                                  << "2026-03-05" << 1;
        QTest::newRow("1st to 31st of a 31-day month") << "2026-01-01"
                                                       << "2026-01-31" << 31;
        QTest::newRow("one day more") << "2026-01-01"
                                      << "2026-02-01" << -1;
        QTest::newRow("across a year end") << "2026-12-20"
                                           << "2027-01-19" << 31;
        // Three tasks, because the leap year has a 29th day in between.
        QTest::newRow("leap day") << "2028-02-28"
                                  << "2028-03-01" << 3;
        QTest::newRow("start after end") << "2026-03-06"
                                         << "2026-03-05" << -1;
        // A day that does not exist in its year refuses the whole batch. So do an unpadded month
        // or day, an empty end and free text.
        QTest::newRow("no such day") << "2026-02-29"
                                     << "2026-03-01" << -1;
        QTest::newRow("not zero-padded") << "2026-3-5"
                                         << "2026-03-06" << -1;
        QTest::newRow("empty end") << "2026-03-05"
                                   << "" << -1;
        QTest::newRow("not a date") << "tomorrow"
                                    << "2026-03-06" << -1;
    }

    void batchRange() {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(int, created);
        Fixture f;
        // Counts the store's changed signal, so a refused batch can be shown to emit nothing.
        QSignalSpy changed(&f.s(), &PersistedStore::changed);
        const bool accepted = f.s().addBatchTodos(QStringLiteral("晨跑"), start, end);
        // Advancing well past 100 ms lets any pending upload fire before the counts are read.
        f.clock.advance(1000);
        if (created < 0) {
            QVERIFY(!accepted);
            // Refused: still only the four samples, no signal, nothing stored, no sound and no
            // upload.
            QCOMPARE(f.s().todos().size(), 4);
            QCOMPARE(changed.count(), 0);
            QCOMPARE(f.storage->getItem(keys::Todos), std::nullopt);
            QCOMPARE(f.sounds.size(), 0);
            QCOMPARE(f.uploads, 0);
        } else {
            QVERIFY(accepted);
            QCOMPARE(f.s().todos().size(), 4 + created);
            // The batch sits in front in day order: index 0 has the start date and index created -
            // 1 has the end date.
            QCOMPARE(f.s().todos()[0].dueDate(), start);
            QCOMPARE(f.s().todos()[created - 1].dueDate(), end);
            QCOMPARE(f.written().value("todos").toArray().size(), 4 + created);
            // One default sound and one upload for the whole batch, not one per task.
            QCOMPARE(f.sounds, QStringList{"ding"});
            QCOMPARE(f.uploads, 1);
        }
    }

    void batchIdsCreatedAtAndOrder() {
        Fixture f;
        // Four days give four tasks, all made at Start without advancing the clock.
        f.s().addBatchTodos(QStringLiteral("周报"), "2026-01-30", "2026-02-02");
        // The ids run from Start to Start + 3 in day order, ahead of the samples.
        QCOMPARE(f.ids(), (QStringList{QString::number(Start), QString::number(Start + 1),
                                       QString::number(Start + 2), QString::number(Start + 3), "welcome-2",
                                       "welcome-3", "welcome-4", "welcome-6"}));
        const QStringList days{"2026-01-30", "2026-01-31", "2026-02-01", "2026-02-02"};
        for (int i = 0; i < 4; ++i) {
            const Todo& t = f.s().todos()[i];
            // Each batch task's createdAt is one more than its id's number, e.g. Start + 1 for id
            // Start.
            QCOMPARE(t.createdAt(), Start + i + 1);
            QCOMPARE(t.dueDate(), days[i]);
            QCOMPARE(t.text(), QStringLiteral("周报"));
            QCOMPARE(t.json().value("priority"), QJsonValue("none"));
            QCOMPARE(t.json().value("tags"), QJsonValue(QJsonArray()));
            QVERIFY(!t.completed());
        }
    }

    void newIdsAreUniqueWithinTheStore() {
        Fixture f;
        // Both adds read the same clock value, Start.
        f.s().addTodo(QStringLiteral("a"));
        f.s().addTodo(QStringLiteral("b")); // same millisecond
        // The first add took Start, so the second, now in front, took Start + 1.
        QCOMPARE(f.ids().mid(0, 2), (QStringList{QString::number(Start + 1), QString::number(Start)}));
        // Its id moved on to Start + 1, but its createdAt is still the time the clock gave, Start.
        QCOMPARE(f.s().todos()[0].createdAt(), Start); // the time stays the clock's

        // The clock is at Start + 10, so the five-day batch takes ids Start + 10 to Start + 14.
        f.clock.advance(10);
        f.s().addBatchTodos(QStringLiteral("c"), "2026-01-01", "2026-01-05"); // Start+10 .. Start+14
        f.clock.advance(2);
        f.s().addTodo(QStringLiteral("d")); // the clock says Start+12, taken by the batch
        // The clock gives Start + 12, which is taken; the next number free of every held id is
        // Start + 15.
        QCOMPARE(f.s().todos()[0].id(), QString::number(Start + 15));
        const QStringList ids = f.ids();
        // No id appears twice.
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());

        f.s().addBatchTodos(QStringLiteral("e"), "2026-01-01", "2026-01-02"); // Start+12, +13 taken
        // Start + 12 to Start + 15 are taken, so the two new ids are Start + 16 and Start + 17.
        QCOMPARE(f.ids().mid(0, 2), (QStringList{QString::number(Start + 16), QString::number(Start + 17)}));
        // Index 1 has id Start + 17, and its createdAt is one more, Start + 18, as in the batch
        // test above.
        QCOMPARE(f.s().todos()[1].createdAt(), Start + 18);
    }

    void toggleSetsAndRemovesCompletedAt() {
        Fixture f;
        // The clock moves to Start + 5000, the time stamped as completedAt.
        f.clock.advance(5000);
        f.s().toggleTodo(QStringLiteral("welcome-4"));
        QVERIFY(f.s().todo("welcome-4")->completed());
        QCOMPARE(f.writtenTodo("welcome-4").value("completedAt"), QJsonValue(Start + 5000));
        f.s().toggleTodo(QStringLiteral("welcome-4"));
        QVERIFY(!f.s().todo("welcome-4")->completed());
        // Undoing removes completedAt instead of writing null, while completed is written as
        // false.
        QVERIFY(!f.writtenTodo("welcome-4").contains("completedAt"));
        QCOMPARE(f.writtenTodo("welcome-4").value("completed"), QJsonValue(false));
        f.clock.advance(100);
        // Two toggles give two uploads, because each toggle started its own 100 ms timer.
        QCOMPARE(f.uploads, 2);
        // Sample tasks are not received tasks, so the received-toggle hook is not called.
        QVERIFY(f.receivedToggles.isEmpty());
    }

    void deleteClearsTheSelectionOnlyWhenItWasSelected_data() {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("deleted");
        QTest::addColumn<QString>("selectedAfter");
        QTest::newRow("selected task") << "welcome-3"
                                       << "welcome-3" << QString();
        QTest::newRow("another task") << "welcome-3"
                                      << "welcome-2"
                                      << "welcome-3";
        QTest::newRow("unknown id") << "welcome-3"
                                    << "nope"
                                    << "welcome-3";
    }

    void deleteClearsTheSelectionOnlyWhenItWasSelected() {
        QFETCH(QString, selected);
        QFETCH(QString, deleted);
        QFETCH(QString, selectedAfter);
        Fixture f;
        f.s().selectTodo(selected);
        f.s().deleteTodo(deleted);
        QCOMPARE(f.s().todo(deleted), std::nullopt);
        QCOMPARE(f.s().selectedTodoId(),
                 selectedAfter.isNull() ? std::nullopt : std::optional(selectedAfter));
        // A cleared selection is written as JSON null, not left out.
        QCOMPARE(f.written().value("selectedTodoId"),
                 selectedAfter.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(selectedAfter));
        f.clock.advance(100);
        QCOMPARE(f.uploads, 1); // an unknown id still uploads
    }

    void receivedTasksCannotBeDeletedAndToggleWithoutUpload() {
        // 501 has a numeric id and an assigner but no assignee; 502 has assigner 7 and assignee 9;
        // 503 has neither.
        const QJsonArray todos{
            QJsonObject{{"id", 501}, {"text", "from a colleague"}, {"completed", false}, {"assigner_id", 9}},
            QJsonObject{{"id", "502"},
                        {"text", "I assigned"},
                        {"completed", false},
                        {"assigner_id", 7},
                        {"assignee_id", 9}},
            QJsonObject{{"id", "503"}, {"text", "plain"}, {"completed", false}},
        };
        // The current user is "7", as text, and 501 starts selected.
        Fixture f(todosEnvelope(todos, {{"selectedTodoId", "501"}}), authEnvelope("7"));
        // 501's assigner 9 is not the current user, and it counts as received. 502 was assigned by
        // the current user and 503 has no assigner, so neither counts.
        QVERIFY(f.s().isReceived(*f.s().todo("501")));
        QVERIFY(!f.s().isReceived(*f.s().todo("502"))); // 7 as a number equals "7"
        QVERIFY(!f.s().isReceived(*f.s().todo("503")));
        QSignalSpy changed(&f.s(), &PersistedStore::changed);

        // Deleting a received task is ignored: the list, the selection and the changed signal are
        // all left as they were.
        f.s().deleteTodo(QStringLiteral("501"));
        QCOMPARE(f.ids(), (QStringList{"501", "502", "503"}));
        QCOMPARE(f.s().selectedTodoId(), QStringLiteral("501"));
        QCOMPARE(changed.count(), 0);

        // Toggling a received task does change completed. It also reports the id to the
        // received-toggle hook and starts no upload, even after a second.
        f.s().toggleTodo(QStringLiteral("501"));
        QVERIFY(f.s().todo("501")->completed());
        QCOMPARE(f.receivedToggles, QStringList{"501"});
        f.clock.advance(1000);
        QCOMPARE(f.uploads, 0);

        // A task the current user assigned can be deleted, and it uploads after the usual 100 ms.
        f.s().deleteTodo(QStringLiteral("502"));
        QCOMPARE(f.ids(), (QStringList{"501", "503"}));
        f.clock.advance(100);
        QCOMPARE(f.uploads, 1);

        // Signed out: the current user is unknown, so nothing counts as received.
        f.storage->removeItem(keys::Auth);
        // No hydrate call is made; the next isReceived call already sees that the auth record is
        // gone.
        QVERIFY(!f.s().isReceived(*f.s().todo("501")));
    }

    void textEditsShareOneTwoSecondDebounce() {
        Fixture f;
        // The first edit is at Start; the second, at Start + 1500, restarts the shared 2 s wait.
        f.s().updateTodoText(QStringLiteral("welcome-2"), QStringLiteral("first"));
        f.clock.advance(1500);
        f.s().updateTodoText(QStringLiteral("welcome-3"), QStringLiteral("second"));
        // Both edits are stored at once; only the upload is delayed.
        QCOMPARE(f.writtenTodo("welcome-2").value("text"), QJsonValue("first"));
        QCOMPARE(f.writtenTodo("welcome-3").value("text"), QJsonValue("second"));
        // At Start + 3499 there is still no upload; one more millisecond gives a single upload at
        // Start + 3500.
        f.clock.advance(1999);
        QCOMPARE(f.uploads, 0);
        f.clock.advance(1);
        QCOMPARE(f.uploadTimes, QList<qint64>{Start + 3500});
        // Nothing else is pending, so no second upload follows.
        f.clock.advance(10'000);
        QCOMPARE(f.uploads, 1);
    }

    void everyUploadingChangeHasItsOwnTimer_data() {
        using Op = std::function<void(TodoStore&)>;
        // A std::function column lets each row carry the operations it runs.
        QTest::addColumn<Op>("op");
        QTest::addColumn<int>("uploads");
        QTest::newRow("setTodoPriority")
            << Op([](TodoStore& s) { s.setTodoPriority("welcome-4", "high"); }) << 1;
        QTest::newRow("setTodoDate") << Op([](TodoStore& s) { s.setTodoDate("welcome-4", "2026-02-01"); })
                                     << 1;
        QTest::newRow("setTodoTags") << Op([](TodoStore& s) { s.setTodoTags("welcome-4", {"工作"}); }) << 1;
        // An id the store does not hold still starts an upload timer.
        QTest::newRow("unknown id still uploads")
            << Op([](TodoStore& s) { s.setTodoPriority("nope", "high"); }) << 1;
        // Three changes give three separate timers and three uploads, not one merged upload.
        QTest::newRow("three changes, three uploads") << Op([](TodoStore& s) {
            s.setTodoPriority("welcome-4", "high");
            s.setTodoTags("welcome-4", {"a"});
            s.setTodoDate("welcome-4", std::nullopt);
        }) << 3;
        // Selection, filter, timer operations and clearing start no timers and upload nothing.
        QTest::newRow("selectTodo") << Op([](TodoStore& s) { s.selectTodo("welcome-4"); }) << 0;
        QTest::newRow("setFilter") << Op([](TodoStore& s) { s.setFilter("tomorrow"); }) << 0;
        QTest::newRow("timer operations") << Op([](TodoStore& s) {
            s.setTodoTimer("welcome-4", 300);
            s.startTodoTimer("welcome-4");
            s.pauseTodoTimer("welcome-4", 120);
            s.clearTodoTimer("welcome-4");
        }) << 0;
        QTest::newRow("clearTodos") << Op([](TodoStore& s) { s.clearTodos(); }) << 0;
    }

    void everyUploadingChangeHasItsOwnTimer() {
        QFETCH(std::function<void(TodoStore&)>, op);
        QFETCH(int, uploads);
        Fixture f;
        op(f.s());
        // The number of waiting timers equals the number of uploads this row expects.
        QCOMPARE(f.clock.pendingTimers(), uploads);
        f.clock.advance(100);
        QCOMPARE(f.uploads, uploads);
        // None of these operations plays a sound.
        QVERIFY(f.sounds.isEmpty());
    }

    void fieldOperationsChangeExactlyTheirFields() {
        Fixture f;
        // Taken before the changes; every field not changed below must still match it.
        const QJsonObject before = f.s().todo("welcome-3")->json();
        f.s().setTodoDate("welcome-3", QStringLiteral("2026-01-09"));
        f.s().setTodoPriority("welcome-3", QStringLiteral("high"));
        f.s().setTodoTags("welcome-3", {"工作", "家"});
        QJsonObject expected = before;
        expected.insert("dueDate", "2026-01-09");
        expected.insert("priority", "high");
        expected.insert("tags", QJsonArray{"工作", "家"});
        // updatedAt is the current clock, Start, since the clock never moved.
        expected.insert("updatedAt", f.clock.nowMs());
        QCOMPARE(f.writtenTodo("welcome-3"), expected);
        // A null date removes dueDate from the record and leaves the tags set just before.
        f.s().setTodoDate("welcome-3", std::nullopt);
        QVERIFY(!f.writtenTodo("welcome-3").contains("dueDate"));
        QCOMPARE(f.s().todo("welcome-3")->tags(), (QStringList{"工作", "家"}));
    }

    void everyChangeOfATaskStampsItsChangeTime_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("stamped");
        // Every listed operation must write updatedAt as the clock's new time.
        for (const char* op :
             {"toggle", "text", "date", "priority", "tags", "timer", "start timer", "pause timer"})
            QTest::newRow(op) << op << true;
        // welcome-3 already has priority low, so setting low again must leave updatedAt as it was.
        QTest::newRow("the same priority again changes nothing") << "same priority" << false;
    }
    void everyChangeOfATaskStampsItsChangeTime() {
        QFETCH(QString, operation);
        QFETCH(bool, stamped);
        Fixture f;
        TodoStore& s = f.s();
        const QString id = QStringLiteral("welcome-3");
        // Whatever the sample holds before any change, present or absent.
        const QJsonValue before = s.todo(id)->json().value("updatedAt");
        // Sixty seconds on, so a fresh stamp is a value the record has not held.
        f.clock.advance(60'000);
        // The final else handles "pause timer". The timer operations stamp updatedAt even though,
        // as the previous test shows, they start no upload.
        if (operation == "toggle")
            s.toggleTodo(id);
        else if (operation == "text")
            s.updateTodoText(id, QStringLiteral("改"));
        else if (operation == "date")
            s.setTodoDate(id, QStringLiteral("2026-02-01"));
        else if (operation == "priority")
            s.setTodoPriority(id, QStringLiteral("high"));
        else if (operation == "same priority")
            s.setTodoPriority(id, QStringLiteral("low"));
        else if (operation == "tags")
            s.setTodoTags(id, {"家"});
        else if (operation == "timer")
            s.setTodoTimer(id, 300);
        else if (operation == "start timer")
            s.startTodoTimer(id);
        else
            s.pauseTodoTimer(id, 10);
        // Read from storage, so the stamp must also have been written.
        const QJsonValue after = f.writtenTodo(id).value("updatedAt");
        QCOMPARE(after, stamped ? QJsonValue(f.clock.nowMs()) : before);
    }

    void timerOperations() {
        Fixture f;
        // Setting 1500 sets both duration and remaining to 1500, with the timer not running and no
        // start time yet.
        f.s().setTodoTimer("welcome-2", 1500);
        QJsonObject t = f.writtenTodo("welcome-2");
        QCOMPARE(t.value("timerDuration"), QJsonValue(1500));
        QCOMPARE(t.value("timerRemaining"), QJsonValue(1500));
        QCOMPARE(t.value("timerIsRunning"), QJsonValue(false));
        QVERIFY(!t.contains("timerLastStartedAt"));

        f.clock.advance(1000);
        // Starting records the clock, Start + 1000, and leaves remaining unchanged.
        f.s().startTodoTimer("welcome-2");
        t = f.writtenTodo("welcome-2");
        QCOMPARE(t.value("timerIsRunning"), QJsonValue(true));
        QCOMPARE(t.value("timerLastStartedAt"), QJsonValue(Start + 1000));
        QCOMPARE(t.value("timerRemaining"), QJsonValue(1500));

        // Pausing stores the remaining value the caller gives and keeps the last start time.
        f.s().pauseTodoTimer("welcome-2", 1400);
        t = f.writtenTodo("welcome-2");
        QCOMPARE(t.value("timerIsRunning"), QJsonValue(false));
        QCOMPARE(t.value("timerRemaining"), QJsonValue(1400));
        QCOMPARE(t.value("timerLastStartedAt"), QJsonValue(Start + 1000));

        f.s().setTodoTimer("welcome-2", 300); // keeps the last start time
        QCOMPARE(f.writtenTodo("welcome-2").value("timerLastStartedAt"), QJsonValue(Start + 1000));

        // Clearing drops the three timer value keys but keeps timerIsRunning, written as false.
        f.s().clearTodoTimer("welcome-2");
        t = f.writtenTodo("welcome-2");
        QVERIFY(!t.contains("timerDuration") && !t.contains("timerRemaining") &&
                !t.contains("timerLastStartedAt"));
        QCOMPARE(t.value("timerIsRunning"), QJsonValue(false));
    }

    void completedTimerTodoAndSelectionArePersisted() {
        Fixture f;
        // The completed-timer task is stored whole, as the task's JSON, beside the selection and
        // the filter.
        f.s().setCompletedTimerTodo(*f.s().todo("welcome-3"));
        f.s().selectTodo(QStringLiteral("welcome-3"));
        // The filter can hold a day's text as well as names such as "all" and "today".
        f.s().setFilter(QStringLiteral("2026-01-05"));
        QCOMPARE(f.written().value("completedTimerTodo"), QJsonValue(f.s().todo("welcome-3")->json()));
        // A second store built on the same view reads all three back, as after a restart.
        TodoStore restarted(&f.view, &f.clock, &f.settings);
        QCOMPARE(restarted.completedTimerTodo(), f.s().todo("welcome-3"));
        QCOMPARE(restarted.selectedTodoId(), QStringLiteral("welcome-3"));
        QCOMPARE(restarted.filter(), QStringLiteral("2026-01-05"));
        f.s().setCompletedTimerTodo(std::nullopt);
        // Clearing writes JSON null instead of removing the key.
        QCOMPARE(f.written().value("completedTimerTodo"), QJsonValue(QJsonValue::Null));
    }

    void clearedListStaysEmptyAfterRestart() {
        Fixture f;
        f.s().selectTodo(QStringLiteral("welcome-2"));
        // Clearing empties the list and the selection and stores the empty list.
        f.s().clearTodos();
        QVERIFY(f.s().todos().isEmpty());
        QCOMPARE(f.s().selectedTodoId(), std::nullopt);
        TodoStore restarted(&f.view, &f.clock, &f.settings);
        QVERIFY(restarted.todos().isEmpty());
    }

    void storedStateWithoutTodosKeepsTheSamples() {
        Fixture f(json::toText({{"state", QJsonObject{{"filter", "today"}}}, {"version", 0}}));
        QCOMPARE(f.s().todos().size(), 4);
        QCOMPARE(f.s().filter(), QStringLiteral("today"));
    }

    void unknownFieldsSurviveLoadSaveAndUpload() {
        // A task as another service writes it, with a numeric id, unknown fields user_id and meta,
        // and the sms fields as the number 1.
        const QJsonObject fromService{{"id", 88},
                                      {"text", "服务端"},
                                      {"completed", false},
                                      {"createdAt", qint64(1'700'000'000'000)},
                                      {"user_id", 3},
                                      {"meta", QJsonObject{{"color", "teal"}, {"list", QJsonArray{1, 2}}}},
                                      {"sms_reminder", 1},
                                      {"sms_sent", 1},
                                      {"reminder_offset", qint64(1'700'000'100'000)}};
        // serverCursor is an unknown store-level field that must survive the write.
        Fixture f(todosEnvelope({fromService}, {{"serverCursor", "abc"}}));
        QJsonArray uploaded;
        // Replaces the counting hook with one that records the tasks as they are at upload time.
        f.s().setSyncHook([&] {
            for (const Todo& t : f.s().todos())
                uploaded.append(t.json());
        });
        const Todo loaded = *f.s().todo("88");
        // sms_reminder 1 reads as set, and reminder_offset reads as the stored number.
        QVERIFY(loaded.smsReminder());
        QCOMPARE(loaded.reminderOffset(), 1'700'000'100'000);

        // The only change is the priority plus the updatedAt stamp; every other field must be
        // written and uploaded as it was loaded.
        f.s().setTodoPriority(QStringLiteral("88"), QStringLiteral("low"));
        QJsonObject expected = fromService;
        expected.insert("priority", "low");
        expected.insert("updatedAt", f.clock.nowMs());
        QCOMPARE(f.writtenTodo("88"), expected);
        QCOMPARE(f.written().value("serverCursor"), QJsonValue("abc"));
        f.clock.advance(100);
        QCOMPARE(uploaded, QJsonArray{expected});
    }

    // A task read from its stored text reads every field as the parsed record holds it, writes
    // that text back unchanged, and a change rewrites only the changed field.
    void aTaskHeldAsTextReadsAndChangesEveryField_data() {
        // Each row is one task's exact stored bytes.
        QTest::addColumn<QByteArray>("text");
        // Every field the store reads, with a text that holds escaped quotes once j() has
        // rewritten the quotes.
        QTest::newRow("every field") << QByteArray(
            j("{'assignee_id':7,'assigner_id':'u9','completed':true,'completedAt':1767225660000,"
              "'createdAt':1767225600000,'dueDate':'2026-01-02','id':'1767225600000','priority':'high',"
              "'reminder_offset':1767229200000,'sms_reminder':1,'sms_sent':0,'tags':['工作','家'],"
              "'text':'整理 \\'周报\\'，发给团队','timerDuration':1500,'timerIsRunning':true,"
              "'timerLastStartedAt':1767225700000,'timerRemaining':900,'updatedAt':1767225800000}"));
        // createdAt written in exponent form, a numeric id, and unknown object, number and null
        // fields.
        QTest::newRow("numeric id, unknown fields") << QByteArray(
            j("{'createdAt':1.7672256e12,'id':88,'meta':{'color':'teal','list':[1,2]},'text':'服务端',"
              "'user_id':3,'x-flag':null}"));
        // Values of unexpected types, with spaces around every token.
        QTest::newRow("odd types and spacing") << QByteArray(
            j("{ 'id' : 'a', 'completed' : 'yes', 'tags' : '工作', 'priority' : 3, 'dueDate' : null }"));
        QTest::newRow("empty") << QByteArray("{}");
    }

    void aTaskHeldAsTextReadsAndChangesEveryField() {
        QFETCH(QByteArray, text);
        // The plain parse that every reading of the held text is checked against.
        const QJsonObject record = QJsonDocument::fromJson(text).object();
        const Todo t = Todo::fromJsonText(text);
        // The bytes given are the bytes kept, spacing and key order included.
        QCOMPARE(t.jsonText(), text);
        QCOMPARE(t.json(), record);
        QCOMPARE(t, Todo(record));
        const Todo parsed(record); // the same record held as the object's compact text
        QCOMPARE(t.id(), parsed.id());
        // The id is the record's id read as text, so 88 reads as "88"; a record without an id
        // gives an empty id.
        QCOMPARE(t.id(), json::valueText(record.value("id")).value_or(QString()));
        QCOMPARE(t.text(), record.value("text").toString());
        QCOMPARE(t.completed(), record.value("completed").toBool());
        // A createdAt written as 1.7672256e12 comes back as a whole number of milliseconds.
        QCOMPARE(t.createdAt(), qint64(record.value("createdAt").toDouble()));
        QCOMPARE(t.completedAt(), parsed.completedAt());
        QCOMPARE(t.dueDate(), parsed.dueDate());
        QCOMPARE(t.priority(), parsed.priority());
        QCOMPARE(t.tags(), json::toStringList(record.value("tags")));
        QCOMPARE(t.assigneeId(), record.value("assignee_id"));
        QCOMPARE(t.assignerId(), record.value("assigner_id"));
        QCOMPARE(t.hasAssigner(), parsed.hasAssigner());
        QCOMPARE(t.timerDuration(), parsed.timerDuration());
        QCOMPARE(t.timerRemaining(), parsed.timerRemaining());
        QCOMPARE(t.timerIsRunning(), record.value("timerIsRunning").toBool());
        QCOMPARE(t.timerLastStartedAt(), parsed.timerLastStartedAt());
        QCOMPARE(t.smsReminder(), parsed.smsReminder());
        QCOMPARE(t.reminderOffset(), parsed.reminderOffset());
        QCOMPARE(t.smsSent(), parsed.smsSent());
        // Every key of the record, known or not, is reported by has() and returns the parsed value
        // from value().
        for (auto it = record.begin(); it != record.end(); ++it) {
            const QByteArray key = it.key().toLatin1();
            QVERIFY(t.has(QLatin1String(key)));
            QCOMPARE(t.value(QLatin1String(key)), it.value());
        }
        QVERIFY(!t.has(QLatin1String("absent")));
        // A missing key gives Undefined, not null.
        QVERIFY(t.value(QLatin1String("absent")).isUndefined());

        // After a change, the copy's text is the compact serialization of the changed object.
        Todo changed = t;
        changed.set(QLatin1String("text"), QStringLiteral("新的"));
        changed.remove(QLatin1String("dueDate"));
        QJsonObject expected = record;
        expected.insert("text", QStringLiteral("新的"));
        expected.remove("dueDate");
        QCOMPARE(changed.json(), expected);
        QCOMPARE(changed.jsonText(), json::toUtf8(expected));
        QCOMPARE(t.jsonText(), text); // the copy it was made from keeps its text
        // The two now differ in content, so they compare unequal.
        QVERIFY(!(changed == t));
    }

    // Records stored as written by another program keep their exact text when another task
    // changes, unknown fields and spacing included; both windows hold the same texts.
    void storedRecordTextsSurviveAChangeOfAnotherTaskByteForByte() {
        QTemporaryDir dir;
        // A file, since the records are checked afterwards with plain SQL.
        const QString path = dir.filePath("localstorage.sqlite");
        // Three texts as another program might write them: one with an unknown nested field, one
        // with spaces around tokens, and one with a numeric id and a null field.
        const QList<QByteArray> stored{
            j("{'id':'1','text':'一','createdAt':5,'future':{'k':[1,2]}}"),
            j("{ 'id' : '2', 'text' : '二', 'createdAt' : 4 }"),
            j("{'createdAt':3,'id':3,'text':'三','x':null}"),
        };
        {
            auto storage = LocalStorage::openFile(path);
            QList<StoredRecord> records;
            // Each record is given by its text, with an empty object beside it.
            for (const QByteArray& text : stored)
                records.append(StoredRecord{text, QJsonObject(), true});
            // The envelope is stored as the text before the records, the text after them, and the
            // records in between.
            storage->setRecordList(keys::Todos,
                                   RecordList{j("{'state':{'todos':"), j("},'version':0}"), records});
        }
        // The writing storage was destroyed with the block, so this one reads the file.
        auto storage = LocalStorage::openFile(path);
        StorageView mainView(storage.get());
        StorageView widgetView(storage.get());
        ManualClock clock(Start);
        TodoStore main(&mainView, &clock);
        TodoStore widget(&widgetView, &clock);
        // As a window does: the other window's writes are read again.
        connect(&widgetView, &StorageView::changed, &widget, [&widget] { widget.hydrate(); });
        // Main reads the three records and keeps each text exactly as stored.
        QCOMPARE(main.todos().size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(main.todos().at(i).jsonText(), stored.at(i));
            QVERIFY(static_cast<const void*>(widget.todos().at(i).jsonText().constData()) ==
                    static_cast<const void*>(main.todos().at(i).jsonText().constData())); // one copy
        }
        // Changes task 1 in main. After the notifications are delivered, the widget has rehydrated
        // and sees the new priority.
        main.setTodoPriority(QStringLiteral("1"), QStringLiteral("low"));
        storage->deliverNotifications();
        QCOMPARE(widget.todos().at(0).priority(), QStringLiteral("low"));
        // Closes the file before it is read with plain SQL.
        storage.reset();

        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "byteForByte");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        {
            QSqlQuery q(db);
            // Casting the value to a blob returns the stored bytes without text conversion; ord
            // gives the list order.
            QVERIFY(q.exec("SELECT CAST(value AS BLOB) FROM kv_record ORDER BY ord"));
            QList<QByteArray> texts;
            while (q.next())
                texts << q.value(0).toByteArray();
            QCOMPARE(texts.size(), 3);
            // The two unchanged records are, byte for byte, what was stored.
            QCOMPARE(texts.at(1), stored.at(1));
            QCOMPARE(texts.at(2), stored.at(2));
            // The changed record is compared parsed: the original fields plus priority and
            // updatedAt, which is Start because the clock never moved.
            QJsonObject first = QJsonDocument::fromJson(stored.at(0)).object();
            first.insert("priority", "low");
            first.insert("updatedAt", Start);
            QCOMPARE(QJsonDocument::fromJson(texts.at(0)).object(), first);
        }
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("byteForByte");
    }

    void todoFieldReadings_data() {
        QTest::addColumn<QJsonObject>("record");
        QTest::addColumn<bool>("sms");
        QTest::addColumn<bool>("hasOffset");
        QTest::addColumn<QString>("priority");
        // An empty record has no sms reminder, no offset, and priority none.
        QTest::newRow("empty record") << QJsonObject{} << false << false << "none";
        // sms_reminder false and 0 read as unset, while true and "1" read as set. Offset 3600000
        // gives no reminder time, while 1'000'000'000'000 gives one. The unknown "urgent" reads as
        // none.
        QTest::newRow("sms false, offset not a time")
            << QJsonObject{{"sms_reminder", false}, {"reminder_offset", 3600000}, {"priority", "high"}}
            << false << false << "high";
        QTest::newRow("sms 0") << QJsonObject{{"sms_reminder", 0}, {"priority", "urgent"}} << false << false
                               << "none";
        QTest::newRow("sms true, offset a time")
            << QJsonObject{{"sms_reminder", true},
                           {"reminder_offset", qint64(1'000'000'000'000)},
                           {"priority", "medium"}}
            << true << true << "medium";
        QTest::newRow("sms as text") << QJsonObject{{"sms_reminder", "1"}, {"priority", "low"}} << true
                                     << false << "low";
        // A null sms_reminder reads as unset.
        QTest::newRow("sms null") << QJsonObject{{"sms_reminder", QJsonValue()}} << false << false << "none";
    }

    void todoFieldReadings() {
        QFETCH(QJsonObject, record);
        QFETCH(bool, sms);
        QFETCH(bool, hasOffset);
        QFETCH(QString, priority);
        const Todo t(record);
        QCOMPARE(t.smsReminder(), sms);
        QCOMPARE(t.reminderOffset().has_value(), hasOffset);
        QCOMPARE(t.priority(), priority);
    }

    void priorityTable_data() {
        QTest::addColumn<QString>("priority");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("weight");
        QTest::addColumn<QString>("bar");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("badge");
        // Each known priority has a label, a weight from 3 down to 0, colours and a badge flag;
        // none has no bar colour and no badge.
        QTest::newRow("high") << "high"
                              << "紧急" << 3 << "#fb2c36"
                              << "#e40016"
                              << "最高优先" << true;
        QTest::newRow("medium") << "medium"
                                << "中等" << 2 << "#ff8b1f"
                                << "#ec5600"
                                << "一般优先" << true;
        QTest::newRow("low") << "low"
                             << "较低" << 1 << "#56a2ff"
                             << "#155dfc"
                             << "可以延后" << true;
        QTest::newRow("none") << "none"
                              << "无" << 0 << ""
                              << "#6a7282"
                              << "未设优先" << false;
        // A null priority text gets the same row as none.
        QTest::newRow("absent") << QString() << "无" << 0 << ""
                                << "#6a7282"
                                << "未设优先" << false;
    }

    void priorityTable() {
        QFETCH(QString, priority);
        // priorityLevel returns a reference to a table row.
        const PriorityLevel& level = priorityLevel(priority);
        // QTEST compares against the current row's column of that name.
        QTEST(level.label, "label");
        QTEST(level.weight, "weight");
        QTEST(QString(level.barColor), "bar");
        QTEST(QString(level.textColor), "text");
        QTEST(level.description, "description");
        QTEST(level.badge, "badge");
    }

    void aStoreWithoutSettingsPlaysDing() {
        ManualClock clock(Start);
        auto storage = LocalStorage::inMemory();
        StorageView view(storage.get());
        // Built without a settings store.
        TodoStore store(&view, &clock);
        QStringList sounds;
        store.setSoundHook([&](const QString& id) { sounds << id; });
        store.addTodo(QStringLiteral("x"));
        // Without settings, the default sound "ding" is played.
        QCOMPARE(sounds, QStringList{"ding"});
    }
};

// Runs the tests under a QCoreApplication with no GUI. The moc file is included because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestTodoStore)
#include "tst_todostore.moc"
