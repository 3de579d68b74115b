#include "core/LocalStorage.h"
#include "core/SettingsStore.h"
#include "core/StoreKeys.h"
#include "core/Today.h"
#include "fakes/FakeHost.h"
#include "fakes/FakeSession.h"
#include "fakes/ManualClock.h"
#include "tasks/RunOfDaysPanel.h"
#include "tasks/TaskListModel.h"
#include "tasks/TaskListView.h"
#include "tasks/TaskSpecs.h"
#include "tasks/TodoStore.h"
#include "ui/AccessibleListView.h"
#include "ui/Appearance.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace mireva;
using mireva::test::task;
using mireva::test::tasks;

namespace {

// The task list over its stores, on one window's view of fresh storage.
struct View {
    // stored: the tasks already in the store when the list is made, as at start.
    explicit View(bool signedIn = true, const QList<Todo>& stored = {})
        : storage(LocalStorage::inMemory())
        , storageView(storage.get())
        , settings(&storageView)
        , todos(&storageView, &clock, &settings)
        , today(&clock, &host)
        , appearance(settings, [] { return false; }) {
        if (signedIn)
            session.signIn("mia");
        todos.setSyncHook([] {});
        // Tasks given here are in the store before the view exists, as at start-up;
        // storedRowsAtStartAreAllLaidOutAndLaterLayoutsAreWhole depends on this path rather than
        // on a later setTodos.
        if (!stored.isEmpty())
            todos.setTodos(stored);
        view = std::make_unique<TaskListView>(todos, session, settings, today, &clock, &host, appearance);
        // The sound player is replaced by one that records each sound id in played, so a test can
        // check what would sound without any audio.
        view->setSoundPlayer([this](const QString& id) { played << id; });
        view->resize(900, 760);
        view->show();
        // Until the window is exposed the list has no real geometry, and the row rects, click
        // points and visualRect checks the tests use all depend on it.
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        // Clears whatever start-up sent to the host, so requests holds only what a test causes.
        host.clearRequests();
    }

    TodoStore& store() { return todos; }
    // Mouse events for a QListView arrive on its viewport, so clicks and moves go there, and the
    // row rects from the view are used in viewport coordinates.
    QWidget* viewport() { return view->listView()->viewport(); }
    // An empty rect is refused first, since its centre would land on some other part of the row;
    // deleteRectOf is empty for rows that have no delete button.
    void click(const QRect& r, Qt::MouseButton button = Qt::LeftButton) {
        QVERIFY(!r.isEmpty());
        QTest::mouseClick(viewport(), button, {}, r.center());
    }
    // A move with no button held, sent straight to the viewport so that hover-driven state
    // (arming, disarming, row tooltips) is updated before the next line runs.
    void move(const QPoint& p) {
        QMouseEvent e(QEvent::MouseMove, p, viewport()->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(viewport(), &e);
    }
    // The model mixes kinds of rows: open tasks, completed tasks, the completed group's header and
    // the empty state. This keeps the ids of one kind in row order, the order the list shows them
    // in.
    QStringList rows(TaskListModel::Kind kind) {
        QStringList ids;
        for (int r = 0; r < view->model()->rowCount(); ++r)
            if (view->model()->kindAt(r) == kind)
                ids << view->model()->index(r, 0).data(TaskListModel::IdRole).toString();
        return ids;
    }
    // Stores a signed-in user with this id, the same record the detail panel's test writes; tasks
    // whose poster has another id then count as received.
    void signInAs(int userId) {
        storage->setItem(
            keys::Auth,
            QStringLiteral(R"({"state":{"user":{"id":%1},"isLoggedIn":true},"version":0})").arg(userId));
    }

    ManualClock clock; // 2026-01-01 08:00 in Asia/Shanghai
    FakeHost host;
    FakeSession session;
    std::unique_ptr<LocalStorage> storage;
    StorageView storageView;
    SettingsStore settings;
    TodoStore todos;
    Today today;
    Appearance appearance;
    // Sound ids the view asked to play, in call order.
    QStringList played;
    // Declared last on purpose: members are destroyed in reverse order, so the view goes before
    // the stores, clock and host it holds references to.
    std::unique_ptr<TaskListView> view;
};

} // namespace

class TestTaskListView : public QObject {
    Q_OBJECT
private slots:
    // QAbstractItemModelTester checks every signal the model sends against its rows while the
    // store goes through an add, a toggle, the completed group opening, a day filter, emptying and
    // a batch. The batch makes one task per day from 2026-01-01 to 2026-01-05; under the today
    // filter only the first of them is open, so openCount is 1.
    void modelPassesTheModelTester() {
        View v;
        QAbstractItemModelTester tester(v.view->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        v.store().addTodo("one");
        v.store().toggleTodo("welcome-2");
        v.view->model()->setCompletedOpen(true);
        v.store().setFilter("today");
        v.store().setTodos({});
        v.store().addBatchTodos("run", "2026-01-01", "2026-01-05");
        QCOMPARE(v.view->model()->openCount(), 1);
    }

    // Open rows sort by priority, high over medium over low, with none and an empty priority
    // equal, then newest first. First row traced: d high, e medium at 20, c medium at 10, b low,
    // then f and a with no priority, f (60) before a (50). Completed rows ignore the day filter
    // and sort the same way, so b (high) comes before a.
    void orderAndGrouping_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("tasks");
        QTest::addColumn<QStringList>("open");
        QTest::addColumn<QStringList>("completed");
        QTest::newRow("priority first, then newest")
            << "all"
            << QStringList{"a:none:50", "b:low:40", "c:medium:10", "d:high:5", "e:medium:20", "f::60"}
            << QStringList{"d", "e", "c", "b", "f", "a"} << QStringList{};
        QTest::newRow("equal keys keep the store order")
            << "all" << QStringList{"a:low:10", "b:low:10", "c:low:10"} << QStringList{"a", "b", "c"}
            << QStringList{};
        QTest::newRow("today leaves out tasks without a day")
            << "today" << QStringList{"a::1", "b::2:2026-01-01", "c::3:2026-01-02"} << QStringList{"b"}
            << QStringList{};
        QTest::newRow("tomorrow") << "tomorrow" << QStringList{"a::1", "b::2:2026-01-01", "c::3:2026-01-02"}
                                  << QStringList{"c"} << QStringList{};
        QTest::newRow("a chosen date") << "2026-03-04" << QStringList{"a::1:2026-03-04", "b::2:2026-03-05"}
                                       << QStringList{"a"} << QStringList{};
        QTest::newRow("completed ignore the filter")
            << "today" << QStringList{"a::1:2026-01-08:done", "b:high:2::done", "c::3:2026-01-01"}
            << QStringList{"c"} << QStringList{"b", "a"};
    }
    // The completed group is opened so its rows exist to be read; the counter text and openCount
    // both count open rows only.
    void orderAndGrouping() {
        QFETCH(QString, filter);
        QFETCH(QStringList, tasks);
        QFETCH(QStringList, open);
        QFETCH(QStringList, completed);
        View v;
        v.store().setTodos(::tasks(tasks));
        v.store().setFilter(filter);
        v.view->model()->setCompletedOpen(true);
        QCOMPARE(v.rows(TaskListModel::Kind::Open), open);
        QCOMPARE(v.rows(TaskListModel::Kind::Completed), completed);
        QCOMPARE(v.view->counterLabel()->text(), QStringLiteral("%1 项待完成").arg(open.size()));
        QCOMPARE(v.view->model()->openCount(), open.size());
    }

    // One task per row, read through one role. The day role names today and tomorrow and shows
    // other dates as they are, and it is empty under a day filter. HasDetails is true whenever any
    // detail exists, tags included, even when the role read shows nothing.
    void detailLine_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("hasDetails");
        QTest::newRow("nothing") << "all" << QJsonObject{} << "day"
                                 << "" << false;
        QTest::newRow("today") << "all" << QJsonObject{{"dueDate", "2026-01-01"}} << "day"
                               << "今天" << true;
        QTest::newRow("tomorrow") << "all" << QJsonObject{{"dueDate", "2026-01-02"}} << "day"
                                  << "明天" << true;
        QTest::newRow("a date") << "all" << QJsonObject{{"dueDate", "2026-03-09"}} << "day"
                                << "2026-03-09" << true;
        QTest::newRow("day hidden under a day filter")
            << "today" << QJsonObject{{"dueDate", "2026-01-01"}} << "day"
            << "" << false;
        QTest::newRow("priority") << "all" << QJsonObject{{"priority", "low"}} << "priority"
                                  << "low" << true;
        QTest::newRow("tags") << "all" << QJsonObject{{"tags", QJsonArray{"work"}}} << "day"
                              << "" << true;
        QTest::newRow("stopped countdown")
            << "all" << QJsonObject{{"timerDuration", 1500}, {"timerRemaining", 754}} << "timer"
            << "754" << true;
        QTest::newRow("running countdown")
            << "all"
            << QJsonObject{{"timerDuration", 1500}, {"timerRemaining", 754}, {"timerIsRunning", true}}
            << "timer"
            << "754 ticking" << true;
        QTest::newRow("assigned to an unknown member")
            << "all" << QJsonObject{{"assignee_id", 42}} << "assignment"
            << "分配给 员工" << true;
    }
    // The base task is due 2026-01-01, so under the today filter it stays in the list; for "all"
    // the due date is removed and only the row's fields can set one. Either way row 0 is the task
    // itself.
    void detailLine() {
        QFETCH(QString, filter);
        QFETCH(QJsonObject, fields);
        QFETCH(QString, role);
        QFETCH(QString, value);
        QFETCH(bool, hasDetails);
        View v;
        QJsonObject o{
            {"id", "a"}, {"text", "a"}, {"completed", false}, {"createdAt", 1}, {"dueDate", "2026-01-01"}};
        if (filter == "all")
            o.remove("dueDate");
        for (auto it = fields.begin(); it != fields.end(); ++it)
            o.insert(it.key(), it.value());
        v.store().setTodos({Todo(o)});
        v.store().setFilter(filter);
        const QModelIndex index = v.view->model()->index(0, 0);
        const QHash<QString, int> roles{{"day", TaskListModel::DayRole},
                                        {"priority", TaskListModel::PriorityRole},
                                        {"assignment", TaskListModel::AssignmentRole}};
        if (role == "timer") {
            // The countdown role holds a TaskCountdown; its remaining seconds and running flag are
            // joined into one string to compare, such as "754 ticking".
            const auto countdown = index.data(TaskListModel::CountdownRole).value<TaskCountdown>();
            QCOMPARE(QString::number(countdown.remaining) + (countdown.running ? " ticking" : ""), value);
        } else {
            QCOMPARE(index.data(roles.value(role)).toString(), value);
        }
        QCOMPARE(index.data(TaskListModel::HasDetailsRole).toBool(), hasDetails);
    }

    // The completed group starts closed, its header last and counting both done tasks. Clicking
    // the toggle lists them newest first, c (3) before b (2); the toggle rect is read again after
    // the first click, and it is empty once no task is done.
    void completedGroupStartsClosedAndToggles() {
        View v;
        v.store().setTodos(tasks({"a::1", "b::2::done", "c::3::done"}));
        QCOMPARE(v.rows(TaskListModel::Kind::Completed), QStringList{});
        const QRect toggle = v.view->completedToggleRect();
        const int row = v.view->model()->rowCount() - 1;
        QCOMPARE(v.view->model()->index(row, 0).data().toString(), QStringLiteral("已完成任务 (2)"));
        v.click(toggle);
        QCOMPARE(v.rows(TaskListModel::Kind::Completed), (QStringList{"c", "b"}));
        v.click(v.view->completedToggleRect());
        QCOMPARE(v.rows(TaskListModel::Kind::Completed), QStringList{});
        v.store().setTodos(tasks({"a::1"}));
        QVERIFY(v.view->completedToggleRect().isEmpty());
    }

    // With the only task done the open list is empty under any filter, so row 0 is the empty
    // state; "all" has its own title and the day filters share the other.
    void emptyStateNamesTheFilter_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("title");
        QTest::newRow("all") << "all"
                             << "所有任务都已完成，真棒！🎉";
        QTest::newRow("today") << "today"
                               << "暂时没有安排任务";
        QTest::newRow("date") << "2026-02-02"
                              << "暂时没有安排任务";
    }
    void emptyStateNamesTheFilter() {
        QFETCH(QString, filter);
        QFETCH(QString, title);
        View v;
        v.store().setTodos(tasks({"a::1::done"}));
        v.store().setFilter(filter);
        QCOMPARE(v.view->model()->kindAt(0), TaskListModel::Kind::Empty);
        QCOMPARE(v.view->model()->index(0, 0).data().toString(), title);
    }

    // Day filters put their resolved day into the placeholder: today and tomorrow become
    // 2026-01-01 and 2026-01-02 from the manual clock.
    void addFieldPlaceholderFollowsTheFilter_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("placeholder");
        QTest::newRow("all") << "all"
                             << "添加新待办... (按 Enter 确认)";
        QTest::newRow("today") << "today"
                               << "添加 2026-01-01 的待办...";
        QTest::newRow("tomorrow") << "tomorrow"
                                  << "添加 2026-01-02 的待办...";
        QTest::newRow("date") << "2026-03-04"
                              << "添加 2026-03-04 的待办...";
    }
    void addFieldPlaceholderFollowsTheFilter() {
        QFETCH(QString, filter);
        QFETCH(QString, placeholder);
        View v;
        v.store().setFilter(filter);
        QCOMPARE(v.view->addField()->placeholderText(), placeholder);
    }

    // The typed text is trimmed, and the task is due on the filter's day, or has no day under
    // "all".
    void addingOneTask_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("due");
        QTest::newRow("all, no day") << "all"
                                     << "  buy milk "
                                     << "buy milk"
                                     << "";
        QTest::newRow("today's day") << "today"
                                     << "call"
                                     << "call"
                                     << "2026-01-01";
        QTest::newRow("chosen date") << "2026-05-06"
                                     << "trip"
                                     << "trip"
                                     << "2026-05-06";
    }
    // The new task comes first in the store, carries no assignee_id when nobody was chosen, and
    // the field is emptied. The Enter hint is shown while the field holds text to add and hidden
    // again after adding.
    void addingOneTask() {
        QFETCH(QString, filter);
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QFETCH(QString, due);
        View v;
        v.store().setFilter(filter);
        const int before = v.store().todos().size();
        QVERIFY(!v.view->enterHint()->isVisible());
        v.view->addField()->setText(typed);
        QVERIFY(v.view->enterHint()->isVisible());
        QTest::keyClick(v.view->addField(), Qt::Key_Return);
        QCOMPARE(v.store().todos().size(), before + 1);
        QCOMPARE(v.store().todos().first().text(), text);
        QCOMPARE(v.store().todos().first().dueDate().value_or(QString()), due);
        QVERIFY(!v.store().todos().first().has(QLatin1String("assignee_id")));
        QVERIFY(v.view->addField()->text().isEmpty());
        QVERIFY(!v.view->enterHint()->isVisible());
    }

    // Whitespace only counts as no text: the Enter hint stays hidden and Return adds nothing.
    void blankTextAddsNothing() {
        View v;
        const int before = v.store().todos().size();
        v.view->addField()->setText("   ");
        QVERIFY(!v.view->enterHint()->isVisible());
        QTest::keyClick(v.view->addField(), Qt::Key_Return);
        QCOMPARE(v.store().todos().size(), before);
    }

    // Signed out, Return adds nothing, the typed text stays in the field, and the sign-in dialog
    // opens with its prompt.
    void signedOutAddingOpensTheSignInDialog() {
        View v(false);
        const int before = v.store().todos().size();
        v.view->addField()->setText("buy milk");
        QTest::keyClick(v.view->addField(), Qt::Key_Return);
        QCOMPARE(v.store().todos().size(), before);
        QCOMPARE(v.view->addField()->text(), QStringLiteral("buy milk"));
        QVERIFY(v.session.modalOpen);
        QCOMPARE(v.session.prompt, QStringLiteral("请先登录后再使用此功能"));
    }

    // Offsets are days from 2026-01-01 and both ends count: 0 to 30 is 31 days and allowed, 0 to
    // 31 is 32 and refused. Missing text is reported before a bad range, as the "no text beats a
    // bad range" row shows.
    void batchButtonTextsAndLimits_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("startOffset");
        QTest::addColumn<int>("endOffset");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("no text") << "" << 0 << 1 << "请先输入任务内容" << false;
        QTest::newRow("blank text") << "  " << 0 << 1 << "请先输入任务内容" << false;
        QTest::newRow("no text beats a bad range") << "" << 5 << 1 << "请先输入任务内容" << false;
        QTest::newRow("end before start") << "run" << 5 << 4 << "结束不能早于开始" << false;
        QTest::newRow("default today and tomorrow") << "run" << 0 << 1 << "确认生成 (2 天)" << true;
        QTest::newRow("one day") << "run" << 3 << 3 << "确认生成 (1 天)" << true;
        QTest::newRow("31 days") << "run" << 0 << 30 << "确认生成 (31 天)" << true;
        QTest::newRow("32 days") << "run" << 0 << 31 << "最多只能生成一个月的任务" << false;
    }
    // The batch button opens the panel on today and tomorrow. After the confirm click the store
    // grows by end − start + 1 tasks when the button was enabled, e.g. 3 − 3 + 1 = 1, and by none
    // otherwise; the panel closes only on success.
    void batchButtonTextsAndLimits() {
        QFETCH(QString, text);
        QFETCH(int, startOffset);
        QFETCH(int, endOffset);
        QFETCH(QString, label);
        QFETCH(bool, enabled);
        View v;
        QTest::mouseClick(v.view->batchButton(), Qt::LeftButton);
        QVERIFY(v.view->batchPanel()->isVisible());
        QCOMPARE(v.view->batchStart()->date(), QDate(2026, 1, 1));
        QCOMPARE(v.view->batchEnd()->date(), QDate(2026, 1, 2));
        v.view->addField()->setText(text);
        v.view->batchStart()->setDate(QDate(2026, 1, 1).addDays(startOffset));
        v.view->batchEnd()->setDate(QDate(2026, 1, 1).addDays(endOffset));
        QCOMPARE(v.view->batchConfirm()->text(), label);
        QCOMPARE(v.view->batchConfirm()->isEnabled(), enabled);
        const int before = v.store().todos().size();
        QTest::mouseClick(v.view->batchConfirm(), Qt::LeftButton);
        QCOMPARE(v.store().todos().size(), before + (enabled ? endOffset - startOffset + 1 : 0));
        QCOMPARE(v.view->batchPanel()->isVisible(), !enabled);
    }

    // A run from 2026-01-01 to 2026-01-03 adds three tasks with the trimmed text; the first in the
    // store is due on the first day and the third on the last. The end date keeps the chosen day
    // after confirming.
    void batchCreatesTheRunAndKeepsTheDates() {
        View v;
        v.view->setBatchPanelOpen(true);
        v.view->addField()->setText(" gym ");
        v.view->batchEnd()->setDate(QDate(2026, 1, 3));
        QTest::mouseClick(v.view->batchConfirm(), Qt::LeftButton);
        QCOMPARE(v.store().todos().first().text(), QStringLiteral("gym"));
        QCOMPARE(v.store().todos().first().dueDate(), std::optional<QString>("2026-01-01"));
        QCOMPARE(v.store().todos().at(2).dueDate(), std::optional<QString>("2026-01-03"));
        QVERIFY(v.view->addField()->text().isEmpty());
        QVERIFY(!v.view->batchPanel()->isVisible());
        QCOMPARE(v.view->batchEnd()->date(), QDate(2026, 1, 3));
    }

    // Signed out, confirming a batch adds nothing and opens the sign-in dialog.
    void signedOutBatchOpensTheSignInDialog() {
        View v(false);
        v.view->setBatchPanelOpen(true);
        v.view->addField()->setText("gym");
        const int before = v.store().todos().size();
        QTest::mouseClick(v.view->batchConfirm(), Qt::LeftButton);
        QCOMPARE(v.store().todos().size(), before);
        QVERIFY(v.session.modalOpen);
    }

    // The window lives for days (autostart, close hides): at local midnight "today" is the next day.
    void todayMovesOnAtLocalMidnight_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("midnight timer") << "midnight";
        QTest::newRow("wake-up after sleeping past midnight") << "wake-up";
    }
    // Both ways must move "today" to 2026-01-02 everywhere it is used: the list filter, the add
    // field's placeholder, the batch panel's default days and the due day of a newly added task.
    void todayMovesOnAtLocalMidnight() {
        QFETCH(QString, how);
        View v;
        v.store().setTodos(tasks({"early:none:1:2026-01-02", "due:none:2:2026-01-01"}));
        v.store().setFilter("today");
        v.view->setBatchPanelOpen(true);
        QCOMPARE(v.rows(TaskListModel::Kind::Open), QStringList{"due"});
        const qint64 toMidnight = 16 * 3600 * 1000; // from 08:00 in Asia/Shanghai
        if (how == "midnight") {
            // One millisecond before midnight the day has not changed; the last millisecond brings
            // it.
            v.clock.advance(toMidnight - 1);
            QCOMPARE(v.rows(TaskListModel::Kind::Open), QStringList{"due"});
            v.clock.advance(1);
        } else {
            // Asleep: the clock moved on, no timer fired; the host reports the wake-up.
            v.clock.setNow(v.clock.nowMs() + toMidnight + 3600 * 1000);
            emit v.host.resumed();
        }
        QCOMPARE(v.rows(TaskListModel::Kind::Open), QStringList{"early"});
        QCOMPARE(v.view->addField()->placeholderText(), QStringLiteral("添加 2026-01-02 的待办..."));
        QCOMPARE(v.view->batchStart()->date(), QDate(2026, 1, 2));
        QCOMPARE(v.view->batchEnd()->date(), QDate(2026, 1, 3));
        v.view->addField()->setText("new day");
        QTest::keyClick(v.view->addField(), Qt::Key_Return);
        QCOMPARE(v.store().todos().first().dueDate(), std::optional<QString>("2026-01-02"));
    }

    // Days the user set on the batch fields stay as they were over midnight, unlike the default
    // days in todayMovesOnAtLocalMidnight.
    void aNewDayKeepsTheDaysTheUserChose() {
        View v;
        v.view->batchStart()->setDate(QDate(2026, 1, 5));
        v.view->batchEnd()->setDate(QDate(2026, 1, 9));
        v.clock.advance(16 * 3600 * 1000);
        QCOMPARE(v.view->batchStart()->date(), QDate(2026, 1, 5));
        QCOMPARE(v.view->batchEnd()->date(), QDate(2026, 1, 9));
    }

    // The run-of-days panel is built the first time it opens: it shows the entry's text and the
    // days of the day it opens on, however late that is, and Tab reaches it from its button.
    void theBatchPanelOpenedLateShowsWhatChangedBefore() {
        // Text typed before the panel exists is counted once it opens, and a later change of the
        // text still updates the confirm label. Tab from the batch button reaches the start date
        // first, so the panel follows its button in the tab order.
        View v;
        v.view->addField()->setText(QStringLiteral("晨跑"));
        v.clock.advance(16 * 3600 * 1000); // midnight: 2026-01-02
        v.view->setBatchPanelOpen(true);
        QCOMPARE(v.view->batchStart()->date(), QDate(2026, 1, 2));
        QCOMPARE(v.view->batchEnd()->date(), QDate(2026, 1, 3));
        QCOMPARE(v.view->batchConfirm()->text(), QStringLiteral("确认生成 (2 天)"));
        QVERIFY(v.view->batchConfirm()->isEnabled());
        v.view->addField()->clear();
        QCOMPARE(v.view->batchConfirm()->text(), QStringLiteral("请先输入任务内容"));
        v.view->batchButton()->setFocus();
        QTest::keyClick(v.view->batchButton(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), v.view->batchStart());
    }

    // A press inside the panel, on its start date, leaves it open; a press on another widget, the
    // counter label, closes it.
    void pressingOutsideClosesTheBatchPanel() {
        View v;
        v.view->setBatchPanelOpen(true);
        QTest::mouseClick(v.view->batchStart(), Qt::LeftButton);
        QVERIFY(v.view->batchPanel()->isVisible());
        QTest::mouseClick(v.view->counterLabel(), Qt::LeftButton);
        QVERIFY(!v.view->batchPanel()->isVisible());
    }

    // Escape anywhere in the run-of-days panel closes it; the keyboard goes back to its button.
    void escapeClosesTheBatchPanel_data() {
        QTest::addColumn<QString>("control");
        QTest::newRow("start day") << "start";
        QTest::newRow("end day") << "end";
        QTest::newRow("confirm button") << "confirm";
    }
    // Escape leaves the add field's text as it was, so the entry is not lost with the panel.
    void escapeClosesTheBatchPanel() {
        QFETCH(QString, control);
        View v;
        v.view->addField()->setText(QStringLiteral("晨跑"));
        v.view->setBatchPanelOpen(true);
        QWidget* target = control == "start" ? static_cast<QWidget*>(v.view->batchStart())
                          : control == "end" ? static_cast<QWidget*>(v.view->batchEnd())
                                             : v.view->batchConfirm();
        target->setFocus();
        QCOMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key_Escape);
        QVERIFY(!v.view->batchPanel()->isVisible());
        QCOMPARE(QApplication::focusWidget(), v.view->batchButton());
        QCOMPARE(v.view->addField()->text(), QStringLiteral("晨跑"));
    }

    // The first click on a delete button only arms it. The pointer is moved onto the button before
    // each click, since moving off it disarms; after arming the rect is read again because the
    // armed button is wider.
    void armedDelete() {
        View v;
        v.store().setTodos(tasks({"a::1", "b::2"}));
        v.move(v.view->deleteRectOf("a").center());
        v.click(v.view->deleteRectOf("a"));
        QCOMPARE(v.view->armedDeleteId(), QStringLiteral("a"));
        QCOMPARE(v.store().todos().size(), 2);
        // The armed button grows to the left; the pointer is still on it.
        v.move(v.view->deleteRectOf("a").center());
        QCOMPARE(v.view->armedDeleteId(), QStringLiteral("a"));
        v.click(v.view->deleteRectOf("a"));
        QCOMPARE(v.rows(TaskListModel::Kind::Open), QStringList{"b"});
        QVERIFY(v.view->armedDeleteId().isEmpty());
    }

    // Moving to the row's body disarms, so the next click on delete arms again instead of
    // deleting.
    void movingOffTheArmedButtonDisarms() {
        View v;
        v.store().setTodos(tasks({"a::1"}));
        v.click(v.view->deleteRectOf("a"));
        QCOMPARE(v.view->armedDeleteId(), QStringLiteral("a"));
        v.move(v.view->bodyRectOf("a").center());
        QVERIFY(v.view->armedDeleteId().isEmpty());
        v.click(v.view->deleteRectOf("a"));
        QCOMPARE(v.store().todos().size(), 1); // armed again, not deleted
    }

    // Signed out, neither click deletes and the sign-in dialog opens.
    void signedOutDeleteIsRefused() {
        View v(false);
        v.store().setTodos(tasks({"a::1"}));
        v.click(v.view->deleteRectOf("a"));
        v.click(v.view->deleteRectOf("a"));
        QCOMPARE(v.store().todos().size(), 1);
        QVERIFY(v.session.modalOpen);
    }

    void completionButtonTogglesBehindTheGuard_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed in") << true;
        QTest::newRow("signed out") << false;
    }
    // The check circle completes only when signed in and opens the sign-in dialog otherwise; in
    // both cases the click leaves the selection empty.
    void completionButtonTogglesBehindTheGuard() {
        QFETCH(bool, signedIn);
        View v(signedIn);
        v.store().setTodos(tasks({"a::1"}));
        v.click(v.view->checkRectOf("a"));
        QCOMPARE(v.store().todo("a")->completed(), signedIn);
        QCOMPARE(v.session.modalOpen, !signedIn);
        QCOMPARE(v.store().selectedTodoId(), std::nullopt); // the click does not also select
    }

    // Opening a row needs no sign-in, and completed rows can be opened once their group is open;
    // SelectedRole then marks the opened row.
    void clickingARowSelectsWithoutSignIn() {
        View v(false);
        v.store().setTodos(tasks({"a::1", "b::2::done"}));
        v.click(v.view->bodyRectOf("a"));
        QCOMPARE(v.store().selectedTodoId(), std::optional<QString>("a"));
        QVERIFY(!v.session.modalOpen);
        v.view->model()->setCompletedOpen(true);
        v.click(v.view->bodyRectOf("b"));
        QCOMPARE(v.store().selectedTodoId(), std::optional<QString>("b"));
        QVERIFY(v.view->model()
                    ->index(v.view->model()->rowOf("b"), 0)
                    .data(TaskListModel::SelectedRole)
                    .toBool());
    }

    // A completed row has no delete button, and its check restores the task.
    void restoringACompletedTask() {
        View v;
        v.store().setTodos(tasks({"a::1::done"}));
        v.view->model()->setCompletedOpen(true);
        QVERIFY(v.view->deleteRectOf("a").isEmpty());
        v.click(v.view->checkRectOf("a"));
        QVERIFY(!v.store().todo("a")->completed());
    }

    // The notice names the poster by member name when one is known and by a fallback otherwise; a
    // right click gives the same notice as a left click.
    void receivedTaskShowsWhoPostedIt_data() {
        QTest::addColumn<bool>("knownMember");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<QString>("notice");
        QTest::newRow("click, unknown assigner")
            << false << Qt::LeftButton << "此任务由 管理者 发布，仅支持完成操作";
        QTest::newRow("click, member") << true << Qt::LeftButton << "此任务由 老王 发布，仅支持完成操作";
        QTest::newRow("right click") << true << Qt::RightButton << "此任务由 老王 发布，仅支持完成操作";
    }
    // Signed in as 7, task r posted by 9 is received and own, posted by 7, is not. A received row
    // has no delete button, and a press on its body opens nothing but a notice that lasts exactly
    // 3000 ms: shown at 2999, hidden at 3000.
    void receivedTaskShowsWhoPostedIt() {
        QFETCH(bool, knownMember);
        QFETCH(Qt::MouseButton, button);
        QFETCH(QString, notice);
        View v;
        v.signInAs(7);
        if (knownMember)
            v.view->setMembers({{"9", "老王"}});
        v.store().setTodos(tasks({"r::1:::9", "own::2:::7"}));
        const QModelIndex received = v.view->model()->index(v.view->model()->rowOf("r"), 0);
        QVERIFY(received.data(TaskListModel::ReceivedRole).toBool());
        QCOMPARE(received.data(TaskListModel::AssignmentRole).toString(),
                 QStringLiteral("来自 ") + (knownMember ? "老王" : "管理者"));
        QVERIFY(v.view->deleteRectOf("r").isEmpty());
        QVERIFY(!v.view->deleteRectOf("own").isEmpty());
        v.click(v.view->bodyRectOf("r"), button);
        QCOMPARE(v.store().selectedTodoId(), std::nullopt);
        QVERIFY(v.view->noticeLabel()->isVisible());
        QCOMPARE(v.view->noticeLabel()->text(), notice);
        v.clock.advance(2999);
        QVERIFY(v.view->noticeLabel()->isVisible());
        v.clock.advance(1);
        QVERIFY(!v.view->noticeLabel()->isVisible());
        // Completing stays possible.
        v.click(v.view->checkRectOf("r"));
        QVERIFY(v.store().todo("r")->completed());
    }

    // The chosen member stays chosen after adding, and its id goes into the new task's
    // assignee_id. When the member leaves the member list the button falls back to a generic name,
    // and choosing Undefined returns to the self option.
    void assigneeChoice() {
        View v;
        QCOMPARE(v.view->assigneeButton()->text(), QStringLiteral("分配给：自己"));
        v.view->setMembers({{"m1", "小李"}});
        v.view->chooseAssignee(QStringLiteral("m1"));
        QCOMPARE(v.view->assigneeButton()->text(), QStringLiteral("小李"));
        v.view->addField()->setText("report");
        QTest::keyClick(v.view->addField(), Qt::Key_Return);
        QCOMPARE(v.store().todos().first().assigneeId(), QJsonValue("m1"));
        QCOMPARE(v.view->assigneeButton()->text(), QStringLiteral("小李")); // stays chosen
        v.view->setMembers({});
        QCOMPARE(v.view->assigneeButton()->text(), QStringLiteral("员工"));
        v.view->chooseAssignee(QJsonValue::Undefined);
        QCOMPARE(v.view->assigneeButton()->text(), QStringLiteral("分配给：自己"));
    }

    // Opening the assignee menu closes the batch panel. The menu, found by its object name, offers
    // self, a separator and the add-member entry, whose trigger emits addMemberRequested once.
    void assigneeMenuOffersSelfAndAddingMembers() {
        View v;
        v.view->setBatchPanelOpen(true);
        v.view->openAssigneeMenu();
        QVERIFY(!v.view->batchPanel()->isVisible()); // the panels exclude each other
        auto* menu = v.view->findChild<QMenu*>("assigneeMenu");
        QVERIFY(menu);
        QStringList texts;
        for (QAction* a : menu->actions())
            texts << (a->isSeparator() ? QStringLiteral("|") : a->text());
        QCOMPARE(texts, (QStringList{"自己", "|", "添加成员"}));
        QSignalSpy asked(v.view.get(), &TaskListView::addMemberRequested);
        menu->actions().last()->trigger();
        QCOMPARE(asked.size(), 1);
        menu->close();
    }

    // What a screen reader reads for the controls: their Chinese names, not object names.
    void controlsReadTheirNames() {
        View v;
        const auto name = [](QWidget* w) {
            return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
        };
        QCOMPARE(name(v.view->filterTab("all")), QStringLiteral("全部"));
        QCOMPARE(name(v.view->filterTab("today")), QStringLiteral("今天"));
        QCOMPARE(name(v.view->filterTab("tomorrow")), QStringLiteral("明天"));
        QCOMPARE(name(v.view->addField()), QStringLiteral("添加待办"));
        QCOMPARE(name(v.view->batchButton()), QStringLiteral("批量创建多天连续待办"));
    }

    // A tab sets the store's filter and marks itself with the "active" property; a calendar click
    // sets a date filter and shows the date in the field, and choosing a tab afterwards takes that
    // date out of the field.
    void filterTabsAndDateField() {
        View v;
        QTest::mouseClick(v.view->filterTab("today"), Qt::LeftButton);
        QCOMPARE(v.store().filter(), QStringLiteral("today"));
        QVERIFY(v.view->filterTab("today")->property("active").toBool());
        QVERIFY(!v.view->filterTab("all")->property("active").toBool());
        QCOMPARE(v.view->dateField()->toolTip(), QStringLiteral("选择指定日期筛选"));
        emit v.view->dateCalendar()->clicked(QDate(2026, 2, 14));
        QCOMPARE(v.store().filter(), QStringLiteral("2026-02-14"));
        QCOMPARE(v.view->dateField()->text(), QStringLiteral("2026-02-14"));
        QTest::mouseClick(v.view->filterTab("tomorrow"), Qt::LeftButton);
        QCOMPARE(v.store().filter(), QStringLiteral("tomorrow"));
        QVERIFY(v.view->dateField()->text() != QStringLiteral("2026-02-14"));
    }

    // The test button plays the selected sound, asks the host for a notification naming it, and
    // rings for exactly 1500 ms: still at 1499, stopped at 1500.
    void soundTestPlaysNotifiesAndRingsFor1500ms() {
        View v;
        v.settings.setNotificationSound("chime");
        QCOMPARE(v.view->soundTestButton()->text(), QStringLiteral("测试铃声"));
        QCOMPARE(v.view->soundTestButton()->toolTip(), QStringLiteral("点击试听当前选中的提示音"));
        QTest::mouseClick(v.view->soundTestButton(), Qt::LeftButton);
        QCOMPARE(v.played, QStringList{"chime"});
        QCOMPARE(v.host.requests, QStringList{"notify 通知测试 | 铃声：chime"});
        QVERIFY(v.view->isRinging());
        v.clock.advance(1499);
        QVERIFY(v.view->isRinging());
        v.clock.advance(1);
        QVERIFY(!v.view->isRinging());
    }

    // Each control's tooltip appears after its own hover delay, 600 ms on an open task's check and
    // 500 ms on delete and on restore; the test looks one millisecond early, then on time.
    void rowControlTooltipsAfterTheirDelays_data() {
        QTest::addColumn<bool>("completed");
        QTest::addColumn<bool>("onDelete");
        QTest::addColumn<int>("delay");
        QTest::addColumn<QString>("tip");
        QTest::newRow("completion") << false << false << 600 << "点击完成";
        QTest::newRow("delete") << false << true << 500 << "删除此待办";
        QTest::newRow("restore") << true << false << 500 << "点击恢复";
    }
    // Moving to the row's body clears the tooltip at once.
    void rowControlTooltipsAfterTheirDelays() {
        QFETCH(bool, completed);
        QFETCH(bool, onDelete);
        QFETCH(int, delay);
        QFETCH(QString, tip);
        View v;
        v.store().setTodos(tasks({completed ? "a::1::done" : "a::1"}));
        v.view->model()->setCompletedOpen(true);
        v.move(onDelete ? v.view->deleteRectOf("a").center() : v.view->checkRectOf("a").center());
        v.clock.advance(delay - 1);
        QVERIFY(v.view->rowToolTip().isEmpty());
        v.clock.advance(1);
        QCOMPARE(v.view->rowToolTip(), tip);
        v.move(v.view->bodyRectOf("a").center());
        QVERIFY(v.view->rowToolTip().isEmpty());
    }

    // One store change must reach the model as one removal, move, change or insertion, never as a
    // reset. Open rows are a, b, c, newest first; completing b removes row 1, and the header then
    // counts 2 done tasks.
    void oneChangeMovesRowsWithoutAReset() {
        View v;
        v.store().setTodos(tasks({"a::3", "b::2", "c::1", "d::0::done"}));
        TaskListModel* model = v.view->model();
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy moved(model, &QAbstractItemModel::rowsMoved);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

        v.store().toggleTodo("b");
        QCOMPARE(v.rows(TaskListModel::Kind::Open), (QStringList{"a", "c"}));
        QCOMPARE(removed.size(), 1);
        // rowsRemoved carries parent, first and last; argument 1 is the first removed row.
        QCOMPARE(removed.first().at(1).toInt(), 1);
        QCOMPARE(model->index(model->rowCount() - 1, 0).data().toString(), QStringLiteral("已完成任务 (2)"));

        // High priority lifts c above a, which must arrive as a single rowsMoved.
        v.store().setTodoPriority("c", "high");
        QCOMPARE(v.rows(TaskListModel::Kind::Open), (QStringList{"c", "a"}));
        QCOMPARE(moved.size(), 1);

        changed.clear();
        // A text change is one dataChanged whose top-left index is a's row.
        v.store().updateTodoText("a", "renamed");
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), model->rowOf("a"));
        QCOMPARE(model->index(model->rowOf("a"), 0).data().toString(), QStringLiteral("renamed"));

        v.store().addTodo("new");
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(v.rows(TaskListModel::Kind::Open).size(), 3);

        // removed already held one signal, so 2 means this deletion sent exactly one.
        v.store().deleteTodo("a");
        QCOMPARE(removed.size(), 2);
        QCOMPARE(v.rows(TaskListModel::Kind::Open).size(), 2);
        QCOMPARE(resets.size(), 0);
    }

    // The view picks up the stored sign-in at the next store change. Before it, r reads as
    // assigned to an unknown member; after signing in as 7 it reads as received from a fallback
    // poster, and once member 9 has a name, from that name.
    void signingInAndMemberNamesUpdateShownTasks() {
        View v;
        v.store().setTodos(tasks({"r::1:::9"}));
        const auto assignment = [&v] {
            return v.view->model()->index(v.view->model()->rowOf("r"), 0).data(TaskListModel::AssignmentRole);
        };
        QCOMPARE(assignment().toString(), QStringLiteral("分配给 员工"));
        v.signInAs(7);
        v.store().selectTodo(std::nullopt); // any change of the store
        QCOMPARE(assignment().toString(), QStringLiteral("来自 管理者"));
        v.view->setMembers({{"9", "老王"}});
        QCOMPARE(assignment().toString(), QStringLiteral("来自 老王"));
    }

    // Heights are measured per row: 400 characters make a taller row while the other row keeps its
    // one-line height, and short text brings the row back to that height.
    void rowHeightFollowsItsText() {
        View v;
        v.store().setTodos(tasks({"a::1", "b::2"}));
        const auto heightOf = [&v](const QString& id) {
            return v.view->listView()
                ->visualRect(v.view->model()->index(v.view->model()->rowOf(id), 0))
                .height();
        };
        const int oneLine = heightOf("a");
        QCOMPARE(heightOf("b"), oneLine);
        v.store().updateTodoText("a", QString(400, QLatin1Char('x')));
        QVERIFY(heightOf("a") > oneLine);
        QCOMPARE(heightOf("b"), oneLine);
        v.store().updateTodoText("a", "short again");
        QCOMPARE(heightOf("a"), oneLine);
    }

    // A row's measured height must follow its task, not its row number, as rows are removed, moved
    // and inserted around it. The tall task sorts by createdAt: 3 puts it between x (4) and y (2),
    // z at 9 goes above it, and at 0 it comes last.
    void rowHeightsStayWithTheirRowsAsRowsComeGoAndMove() {
        View v;
        const auto tallTask = [](qint64 createdAt) {
            return Todo(QJsonObject{{"id", "a"},
                                    {"text", QString(400, QLatin1Char('x'))},
                                    {"completed", false},
                                    {"createdAt", createdAt}});
        };
        v.store().setTodos(QList<Todo>{tallTask(3)} + tasks({"x::4", "y::2", "z::1"}));
        const auto heightOf = [&v](const QString& id) {
            return v.view->listView()
                ->visualRect(v.view->model()->index(v.view->model()->rowOf(id), 0))
                .height();
        };
        const int oneLine = heightOf("x");
        const int tall = heightOf("a");
        QVERIFY(tall > oneLine);
        QCOMPARE(v.rows(TaskListModel::Kind::Open), (QStringList{"x", "a", "y", "z"}));

        v.store().deleteTodo("x"); // removed above the tall row
        QCOMPARE(heightOf("a"), tall);
        QCOMPARE(heightOf("y"), oneLine);
        v.store().setTodos(QList<Todo>{tallTask(3)} + tasks({"y::2", "z::9"})); // z moves above it
        QCOMPARE(v.rows(TaskListModel::Kind::Open), (QStringList{"z", "a", "y"}));
        QCOMPARE(heightOf("z"), oneLine);
        QCOMPARE(heightOf("a"), tall);
        QCOMPARE(heightOf("y"), oneLine);
        v.store().setTodos(QList<Todo>{tallTask(0)} + tasks({"y::2", "z::9"})); // the tall row moves down
        QCOMPARE(v.rows(TaskListModel::Kind::Open), (QStringList{"z", "y", "a"}));
        QCOMPARE(heightOf("y"), oneLine);
        QCOMPARE(heightOf("a"), tall);
        v.store().addTodo("new"); // inserted above
        QCOMPARE(heightOf("a"), tall);
        QCOMPARE(heightOf("y"), oneLine);
    }

    // At width 420 fewer of the 120 characters fit on a line, so the row grows; widening back
    // restores the first height.
    void rowHeightFollowsTheListWidth() {
        View v;
        v.store().setTodos({Todo(QJsonObject{
            {"id", "a"}, {"text", QString(120, QLatin1Char('x'))}, {"completed", false}, {"createdAt", 1}})});
        const auto height = [&v] {
            return v.view->listView()->visualRect(v.view->model()->index(0, 0)).height();
        };
        const int wide = height();
        v.view->resize(420, 760);
        QVERIFY(height() > wide);
        v.view->resize(900, 760);
        QCOMPARE(height(), wide);
    }

    // The keys on the list: Up/Down move, Space completes, Delete asks then deletes, Enter
    // opens the details. Keys are "Down", "Up", "Space", "Delete", "Return", space-separated.
    void keysWorkTheList_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("open");
        QTest::addColumn<QString>("completed");
        QTest::addColumn<QString>("armed");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("current");
        // Tasks a, b, c have createdAt 1, 2, 3, so newest first the list reads c, b, a.
        const QStringList all{"c", "b", "a"};
        QTest::newRow("tab in lands on the first") << "" << all << ""
                                                   << ""
                                                   << ""
                                                   << "c";
        QTest::newRow("down moves") << "Down Down" << all << ""
                                    << ""
                                    << ""
                                    << "a";
        QTest::newRow("up moves back") << "Down Down Up" << all << ""
                                       << ""
                                       << ""
                                       << "b";
        // The row above the one that left.
        QTest::newRow("space completes") << "Down Space" << QStringList{"c", "a"} << "b"
                                         << ""
                                         << ""
                                         << "c";
        QTest::newRow("delete asks") << "Delete" << all << ""
                                     << "c"
                                     << ""
                                     << "c";
        // The second Delete on the armed row deletes c, and the row that takes its place, b,
        // becomes current.
        QTest::newRow("delete twice deletes") << "Delete Delete" << QStringList{"b", "a"} << ""
                                              << ""
                                              << ""
                                              << "b";
        // Moving to another row disarms the first, so the next Delete arms b instead of deleting
        // anything.
        QTest::newRow("moving on disarms") << "Delete Down Delete" << all << ""
                                           << "b"
                                           << ""
                                           << "b";
        QTest::newRow("enter opens the details") << "Down Return" << all << ""
                                                 << ""
                                                 << "b"
                                                 << "b";
    }
    void keysWorkTheList() {
        QFETCH(QString, keys);
        QFETCH(QStringList, open);
        QFETCH(QString, completed);
        QFETCH(QString, armed);
        QFETCH(QString, selected);
        QFETCH(QString, current);
        View v;
        v.store().setTodos(tasks({"a::1", "b::2", "c::3"}));
        v.view->addField()->setFocus();
        // From the add field Tab reaches the batch button and one more Tab the list, whose current
        // row is then the first, c.
        QTest::keyClick(v.view->addField(), Qt::Key_Tab); // the batch button
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), v.view->listView());
        const QHash<QString, Qt::Key> named{{"Down", Qt::Key_Down},
                                            {"Up", Qt::Key_Up},
                                            {"Space", Qt::Key_Space},
                                            {"Delete", Qt::Key_Delete},
                                            {"Return", Qt::Key_Return}};
        for (const QString& key : keys.split(' ', Qt::SkipEmptyParts))
            QTest::keyClick(v.view->listView(), named.value(key));
        QCOMPARE(v.rows(TaskListModel::Kind::Open), open);
        for (const Todo& t : v.store().todos())
            QCOMPARE(t.completed(), t.id() == completed);
        QCOMPARE(v.view->armedDeleteId(), armed);
        QCOMPARE(v.store().selectedTodoId().value_or(QString()), selected);
        QCOMPARE(v.view->listView()->currentIndex().data(TaskListModel::IdRole).toString(), current);
    }

    // T on a row starts or pauses its countdown, as a press on its chip does; a screen reader
    // finds the same action by its name and key. A finished countdown offers nothing.
    void countdownKeyAndAction_data() {
        QTest::addColumn<int>("remaining");       // -1: no countdown
        QTest::addColumn<qint64>("startedAgoMs"); // -1: not running
        QTest::addColumn<QString>("presses");     // "T" a key, "A" the screen reader's action
        QTest::addColumn<QString>("label");       // the action's name; empty: not offered
        QTest::addColumn<bool>("runningAfter");
        QTest::addColumn<int>("remainingAfter");
        QTest::newRow("waiting: T starts") << 300 << qint64(-1) << "T"
                                           << "开始倒计时" << true << 300;
        // Started 92.4 s ago with 300 left, pausing keeps 300 − 92.4 = 207.6 seconds, stored as
        // 208.
        QTest::newRow("running: T pauses at the seconds left") << 300 << qint64(92'400) << "T"
                                                               << "暂停倒计时" << false << 208;
        // T twice starts and then pauses with no time passing between, so 300 stays.
        QTest::newRow("T twice") << 300 << qint64(-1) << "T T"
                                 << "开始倒计时" << false << 300;
        QTest::newRow("screen reader starts") << 300 << qint64(-1) << "A"
                                              << "开始倒计时" << true << 300;
        QTest::newRow("screen reader pauses") << 300 << qint64(1000) << "A"
                                              << "暂停倒计时" << false << 299;
        QTest::newRow("finished: nothing") << 0 << qint64(-1) << "T"
                                           << "" << false << 0;
        QTest::newRow("no countdown: nothing") << -1 << qint64(-1) << "T"
                                               << "" << false << -1;
    }
    // The task gets a 300 s countdown only when remaining is 0 or more, and runs from now minus
    // startedAgoMs only when that is 0 or more. Focusing the list makes a current, so T goes to
    // it.
    void countdownKeyAndAction() {
        QFETCH(int, remaining);
        QFETCH(qint64, startedAgoMs);
        QFETCH(QString, presses);
        QFETCH(QString, label);
        QFETCH(bool, runningAfter);
        QFETCH(int, remainingAfter);
        View v;
        QJsonObject o{{"id", "a"}, {"text", "task a"}, {"completed", false}, {"createdAt", 1}};
        if (remaining >= 0) {
            o.insert("timerDuration", 300);
            o.insert("timerRemaining", remaining);
        }
        if (startedAgoMs >= 0) {
            o.insert("timerIsRunning", true);
            o.insert("timerLastStartedAt", v.clock.nowMs() - startedAgoMs);
        }
        v.store().setTodos({Todo(o)});
        v.view->listView()->setFocus();
        QCOMPARE(v.view->listView()->currentIndex().data(TaskListModel::IdRole).toString(),
                 QStringLiteral("a"));
        // The row's action interface is looked up again on each call instead of kept, so every
        // press acts on the row as it stands after the previous one.
        const auto actions = [&] {
            QAccessibleInterface* list = QAccessible::queryAccessibleInterface(v.view->listView());
            return list->child(v.view->model()->rowOf("a"))->actionInterface();
        };
        // The action is offered only for a countdown with seconds left; when it is, its name
        // follows the running state and its key is T.
        QCOMPARE(actions()->actionNames().contains(TaskListModel::CountdownAction), !label.isEmpty());
        if (!label.isEmpty()) {
            QCOMPARE(actions()->localizedActionName(TaskListModel::CountdownAction), label);
            QCOMPARE(actions()->keyBindingsForAction(TaskListModel::CountdownAction), QStringList{"T"});
        }
        for (const QString& press : presses.split(' ')) {
            if (press == "T")
                QTest::keyClick(v.view->listView(), Qt::Key_T);
            else
                actions()->doAction(TaskListModel::CountdownAction);
        }
        const Todo after = *v.store().todo("a");
        QCOMPARE(after.timerIsRunning(), runningAfter);
        QCOMPARE(static_cast<int>(after.timerRemaining().value_or(-1)), remainingAfter);
        QVERIFY(!v.store().selectedTodoId()); // the row is not opened
    }

    // Clicking a row gives the list the keyboard and makes the row current, so Up from a reaches
    // b, which sorts above it as the newer task.
    void aClickedRowKeepsTheKeyboard() {
        View v;
        v.store().setTodos(tasks({"a::1", "b::2"}));
        v.click(v.view->bodyRectOf("a"));
        QCOMPARE(QApplication::focusWidget(), v.view->listView());
        QCOMPARE(v.view->listView()->currentIndex().data(TaskListModel::IdRole).toString(),
                 QStringLiteral("a"));
        QTest::keyClick(v.view->listView(), Qt::Key_Up);
        QCOMPARE(v.view->listView()->currentIndex().data(TaskListModel::IdRole).toString(),
                 QStringLiteral("b"));
    }

    // What a screen reader finds on a row, and what its actions do.
    void rowsReadAsCheckableItemsWithActions() {
        View v;
        // a is high and due today, b is done and r was posted by 7; signed in as 5, r counts as
        // received.
        v.store().setTodos(tasks({"a:high:1:2026-01-01", "b::2::done", "r::3:::7"}));
        v.signInAs(5);
        v.view->model()->setCompletedOpen(true);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(v.view->listView());
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("待办列表"));
        // One accessible child per model row, and indexOfChild gives the row number back.
        QCOMPARE(list->childCount(), v.view->model()->rowCount());
        const auto rowOf = [&](const QString& id) {
            QAccessibleInterface* row = list->child(v.view->model()->rowOf(id));
            return row;
        };
        QAccessibleInterface* a = rowOf("a");
        QCOMPARE(a->role(), QAccessible::ListItem);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("task a"));
        // The description is read from the task's completion state, its priority and its due day,
        // in the order the expected text lists them.
        QCOMPARE(a->text(QAccessible::Description), QStringLiteral("未完成，优先级：紧急，今天"));
        QVERIFY(a->state().checkable);
        QVERIFY(!a->state().checked);
        QCOMPARE(list->indexOfChild(a), v.view->model()->rowOf("a"));
        QAccessibleActionInterface* actions = a->actionInterface();
        QVERIFY(actions);
        // The actions come in this order: toggle, press, delete. The toggle's localized name
        // differs on a done row.
        QCOMPARE(actions->actionNames(),
                 (QStringList{QAccessibleActionInterface::toggleAction(),
                              QAccessibleActionInterface::pressAction(), AccessibleListView::DeleteAction}));
        QCOMPARE(actions->localizedActionName(QAccessibleActionInterface::toggleAction()),
                 QStringLiteral("完成"));
        QVERIFY(rowOf("b")->state().checked);
        QCOMPARE(
            rowOf("b")->actionInterface()->localizedActionName(QAccessibleActionInterface::toggleAction()),
            QStringLiteral("恢复"));
        // A task someone else posted can be completed, not deleted.
        QVERIFY(!rowOf("r")->actionInterface()->actionNames().contains(AccessibleListView::DeleteAction));

        // Press opens the row; toggle completes and a second toggle restores, with the row's
        // interface fetched again after each toggle. The first delete arms and the second deletes,
        // leaving two tasks.
        actions->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(v.store().selectedTodoId().value_or(QString()), QStringLiteral("a"));
        actions->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(v.store().todos().at(0).completed());
        QVERIFY(rowOf("a")->state().checked);
        actions = rowOf("a")->actionInterface();
        actions->doAction(QAccessibleActionInterface::toggleAction()); // restored
        actions = rowOf("a")->actionInterface();
        actions->doAction(AccessibleListView::DeleteAction);
        QCOMPARE(v.view->armedDeleteId(), QStringLiteral("a"));
        actions->doAction(AccessibleListView::DeleteAction);
        QCOMPARE(v.store().todos().size(), 2);
    }

    // Tasks stored at start: the rows the first batches did not reach are laid out after the
    // first paint by themselves, and from then on a layout takes the whole list at once, so a
    // list scrolled to its end never shows its end without rows.
    void storedRowsAtStartAreAllLaidOutAndLaterLayoutsAreWhole() {
        // 2000 high tasks with rising createdAt, put in the store before the view exists.
        // QTRY_VERIFY runs the event loop until the last row has a valid rect, so the rows past
        // the first batches must get laid out without any input.
        QList<Todo> many;
        for (int i = 0; i < 2000; ++i)
            many << task(QStringLiteral("t%1:high:%2").arg(i).arg(i));
        View v(true, many);
        QListView* list = v.view->listView();
        const auto lastRow = [&] {
            return v.view->model()->index(v.view->model()->rowCount() - 1, 0);
        };
        QTRY_VERIFY(list->visualRect(lastRow()).isValid());

        // At the scrolled end one task is removed and a layout forced; the last row must then be
        // laid out and inside the viewport at once, with no later batch left to fill it.
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        many.removeFirst();
        v.store().setTodos(many);
        list->doItemsLayout();
        QVERIFY2(list->visualRect(lastRow()).isValid(), "the list's end is not laid out after a change");
        QVERIFY(list->visualRect(lastRow()).intersects(list->viewport()->rect()));
    }

    // With 5000 tasks and the list scrolled to its end, a task added from the field must be
    // scrolled into view, carry the mark for NewTaskMarkMs, and leave focus in the add field.
    void aNewTaskIsBroughtIntoViewAndMarked() {
        View v;
        QList<Todo> many;
        for (int i = 0; i < 5000; ++i)
            many << task(QStringLiteral("t%1:high:%2").arg(i).arg(i));
        v.store().setTodos(many);
        QScrollBar* bar = v.view->listView()->verticalScrollBar();
        bar->setValue(bar->maximum());
        v.view->addField()->setFocus();
        v.view->addField()->setText("fresh");
        QTest::keyClick(v.view->addField(), Qt::Key_Return);
        // New tasks go to the front of the store, so first() is the one just added.
        const QString id = v.store().todos().first().id();
        const QRect row =
            v.view->listView()->visualRect(v.view->model()->index(v.view->model()->rowOf(id), 0));
        QVERIFY2(v.view->listView()->viewport()->rect().contains(row), "the new task is out of view");
        QCOMPARE(v.view->markedTaskId(), id);
        v.clock.advance(TaskListView::NewTaskMarkMs);
        QVERIFY(v.view->markedTaskId().isEmpty());
        QCOMPARE(QApplication::focusWidget(), v.view->addField()); // the next task can follow
    }

    // Selecting all of a date field and typing a whole date over it gives that date.
    void dateFieldTakesATypedDate_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDate>("date");
        QTest::newRow("with separators") << "2027-01-05" << QDate(2027, 1, 5);
        QTest::newRow("digits only") << "20270105" << QDate(2027, 1, 5);
        QTest::newRow("same year") << "2026-03-09" << QDate(2026, 3, 9);
        QTest::newRow("year before") << "2025-12-31" << QDate(2025, 12, 31);
        QTest::newRow("end of february") << "2028-02-29" << QDate(2028, 2, 29);
    }
    // Ctrl+A selects the whole date, the typed keys replace it and Tab commits it; digits alone, a
    // past year and 29 February of a leap year all come out right.
    void dateFieldTakesATypedDate() {
        QFETCH(QString, typed);
        QFETCH(QDate, date);
        View v;
        v.view->setBatchPanelOpen(true);
        QDateEdit* end = v.view->batchEnd();
        end->setFocus();
        QTest::keyClick(end, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(end, typed);
        QTest::keyClick(end, Qt::Key_Tab);
        QCOMPARE(end->date(), date);
    }

    // The filter calendar and the batch date fields use a Chinese locale, with weeks starting on
    // Monday.
    void dateWidgetsSpeakChinese() {
        View v;
        QCalendarWidget* calendar = v.view->dateCalendar();
        QCOMPARE(calendar->locale().language(), QLocale::Chinese);
        QCOMPARE(calendar->firstDayOfWeek(), Qt::Monday);
        QCOMPARE(v.view->batchStart()->locale().language(), QLocale::Chinese);
    }

    // A date field's pop-up calendar is made at the first press or key that could open it.
    void datePopUpSpeaksChineseOnceOpened_data() {
        QTest::addColumn<bool>("click");
        QTest::newRow("F4") << false;
        QTest::newRow("click on the arrow") << true;
    }
    // Either a click four pixels in from the field's right edge or F4 opens the pop-up;
    // calendarWidget is read only afterwards and must have the Chinese locale and Monday first.
    void datePopUpSpeaksChineseOnceOpened() {
        QFETCH(bool, click);
        View v;
        v.view->setBatchPanelOpen(true);
        QDateEdit* end = v.view->batchEnd();
        if (click) {
            QTest::mouseClick(end, Qt::LeftButton, {}, QPoint(end->width() - 4, end->height() / 2));
        } else {
            end->setFocus();
            QTest::keyClick(end, Qt::Key_F4);
        }
        QCalendarWidget* popup = end->calendarWidget();
        QCOMPARE(popup->locale().language(), QLocale::Chinese);
        QCOMPARE(popup->firstDayOfWeek(), Qt::Monday);
    }

    // Every fourth of the 10000 tasks is high, so the first row is the newest high one, t9996.
    // Completing it while scrolled to 5000 must leave the scroll position at 5000.
    void tenThousandTasks() {
        View v;
        QList<Todo> many;
        for (int i = 0; i < 10000; ++i)
            many << task(QStringLiteral("t%1:%2:%3").arg(i).arg(i % 4 == 0 ? "high" : "none").arg(i));
        v.store().setTodos(many);
        QCOMPARE(v.view->model()->openCount(), 10000);
        QCOMPARE(v.view->model()->index(0, 0).data(TaskListModel::IdRole).toString(),
                 QStringLiteral("t9996"));
        v.view->listView()->verticalScrollBar()->setValue(5000);
        v.store().toggleTodo("t9996");
        QCOMPARE(v.view->model()->openCount(), 9999);
        QCOMPARE(v.view->listView()->verticalScrollBar()->value(), 5000);
    }
};

// QTEST_MAIN makes a main that runs every private slot; the .moc include is needed because the
// Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestTaskListView)
#include "tst_tasklistview.moc"
