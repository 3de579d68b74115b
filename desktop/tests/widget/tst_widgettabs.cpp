#include "account/ServiceClient.h"
#include "account/TokenStore.h"
#include "core/LocalStorage.h"
#include "core/SettingsStore.h"
#include "core/Today.h"
#include "fakes/FakeService.h"
#include "fakes/FakeSession.h"
#include "fakes/ManualClock.h"
#include "focus/FocusStore.h"
#include "focus/FocusView.h"
#include "notes/EditorToolbar.h"
#include "notes/NoteEditorPane.h"
#include "notes/NoteStore.h"
#include "notes/RichTextEditor.h"
#include "tasks/TaskListModel.h"
#include "tasks/TaskSpecs.h"
#include "tasks/TaskTimerControl.h"
#include "tasks/TodoStore.h"
#include "team/TeamStore.h"
#include "ui/Appearance.h"
#include "widget/WidgetCard.h"
#include "widget/WidgetFocusTab.h"
#include "widget/WidgetNoteTab.h"
#include "widget/WidgetTaskRow.h"
#include "widget/WidgetTaskTab.h"

#include <QAccessible>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace mireva;
using mireva::test::task;
using mireva::test::tasks;

namespace {

// 2026-01-01 17:45 in Shanghai.
constexpr qint64 Edited = 1'767'260'700'000;

// Task ids of the rows in the order the tab holds them, for comparison with the expected lists.
QStringList ids(const QList<WidgetTaskRow*>& rows) {
    QStringList out;
    for (const WidgetTaskRow* row : rows)
        out << row->taskId();
    return out;
}

// The widget's stores over one window's view of fresh storage; the clock starts on
// 2026-01-01 at 08:00 in Shanghai, where the tests run.
struct Stores {
    explicit Stores(bool signedIn, const QString& serviceUrl = QStringLiteral("http://127.0.0.1:9")) {
        if (signedIn)
            session.signIn(QStringLiteral("mia"));
        todos.setSyncHook([] {});
        client = std::make_unique<ServiceClient>(&tokens, serviceUrl, &clock);
        team = std::make_unique<TeamStore>(client.get());
    }

    // Construction follows declaration order: view needs storage, settings needs view, and the
    // stores need view, clock and settings.
    ManualClock clock;
    FakeSession session;
    std::unique_ptr<LocalStorage> storage = LocalStorage::inMemory();
    StorageView view{storage.get()};
    SettingsStore settings{&view};
    TodoStore todos{&view, &clock, &settings};
    NoteStore notes{&view, &clock, &settings};
    FocusStore focus{&view, &clock};
    Today today{&clock, nullptr};
    // Read by the appearance callback each time it is asked, so a test can set it and call
    // refresh().
    bool dark = false;
    Appearance appearance{settings, [this] {
                              return dark;
                          }};
    MemoryTokenStore tokens{QStringLiteral("t")};
    std::unique_ptr<ServiceClient> client;
    std::unique_ptr<TeamStore> team;
};

// A failed QVERIFY here records the failure and returns from this helper; the calling test carries
// on.
template <typename Tab> void showTab(Tab& tab) {
    tab.resize(320, 560);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
}

struct TaskTab : Stores {
    // The list is set before the tab is built and shown, so the rows exist before any test step.
    explicit TaskTab(bool signedIn = true, const QList<Todo>& list = {},
                     const QString& url = QStringLiteral("http://127.0.0.1:9"))
        : Stores(signedIn, url) {
        todos.setTodos(list);
        tab = std::make_unique<WidgetTaskTab>(todos, *team, session, today, &clock, appearance);
        showTab(*tab);
    }
    // Warns with the id when no row exists, and returns null.
    WidgetTaskRow* row(const QString& id) {
        WidgetTaskRow* r = tab->rowOf(id);
        if (!r)
            qWarning() << "no row for" << id;
        return r;
    }
    std::unique_ptr<WidgetTaskTab> tab;
};

} // namespace

class TestWidgetTabs : public QObject {
    Q_OBJECT
private slots:
    // --- Task tab ---

    void addTakesTheFiltersDayAndTheCycledPriority_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<QString>("placeholder");
        QTest::addColumn<QString>("due");
        QTest::addColumn<QString>("priority");
        // The priority button cycles none, low, medium, high and back, so 2 clicks give medium and
        // 4 come round to none; a day filter names its day in the placeholder and sets it as the
        // due date, and all sets none.
        QTest::newRow("tomorrow, medium") << "tomorrow" << 2 << "添加 2026-01-02 的待办..."
                                          << "2026-01-02"
                                          << "medium";
        QTest::newRow("all, none") << "all" << 0 << "输入待办, 回车保存..."
                                   << ""
                                   << "none";
        QTest::newRow("today, high") << "today" << 3 << "添加 2026-01-01 的待办..."
                                     << "2026-01-01"
                                     << "high";
        QTest::newRow("date, low") << "2026-03-05" << 1 << "添加 2026-03-05 的待办..."
                                   << "2026-03-05"
                                   << "low";
        QTest::newRow("all, round to none") << "all" << 4 << "输入待办, 回车保存..."
                                            << ""
                                            << "none";
    }
    void addTakesTheFiltersDayAndTheCycledPriority() {
        QFETCH(QString, filter);
        QFETCH(int, clicks);
        QFETCH(QString, placeholder);
        QFETCH(QString, due);
        QFETCH(QString, priority);
        // One older high-priority task is there so the test can check that the new entry leaves it
        // alone.
        TaskTab t(true, tasks({"old:high:100"}));
        t.todos.setFilter(filter);
        QCOMPARE(t.tab->entryField()->placeholderText(), placeholder);
        for (int i = 0; i < clicks; ++i)
            QTest::mouseClick(t.tab->priorityButton(), Qt::LeftButton);
        QCOMPARE(t.tab->entryPriority(), priority);

        QLineEdit* entry = t.tab->entryField();
        // With spaces only, submit stays disabled and Return adds nothing, so the count stays at
        // 1.
        QTest::keyClicks(entry, "   ");
        QVERIFY(!t.tab->submitButton()->isEnabled());
        QTest::keyClick(entry, Qt::Key_Return);
        QCOMPARE(t.todos.todos().size(), 1);
        // The trailing space is trimmed from the stored text.
        QTest::keyClicks(entry, "buy milk ");
        QVERIFY(t.tab->submitButton()->isEnabled());
        QTest::keyClick(entry, Qt::Key_Return);

        QCOMPARE(t.todos.todos().size(), 2);
        // The new task comes first in the store's list.
        const Todo added = t.todos.todos().first();
        QCOMPARE(added.text(), QStringLiteral("buy milk"));
        QCOMPARE(added.dueDate().value_or(QString()), due);
        QCOMPARE(added.priority(), priority);
        QVERIFY(!added.has(QLatin1String("assignee_id")));
        // The older urgent task keeps its priority; the entry starts afresh.
        QCOMPARE(t.todos.todo("old")->priority(), QStringLiteral("high"));
        QCOMPARE(entry->text(), QString());
        QCOMPARE(t.tab->entryPriority(), QStringLiteral("none"));
        QVERIFY(t.tab->rowOf(added.id()));
    }

    void theSubmitButtonAddsLikeEnter() {
        TaskTab t(true, {});
        // One click sets the entry priority to low; the button then adds just as Return does.
        QTest::mouseClick(t.tab->priorityButton(), Qt::LeftButton);
        t.tab->entryField()->setText(QStringLiteral("call"));
        QTest::mouseClick(t.tab->submitButton(), Qt::LeftButton);
        QCOMPARE(t.todos.todos().size(), 1);
        QCOMPARE(t.todos.todos().first().priority(), QStringLiteral("low"));
    }

    void order_data() {
        QTest::addColumn<QStringList>("specs");
        QTest::addColumn<QStringList>("open");
        // Rows sort by priority weight first, high, medium, low, none, and then by the third spec
        // field, larger first: b 300, c 200, a 100.
        QTest::newRow("equal priority: newer first")
            << QStringList{"a:low:100", "b:low:300", "c:low:200"} << QStringList{"b", "c", "a"};
        QTest::newRow("a later low follows an older medium")
            << QStringList{"m:medium:100", "l:low:900"} << QStringList{"m", "l"};
        QTest::newRow("weights high, medium, low, none")
            << QStringList{"n:none:400", "l:low:300", "h:high:100", "m:medium:200"}
            << QStringList{"h", "m", "l", "n"};
        // urgent is unknown, so it ties with none and the newer n 600 comes before u 500; l beats
        // both on weight.
        QTest::newRow("unknown priority weighs as none")
            << QStringList{"u:urgent:500", "n:none:600", "l:low:100"} << QStringList{"l", "n", "u"};
    }
    void order() {
        QFETCH(QStringList, specs);
        QFETCH(QStringList, open);
        TaskTab t(true, tasks(specs));
        QCOMPARE(ids(t.tab->openRows()), open);
    }

    void openListFollowsTheFilterAndCompletedSectionDoesNot() {
        TaskTab t(true,
                  tasks({"today:none:100:2026-01-01", "tomorrow:none:200:2026-01-02", "undated:none:300",
                         "doneLater:none:400:2026-01-08:done", "doneToday:high:50:2026-01-01:done"}));
        t.todos.setFilter("today");
        QCOMPARE(ids(t.tab->openRows()), QStringList{"today"});
        QToolButton* toggle = t.tab->completedToggle();
        QVERIFY(toggle->isVisible());
        QCOMPARE(toggle->text(), QStringLiteral("已完成 (2)"));
        QVERIFY(t.tab->completedRows().isEmpty());
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(ids(t.tab->completedRows()), (QStringList{"doneToday", "doneLater"}));
        WidgetTaskRow* done = t.row("doneLater");
        QVERIFY(done->checkBox()->isChecked());
        QVERIFY(done->textLabel()->font().strikeOut());
        QVERIFY(!done->hasDetailLine());
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(t.tab->completedRows().isEmpty());

        // Changing the filter updates the open list and which filter button is checked.
        t.todos.setFilter("tomorrow");
        QCOMPARE(ids(t.tab->openRows()), QStringList{"tomorrow"});
        QVERIFY(t.tab->filterButton("tomorrow")->isChecked());
        QVERIFY(!t.tab->filterButton("today")->isChecked());
    }

    void emptyText_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("text");
        QTest::newRow("all") << "all"
                             << "所有任务都已完成，真棒！🎉";
        QTest::newRow("today") << "today"
                               << "暂时没有安排任务";
        QTest::newRow("a date") << "2026-02-01"
                                << "暂时没有安排任务";
    }
    void emptyText() {
        QFETCH(QString, filter);
        QFETCH(QString, text);
        // The only task is done, so every filter starts empty; the all filter has its own text,
        // and any day filter shares another.
        TaskTab t(true, tasks({"d:none:1::done"}));
        t.todos.setFilter(filter);
        QVERIFY(t.tab->emptyLabel()->isVisible());
        QCOMPARE(t.tab->emptyLabel()->text(), text);
        // filterDay gives the due day for the filter from today's date, so the added task lands
        // under the current filter and the label hides.
        t.todos.addTodo("x", TaskListModel::filterDay(filter, QDate(2026, 1, 1)));
        QVERIFY(!t.tab->emptyLabel()->isVisible());
    }

    void filterBarSetsTheSharedFilter() {
        TaskTab t(true, {});
        QTest::mouseClick(t.tab->filterButton("tomorrow"), Qt::LeftButton);
        QCOMPARE(t.todos.filter(), QStringLiteral("tomorrow"));
        // A second click on the active filter keeps it shown as active.
        QTest::mouseClick(t.tab->filterButton("tomorrow"), Qt::LeftButton);
        QVERIFY(t.tab->filterButton("tomorrow")->isChecked());
        // The calendar's clicked signal is emitted directly; a date sets the filter to that day
        // and labels the date button with it.
        emit t.tab->dateCalendar()->clicked(QDate(2026, 1, 20));
        QCOMPARE(t.todos.filter(), QStringLiteral("2026-01-20"));
        QVERIFY(t.tab->dateButton()->isChecked());
        QCOMPARE(t.tab->dateButton()->text(), QStringLiteral("2026-01-20"));
        // An invalid date leaves the filter as it was.
        emit t.tab->dateCalendar()->clicked(QDate());
        QCOMPARE(t.todos.filter(), QStringLiteral("2026-01-20"));
        // Choosing a filter needs nobody signed in.
        t.session.logout();
        QTest::mouseClick(t.tab->filterButton("all"), Qt::LeftButton);
        QCOMPARE(t.todos.filter(), QStringLiteral("all"));
        QVERIFY(!t.session.modalOpen);
    }

    void detailLine_data() {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("line");
        QTest::addColumn<QString>("priority"); // chip text, empty: no chip
        QTest::addColumn<QString>("day");
        QTest::addColumn<QString>("assignee");
        QTest::addColumn<bool>("timer");
        QTest::addColumn<bool>("bold");
        // Each row lays extra fields over a plain open task; line is whether the detail line
        // shows, and the other columns give the chips and timer expected on it.
        QTest::newRow("plain") << QJsonObject{} << "all" << false << ""
                               << ""
                               << "" << false << false;
        // Tags alone make the line show, with no chip on it.
        QTest::newRow("only tags: an empty line")
            << QJsonObject{{"tags", QJsonArray{"work", "home"}}} << "all" << true << ""
            << ""
            << "" << false << false;
        // High priority also makes the task text bold.
        QTest::newRow("urgent") << QJsonObject{{"priority", "high"}} << "all" << true << "紧急"
                                << ""
                                << "" << false << true;
        QTest::newRow("low") << QJsonObject{{"priority", "low"}} << "all" << true << "较低"
                             << ""
                             << "" << false << false;
        QTest::newRow("due today under all") << QJsonObject{{"dueDate", "2026-01-01"}} << "all" << true << ""
                                             << "今天"
                                             << "" << false << false;
        QTest::newRow("due tomorrow under all")
            << QJsonObject{{"dueDate", "2026-01-02"}} << "all" << true << ""
            << "明天"
            << "" << false << false;
        QTest::newRow("due on a date under all")
            << QJsonObject{{"dueDate", "2026-02-03"}} << "all" << true << ""
            << "2026-02-03"
            << "" << false << false;
        // Under the today filter, a task due today gets no day chip.
        QTest::newRow("due today under today: no day chip")
            << QJsonObject{{"dueDate", "2026-01-01"}} << "today" << true << ""
            << ""
            << "" << false << false;
        // An assignee the team store does not know shows the generic label.
        QTest::newRow("unknown assignee") << QJsonObject{{"assignee_id", 99}} << "all" << true << ""
                                          << ""
                                          << "员工" << false << false;
        // A timer length together with a remaining time brings up the timer control.
        QTest::newRow("countdown") << QJsonObject{{"timerDuration", 300}, {"timerRemaining", 300}} << "all"
                                   << true << ""
                                   << ""
                                   << "" << true << false;
    }
    void detailLine() {
        QFETCH(QJsonObject, fields);
        QFETCH(QString, filter);
        QFETCH(bool, line);
        QFETCH(QString, priority);
        QFETCH(QString, day);
        QFETCH(QString, assignee);
        QFETCH(bool, timer);
        QFETCH(bool, bold);
        // The base record is an open task created at 1; the row's fields then overwrite or add to
        // it.
        QJsonObject record{{"id", "t"}, {"text", "task"}, {"completed", false}, {"createdAt", 1}};
        for (auto it = fields.begin(); it != fields.end(); ++it)
            record.insert(it.key(), it.value());
        TaskTab t(true, {Todo(record)});
        t.todos.setFilter(filter);
        WidgetTaskRow* row = t.row("t");
        QVERIFY(row);
        QCOMPARE(row->hasDetailLine(), line);
        QCOMPARE(row->detailLine()->isVisible(), line);
        QCOMPARE(row->priorityChip()->isVisible(), !priority.isEmpty());
        if (!priority.isEmpty())
            QCOMPARE(row->priorityChip()->text(), priority);
        QCOMPARE(row->dayChip()->isVisible(), !day.isEmpty());
        if (!day.isEmpty())
            QCOMPARE(row->dayChip()->text(), day);
        QCOMPARE(row->assigneeChip()->isVisible(), !assignee.isEmpty());
        if (!assignee.isEmpty())
            QCOMPARE(row->assigneeChip()->text(), assignee);
        QCOMPARE(row->timerControl()->isVisible(), timer);
        QCOMPARE(row->textLabel()->font().bold(), bold);
    }

    void assigneeChipNamesTheMember() {
        FakeService service;
        service.route("GET", "/team/members", [](const FakeService::Request&) {
            // The fake service answers the member list with one member, id 4.
            const QJsonArray members{QJsonObject{{"id", 4}, {"name", "erin"}, {"phone", "13800000004"}}};
            return FakeService::Response{200, QJsonDocument(members).toJson(QJsonDocument::Compact)};
        });
        TaskTab t(true,
                  {Todo(QJsonObject{{"id", "a"}, {"text", "x"}, {"createdAt", 2}, {"assignee_id", 4}}),
                   Todo(QJsonObject{{"id", "b"}, {"text", "y"}, {"createdAt", 1}, {"assignee_id", 5}})},
                  service.baseUrl());
        // Before the list is fetched, every assignee shows the generic label.
        QCOMPARE(t.row("a")->assigneeChip()->text(), QStringLiteral("员工"));
        t.team->fetchMembers();
        // QTRY waits for the reply and the row update; id 5 is not in the list and keeps the
        // generic label.
        QTRY_COMPARE(t.row("a")->assigneeChip()->text(), QStringLiteral("erin"));
        QCOMPARE(t.row("b")->assigneeChip()->text(), QStringLiteral("员工"));
    }

    void signedOutChangesAreRefused_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("add") << "add";
        QTest::newRow("check") << "check";
        QTest::newRow("reopen") << "reopen";
        QTest::newRow("delete") << "delete";
        QTest::newRow("edit") << "edit";
    }
    void signedOutChangesAreRefused() {
        QFETCH(QString, action);
        // Signed out, with one open and one done task; the completed section is opened so the done
        // row can be clicked.
        TaskTab t(false, tasks({"a:high:100", "d:none:50::done"}));
        const QList<Todo> before = t.todos.todos();
        t.tab->model()->setCompletedOpen(true);
        if (action == "add") {
            QTest::keyClicks(t.tab->entryField(), "new");
            QTest::keyClick(t.tab->entryField(), Qt::Key_Return);
            QCOMPARE(t.tab->entryField()->text(), QStringLiteral("new")); // kept for after signing in
        } else if (action == "check") {
            QTest::mouseClick(t.row("a")->checkBox(), Qt::LeftButton);
            // The click is refused, so the box stays unchecked; for the done task it stays
            // checked.
            QVERIFY(!t.row("a")->checkBox()->isChecked());
        } else if (action == "reopen") {
            QTest::mouseClick(t.row("d")->checkBox(), Qt::LeftButton);
            QVERIFY(t.row("d")->checkBox()->isChecked());
        } else if (action == "delete") {
            // The delete button appears on hover, hence the mouse move and the QTRY.
            QTest::mouseMove(t.row("a"));
            QTRY_VERIFY(t.row("a")->deleteButton()->isVisible());
            QTest::mouseClick(t.row("a")->deleteButton(), Qt::LeftButton);
        } else if (action == "edit") {
            QTest::mouseClick(t.row("a")->textLabel(), Qt::LeftButton);
            QLineEdit* field = t.row("a")->editField();
            field->setText("changed");
            QTest::keyClick(field, Qt::Key_Return);
            QVERIFY(!t.row("a")->isEditing());
        }
        // Whatever the action, the list is unchanged and the login modal opens with the guard
        // prompt.
        QCOMPARE(t.todos.todos(), before);
        QVERIFY(t.session.modalOpen);
        QCOMPARE(t.session.prompt, Session::guardPrompt());
    }

    void signedInRowActions() {
        TaskTab t(true, tasks({"a:none:300", "b:none:200", "c:none:100"}));
        // Checking a task while signed in completes it and brings up the completed toggle.
        QTest::mouseClick(t.row("a")->checkBox(), Qt::LeftButton);
        QVERIFY(t.todos.todo("a")->completed());
        QVERIFY(t.tab->completedToggle()->isVisible());
        // From the keyboard: the row is one stop; the arrows step, Space toggles, Delete deletes.
        t.row("b")->setFocus();
        QTest::keyClick(t.row("b"), Qt::Key_Down);
        QVERIFY(t.row("c")->hasFocus());
        QTest::keyClick(t.row("c"), Qt::Key_Space);
        QVERIFY(t.todos.todo("c")->completed());
        t.row("b")->setFocus();
        // Focus on a row shows its delete button, as hover does.
        QVERIFY(t.row("b")->deleteButton()->isVisible());
        QTest::keyClick(t.row("b"), Qt::Key_Delete);
        QVERIFY(!t.todos.todo("b"));
        QVERIFY(!t.session.modalOpen);
    }

    void rowsSpeakToScreenReaders() {
        TaskTab t(true, tasks({"a:high:100:2026-01-01", "d:none:50::done"}));
        t.tab->model()->setCompletedOpen(true);
        const auto spoken = [](QObject* o, QAccessible::Text text) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(o);
            return face ? face->text(text) : QString();
        };
        // A row's name is its text; its description gives its state, then its priority and day
        // when it has them.
        QCOMPARE(spoken(t.row("a"), QAccessible::Name), QStringLiteral("task a"));
        QCOMPARE(spoken(t.row("a"), QAccessible::Description), QStringLiteral("未完成，优先级 紧急，今天"));
        QCOMPARE(spoken(t.row("d"), QAccessible::Description), QStringLiteral("已完成"));
        QCOMPARE(spoken(t.row("a")->checkBox(), QAccessible::Name), QStringLiteral("完成：task a"));
        // The check box's name changes for a done task.
        QCOMPARE(spoken(t.row("d")->checkBox(), QAccessible::Name), QStringLiteral("恢复：task d"));
        QCOMPARE(spoken(t.row("a")->deleteButton(), QAccessible::Name), QStringLiteral("删除任务"));
        // The priority button's name gives the current priority and follows each click.
        QCOMPARE(spoken(t.tab->priorityButton(), QAccessible::Name), QStringLiteral("切换优先级，当前：无"));
        QTest::mouseClick(t.tab->priorityButton(), Qt::LeftButton);
        QCOMPARE(spoken(t.tab->priorityButton(), QAccessible::Name),
                 QStringLiteral("切换优先级，当前：较低"));
        // Enter on a focused row edits it.
        t.row("a")->setFocus();
        QTest::keyClick(t.row("a"), Qt::Key_Return);
        QVERIFY(t.row("a")->isEditing());
        QTRY_VERIFY(t.row("a")->editField()->hasFocus());
    }

    void tabFollowsTheShownOrder() {
        TaskTab t(true, tasks({"x:none:100"}));
        // Tab from the entry reaches the rows in the order shown: a task added last comes first.
        t.tab->entryField()->setText(QStringLiteral("new"));
        // submit() adds as Return would; the new task is first among the open rows.
        t.tab->submit();
        const QString added = t.todos.todos().first().id();
        QCOMPARE(t.tab->openRows().first()->taskId(), added);
        t.tab->entryField()->setFocus();
        QTest::keyClick(t.tab->entryField(), Qt::Key_Tab);
        QVERIFY(t.row(added)->hasFocus());
        QTest::keyClick(t.row(added), Qt::Key_Tab);
        QVERIFY(t.row("x")->hasFocus());
    }

    void inlineEdit_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("ending"); // "enter", "escape", "leave"
        QTest::addColumn<QString>("stored");
        // Return saves the trimmed text, Escape drops the change, focus leaving saves, and blank
        // text keeps the old text.
        QTest::newRow("enter saves trimmed") << "  walk the dog "
                                             << "enter"
                                             << "walk the dog";
        QTest::newRow("escape cancels") << "walk the dog"
                                        << "escape"
                                        << "task a";
        QTest::newRow("leaving saves") << "walk"
                                       << "leave"
                                       << "walk";
        QTest::newRow("blank keeps the text") << "   "
                                              << "enter"
                                              << "task a";
    }
    void inlineEdit() {
        QFETCH(QString, typed);
        QFETCH(QString, ending);
        QFETCH(QString, stored);
        TaskTab t(true, tasks({"a:none:100"}));
        WidgetTaskRow* row = t.row("a");
        // Clicking the text label starts the edit with the current text; focus reaches the field
        // later, hence the QTRY.
        QTest::mouseClick(row->textLabel(), Qt::LeftButton);
        QVERIFY(row->isEditing());
        QLineEdit* field = row->editField();
        QVERIFY(field->isVisible());
        QCOMPARE(field->text(), QStringLiteral("task a"));
        QTRY_VERIFY(field->hasFocus());
        // Selecting everything first makes the typing replace the text.
        field->selectAll();
        QTest::keyClicks(field, typed);
        if (ending == "enter")
            QTest::keyClick(field, Qt::Key_Return);
        else if (ending == "escape")
            QTest::keyClick(field, Qt::Key_Escape);
        else
            t.tab->entryField()->setFocus();
        QVERIFY(!row->isEditing());
        QVERIFY(!field->isVisible());
        QCOMPARE(t.todos.todo("a")->text(), stored);
        // Both the store and the row's label show the outcome.
        QCOMPARE(t.row("a")->textLabel()->text(), stored);
    }

    void aRowLeavingDuringItsEditSavesIt() {
        TaskTab t(true, tasks({"a:none:100", "b:none:50"}));
        QTest::mouseClick(t.row("a")->textLabel(), Qt::LeftButton);
        QTRY_VERIFY(t.row("a")->editField()->hasFocus());
        // The edit is still open when the task leaves the list.
        t.row("a")->editField()->setText(QStringLiteral("renamed"));
        // The other window completes the task; the closed completed section drops its row.
        t.todos.toggleTodo("a");
        QVERIFY(!t.tab->rowOf("a"));
        QCOMPARE(ids(t.tab->openRows()), QStringList{"b"});
        // The row going away commits its pending text before it is removed.
        QCOMPARE(t.todos.todo("a")->text(), QStringLiteral("renamed"));
        QVERIFY(t.todos.todo("a")->completed());
        QCOMPARE(t.tab->completedToggle()->text(), QStringLiteral("已完成 (1)"));
    }

    void todayMovesOnAtMidnight() {
        TaskTab t(true, tasks({"next:none:100:2026-01-02"}));
        t.todos.setFilter("today");
        QVERIFY(t.tab->openRows().isEmpty());
        // 08:00 in Shanghai; midnight comes 16 hours later.
        t.clock.advance(16LL * 3600 * 1000 + 1000);
        // Today's date moves on with the clock alone, so the today filter now holds the task due
        // on the new day.
        QCOMPARE(t.today.date(), QDate(2026, 1, 2));
        QCOMPARE(ids(t.tab->openRows()), QStringList{"next"});
        QCOMPARE(t.tab->entryField()->placeholderText(), QStringLiteral("添加 2026-01-02 的待办..."));
        t.tab->entryField()->setText("after midnight");
        t.tab->submit();
        // A task added after midnight is due on the new day.
        QCOMPARE(t.todos.todos().first().dueDate().value_or(QString()), QStringLiteral("2026-01-02"));
    }

    // --- Note tab ---

    void noteTabEditsTheShownNote_data() {
        QTest::addColumn<QString>("selected"); // empty: none selected
        QTest::addColumn<QString>("shown");
        // The selected note is shown; with no selection or an unknown id, the first note is shown.
        QTest::newRow("the selected note") << "b"
                                           << "b";
        QTest::newRow("none selected: the first") << ""
                                                  << "a";
        QTest::newRow("selection gone: the first") << "gone"
                                                   << "a";
    }
    void noteTabEditsTheShownNote() {
        QFETCH(QString, selected);
        QFETCH(QString, shown);
        Stores s(true);
        s.notes.replaceNotes({Note("a", "Alpha", "<p>alpha</p>", Edited).json(),
                              Note("b", "Beta", "<p>beta</p>", Edited).json()});
        // An empty string in the data stands for no selection.
        s.notes.selectNote(selected.isEmpty() ? std::nullopt : std::optional<QString>(selected));
        WidgetNoteTab tab(s.notes, s.session, &s.clock, s.appearance);
        showTab(tab);
        NoteEditorPane* pane = tab.editorPane();
        QCOMPARE(pane->openNoteId(), shown);
        QCOMPARE(pane->editor()->placeholderText(), RichTextEditor::widgetPlaceholder());
        QCOMPARE(pane->titleField()->placeholderText(), QStringLiteral("无标题"));
        // The modified label gives the edit time taken from Edited.
        QCOMPARE(pane->modifiedLabel()->text(), QStringLiteral("修改于 17:45"));

        const QString other = shown == "a" ? "b" : "a";
        const QString otherContent = s.notes.note(other)->content();
        const QString otherTitle = s.notes.note(other)->title();
        pane->titleField()->selectAll();
        // Title typing is stored at once, with no separate save.
        QTest::keyClicks(pane->titleField(), "Plan");
        QCOMPARE(s.notes.note(shown)->title(), QStringLiteral("Plan"));
        // A click anywhere in the editor's area puts the focus there.
        QTest::mouseClick(pane->editor()->viewport(), Qt::LeftButton, {},
                          QPoint(5, pane->editor()->viewport()->height() - 5));
        QTRY_VERIFY(pane->editor()->hasFocus());
        // Ctrl+End moves to the end, so the typed text is appended.
        QTest::keyClick(pane->editor(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(pane->editor(), "xyz");
        QVERIFY(s.notes.note(shown)->content().contains("xyz"));
        // The other note's content and title are untouched.
        QCOMPARE(s.notes.note(other)->content(), otherContent);
        QCOMPARE(s.notes.note(other)->title(), otherTitle);
    }

    void noteTabWaitsForANoteAndRefusesEditsSignedOut() {
        Stores s(false);
        // With no notes, the tab shows the loading label.
        s.notes.replaceNotes({});
        WidgetNoteTab tab(s.notes, s.session, &s.clock, s.appearance);
        showTab(tab);
        auto* loading = tab.findChild<QLabel*>(QStringLiteral("noteEditorLoading"));
        QVERIFY(loading);
        QVERIFY(loading->isVisible());
        QCOMPARE(loading->text(), QStringLiteral("加载便签中..."));

        // Once a note arrives, the label hides and that note opens.
        s.notes.replaceNotes({Note("a", "Alpha", "<p>alpha</p>", 1).json()});
        QVERIFY(!loading->isVisible());
        QCOMPARE(tab.editorPane()->openNoteId(), QStringLiteral("a"));
        // Signed out, typing in the title and the editor changes neither the store nor the shown
        // title, and it opens the login modal.
        QTest::keyClicks(tab.editorPane()->titleField(), "x");
        QTest::keyClicks(tab.editorPane()->editor(), "y");
        QCOMPARE(s.notes.note("a")->title(), QStringLiteral("Alpha"));
        QCOMPARE(s.notes.note("a")->content(), QStringLiteral("<p>alpha</p>"));
        QCOMPARE(tab.editorPane()->titleField()->text(), QStringLiteral("Alpha"));
        QVERIFY(s.session.modalOpen);
    }

    void noteTabUsesTheCompactToolbar() {
        Stores s(true);
        WidgetNoteTab tab(s.notes, s.session, &s.clock, s.appearance);
        showTab(tab);
        // A regular-size toolbar over a separate editor is the yardstick; the tab's bold button
        // must be shorter.
        RichTextEditor regularEditor;
        EditorToolbar regular(&regularEditor, EditorToolbar::Size::Regular);
        const auto command = RichTextEditor::Command::Bold;
        QVERIFY(tab.editorPane()->toolbar()->button(command)->height() < regular.button(command)->height());
    }

    // --- Focus tab ---

    void focusTabIsTheCompactView() {
        Stores s(true);
        WidgetFocusTab tab(s.focus, s.session, &s.clock, s.appearance);
        showTab(tab);
        FocusView* view = tab.view();
        // The tab shows FocusView in its compact, narrow form, starting at 25 minutes.
        QCOMPARE(view->form(), FocusView::Form::Compact);
        QVERIFY(view->isNarrow());
        QCOMPARE(view->customField()->placeholderText(), QStringLiteral("输入分钟..."));
        QCOMPARE(view->timeLabel()->text(), QStringLiteral("25:00"));
        QCOMPARE(view->statusLabel()->text(), QStringLiteral("准备就绪"));
        // The heading, line and section labels are hidden in this form.
        for (const char* name : {"focusHeading", "focusLine", "focusSection"})
            QVERIFY(!view->findChild<QLabel*>(QLatin1String(name))->isVisible());
        // Another window's tick shows as it arrives; the tab counts nothing itself.
        s.focus.toggleTimer();
        s.clock.advance(5000);
        QCOMPARE(s.focus.timeLeft(), 25 * 60);
        // 750 of 1500 seconds left reads as 12:30 and 50%.
        s.focus.setTimeLeft(750);
        QCOMPARE(view->timeLabel()->text(), QStringLiteral("12:30"));
        QCOMPARE(view->progressLabel()->text(), QStringLiteral("50%"));
        QCOMPARE(view->statusLabel()->text(), QStringLiteral("专注中..."));
    }

    void focusPresetRefusedWhileRunning() {
        Stores s(true);
        WidgetFocusTab tab(s.focus, s.session, &s.clock, s.appearance);
        showTab(tab);
        QTest::mouseClick(tab.view()->presetButton(45), Qt::LeftButton);
        QCOMPARE(s.focus.totalMinutes(), 45);
        QTest::mouseClick(tab.view()->startButton(), Qt::LeftButton);
        QVERIFY(s.focus.isActive());
        // While running, the presets are disabled and the custom button is hidden; a click on the
        // disabled 15 changes neither the length nor the time left.
        QVERIFY(!tab.view()->presetButton(15)->isEnabled());
        QVERIFY(!tab.view()->customButton()->isVisible());
        QTest::mouseClick(tab.view()->presetButton(15), Qt::LeftButton);
        QCOMPARE(s.focus.totalMinutes(), 45);
        QCOMPARE(s.focus.timeLeft(), 45 * 60);
    }

    void focusResetIsGuarded_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed in: resets") << true;
        QTest::newRow("signed out: refused") << false;
    }
    void focusResetIsGuarded() {
        QFETCH(bool, signedIn);
        Stores s(signedIn);
        // The timer is running with 600 seconds left before the tab exists.
        s.focus.toggleTimer();
        s.focus.setTimeLeft(600);
        WidgetFocusTab tab(s.focus, s.session, &s.clock, s.appearance);
        showTab(tab);
        QTest::mouseClick(tab.view()->resetButton(), Qt::LeftButton);
        // Signed in, reset stops the timer and goes back to 25 minutes; signed out, it keeps
        // running at 600 and the login modal opens.
        QCOMPARE(s.focus.isActive(), !signedIn);
        QCOMPARE(s.focus.timeLeft(), signedIn ? 25 * 60 : 600);
        QCOMPARE(s.session.modalOpen, !signedIn);
    }

    void focusCustomLengthRefusedStaysOpen() {
        Stores s(false);
        WidgetFocusTab tab(s.focus, s.session, &s.clock, s.appearance);
        showTab(tab);
        FocusView* view = tab.view();
        QTest::mouseClick(view->customButton(), Qt::LeftButton);
        QVERIFY(view->isCustomOpen());
        view->customField()->selectAll();
        QTest::keyClicks(view->customField(), "30");
        // Signed out, Return is refused: the panel stays open with the typed 30, the length stays
        // 25, and the modal opens.
        QTest::keyClick(view->customField(), Qt::Key_Return);
        QVERIFY(s.session.modalOpen);
        QVERIFY(view->isCustomOpen());
        QVERIFY(view->customField()->isVisible());
        QCOMPARE(view->customField()->text(), QStringLiteral("30"));
        QCOMPARE(s.focus.totalMinutes(), 25);
        // Signed in, the same entry is taken.
        s.session.signIn("mia");
        // The same Return on the kept text now sets 30 and closes the panel.
        QTest::keyClick(view->customField(), Qt::Key_Return);
        QCOMPARE(s.focus.totalMinutes(), 30);
        QVERIFY(!view->isCustomOpen());
    }

    // --- Look ---

    // Each tab in both themes, drawn on the theme's card. With MIREVA_WIDGET_SHOTS set to a
    // folder, the pictures are written there to be looked at.
    void tabsInBothThemes_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void tabsInBothThemes() {
        QFETCH(bool, dark);
        Stores s(true);
        s.dark = dark;
        // Under the system theme the appearance asks the callback, which returns s.dark; refresh()
        // makes it ask again.
        s.settings.setTheme(QStringLiteral("system"));
        s.appearance.refresh();
        QCOMPARE(s.appearance.isDark(), dark);
        // A mix of priorities, a due day, tags, a timer and a done task, so the pictures show
        // every part of a row.
        s.todos.setTodos(
            tasks({"a:high:300:2026-01-01", "b:medium:200", "c:low:100:2026-01-02", "d:none:50::done"}));
        s.todos.setTodoTags("b", {"work"});
        s.todos.setTodoTimer("a", 600);
        WidgetTaskTab tasksTab(s.todos, *s.team, s.session, s.today, &s.clock, s.appearance);
        tasksTab.model()->setCompletedOpen(true);
        WidgetNoteTab noteTab(s.notes, s.session, &s.clock, s.appearance);
        WidgetFocusTab focusTab(s.focus, s.session, &s.clock, s.appearance);
        const QString folder = qEnvironmentVariable("MIREVA_WIDGET_SHOTS");
        const QSize cardSize(320, 584);
        // Samples the card's middle at y 200 as its fill color.
        const auto fillOf = [&](const QImage& image) {
            return image.pixelColor(cardSize.width() / 2, 200);
        };
        QColor fill;
        {
            // An empty card of the same size gives the fill to compare against; it is destroyed
            // before the tabs are drawn.
            WidgetCard empty(s.appearance);
            empty.resize(cardSize);
            fill = fillOf(empty.grab().toImage());
        }
        const QList<QPair<QString, QWidget*>> shown{
            {"tasks", &tasksTab}, {"note", &noteTab}, {"focus", &focusTab}};
        for (const auto& [name, widget] : shown) {
            WidgetCard card(s.appearance);
            // Adding the tab makes the card its parent, with stretch 1.
            card.addPart(widget, 1);
            // The tab is the test's own: the card gives it back before it goes.
            const auto giveBack = qScopeGuard([widget = widget] { widget->setParent(nullptr); });
            card.resize(cardSize);
            card.show();
            QVERIFY(QTest::qWaitForWindowExposed(&card));
            const QImage image = card.grab().toImage();
            // Each tab lets the card show through: its fill inside the lower corner, and the
            // corner itself stays round (the tab paints no square over it).
            const int inner = WidgetCard::margin + WidgetCard::radius;
            QCOMPARE(image.pixelColor(image.width() - inner, image.height() - inner).name(), fill.name());
            // The pixel just inside the margin at the very corner lies outside the rounded corner,
            // so it must differ from the fill.
            QVERIFY(image.pixelColor(image.width() - WidgetCard::margin - 1,
                                     image.height() - WidgetCard::margin - 1) != fill);
            // The pictures are saved as name-theme.png only when the environment variable names a
            // folder.
            if (!folder.isEmpty())
                QVERIFY(image.save(QDir(folder).filePath(
                    QStringLiteral("%1-%2.png")
                        .arg(name, dark ? QStringLiteral("dark") : QStringLiteral("light")))));
        }
    }
};

QTEST_MAIN(TestWidgetTabs)
#include "tst_widgettabs.moc"
