#include "calendar/CalendarCellDelegate.h"
#include "calendar/CalendarGridView.h"
#include "calendar/CalendarModel.h"
#include "calendar/CalendarView.h"
#include "calendar/DayTaskRow.h"
#include "calendar/DayTasksDialog.h"
#include "core/LocalStorage.h"
#include "core/SettingsStore.h"
#include "core/StoreKeys.h"
#include "core/Today.h"
#include "fakes/FakeSession.h"
#include "fakes/ManualClock.h"
#include "tasks/TodoStore.h"
#include "ui/Appearance.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <memory>

using namespace mireva;

namespace {

// Tasks are written as "id:priority:createdAt[:due][:done][:assigner]".
Todo task(const QString& fields) {
    // Missing trailing fields come back from QStringList::value as empty strings, so short specs
    // work. For example, "b::2:2026-01-05:done" gives id b, no priority, createdAt 2, due
    // 2026-01-05 and completed true. "r::1:2026-01-08::42" leaves field 4 empty, so the task is
    // open, with assigner 42.
    const QStringList f = fields.split(':');
    QJsonObject o{{"id", f.value(0)},
                  {"text", "task " + f.value(0)},
                  {"completed", f.value(4) == "done"},
                  {"createdAt", f.value(2).toLongLong()}};
    // An empty priority field leaves the key out of the JSON entirely, rather than storing an
    // empty priority string.
    if (!f.value(1).isEmpty())
        o.insert("priority", f.value(1));
    if (!f.value(3).isEmpty())
        o.insert("dueDate", f.value(3));
    // The assigner is stored as an int, so that the receivedTasks rows can compare it with the
    // user id 7 that the fixture signs in as.
    if (!f.value(5).isEmpty())
        o.insert("assigner_id", f.value(5).toInt());
    return Todo(o);
}

// Keeps the spec order, which becomes the store's order; the cell expectations in
// orderInCellAndDialog depend on it.
QList<Todo> tasks(const QStringList& specs) {
    QList<Todo> list;
    for (const QString& s : specs)
        list << task(s);
    return list;
}

// Reduces chips to their ids in display order, so whole cell contents can be compared as one
// QStringList.
QStringList ids(const QList<CalendarChip>& chips) {
    QStringList result;
    for (const CalendarChip& chip : chips)
        result << chip.id;
    return result;
}

// The calendar page over its stores, on fresh storage, in a stack beside another page as the
// main window holds it. The present moment is 09:00 of the start day (Asia/Shanghai).
struct Calendar {
    explicit Calendar(QDate start = QDate(2026, 1, 1), bool signedIn = true)
        : clock(QDateTime(start, QTime(9, 0)).toMSecsSinceEpoch())
        , storage(LocalStorage::inMemory())
        , storageView(storage.get())
        , settings(&storageView)
        , todos(&storageView, &clock, &settings)
        , today(&clock, nullptr)
        , appearance(settings, [] { return false; }) {
        // The no-op sync hook keeps store changes inside the test. The toggle hook collects each
        // id the store hands it, for receivedTasks to compare.
        todos.setSyncHook([] {});
        todos.setReceivedToggleHook([this](const QString& id) { receivedToggles << id; });
        todos.setTodos({});
        // Signing in before the view is built means the view starts with a signed-in session.
        // signInGuard passes false to test the signed-out path.
        if (signedIn)
            signInAs(7);
        // After addWidget the stack owns the page. view and other are kept only as plain pointers
        // for the tests.
        auto* page = new CalendarView(todos, session, today, &clock, appearance,
                                      HolidaySchedule::load(HolidaySchedule::shippedDir(), QString()));
        view = page;
        other = new QWidget;
        window.addWidget(page);
        window.addWidget(other);
        // A fixed window size gives the grid stable cell geometry for the cellRect and chipRect
        // clicks, and for the chip-scroll arithmetic.
        window.resize(1035, 705);
        window.show();
        window.activateWindow();
        // The keyboard, tab-order and focus tests need the window to be active before the first
        // key event is sent.
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }

    // The auth JSON carrying the user id is written under keys::Auth before the fake session signs
    // in. Id 7 is the "this user" id that receivedTasks uses, while 42 stands for another user.
    void signInAs(int userId) {
        storage->setItem(
            keys::Auth,
            QStringLiteral(R"({"state":{"user":{"id":%1},"isLoggedIn":true},"version":0})").arg(userId));
        session.signIn("mia");
    }
    CalendarModel* model() const { return view->model(); }
    CalendarGridView* grid() const { return view->grid(); }
    DayTasksDialog* dialog() const { return view->dayDialog(); }
    // Reads the rows in the dialog's own order, which is the order the dialog expectations list.
    QStringList dialogIds() const {
        QStringList result;
        for (DayTaskRow* row : dialog()->rows())
            result << row->id();
        return result;
    }
    // Looks the date up in the current grid and reads its ChipsRole list of chips.
    QStringList cellIds(QDate date) const {
        return ids(model()->indexOf(date).data(CalendarModel::ChipsRole).value<QList<CalendarChip>>());
    }
    // Checks the button exists and is visible first, so a null or hidden button fails the test
    // instead of clicking nothing.
    void click(QAbstractButton* button) {
        QVERIFY(button && button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void clickDay(QDate date) {
        const QRect cell = grid()->cellRect(date);
        QVERIFY(!cell.isEmpty());
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, cell.center() + QPoint(0, 10));
    }
    // Navigates the model to the date's month first when the date is not in the displayed grid;
    // otherwise cellRect would be empty and the click could not land.
    void openDay(QDate date) {
        if (!model()->indexOf(date).isValid())
            model()->goTo(date);
        clickDay(date);
        QVERIFY(dialog()->isOpen());
        QCOMPARE(dialog()->day(), date);
    }
    QString textOf(const QString& id) const { return todos.todo(id).value_or(Todo()).text(); }

    ManualClock clock;
    FakeSession session;
    std::unique_ptr<LocalStorage> storage;
    StorageView storageView;
    SettingsStore settings;
    TodoStore todos;
    Today today;
    Appearance appearance;
    // Filled only by the received-toggle hook installed in the constructor.
    QStringList receivedToggles;
    // Declared after the stores, so it is destroyed before them and deletes the page while the
    // objects the page was given still exist.
    QStackedWidget window;
    CalendarView* view;
    QWidget* other;
};

} // namespace

class TestCalendarView : public QObject {
    Q_OBJECT
private slots:
    // The tester is attached before any change, so it checks every signal the model emits across
    // data resets, month and week switches, an add, a toggle and a clear. The final counts confirm
    // the month grid's 6 rows by 7 columns.
    void modelPassesTheModelTester() {
        Calendar c;
        QAbstractItemModelTester tester(c.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        c.todos.setTodos(tasks({"a:high:1:2026-01-05", "b::2:2026-01-05:done", "c::3:2026-02-10"}));
        c.click(c.view->nextButton());
        c.click(c.view->weekButton());
        c.click(c.view->previousButton());
        c.todos.addTodo("new", QStringLiteral("2026-01-26"));
        c.todos.toggleTodo("a");
        c.click(c.view->monthButton());
        c.click(c.view->todayButton());
        c.todos.setTodos({});
        QCOMPARE(c.model()->rowCount(), 6);
        QCOMPARE(c.model()->columnCount(), 7);
    }

    // The header's buttons, clicked in turn from a start day: the title, the mode and the cells.
    void navigation_data() {
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("week");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");

        // Month grids start on a Monday and span 42 days. 1 December 2025 is a Monday, so the grid
        // runs from 1 December to 11 January.
        QTest::newRow("a month back across the year")
            << QDate(2026, 1, 15) << QStringList{"prev"} << "2025年12月" << false << QDate(2025, 12, 1)
            << QDate(2026, 1, 11);
        // 1 January 2027 is a Friday, so the grid starts on Monday 28 December 2026 and ends 41
        // days later, on 7 February.
        QTest::newRow("two months forward into the next year")
            << QDate(2026, 11, 20) << QStringList{"next", "next"} << "2027年1月" << false
            << QDate(2026, 12, 28) << QDate(2027, 2, 7);
        // 7 January 2026 is a Wednesday, so its week is 5 to 11 January. One week back is 29
        // December to 4 January, titled with December because the reference day moved to 31
        // December.
        QTest::newRow("the week of a Wednesday, then the week before")
            << QDate(2026, 1, 7) << QStringList{"week", "prev"} << "2025年12月" << true << QDate(2025, 12, 29)
            << QDate(2026, 1, 4);
        QTest::newRow("a week forward into the next year")
            << QDate(2026, 12, 30) << QStringList{"week", "next"} << "2027年1月" << true << QDate(2027, 1, 4)
            << QDate(2027, 1, 10);
        QTest::newRow("a week reaching into the next month keeps its title")
            << QDate(2026, 1, 29) << QStringList{"week"} << "2026年1月" << true << QDate(2026, 1, 26)
            << QDate(2026, 2, 1);
        // The title follows the reference day, not the week's Monday. Next moves the reference to
        // 1 February, whose week starts on Monday 26 January, yet the title reads February.
        QTest::newRow("周 after a month turn shows the week of the 1st")
            << QDate(2026, 1, 15) << QStringList{"next", "week"} << "2026年2月" << true << QDate(2026, 1, 26)
            << QDate(2026, 2, 1);
        // Two weeks forward and then today returns to 15 January, whose week is 12 to 18 January,
        // and the view stays in week mode.
        QTest::newRow("今天 keeps the week view")
            << QDate(2026, 1, 15) << QStringList{"week", "next", "next", "today"} << "2026年1月" << true
            << QDate(2026, 1, 12) << QDate(2026, 1, 18);
        QTest::newRow("the shown view pressed again stays shown")
            << QDate(2026, 1, 15) << QStringList{"month"} << "2026年1月" << false << QDate(2025, 12, 29)
            << QDate(2026, 2, 8);
        // 4 March minus two weeks is 18 February. February 2026 starts on a Sunday, so its month
        // grid runs from Monday 26 January to 8 March.
        QTest::newRow("月 keeps the reference day")
            << QDate(2026, 3, 4) << QStringList{"week", "prev", "prev", "month"} << "2026年2月" << false
            << QDate(2026, 1, 26) << QDate(2026, 3, 8);
    }
    // Buttons are looked up by the names used in the data rows. An unknown name yields null, which
    // click() rejects.
    void navigation() {
        QFETCH(QDate, start);
        QFETCH(QStringList, clicks);
        QFETCH(QString, title);
        QFETCH(bool, week);
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        Calendar c(start);
        const QHash<QString, QToolButton*> buttons{{"prev", c.view->previousButton()},
                                                   {"next", c.view->nextButton()},
                                                   {"today", c.view->todayButton()},
                                                   {"week", c.view->weekButton()},
                                                   {"month", c.view->monthButton()}};
        for (const QString& name : clicks)
            c.click(buttons.value(name));
        QCOMPARE(c.view->titleLabel()->text(), title);
        QCOMPARE(c.view->weekButton()->isChecked(), week);
        QCOMPARE(c.view->monthButton()->isChecked(), !week);
        QCOMPARE(c.model()->rowCount(), week ? 1 : 6);
        QCOMPARE(c.model()->index(0, 0).data(CalendarModel::DateRole).toDate(), first);
        // Row rowCount-1, column 6 is the grid's last cell, always a Sunday.
        QCOMPARE(c.model()->index(c.model()->rowCount() - 1, 6).data(CalendarModel::DateRole).toDate(), last);
        QCOMPARE(c.view->previousButton()->accessibleName(), week ? "上一周" : "上个月");
    }

    // Days of the neighbouring months are dimmed in the month view only; today is marked.
    void cellMarks() {
        // Starts on 14 January, so the month grid also shows late December and early February.
        Calendar c(QDate(2026, 1, 14));
        const auto marks = [&](QDate d) {
            const QModelIndex i = c.model()->indexOf(d);
            return QPair<bool, bool>(i.data(CalendarModel::InMonthRole).toBool(),
                                     i.data(CalendarModel::TodayRole).toBool());
        };
        QCOMPARE(marks(QDate(2025, 12, 31)), qMakePair(false, false));
        QCOMPARE(marks(QDate(2026, 1, 14)), qMakePair(true, true));
        QCOMPARE(marks(QDate(2026, 2, 1)), qMakePair(false, false));
        c.click(c.view->weekButton());
        // goTo is called on the model directly to reach the week of 26 January to 1 February
        // without clicking through the header.
        c.model()->goTo(QDate(2026, 1, 29));
        QCOMPARE(marks(QDate(2026, 2, 1)), qMakePair(true, false));
    }

    // The lunar day, solar term or festival under the number, and the 休/班 marks.
    void dayNotes_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("note");
        QTest::addColumn<CalendarModel::NoteKind>("kind");
        QTest::addColumn<QString>("holiday");
        QTest::newRow("lunar day") << QDate(2026, 1, 14) << "廿六" << CalendarModel::NoteKind::LunarDay << "";
        QTest::newRow("first of a lunar month")
            << QDate(2026, 1, 19) << "腊月" << CalendarModel::NoteKind::LunarMonth << "";
        QTest::newRow("solar term") << QDate(2026, 1, 5) << "小寒" << CalendarModel::NoteKind::SolarTerm
                                    << "";
        QTest::newRow("festival and day off")
            << QDate(2026, 1, 1) << "元旦" << CalendarModel::NoteKind::Festival << "休";
        QTest::newRow("spring festival")
            << QDate(2026, 2, 17) << "春节" << CalendarModel::NoteKind::Festival << "休";
        QTest::newRow("make-up working day")
            << QDate(2026, 1, 4) << "十六" << CalendarModel::NoteKind::LunarDay << "班";
    }
    void dayNotes() {
        QFETCH(QDate, date);
        QFETCH(QString, note);
        QFETCH(CalendarModel::NoteKind, kind);
        QFETCH(QString, holiday);
        Calendar c;
        // Without goTo, dates outside the initial January grid would have no index. For example,
        // 17 February falls after the grid's last day, 8 February.
        c.model()->goTo(date);
        const QModelIndex cell = c.model()->indexOf(date);
        QCOMPARE(cell.data(CalendarModel::DayNoteRole).toString(), note);
        QCOMPARE(cell.data(CalendarModel::DayNoteKindRole).value<CalendarModel::NoteKind>(), kind);
        QCOMPARE(cell.data(CalendarModel::HolidayRole).toString(), holiday);
    }

    // A cell holds the tasks of its day, open ones first, each group in the store's order; the
    // dialog orders them by completion, priority and age, and counts them all.
    void orderInCellAndDialog_data() {
        QTest::addColumn<QStringList>("tasks");
        QTest::addColumn<QStringList>("cell");
        QTest::addColumn<QStringList>("dialog");
        // e is due on another day and f has no due date, so only a to d reach the 5th. The cell
        // shows the open b, c and d in store order, then the completed a. The dialog ranks high c,
        // then low b, then unprioritised d, then a.
        QTest::newRow("three open, one completed")
            << QStringList{"a::10:2026-01-05:done", "b:low:20:2026-01-05",    "c:high:5:2026-01-05",
                           "d::30:2026-01-05",      "e:medium:40:2026-01-06", "f:high:50"}
            << QStringList{"b", "c", "d", "a"} << QStringList{"c", "b", "d", "a"};
        // The open medium tasks sort by createdAt, newest first: b at 30, e at 20, a at 10. Among
        // the completed ones, high d comes before low c, while the cell keeps store order for both
        // groups.
        QTest::newRow("newest first within a priority, completed ones ordered too")
            << QStringList{"a:medium:10:2026-01-05", "b:medium:30:2026-01-05", "c:low:50:2026-01-05:done",
                           "d:high:20:2026-01-05:done", "e:medium:20:2026-01-05"}
            << QStringList{"a", "b", "e", "c", "d"} << QStringList{"b", "e", "a", "d", "c"};
    }
    void orderInCellAndDialog() {
        QFETCH(QStringList, tasks);
        QFETCH(QStringList, cell);
        QFETCH(QStringList, dialog);
        Calendar c;
        // The qualified name reaches the helper function, because the fetched local variable named
        // tasks shadows it.
        c.todos.setTodos(::tasks(tasks));
        const QDate day(2026, 1, 5);
        QCOMPARE(c.cellIds(day), cell);
        c.openDay(day);
        QCOMPARE(c.dialogIds(), dialog);
        QCOMPARE(c.dialog()->titleLabel()->text(), QStringLiteral("2026-01-05 的事务"));
        QCOMPARE(c.dialog()->countLabel()->text(), QStringLiteral("共 %1 项").arg(dialog.size()));
        QVERIFY(c.dialog()->emptyState()->isHidden());
    }

    // A click on a chip opens its day, as a click anywhere in the cell does; a day without
    // tasks shows the empty state.
    void clickOnChipOpensItsDay() {
        Calendar c;
        c.todos.setTodos(tasks({"a::1:2026-01-20", "b::2:2026-01-20"}));
        // Index 1 is the day's second chip, so the click hits a chip rather than the cell's empty
        // space.
        const QRect chip = c.grid()->chipRect(QDate(2026, 1, 20), 1);
        QVERIFY(!chip.isEmpty());
        QTest::mouseClick(c.grid()->viewport(), Qt::LeftButton, {}, chip.center());
        QVERIFY(c.dialog()->isOpen());
        QCOMPARE(c.dialog()->day(), QDate(2026, 1, 20));
        // Closing first lets openDay check that a fresh open lands on the 21st.
        c.click(c.dialog()->closeButton());
        QVERIFY(!c.dialog()->isOpen());
        c.openDay(QDate(2026, 1, 21));
        QVERIFY(c.dialog()->rows().isEmpty());
        QVERIFY(!c.dialog()->emptyState()->isHidden());
        QCOMPARE(c.dialog()->countLabel()->text(), QStringLiteral("共 0 项"));
    }

    // A chip shows one line cut off with an ellipsis; its tooltip is the whole text.
    void chipToolTipIsTheWholeText() {
        Calendar c;
        const QString text =
            QStringLiteral("一个很长很长的任务描述，长到单元格里放不下，只能截断显示，悬停时看到全文");
        c.todos.setTodos({Todo(QJsonObject{{"id", "a"},
                                           {"text", text},
                                           {"completed", false},
                                           {"createdAt", 1},
                                           {"dueDate", "2026-01-20"}})});
        const QPoint at = c.grid()->chipRect(QDate(2026, 1, 20), 0).center();
        // A synthetic tooltip event at the chip's centre, posted to the viewport that paints the
        // chips. QTRY_COMPARE polls because the tooltip is shown through the event loop.
        QHelpEvent help(QEvent::ToolTip, at, c.grid()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(c.grid()->viewport(), &help);
        QTRY_COMPARE(QToolTip::text(), text);
    }

    // Check, delete and add in the dialog change the store and show at once in dialog and cell.
    void changesShowInDialogAndCell() {
        Calendar c;
        c.todos.setTodos(tasks({"a:high:1:2026-01-08", "b::2:2026-01-08"}));
        const QDate day(2026, 1, 8);
        c.openDay(day);
        // Checking the high-priority a sends it behind b in both the dialog and the cell, since
        // completed tasks go last.
        c.click(c.dialog()->rowOf("a")->checkBox());
        QVERIFY(c.todos.todo("a")->completed());
        QCOMPARE(c.dialogIds(), (QStringList{"b", "a"}));
        QCOMPARE(c.cellIds(day), (QStringList{"b", "a"}));
        QVERIFY(c.dialog()->rowOf("a")->editButton()->isHidden()); // completed: no pen, no bin

        c.click(c.dialog()->rowOf("b")->deleteButton()); // at once, no question
        QVERIFY(!c.todos.todo("b"));
        QCOMPARE(c.cellIds(day), QStringList{"a"});

        c.dialog()->addField()->setText("  买菜  ");
        QTest::keyClick(c.dialog()->addField(), Qt::Key_Return);
        // The newly added task is expected at the front of the store's list. Its due date comes
        // from the dialog's day, and it carries no assignee.
        const Todo added = c.todos.todos().first();
        QCOMPARE(added.text(), QStringLiteral("买菜"));
        QCOMPARE(added.dueDate(), QStringLiteral("2026-01-08"));
        QVERIFY(!added.has(QLatin1String("assignee_id")));
        // The add field is cleared after a successful add; signInGuard checks that a refused add
        // keeps the text.
        QVERIFY(c.dialog()->addField()->text().isEmpty());
        QCOMPARE(c.dialogIds(), (QStringList{added.id(), "a"}));
        QCOMPARE(c.cellIds(day), (QStringList{added.id(), "a"}));
        QCOMPARE(c.dialog()->countLabel()->text(), QStringLiteral("共 2 项"));
    }

    // The pen opens a field with the text; Enter or leaving it commits the trimmed text, a blank
    // text changes nothing, Escape discards.
    void inlineEdit_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("finish");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Enter commits the trimmed text") << "  新的内容  "
                                                        << "enter"
                                                        << "新的内容";
        QTest::newRow("blanks with Enter change nothing") << "   "
                                                          << "enter"
                                                          << "task a";
        QTest::newRow("an empty field changes nothing") << ""
                                                        << "enter"
                                                        << "task a";
        QTest::newRow("leaving the field commits") << "新的内容"
                                                   << "leave"
                                                   << "新的内容";
        QTest::newRow("blanks on leaving change nothing") << " \t "
                                                          << "leave"
                                                          << "task a";
        QTest::newRow("Escape discards") << "新的内容"
                                         << "escape"
                                         << "task a";
    }
    void inlineEdit() {
        QFETCH(QString, typed);
        QFETCH(QString, finish);
        QFETCH(QString, expected);
        Calendar c;
        c.todos.setTodos(tasks({"a::1:2026-01-08"}));
        c.openDay(QDate(2026, 1, 8));
        // Each row is looked up by task id. The default task text from task() is "task a", which
        // the blank and Escape rows expect to survive.
        DayTaskRow* row = c.dialog()->rowOf("a");
        c.click(row->editButton());
        QVERIFY(row->isEditing());
        QCOMPARE(row->editor()->text(), QStringLiteral("task a"));
        QVERIFY(row->editor()->hasFocus());
        row->editor()->setText(typed);
        // The "leave" rows move focus to the add field, which ends the edit the same way Enter
        // does.
        if (finish == "enter")
            QTest::keyClick(row->editor(), Qt::Key_Return);
        else if (finish == "escape")
            QTest::keyClick(row->editor(), Qt::Key_Escape);
        else
            c.dialog()->addField()->setFocus();
        QCOMPARE(c.textOf("a"), expected);
        QVERIFY(!row->isEditing());
        QVERIFY(row->editor()->isHidden());
        QCOMPARE(row->textLabel()->text(), expected);
        const auto chips =
            c.model()->indexOf(QDate(2026, 1, 8)).data(CalendarModel::ChipsRole).value<QList<CalendarChip>>();
        // value(0) is the day's first chip; with one task on the day, that is a.
        QCOMPARE(chips.value(0).text, expected);
        QVERIFY(c.dialog()->isOpen()); // Escape closed the field, not the dialog
    }

    // A task another user assigned has no pen and no bin; it can still be checked, which the
    // store sends as the single-task completion.
    void receivedTasks_data() {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<bool>("editable");
        // Field 5 is the assigner. Here it is 42, which differs from the signed-in id 7, so the
        // task counts as received.
        QTest::newRow("assigned by another user") << "r::1:2026-01-08::42" << false;
        QTest::newRow("assigned by this user") << "r::1:2026-01-08::7" << true;
        QTest::newRow("not assigned") << "r::1:2026-01-08" << true;
    }
    void receivedTasks() {
        QFETCH(QString, fields);
        QFETCH(bool, editable);
        Calendar c;
        c.todos.setTodos({task(fields)});
        c.openDay(QDate(2026, 1, 8));
        DayTaskRow* row = c.dialog()->rowOf("r");
        QCOMPARE(!row->editButton()->isHidden(), editable);
        QCOMPARE(!row->deleteButton()->isHidden(), editable);
        // An editable row takes focus at three stops (check box, pen and bin), while a received
        // row has only its check box.
        QCOMPARE(row->focusChain().size(), editable ? 3 : 1);
        c.click(row->checkBox());
        QVERIFY(c.todos.todo("r")->completed());
        // Only the received task's toggle goes through the hook, so the other rows expect no
        // recorded ids.
        QCOMPARE(c.receivedToggles, editable ? QStringList{} : QStringList{"r"});
    }

    // Signed out, every change opens the sign-in dialog with its prompt and changes nothing;
    // the edit field and the add field keep what was typed.
    void signInGuard_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("check") << "check";
        QTest::newRow("delete") << "delete";
        QTest::newRow("edit") << "edit";
        QTest::newRow("add") << "add";
    }
    void signInGuard() {
        QFETCH(QString, action);
        // The second argument skips signInAs, so the session starts signed out.
        Calendar c(QDate(2026, 1, 1), false);
        c.todos.setTodos(tasks({"a::1:2026-01-08"}));
        // A snapshot of the list, compared at the end to show that the refused action left the
        // store untouched.
        const QList<Todo> before = c.todos.todos();
        c.openDay(QDate(2026, 1, 8)); // looking needs no sign-in
        DayTaskRow* row = c.dialog()->rowOf("a");
        if (action == "check") {
            c.click(row->checkBox());
            // The refused toggle must leave the box unchecked, not merely leave the store
            // unchanged.
            QVERIFY(!row->checkBox()->isChecked());
        } else if (action == "delete") {
            c.click(row->deleteButton());
        } else if (action == "edit") {
            c.click(row->editButton());
            row->editor()->setText("改了");
            QTest::keyClick(row->editor(), Qt::Key_Return);
            // The editor stays open with the typed text, so nothing is lost after signing in.
            QVERIFY(row->isEditing());
            QCOMPARE(row->editor()->text(), QStringLiteral("改了"));
        } else {
            c.dialog()->addField()->setText("新的");
            QTest::keyClick(c.dialog()->addField(), Qt::Key_Return);
            QCOMPARE(c.dialog()->addField()->text(), QStringLiteral("新的"));
        }
        QVERIFY(c.session.modalOpen);
        QCOMPARE(c.session.prompt, Session::guardPrompt());
        QCOMPARE(c.todos.todos(), before);
    }

    // Leaving the mode and coming back starts again at the present month, month view, no
    // dialog; the window hidden and shown again keeps everything.
    void comingBackStartsOver() {
        Calendar c(QDate(2026, 5, 20));
        c.click(c.view->weekButton());
        c.click(c.view->nextButton());
        c.openDay(QDate(2026, 5, 27));
        // Hiding and showing the whole window is not leaving the page, so the dialog and week mode
        // survive.
        c.window.hide();
        c.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&c.window));
        QVERIFY(c.dialog()->isOpen());
        QCOMPARE(c.model()->mode(), CalendarGrid::Mode::Week);

        // Switching the stack to the other page is what counts as leaving, and it closes the
        // dialog straight away.
        c.window.setCurrentWidget(c.other);
        QVERIFY(!c.dialog()->isOpen());
        // The clock started at 20 May 09:00, so today becomes 21 May while the title stays on May.
        c.clock.advance(24 * 3600 * 1000); // a day later
        c.window.setCurrentWidget(c.view);
        QCOMPARE(c.model()->mode(), CalendarGrid::Mode::Month);
        QCOMPARE(c.view->titleLabel()->text(), QStringLiteral("2026年5月"));
        QVERIFY(c.view->monthButton()->isChecked());
        QVERIFY(!c.dialog()->isOpen());
        QVERIFY(c.model()->indexOf(QDate(2026, 5, 21)).data(CalendarModel::TodayRole).toBool());
    }

    // The day moves on at midnight.
    void todayMovesOnAtMidnight() {
        Calendar c(QDate(2026, 1, 31));
        const QDate before(2026, 1, 31);
        QVERIFY(c.model()->indexOf(before).data(CalendarModel::TodayRole).toBool());
        c.clock.advance(15 * 3600 * 1000); // 00:00 of 1 February
        // The January grid reaches 8 February, so both days have indexes without navigating; only
        // the today button then turns the title.
        QVERIFY(!c.model()->indexOf(before).data(CalendarModel::TodayRole).toBool());
        QVERIFY(c.model()->indexOf(QDate(2026, 2, 1)).data(CalendarModel::TodayRole).toBool());
        c.click(c.view->todayButton());
        QCOMPARE(c.view->titleLabel()->text(), QStringLiteral("2026年2月"));
    }

    // Arrow keys move between days (turning the month when they leave it), Page Up and Down
    // turn the month, Enter opens the day.
    void keyboardInTheGrid_data() {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QDate>("current");
        QTest::addColumn<QString>("title");
        // 14 January 2026 is a Wednesday. Right goes to the 15th, and Down goes to the same
        // weekday a week later, the 21st.
        QTest::newRow("right") << QList<int>{Qt::Key_Right} << QDate(2026, 1, 15) << "2026年1月";
        QTest::newRow("down a week") << QList<int>{Qt::Key_Down} << QDate(2026, 1, 21) << "2026年1月";
        // 14 to 7 to 31 December. The January grid starts on 29 December, so no month turn
        // happens.
        QTest::newRow("up twice, into the days of December shown")
            << QList<int>{Qt::Key_Up, Qt::Key_Up} << QDate(2025, 12, 31) << "2026年1月";
        // 24 December lies before the January grid's first day, 29 December, so the view turns to
        // December.
        QTest::newRow("up three times turns to December")
            << QList<int>{Qt::Key_Up, Qt::Key_Up, Qt::Key_Up} << QDate(2025, 12, 24) << "2025年12月";
        QTest::newRow("page down") << QList<int>{Qt::Key_PageDown} << QDate(2026, 2, 1) << "2026年2月";
        // The expected dates show paging landing on the 1st: Page Up gives 1 December. Left twice
        // reaches 29 November; the December grid starts on 1 December, so leaving it turns to
        // November.
        QTest::newRow("page up, then left into November")
            << QList<int>{Qt::Key_PageUp, Qt::Key_Left, Qt::Key_Left} << QDate(2025, 11, 29) << "2025年11月";
    }
    void keyboardInTheGrid() {
        QFETCH(QList<int>, keys);
        QFETCH(QDate, current);
        QFETCH(QString, title);
        Calendar c(QDate(2026, 1, 14));
        // Focus with a tab reason, as a user arriving by keyboard would. The current date starts
        // on today.
        c.grid()->setFocus(Qt::TabFocusReason);
        QCOMPARE(c.grid()->currentDate(), QDate(2026, 1, 14));
        // Keys travel through the data table as ints and are cast back to Qt::Key for keyClick.
        for (int key : keys)
            QTest::keyClick(c.grid(), static_cast<Qt::Key>(key));
        QCOMPARE(c.grid()->currentDate(), current);
        QCOMPARE(c.view->titleLabel()->text(), title);
        QTest::keyClick(c.grid(), Qt::Key_Return);
        QVERIFY(c.dialog()->isOpen());
        QCOMPARE(c.dialog()->day(), current);
    }

    // Tab goes through the header's controls into the grid, in reading order.
    void tabOrderOfThePage() {
        Calendar c;
        c.view->previousButton()->setFocus(Qt::TabFocusReason);
        QList<QWidget*> visited{QApplication::focusWidget()};
        // Five tabs from the previous button should visit the other five stops exactly once,
        // ending in the grid.
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget();
        }
        const QList<QWidget*> order{c.view->previousButton(), c.view->nextButton(),  c.view->todayButton(),
                                    c.view->weekButton(),     c.view->monthButton(), c.grid()};
        QCOMPARE(visited, order);
    }

    // The dialog is modal for the keyboard: Tab goes round its own controls, Up and Down move
    // between its tasks, Escape closes it and the keyboard goes back to the day; a click beside
    // the card does not close it.
    void dialogKeepsTheKeyboard() {
        Calendar c;
        c.todos.setTodos(tasks({"a:high:1:2026-01-08", "b::2:2026-01-08"}));
        c.grid()->setFocus();
        c.openDay(QDate(2026, 1, 8));
        DayTasksDialog* d = c.dialog();
        // Opening the dialog puts focus in its add field. Eight tabs then cycle round close, each
        // row's three controls, and back to the add field.
        QVERIFY(d->addField()->hasFocus());
        QList<QWidget*> visited;
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget();
        }
        DayTaskRow* a = d->rowOf("a");
        DayTaskRow* b = d->rowOf("b");
        const QList<QWidget*> round{d->closeButton(), a->checkBox(),   a->editButton(),   a->deleteButton(),
                                    b->checkBox(),    b->editButton(), b->deleteButton(), d->addField()};
        QCOMPARE(visited, round);
        // Back-tab from the add field wraps to the last row's bin.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), b->deleteButton());
        QVERIFY(b->actionsRevealed()); // shown to the keyboard as to the pointer
        // Up and Down keep the column: from b's bin they reach a's bin and back.
        QTest::keyClick(b->deleteButton(), Qt::Key_Up);
        QCOMPARE(QApplication::focusWidget(), a->deleteButton());
        QTest::keyClick(a->deleteButton(), Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), b->deleteButton());

        // Enter presses a focused button, as Space does.
        QTest::keyClick(b->checkBox(), Qt::Key_Space);
        QVERIFY(c.todos.todo("b")->completed());
        // Rows are looked up again because checking b may have rebuilt them.
        QTest::keyClick(d->rowOf("a")->editButton(), Qt::Key_Return);
        QVERIFY(d->rowOf("a")->isEditing());
        QTest::keyClick(d->rowOf("a")->editor(), Qt::Key_Escape);

        // Point (5,5) of the dialog widget is beside the card, which must not close it.
        QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(d->isOpen());
        // Focus sent to the calendar behind, or to nothing, comes back into the card.
        QWidget* inside = QApplication::focusWidget();
        // Focus aimed at a control behind the dialog, or cleared, must stay on the widget inside
        // the card.
        c.view->todayButton()->setFocus();
        QCOMPARE(QApplication::focusWidget(), inside);
        inside->clearFocus();
        QCOMPARE(QApplication::focusWidget(), inside);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!d->isOpen());
        // Escape closes the dialog and returns the keyboard to the grid, with the opened day as
        // the current date.
        QCOMPARE(QApplication::focusWidget(), c.grid());
        QCOMPARE(c.grid()->currentDate(), QDate(2026, 1, 8));
    }

    // A deleted row hands the keyboard to the row that takes its place.
    void keyboardStaysInTheListAfterDelete() {
        Calendar c;
        c.todos.setTodos(tasks({"a:high:1:2026-01-08", "b::2:2026-01-08"}));
        c.openDay(QDate(2026, 1, 8));
        c.dialog()->rowOf("a")->deleteButton()->setFocus();
        // Space on the focused bin deletes a, and the focus moves to the same button of b, which
        // takes a's place.
        QTest::keyClick(c.dialog()->rowOf("a")->deleteButton(), Qt::Key_Space);
        QVERIFY(!c.todos.todo("a"));
        QCOMPARE(QApplication::focusWidget(), c.dialog()->rowOf("b")->deleteButton());
        // Deleting the last row leaves no row to take its place, so the focus falls to the add
        // field.
        QTest::keyClick(c.dialog()->rowOf("b")->deleteButton(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), c.dialog()->addField());
    }

    // The tasks of a day that do not fit scroll inside its cell with the wheel, no further
    // than they reach; a day whose tasks fit does not scroll.
    void chipsScrollInsideTheCell() {
        Calendar c;
        QStringList specs;
        // Nine tasks t0 to t8, each with its index as createdAt, all on the 13th. A single task x
        // sits on the 14th as the day whose tasks fit.
        for (int i = 0; i < 9; ++i)
            specs << QStringLiteral("t%1::%1:2026-01-13").arg(i);
        specs << "x::1:2026-01-14";
        c.todos.setTodos(tasks(specs));
        const QDate busy(2026, 1, 13);
        const auto wheel = [&](QDate day, int delta) {
            const QPointF at = c.grid()->cellRect(day).center();
            // A delta of -120 is one wheel notch downward, delivered straight to the viewport at
            // the cell's centre.
            QWheelEvent event(at, c.grid()->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(c.grid()->viewport(), &event);
        };
        const QRect firstChip = c.grid()->chipRect(busy, 0);
        wheel(busy, -120);
        QVERIFY(c.grid()->chipScroll(busy) > 0);
        // Scrolling shifts each chip up by exactly the cell's scroll offset.
        QCOMPARE(c.grid()->chipRect(busy, 0).top(), firstChip.top() - c.grid()->chipScroll(busy));
        // Twenty more notches overshoot, so the offset must be clamped at the end of the list.
        for (int i = 0; i < 20; ++i)
            wheel(busy, -120);
        const QRect last = c.grid()->chipRect(busy, 8);
        const QRect area = c.grid()->cellDelegate()->chipArea(c.grid()->cellRect(busy));
        QCOMPARE(last.bottom(), area.bottom()); // the last chip ends where the area ends
        wheel(QDate(2026, 1, 14), -120);
        QCOMPARE(c.grid()->chipScroll(QDate(2026, 1, 14)), 0);
        // Turning away and back resets each cell's scroll to zero.
        c.click(c.view->nextButton());
        c.click(c.view->previousButton());
        QCOMPARE(c.grid()->chipScroll(busy), 0);
    }

    // The view re-reads the tasks only when the store's list changes.
    void tasksAreReadOnStoreChangesOnly() {
        Calendar c;
        c.todos.setTodos(tasks({"a::1:2026-01-08"}));
        // The spy is attached after the initial setTodos, so that load is not counted.
        QSignalSpy read(c.model(), &CalendarModel::tasksChanged);
        // Filtering, selecting and navigating leave the task list itself unchanged, so none of
        // them may trigger a re-read.
        c.todos.setFilter("today");
        c.todos.selectTodo(QStringLiteral("a"));
        c.click(c.view->nextButton());
        QCOMPARE(read.count(), 0);
        // A text change alters the list and must trigger exactly one re-read.
        c.todos.updateTodoText("a", "changed");
        QCOMPARE(read.count(), 1);
    }

    // What a screen reader reads: every control has a Chinese name and its role, and each day
    // says its date, its lunar day and its tasks.
    void screenReaderNames() {
        Calendar c;
        c.todos.setTodos(tasks({"a:high:1:2026-01-05", "b::2:2026-01-05:done"}));
        QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(c.grid());
        QVERIFY(grid && grid->tableInterface());
        const QModelIndex cell = c.model()->indexOf(QDate(2026, 1, 5));
        // The accessible table's cell is addressed by the model index's row and column. 5 January
        // appears in the first week row of the January grid.
        QAccessibleInterface* day = grid->tableInterface()->cellAt(cell.row(), cell.column());
        QVERIFY(day);
        QCOMPARE(day->text(QAccessible::Name),
                 QStringLiteral(
                     "2026年1月5日 周一，农历冬月十七，小寒，2 项事务：task a（紧急）；task b（已完成）"));
        // Column 6 is the last column, which is Sunday because weeks start on Monday.
        QCOMPARE(grid->tableInterface()->columnDescription(6), QStringLiteral("周日"));

        c.openDay(QDate(2026, 1, 5));
        DayTaskRow* row = c.dialog()->rowOf("a");
        // The week and month buttons are checkable and so report the CheckBox role; the rest
        // report buttons or editable text.
        const QList<QPair<QWidget*, QAccessible::Role>> controls{
            {c.view->previousButton(), QAccessible::Button},
            {c.view->nextButton(), QAccessible::Button},
            {c.view->todayButton(), QAccessible::Button},
            {c.view->weekButton(), QAccessible::CheckBox},
            {c.view->monthButton(), QAccessible::CheckBox},
            {c.dialog()->closeButton(), QAccessible::Button},
            {row->editButton(), QAccessible::Button},
            {row->deleteButton(), QAccessible::Button},
            {c.dialog()->addField(), QAccessible::EditableText}};
        for (const auto& [widget, role] : controls) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
            const QString name = a->text(QAccessible::Name);
            // \p{Han} requires at least one Chinese character in each name. The failure message
            // shows the widget's objectName and the name it read.
            QVERIFY2(!name.isEmpty() && name.contains(QRegularExpression(QStringLiteral("\\p{Han}"))),
                     qPrintable(widget->objectName() + ": " + name));
            QCOMPARE(a->role(), role);
        }
        // The 周/月 pair are toggles: the shown view reads as checked.
        QVERIFY(QAccessible::queryAccessibleInterface(c.view->monthButton())->state().checked);
        QVERIFY(!QAccessible::queryAccessibleInterface(c.view->weekButton())->state().checked);
        // A task's check box reads as the task with its state.
        QAccessibleInterface* check = QAccessible::queryAccessibleInterface(row->checkBox());
        QCOMPARE(check->role(), QAccessible::CheckBox);
        // The check box's name is the task text alone, and completion is carried by the checked
        // state instead.
        QCOMPARE(check->text(QAccessible::Name), QStringLiteral("task a"));
        QVERIFY(!check->state().checked);
        QVERIFY(QAccessible::queryAccessibleInterface(c.dialog()->rowOf("b")->checkBox())->state().checked);
    }
};

// QTEST_MAIN supplies main(), and the moc include is needed because this Q_OBJECT class is defined
// in the .cpp itself.
QTEST_MAIN(TestCalendarView)
#include "tst_calendarview.moc"
