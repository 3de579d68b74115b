// The announcement of a finished task countdown: sound, window, desktop notification and the
// overlay's task form, until "确 认"; and again after a restart.
#include "core/LocalStorage.h"
#include "core/SettingsStore.h"
#include "fakes/FakeHost.h"
#include "fakes/ManualClock.h"
#include "fakes/RecordingSoundPlayer.h"
#include "focus/CompletionAnnouncement.h"
#include "focus/FocusStore.h"
#include "shell/TaskCountdownAnnouncement.h"
#include "tasks/TaskCountdown.h"
#include "tasks/TodoStore.h"

#include <QTest>

using namespace mireva;

namespace {
using Form = CompletionAnnouncement::Form;

// The main window's stores over storage that outlives them, as a restart finds it.
struct MainWindow {
    // Members are built in declaration order, each from earlier ones. The storage is owned outside
    // and outlives the window, so destroying one MainWindow and building another over it behaves
    // like a restart; "ding" is the default sound.
    explicit MainWindow(LocalStorage* storage, ManualClock& clock, FakeHost& host,
                        RecordingSoundPlayer& sounds, const QString& sound = QStringLiteral("ding"))
        : view(storage)
        , settings(&view)
        , todos(&view, &clock, &settings)
        , focus(&view, &clock)
        , announcement(focus, clock, &host, &sounds, sound)
        , tasks(todos, announcement, &host) {
        // An empty hook, so nothing in this test reacts when the store calls it.
        todos.setSyncHook([] {});
    }
    StorageView view;
    SettingsStore settings;
    TodoStore todos;
    FocusStore focus;
    CompletionAnnouncement announcement;
    TaskCountdownAnnouncement tasks;
};

// QStringList::filter keeps every host request line containing "notify ".
QStringList notifications(const FakeHost& host) {
    return host.requests.filter(QStringLiteral("notify "));
}

// A 60-second countdown running since startedAt; with startedAt equal to the clock's now,
// advancing 60,000 ms runs it out exactly.
Todo runningTask(qint64 startedAt) {
    return Todo(QJsonObject{{"id", "7"},
                            {"text", "写周报"},
                            {"completed", false},
                            {"createdAt", 1},
                            {"timerDuration", 60},
                            {"timerRemaining", 60},
                            {"timerIsRunning", true},
                            {"timerLastStartedAt", startedAt}});
}
} // namespace

class TestTaskCountdownAnnouncement : public QObject {
    Q_OBJECT
private slots:
    void announcedUntilAcknowledgedAndAgainAfterRestart() {
        ManualClock clock;
        FakeHost host;
        RecordingSoundPlayer sounds(clock);
        const std::unique_ptr<LocalStorage> storage = LocalStorage::inMemory();
        const qint64 start = clock.nowMs();
        {
            MainWindow w(storage.get(), clock, host, sounds);
            w.todos.setTodos({runningTask(start)});
            QCOMPARE(w.announcement.form(), Form::None);
            clock.advance(60'000);
            // stopIfRunOut reports the countdown ran out, and the announcement switches to the
            // task form.
            QVERIFY(stopIfRunOut(w.todos, *w.todos.todo("7"), clock.nowMs()));
            QCOMPARE(w.announcement.form(), Form::TaskCountdown);
            QCOMPARE(w.tasks.pendingTask()->text(), QStringLiteral("写周报"));
            QCOMPARE(TaskCountdownAnnouncement::taskLine(*w.tasks.pendingTask()),
                     QStringLiteral("任务: 写周报"));
            QCOMPARE(notifications(host), QStringList{"notify 任务倒计时结束！ | 写周报"});
            QVERIFY(host.count("focus main") >= 1);
            clock.advance(4000);
            // The sound repeats every 2000 ms: in the 4000 ms after expiry it plays at offsets 0,
            // 2000 and 4000.
            QCOMPARE(sounds.timesSince(start + 60'000), (QList<qint64>{0, 2000, 4000}));
            // A change of the chosen sound re-arms: the notification comes again.
            w.announcement.setSoundId(QStringLiteral("chime"));
            QCOMPARE(notifications(host).size(), 2);
            // Not acknowledged: the program ends here.
        }
        host.clearRequests();
        sounds.played.clear();
        {
            // Rebuilt over the same storage with recordings cleared: the unacknowledged
            // announcement comes back, notified once and sounded once with the default sound.
            MainWindow w(storage.get(), clock, host, sounds);
            QCOMPARE(w.announcement.form(), Form::TaskCountdown);
            QCOMPARE(notifications(host), QStringList{"notify 任务倒计时结束！ | 写周报"});
            QCOMPARE(sounds.ids(), QStringList{"ding"});
            // Acknowledging clears the completed timer task, drops the form and stops repeating;
            // ten more seconds bring no further sound.
            w.announcement.acknowledge(); // "确 认"
            QVERIFY(!w.todos.completedTimerTodo());
            QCOMPARE(w.announcement.form(), Form::None);
            QVERIFY(!w.announcement.isRepeating());
            clock.advance(10'000);
            QCOMPARE(sounds.ids(), QStringList{"ding"});
        }
        // Acknowledged for good: the next start announces nothing.
        host.clearRequests();
        // The acknowledgement was stored, so this start finds nothing to announce.
        MainWindow w(storage.get(), clock, host, sounds);
        QCOMPARE(w.announcement.form(), Form::None);
        QVERIFY(notifications(host).isEmpty());
    }
};

QTEST_MAIN(TestTaskCountdownAnnouncement)
#include "tst_taskcountdownannouncement.moc"
