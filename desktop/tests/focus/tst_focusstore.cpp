#include "FocusWindows.h"

#include <QJsonObject>
#include <QTest>

using namespace mireva;

namespace {

QString envelope(const QJsonObject& state) {
    return json::toText({{"state", state}, {"version", 0}});
}

QJsonObject day(int minutes, int count) {
    return {{"minutes", minutes}, {"count", count}};
}

} // namespace

class TestFocusStore : public QObject {
    Q_OBJECT
private slots:
    void firstChangeWritesEveryFieldWithItsDefault() {
        FocusWindows w;
        QVERIFY(!w.storage->getItem(keys::Focus));
        w.main->setTimerComplete(false);
        QCOMPARE(w.stored(), (QJsonObject{{"state", QJsonObject{{"totalMinutes", 25},
                                                                {"timeLeft", 1500},
                                                                {"isActive", false},
                                                                {"timerComplete", false},
                                                                {"totalAccumulatedMinutes", 0},
                                                                {"focusSessionsCount", 0},
                                                                {"focusHistory", QJsonObject{}}}},
                                          {"version", 0}}));
    }

    // A stored field replaces the current value whole; a missing or ill-typed one keeps it.
    void storedStateMergesOverTheDefaults() {
        FocusWindows w;
        w.quit();
        w.storage->setItem(keys::Focus, envelope({{"totalMinutes", 45},
                                                  {"timeLeft", "lots"},
                                                  {"totalAccumulatedMinutes", 1e12},
                                                  {"focusSessionsCount", 2.5},
                                                  {"isActive", true},
                                                  {"focusHistory",
                                                   QJsonObject{{"2026-01-01", day(50, 2)},
                                                               {"2025-12-31", "not a day"},
                                                               {"2025-12-30", QJsonObject{{"minutes", 25}}}}},
                                                  {"somethingNewer", 1}}));
        w.start();
        const FocusStore& s = *w.main;
        QCOMPARE(s.totalMinutes(), 45);
        QCOMPARE(s.timeLeft(), 1500);
        QCOMPARE(s.totalAccumulatedMinutes(), 0);
        QCOMPARE(s.focusSessionsCount(), 0);
        QVERIFY(s.isActive());
        QVERIFY(!s.timerComplete());
        QCOMPARE(s.focusHistory(),
                 (QMap<QString, FocusDay>{{"2025-12-30", {25, 0}}, {"2026-01-01", {50, 2}}}));
        // A field of a newer format survives this window's next write.
        w.main->setIsActive(false);
        QCOMPARE(w.storedField(QLatin1String("somethingNewer")), QJsonValue(1));
    }

    // One completed session credits its minutes to today's key in local time, whatever UTC says.
    void completedSessionIsCreditedToTheLocalDay_data() {
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<QString>("key");
        QTest::newRow("00:30 on 2 March") << QDateTime(QDate(2026, 3, 2), QTime(0, 30)) << "2026-03-02";
        QTest::newRow("23:59:59 on 1 March")
            << QDateTime(QDate(2026, 3, 1), QTime(23, 59, 59)) << "2026-03-01";
        QTest::newRow("single digits padded") << QDateTime(QDate(2027, 9, 5), QTime(8, 0)) << "2027-09-05";
    }
    void completedSessionIsCreditedToTheLocalDay() {
        QFETCH(QDateTime, at);
        QFETCH(QString, key);
        FocusWindows w;
        w.clock.setNow(at);
        w.main->addCompletedFocus(25);
        w.main->addCompletedFocus(15);
        QCOMPARE(w.main->focusHistory(), (QMap<QString, FocusDay>{{key, {40, 2}}}));
        QCOMPARE(w.main->totalAccumulatedMinutes(), 40);
        QCOMPARE(w.main->focusSessionsCount(), 2);
        QCOMPARE(w.storedField(QLatin1String("focusHistory")), QJsonValue(QJsonObject{{key, day(40, 2)}}));
    }

    void creditsAddUpAcrossDaysAndWindows() {
        FocusWindows w;
        w.main->addCompletedFocus(25);
        w.sync();
        w.clock.advance(24 * 3600 * 1000);
        w.widget->addCompletedFocus(60); // the widget's copy had read the first credit
        w.sync();
        const QMap<QString, FocusDay> expected{{"2026-01-01", {25, 1}}, {"2026-01-02", {60, 1}}};
        QCOMPARE(w.main->focusHistory(), expected);
        QCOMPARE(w.main->totalAccumulatedMinutes(), 85);
        QCOMPARE(w.main->focusSessionsCount(), 2);
    }

    // The other window's write is read without re-reading the history when its text is the one
    // held; whatever changed, the result is the stored state.
    void readingTheOtherWindowsWriteGivesTheStoredState_data() {
        QTest::addColumn<int>("change");
        QTest::addColumn<QJsonObject>("history");
        const QJsonObject credited{{"2026-01-01", day(25, 1)}, {"2026-01-02", day(45, 1)}};
        QTest::newRow("a tick") << 0 << credited;
        QTest::newRow("a credit") << 1 << QJsonObject{{"2026-01-01", day(25, 1)}, {"2026-01-02", day(60, 2)}};
        QTest::newRow("written by hand with blanks") << 2 << QJsonObject{{"2026-01-02", day(75, 3)}};
        QTest::newRow("the same history in another member order") << 3 << credited;
    }
    void readingTheOtherWindowsWriteGivesTheStoredState() {
        QFETCH(int, change);
        QFETCH(QJsonObject, history);
        FocusWindows w;
        w.main->addCompletedFocus(25);
        w.clock.advance(24 * 3600 * 1000);
        w.main->addCompletedFocus(45);
        w.sync();
        switch (change) {
        case 0:
            w.widget->setTimeLeft(1499);
            break;
        case 1:
            w.widget->addCompletedFocus(15);
            break;
        case 2:
            w.storage->setItem(keys::Focus,
                               QStringLiteral("{ \"version\": 0, \"state\": { \"focusHistory\": "
                                              "{ \"2026-01-02\": { \"count\": 3, \"minutes\": 75 } }, "
                                              "\"timeLeft\": 42, \"totalMinutes\": 25, \"isActive\": false, "
                                              "\"timerComplete\": false, \"totalAccumulatedMinutes\": 75, "
                                              "\"focusSessionsCount\": 3 } }"));
            break;
        case 3: {
            QJsonObject state = w.main->state();
            state.insert("timeLeft", 7);
            state.insert("isActive", true);
            w.storage->setItem(keys::Focus, json::toText({{"version", 0}, {"state", state}}));
            break;
        }
        }
        w.sync();
        const QJsonObject stored = w.stored().value("state").toObject();
        QCOMPARE(stored.value("focusHistory").toObject(), history);
        QCOMPARE(w.main->state(), stored);
        // And the next write stores what was read.
        w.main->setIsActive(w.main->isActive());
        QCOMPARE(w.stored().value("state").toObject(), stored);
    }

    // Start, pause and reset from every state the timer can be in.
    void toggleAndReset_data() {
        QTest::addColumn<int>("timeLeft");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<int>("toggledTimeLeft");
        QTest::addColumn<bool>("toggledActive");
        QTest::addColumn<bool>("toggledComplete");
        QTest::newRow("ready starts") << 2700 << false << false << 2700 << true << false;
        QTest::newRow("running pauses") << 1200 << true << false << 1200 << false << false;
        QTest::newRow("paused resumes") << 1200 << false << false << 1200 << true << false;
        // Starting a session that ran out and was not acknowledged would complete it again.
        QTest::newRow("finished starts anew") << 0 << false << true << 2700 << true << false;
        QTest::newRow("run out, acknowledged elsewhere") << 0 << false << false << 2700 << true << false;
    }
    void toggleAndReset() {
        QFETCH(int, timeLeft);
        QFETCH(bool, active);
        QFETCH(bool, complete);
        FocusWindows w;
        w.main->setTotalMinutes(45);
        w.main->setState({{"timeLeft", timeLeft}, {"isActive", active}, {"timerComplete", complete}});

        w.main->toggleTimer();
        QTEST(w.main->timeLeft(), "toggledTimeLeft");
        QTEST(w.main->isActive(), "toggledActive");
        QTEST(w.main->timerComplete(), "toggledComplete");
        QCOMPARE(w.main->totalAccumulatedMinutes(), 0);

        w.main->resetTimer();
        QCOMPARE(w.main->timeLeft(), 2700);
        QVERIFY(!w.main->isActive());
        QVERIFY(!w.main->timerComplete());
        QCOMPARE(w.storedField(QLatin1String("timeLeft")), QJsonValue(2700));
    }
};

QTEST_GUILESS_MAIN(TestFocusStore)
#include "tst_focusstore.moc"
