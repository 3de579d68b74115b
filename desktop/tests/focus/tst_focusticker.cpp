#include "FocusWindows.h"
#include "fakes/FakeHost.h"
#include "fakes/RecordingSoundPlayer.h"
#include "focus/CompletionAnnouncement.h"
#include "focus/FocusTicker.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace mireva;

namespace {

// The main window's page as far as the focus timer goes: the ticker and the announcement over the
// main window's store.
struct MainPageTimer {
    FocusTicker ticker;
    CompletionAnnouncement announcement;
    MainPageTimer(FocusWindows& w, Host* host, SoundPlayer* sounds)
        : ticker(*w.main, w.clock, host)
        , announcement(*w.main, w.clock, host, sounds, QStringLiteral("ding")) {}
};

QStringList notifications(const FakeHost& host) {
    return host.requests.filter(QRegularExpression(QStringLiteral("^notify ")));
}

QString focusNotification(int minutes) {
    return QStringLiteral("notify 专注结束！ | %1分钟已到，休息一下吧~").arg(minutes);
}

} // namespace

class TestFocusTicker : public QObject {
    Q_OBJECT
private slots:
    void sessionRunsOutAfterOneTickPerSecond_data() {
        QTest::addColumn<int>("minutes");
        QTest::newRow("25 minutes") << 25;
        QTest::newRow("1 minute") << 1;
        QTest::newRow("90 minutes") << 90;
    }
    void sessionRunsOutAfterOneTickPerSecond() {
        QFETCH(int, minutes);
        FocusWindows w;
        FakeHost host;
        RecordingSoundPlayer sounds(w.clock);
        MainPageTimer page(w, &host, &sounds);
        w.widget->setTotalMinutes(minutes);
        w.widget->setTimeLeft(minutes * 60);
        w.widget->toggleTimer(); // started in the other window
        w.sync();
        const qint64 started = w.clock.nowMs();

        w.runSeconds(minutes * 60 - 1);
        QCOMPARE(w.main->timeLeft(), 1);
        QCOMPARE(w.widget->timeLeft(), 1); // the other window follows each second
        QVERIFY(!w.main->timerComplete());
        QVERIFY(notifications(host).isEmpty());
        QVERIFY(!page.announcement.isShown());

        // The last tick completes: stop, mark complete, credit, notify, in that order.
        QStringList steps;
        connect(w.main.get(), &FocusStore::changed, this, [&] {
            steps << QStringLiteral("left %1 active %2 complete %3 credited %4 notified %5")
                         .arg(w.main->timeLeft())
                         .arg(w.main->isActive())
                         .arg(w.main->timerComplete())
                         .arg(w.main->totalAccumulatedMinutes())
                         .arg(notifications(host).size());
        });
        w.runSeconds(1);
        QCOMPARE(w.clock.nowMs() - started, minutes * 60'000LL);
        QCOMPARE(
            steps,
            (QStringList{"left 0 active 1 complete 0 credited 0 notified 0",
                         "left 0 active 0 complete 0 credited 0 notified 0",
                         "left 0 active 0 complete 1 credited 0 notified 0",
                         QStringLiteral("left 0 active 0 complete 1 credited %1 notified 0").arg(minutes)}));
        QCOMPARE(notifications(host), QStringList{focusNotification(minutes)});
        QCOMPARE(w.main->focusHistory(), (QMap<QString, FocusDay>{{"2026-01-01", {minutes, 1}}}));
        QCOMPARE(w.main->totalAccumulatedMinutes(), minutes);
        QCOMPARE(w.main->focusSessionsCount(), 1);
        QCOMPARE(w.storedField(QLatin1String("focusHistory")),
                 QJsonValue(QJsonObject{{"2026-01-01", QJsonObject{{"minutes", minutes}, {"count", 1}}}}));
        QCOMPARE(w.widget->focusHistory(), w.main->focusHistory());

        // The announcement takes over: the overlay's focus form, the sound, the window brought up.
        QCOMPARE(page.announcement.form(), CompletionAnnouncement::Form::Focus);
        QVERIFY(CompletionAnnouncement::focusMessage(page.announcement.focusMinutes())
                    .startsWith(QString::number(minutes) + QStringLiteral(" 分钟的专注时间到了，")));
        QCOMPARE(sounds.ids(), QStringList{"ding"});
        QVERIFY(host.requests.contains("focus main"));

        // Nothing counts any more, and nothing is credited twice.
        w.runSeconds(30);
        QVERIFY(!page.ticker.isTicking());
        QCOMPARE(w.main->timeLeft(), 0);
        QCOMPARE(w.main->focusSessionsCount(), 1);
        QCOMPARE(notifications(host).size(), 1);
    }

    void pausedSessionIsCreditedInFull() {
        FocusWindows w;
        FakeHost host;
        FocusTicker ticker(*w.main, w.clock, &host);
        w.main->toggleTimer();
        w.runSeconds(750);
        w.widget->toggleTimer(); // paused in the widget for ten minutes
        w.sync();
        w.runSeconds(600);
        QCOMPARE(w.main->timeLeft(), 750);
        QVERIFY(!ticker.isTicking());
        w.main->toggleTimer();
        w.runSeconds(750);
        QVERIFY(w.main->timerComplete());
        QCOMPARE(w.main->totalAccumulatedMinutes(), 25);
        QCOMPARE(w.main->focusHistory().value("2026-01-01"), (FocusDay{25, 1}));
        QCOMPARE(notifications(host), QStringList{focusNotification(25)});
    }

    // Each step comes one second after the latest change of the running flag or the seconds,
    // whichever window made it.
    void everyChangeArmsTheTickAnew() {
        FocusWindows w;
        FocusTicker ticker(*w.main, w.clock, nullptr);
        w.main->toggleTimer();
        w.clock.advance(2500);
        w.sync();
        QCOMPARE(w.main->timeLeft(), 1498);
        w.widget->toggleTimer(); // pause and resume in the widget, half a second into a tick
        w.sync();
        w.widget->toggleTimer();
        w.sync();
        w.clock.advance(999);
        QCOMPARE(w.main->timeLeft(), 1498);
        w.clock.advance(1);
        QCOMPARE(w.main->timeLeft(), 1497);

        // A reset while running stops the count.
        w.clock.advance(300);
        w.sync();
        w.widget->resetTimer();
        w.sync();
        QVERIFY(!ticker.isTicking());
        w.clock.advance(5000);
        QCOMPARE(w.main->timeLeft(), 1500);
        QVERIFY(!w.main->isActive());
    }

    void completionAtHalfPastMidnightCountsForThatDay() {
        FocusWindows w;
        w.clock.setNow(QDateTime(QDate(2026, 3, 2), QTime(0, 30)).addSecs(-25 * 60)); // 00:05
        FocusTicker ticker(*w.main, w.clock, nullptr);
        w.main->toggleTimer();
        w.runSeconds(1500);
        QCOMPARE(w.clock.now(), QDateTime(QDate(2026, 3, 2), QTime(0, 30)));
        QCOMPARE(w.main->focusHistory(), (QMap<QString, FocusDay>{{"2026-03-02", {25, 1}}}));
    }

    // Time while no main page runs does not count: a session stored as running goes on from its
    // stored seconds once a main page starts.
    void quittingWhileRunningResumesFromTheStoredSeconds() {
        FocusWindows w;
        FakeHost host;
        auto ticker = std::make_unique<FocusTicker>(*w.main, w.clock, &host);
        w.main->toggleTimer();
        w.runSeconds(900);
        QCOMPARE(w.main->timeLeft(), 600);
        ticker.reset();
        w.quit();
        w.clock.advance(3600 * 1000);

        w.start();
        QCOMPARE(w.main->timeLeft(), 600);
        QVERIFY(w.main->isActive());
        ticker = std::make_unique<FocusTicker>(*w.main, w.clock, &host);
        w.runSeconds(599);
        QCOMPARE(w.main->timeLeft(), 1);
        w.runSeconds(1);
        QCOMPARE(notifications(host), QStringList{focusNotification(25)});
        QCOMPARE(w.main->focusSessionsCount(), 1);
    }

    void sessionStartedBeforeTheMainPageRunsWaitsForIt() {
        FocusWindows w;
        w.widget->toggleTimer(); // no main page yet: nothing counts
        w.sync();
        w.runSeconds(7200);
        QCOMPARE(w.widget->timeLeft(), 1500);
        QCOMPARE(w.main->timeLeft(), 1500);

        FocusTicker ticker(*w.main, w.clock, nullptr);
        w.runSeconds(1);
        QCOMPARE(w.main->timeLeft(), 1499);
        QCOMPARE(w.widget->timeLeft(), 1499);
    }

    // A session that ran out and is started again from the widget before the overlay is
    // acknowledged starts a new full session; the finished one is not completed and credited a
    // second time.
    void startingAFinishedSessionAgainCreditsItOnce() {
        FocusWindows w;
        FakeHost host;
        RecordingSoundPlayer sounds(w.clock);
        MainPageTimer page(w, &host, &sounds);
        w.main->toggleTimer();
        w.runSeconds(1500);
        QVERIFY(w.widget->timerComplete());
        QVERIFY(page.announcement.isShown());

        w.widget->toggleTimer();
        w.sync();
        QCOMPARE(w.main->totalAccumulatedMinutes(), 25);
        QCOMPARE(w.main->focusSessionsCount(), 1);
        QCOMPARE(notifications(host).size(), 1);
        QVERIFY(w.main->isActive());
        QCOMPARE(w.main->timeLeft(), 1500);
        QVERIFY(!page.announcement.isShown()); // starting anew acknowledged the finished one

        w.runSeconds(1500);
        QCOMPARE(w.main->totalAccumulatedMinutes(), 50);
        QCOMPARE(w.main->focusHistory().value("2026-01-01"), (FocusDay{50, 2}));
        QCOMPARE(notifications(host).size(), 2);
    }

    // The notification asks for permission first and never holds up the rest of the completion.
    void completionNotifiesWhenPermitted_data() {
        QTest::addColumn<bool>("inHost");
        QTest::addColumn<bool>("permitted");
        QTest::addColumn<bool>("granted");
        QTest::addColumn<bool>("serviceFails");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<bool>("errorLogged");
        const QString notify = focusNotification(25);
        QTest::newRow("permitted") << true << true << false << false << QStringList{notify} << false;
        QTest::newRow("granted when asked") << true << false << true << false
                                            << QStringList{"requestNotificationPermission", notify} << false;
        QTest::newRow("refused") << true << false << false << false
                                 << QStringList{"requestNotificationPermission"} << false;
        QTest::newRow("service fails") << true << true << false << true << QStringList{notify} << true;
        QTest::newRow("outside the host") << false << false << false << false << QStringList{} << false;
    }
    void completionNotifiesWhenPermitted() {
        QFETCH(bool, inHost);
        QFETCH(bool, permitted);
        QFETCH(bool, granted);
        QFETCH(bool, serviceFails);
        QFETCH(bool, errorLogged);
        FocusWindows w;
        FakeHost host;
        host.notificationsPermitted = permitted;
        host.grantNotificationPermission = granted;
        if (serviceFails)
            host.failing << QStringLiteral("notify");
        if (errorLogged)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Notification error: ")));
        else
            QTest::failOnWarning(QRegularExpression(QStringLiteral("Notification error")));
        FocusTicker ticker(*w.main, w.clock, inHost ? &host : nullptr);
        QSignalSpy completed(&ticker, &FocusTicker::completed);
        w.main->setState({{"timeLeft", 1}, {"isActive", true}});
        w.runSeconds(1);
        QTEST(host.requests, "requests");
        QCOMPARE(completed.count(), 1);
        QVERIFY(w.main->timerComplete());
        QCOMPARE(w.main->totalAccumulatedMinutes(), 25);
    }
};

QTEST_GUILESS_MAIN(TestFocusTicker)
#include "tst_focusticker.moc"
