// Task countdowns: the arithmetic from timestamps, the custom length, the full control and
// the chips of the task list, driven by a manual clock.
#include "core/LocalStorage.h"
#include "core/SettingsStore.h"
#include "core/Today.h"
#include "fakes/FakeHost.h"
#include "fakes/FakeSession.h"
#include "fakes/ManualClock.h"
#include "tasks/TaskCountdown.h"
#include "tasks/TaskListModel.h"
#include "tasks/TaskListView.h"
#include "tasks/TaskTimerControl.h"
#include "tasks/TodoStore.h"
#include "ui/Appearance.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace mireva;

namespace {
// 2026-01-01 10:00:00 in Asia/Shanghai.
constexpr qint64 Ten = 1'767'232'800'000;

// The base fields come first and any key in fields replaces them, so a row can override completed
// or createdAt.
Todo countdownTask(const QString& id, const QJsonObject& fields) {
    QJsonObject o{{"id", id}, {"text", "task " + id}, {"completed", false}, {"createdAt", 1}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        o.insert(it.key(), it.value());
    return Todo(o);
}

struct Stores {
    Stores()
        : storage(LocalStorage::inMemory())
        , view(storage.get())
        , settings(&view)
        , todos(&view, &clock, &settings)
        , appearance(settings, [] { return false; }) {
        // An empty hook: whatever the store calls on change does nothing in these tests.
        todos.setSyncHook([] {});
    }
    // Starting at Ten keeps every timestamp in the tables relative to it.
    ManualClock clock{Ten};
    std::unique_ptr<LocalStorage> storage;
    StorageView view;
    SettingsStore settings;
    TodoStore todos;
    Appearance appearance;
};
} // namespace

class TestTaskCountdown : public QObject {
    Q_OBJECT
private slots:
    void secondsLeft_data() {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<qint64>("afterMs");
        QTest::addColumn<qint64>("left");
        QTest::addColumn<QString>("shown");
        // A running 300 s countdown started exactly at Ten.
        const QJsonObject running{{"timerDuration", 300},
                                  {"timerRemaining", 300},
                                  {"timerIsRunning", true},
                                  {"timerLastStartedAt", Ten}};
        QTest::newRow("one second in") << running << qint64(1000) << qint64(299) << "04:59";
        // Only whole elapsed seconds count: 92,400 ms is 92 s, so 300 − 92 = 208, shown as 03:28.
        QTest::newRow("fraction dropped") << running << qint64(92'400) << qint64(208) << "03:28";
        // 299,999 ms is 299 whole seconds, leaving 1.
        QTest::newRow("just before the end") << running << qint64(299'999) << qint64(1) << "00:01";
        QTest::newRow("at the end") << running << qint64(300'000) << qint64(0) << "00:00";
        // Past the end the count stays at 0, never negative.
        QTest::newRow("long past the end") << running << qint64(600'000) << qint64(0) << "00:00";
        QJsonObject paused = running;
        paused.insert("timerIsRunning", false);
        paused.insert("timerRemaining", 208);
        // A paused countdown returns its stored seconds however much time passes.
        QTest::newRow("paused keeps its seconds") << paused << qint64(600'000) << qint64(208) << "03:28";
        QJsonObject done = running;
        done.insert("completed", true);
        // A completed task shows its stored remaining even though it is marked running.
        QTest::newRow("completed freezes") << done << qint64(100'000) << qint64(300) << "05:00";
        QJsonObject unstarted = running;
        unstarted.remove("timerLastStartedAt");
        // Running but with no start time, the stored remaining is used unchanged.
        QTest::newRow("running without a start") << unstarted << qint64(100'000) << qint64(300) << "05:00";
        // Minutes are not wrapped into hours: 7200 s shows as 120:00.
        QTest::newRow("two hours") << QJsonObject{{"timerDuration", 7200}, {"timerRemaining", 7200}}
                                   << qint64(0) << qint64(7200) << "120:00";
        // A missing remaining field counts as 0, so the countdown is finished.
        QTest::newRow("no remaining field")
            << QJsonObject{{"timerDuration", 60}} << qint64(0) << qint64(0) << "00:00";
    }
    void secondsLeft() {
        QFETCH(QJsonObject, fields);
        QFETCH(qint64, afterMs);
        QFETCH(qint64, left);
        QFETCH(QString, shown);
        const std::optional<TaskCountdown> c = TaskCountdown::of(countdownTask("a", fields));
        QVERIFY(c);
        QCOMPARE(c->secondsLeft(Ten + afterMs), left);
        QCOMPARE(TaskCountdown::clockText(c->secondsLeft(Ten + afterMs)), shown);
        // Finished exactly when no seconds are left.
        QCOMPARE(c->isFinished(Ten + afterMs), left <= 0);
    }

    void noCountdownWithoutDuration() {
        // A remaining time without a duration gives no countdown at all.
        QVERIFY(!TaskCountdown::of(countdownTask("a", {{"timerRemaining", 30}})));
    }

    void customMinutes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("minutes");
        QTest::newRow("twelve") << "12" << qint64(12);
        QTest::newRow("leading digits") << "25min" << qint64(25);
        // Surrounding whitespace is ignored.
        QTest::newRow("spaces around") << "  7 " << qint64(7);
        QTest::newRow("zero") << "0" << qint64(0);
        QTest::newRow("letters first") << "abc" << qint64(0);
        // A leading sign is not accepted and yields 0, as letters do.
        QTest::newRow("a sign") << "-5" << qint64(0);
        // Only the leading whole number counts: 1.5 gives 1.
        QTest::newRow("decimal") << "1.5" << qint64(1);
        // Too large a number is clamped to MaxMinutes.
        QTest::newRow("beyond int seconds") << "99999999999999" << TaskCountdown::MaxMinutes;
    }
    void customMinutes() {
        QFETCH(QString, text);
        QFETCH(qint64, minutes);
        QCOMPARE(TaskCountdown::parseMinutes(text), minutes);
    }

    // Start, pause at 92.4 s (208 s stored), start again; it redraws only while it runs.
    void fullControlPausesAtTheSecondsDrawn() {
        Stores s;
        s.todos.setTodos({countdownTask("a", {})});
        // 300 s, shown as 05:00 with a total of 5 minutes.
        s.todos.setTodoTimer("a", 300);
        TaskTimerControl control(s.todos, &s.clock, s.appearance, TaskTimerControl::Form::Full, "a");
        QCOMPARE(control.timeLabel()->text(), QStringLiteral("05:00"));
        QCOMPARE(control.totalLabel()->text(), QStringLiteral("总时长: 5分钟"));
        QVERIFY(!control.isRedrawing());
        control.startPauseButton()->click();
        QVERIFY(control.isRedrawing());
        s.clock.advance(1000);
        QCOMPARE(control.timeLabel()->text(), QStringLiteral("04:59"));
        // 1000 + 91,400 = 92,400 ms in total, so pausing stores 300 − 92 = 208.
        s.clock.advance(91'400);
        control.startPauseButton()->click();
        QCOMPARE(s.todos.todo("a")->timerRemaining(), 208);
        QVERIFY(!s.todos.todo("a")->timerIsRunning());
        QCOMPARE(control.timeLabel()->text(), QStringLiteral("03:28"));
        QVERIFY(!control.isRedrawing());
        // Paused, a further minute changes neither the label nor the stored seconds.
        s.clock.advance(60'000);
        QCOMPARE(control.timeLabel()->text(), QStringLiteral("03:28"));
        control.startPauseButton()->click();
        // Restarted from 208, 8 s later it shows 200, 03:20.
        s.clock.advance(8000);
        QCOMPARE(control.timeLabel()->text(), QStringLiteral("03:20"));
        // Completing the task freezes the display and stops the redraw.
        s.todos.toggleTodo("a");
        QVERIFY(!control.isRedrawing());
        // Completed, the label falls back to the stored 208 seconds, as the completed row of the
        // table does.
        QCOMPARE(control.timeLabel()->text(), QStringLiteral("03:28"));
        s.todos.toggleTodo("a");
        // Reopening the task resumes the running display, still 03:20.
        QVERIFY(control.isRedrawing());
        QCOMPARE(control.timeLabel()->text(), QStringLiteral("03:20"));
        control.removeButton()->click();
        // Removing the countdown clears its duration.
        QVERIFY(!s.todos.todo("a")->timerDuration());
        QVERIFY(!control.isRedrawing());
    }

    // Running out: paused at 0, the task left as the pending announcement, the button gone.
    void fullControlRunsOut() {
        Stores s;
        s.todos.setTodos({countdownTask("a", {})});
        s.todos.setTodoTimer("a", 60);
        TaskTimerControl control(s.todos, &s.clock, s.appearance, TaskTimerControl::Form::Full, "a");
        control.startPauseButton()->click();
        const Todo drawn = *s.todos.todo("a");
        // At 59.5 s only 59 whole seconds have passed, so 1 is left and nothing is announced.
        s.clock.advance(59'500);
        QVERIFY(!s.todos.completedTimerTodo());
        s.clock.advance(500);
        QCOMPARE(s.todos.todo("a")->timerRemaining(), 0);
        QVERIFY(!s.todos.todo("a")->timerIsRunning());
        // The announcement equals the task as captured right after the start, not the stored copy
        // now paused at 0.
        QCOMPARE(s.todos.completedTimerTodo(), drawn);
        QCOMPARE(control.timeLabel()->text(), QStringLiteral("00:00"));
        QVERIFY(control.startPauseButton()->isHidden());
        QVERIFY(!control.isRedrawing());
        // A finished countdown cannot be started again.
        control.startOrPause();
        QVERIFY(!s.todos.todo("a")->timerIsRunning());
    }

    // A countdown that ran out while the program was closed is announced when next drawn.
    void closedPastTheEndAnnouncesAtNextDraw() {
        Stores s;
        s.todos.setTodos({countdownTask("a", {{"timerDuration", 300},
                                              {"timerRemaining", 300},
                                              {"timerIsRunning", true},
                                              {"timerLastStartedAt", Ten}})});
        // Ten minutes after a 5 minute start, so the countdown ended while closed.
        s.clock.setNow(Ten + 10 * 60'000); // opened again at 10:10
        FakeHost host;
        FakeSession session;
        session.signIn("mia");
        Today today(&s.clock, &host);
        TaskListView view(s.todos, session, s.settings, today, &s.clock, &host, s.appearance);
        // Building the view alone announces nothing; the check runs on its first due timer.
        QVERIFY(!s.todos.completedTimerTodo());
        // Runs the timers that are due, including the view's first draw.
        s.clock.runDue();
        QVERIFY(s.todos.completedTimerTodo());
        QCOMPARE(s.todos.todo("a")->timerRemaining(), 0);
        QVERIFY(!s.todos.todo("a")->timerIsRunning());
    }

    // The chip in a list row: a press starts or pauses without selecting the row; a finished
    // chip's press selects the row.
    void listChipPress() {
        Stores s;
        FakeHost host;
        FakeSession session;
        session.signIn("mia");
        Today today(&s.clock, &host);
        s.todos.setTodos({countdownTask("a", {{"timerDuration", 300}, {"timerRemaining", 300}}),
                          countdownTask("b", {{"timerDuration", 60}, {"timerRemaining", 0}})});
        TaskListView view(s.todos, session, s.settings, today, &s.clock, &host, s.appearance);
        view.resize(800, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QWidget* viewport = view.listView()->viewport();
        // The chip's rectangle is in viewport coordinates, matching the clicks sent to the
        // viewport.
        const QRect chip = view.countdownRectOf("a");
        QVERIFY(!chip.isEmpty());
        QTest::mouseClick(viewport, Qt::LeftButton, {}, chip.center());
        QVERIFY(s.todos.todo("a")->timerIsRunning());
        QVERIFY(!s.todos.selectedTodoId());
        s.clock.advance(92'400);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, view.countdownRectOf("a").center());
        // After 92.4 s of running, the pause stores 300 − 92 = 208.
        QCOMPARE(s.todos.todo("a")->timerRemaining(), 208);
        QVERIFY(!s.todos.selectedTodoId());
        QTest::mouseClick(viewport, Qt::LeftButton, {}, view.countdownRectOf("b").center());
        QVERIFY(!s.todos.todo("b")->timerIsRunning());
        // A finished chip cannot start, so its press selects the row instead.
        QCOMPARE(s.todos.selectedTodoId(), QStringLiteral("b"));
    }

    // The list's redraw runs only while some shown countdown ticks, and stops the ones that run out.
    void listRedrawFollowsTickingCountdowns() {
        Stores s;
        FakeHost host;
        FakeSession session;
        Today today(&s.clock, &host);
        s.todos.setTodos({countdownTask("a", {{"timerDuration", 2}, {"timerRemaining", 2}})});
        TaskListView view(s.todos, session, s.settings, today, &s.clock, &host, s.appearance);
        // The number of timers pending with nothing ticking, the baseline to return to.
        const int idle = s.clock.pendingTimers();
        s.todos.startTodoTimer("a");
        QCOMPARE(view.model()->tickingRows().size(), std::size_t(1));
        QVERIFY(s.clock.pendingTimers() > idle);
        // 2 s runs the 2 s countdown out, which announces it and drops its row from the ticking
        // set.
        s.clock.advance(2000);
        QVERIFY(s.todos.completedTimerTodo());
        QVERIFY(view.model()->tickingRows().empty());
        // Letting the due timers run stops the redraw, bringing the pending count back to the
        // baseline.
        s.clock.runDue();
        QCOMPARE(s.clock.pendingTimers(), idle);
    }

    // The running countdown's icon pulses: the card's breathes from full to half while it shows
    // and runs, and rests at full otherwise.
    void cardIconPulsesWhileRunningAndShown() {
        Stores s;
        s.todos.setTodos({countdownTask("a", {})});
        s.todos.setTodoTimer("a", 300);
        QWidget holder;
        auto* control =
            new TaskTimerControl(s.todos, &s.clock, s.appearance, TaskTimerControl::Form::Full, "a", &holder);
        holder.show();
        QVERIFY(QTest::qWaitForWindowExposed(&holder));
        QVERIFY(!control->isPulsing());
        control->startPauseButton()->click();
        QVERIFY(control->isPulsing());
        QList<qreal> seen;
        for (int i = 0; i < 4; ++i) {
            seen << control->iconOpacity();
            // Quarter-breath steps trace the breath: 1.0 at the start, 0.5 at its middle, back up
            // linearly.
            s.clock.advance(TaskTimerControl::PulseMs / 4);
        }
        QCOMPARE(seen, (QList<qreal>{1.0, 0.75, 0.5, 0.75})); // Ten lies on a whole breath
        // Hiding stops the pulse even though the countdown still runs.
        holder.hide();
        QVERIFY(!control->isPulsing());
        holder.show();
        QVERIFY(control->isPulsing());
        control->startPauseButton()->click();
        QVERIFY(!control->isPulsing());
        // Paused, the icon rests at full opacity.
        QCOMPARE(control->iconOpacity(), 1.0);
    }

    // A chip's icon beats with the 500 ms redraw while it runs.
    void chipIconBeatsWithTheRedraw_data() {
        // The enum goes through the table as an int and is cast back in the test.
        QTest::addColumn<int>("state"); // TaskTimerControl::ChipState
        QTest::addColumn<qint64>("afterMs");
        QTest::addColumn<qreal>("opacity");
        const int running = int(TaskTimerControl::ChipState::Running);
        QTest::newRow("running, on the beat") << running << qint64(0) << 1.0;
        // Opacity follows the 500 ms half: 0 to 499 ms full, 500 to 999 ms 0.45.
        QTest::newRow("running, half a second on") << running << qint64(500) << 0.45;
        QTest::newRow("running, a second on") << running << qint64(1000) << 1.0;
        // 1740 ms lies in the fourth half-second (1740 / 500 = 3.48), an odd half, so 0.45.
        QTest::newRow("running, late redraw") << running << qint64(1740) << 0.45;
        // Only a running chip beats; waiting and finished ones stay at full.
        QTest::newRow("waiting") << int(TaskTimerControl::ChipState::Waiting) << qint64(500) << 1.0;
        QTest::newRow("finished") << int(TaskTimerControl::ChipState::Finished) << qint64(500) << 1.0;
    }
    void chipIconBeatsWithTheRedraw() {
        QFETCH(int, state);
        QFETCH(qint64, afterMs);
        QFETCH(qreal, opacity);
        QCOMPARE(TaskTimerControl::chipIconOpacity(TaskTimerControl::ChipState(state), Ten + afterMs),
                 opacity);
    }

    void chipColours_data() {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("running") << QJsonObject{{"timerDuration", 60},
                                                {"timerRemaining", 60},
                                                {"timerIsRunning", true},
                                                {"timerLastStartedAt", Ten}}
                                 << QColor("#3b82f6");
        QTest::newRow("waiting") << QJsonObject{{"timerDuration", 60}, {"timerRemaining", 60}}
                                 << QColor("#f97316");
        QTest::newRow("finished") << QJsonObject{{"timerDuration", 60}, {"timerRemaining", 0}}
                                  << QColor("#9ca3af");
    }
    void chipColours() {
        QFETCH(QJsonObject, fields);
        QFETCH(QColor, colour);
        const TaskCountdown c = *TaskCountdown::of(countdownTask("a", fields));
        // The state is judged at Ten, when the running row has just started.
        QCOMPARE(TaskTimerControl::chipColor(TaskTimerControl::chipState(c, Ten)), colour);
    }
};

QTEST_MAIN(TestTaskCountdown)
#include "tst_taskcountdown.moc"
