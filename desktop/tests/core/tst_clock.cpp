/*
 * Tests the two clocks behind the Clock interface. ManualClock moves only when advance is called:
 * timers due inside the advanced span fire in due order with nowMs set to their due time, timers
 * started or stopped from callbacks take effect within the same advance, and a timer whose context
 * object is deleted never fires. RealClock is checked for stopping a timer before it fires and for
 * running timers from the event loop.
 */
#include "core/RealClock.h"
#include "fakes/ManualClock.h"

#include <QSignalSpy>
#include <QTest>

using namespace mireva;

class TestClock : public QObject {
    Q_OBJECT
private slots:
    void manualFiresInDueOrderAtDueTime() {
        ManualClock clock(1000);
        QStringList fired;
        QList<qint64> at;
        clock.singleShot(300, nullptr, [&] {
            fired << "c";
            at << clock.nowMs();
        });
        clock.singleShot(100, nullptr, [&] {
            fired << "a";
            at << clock.nowMs();
        });
        clock.singleShot(100, nullptr, [&] {
            fired << "b";
            at << clock.nowMs();
        });
        // Time 1000 to 1250: the two timers due at 1100 fire and see nowMs 1100, not 1250; with
        // the same due time they run in start order, "a" before "b". "c", due at 1300, waits.
        clock.advance(250);
        QCOMPARE(fired, (QStringList{"a", "b"}));
        QCOMPARE(at, (QList<qint64>{1100, 1100}));
        QCOMPARE(clock.nowMs(), 1250);
        // A timer due exactly at the end of an advance fires in it, and fired single-shot timers
        // leave no pending entry.
        clock.advance(50);
        QCOMPARE(fired, (QStringList{"a", "b", "c"}));
        QCOMPARE(clock.pendingTimers(), 0);
    }

    void manualRepeatingTicksEveryInterval() {
        ManualClock clock(0);
        int ticks = 0;
        const auto id = clock.repeating(1000, nullptr, [&] { ++ticks; });
        // 1500 seconds at a 1000 ms interval: the repeating timer fires once per elapsed interval,
        // 1500 times, not once per advance call.
        clock.advance(1500 * 1000);
        QCOMPARE(ticks, 1500);
        clock.stop(id);
        clock.advance(10'000);
        QCOMPARE(ticks, 1500);
        QVERIFY(!clock.isActive(id));
    }

    void manualTimerStartedInsideCallbackFiresWithinSameAdvance() {
        ManualClock clock(0);
        QList<qint64> at;
        clock.singleShot(100, nullptr, [&] {
            at << clock.nowMs();
            // Started at 100, due at 200, which lies inside the same 1000 ms advance, so it fires
            // then rather than waiting for another advance.
            clock.singleShot(100, nullptr, [&] { at << clock.nowMs(); });
        });
        clock.advance(1000);
        QCOMPARE(at, (QList<qint64>{100, 200}));
    }

    void manualStopInsideCallbackCancelsLaterTimer() {
        ManualClock clock(0);
        int later = 0;
        Clock::TimerId second = Clock::NoTimer;
        // The lambda captures second by reference, so it reads the id assigned on the next line;
        // stopped at 10, the timer due at 20 never runs.
        clock.singleShot(10, nullptr, [&] { clock.stop(second); });
        second = clock.singleShot(20, nullptr, [&] { ++later; });
        clock.advance(100);
        QCOMPARE(later, 0);
    }

    void timerDiesWithItsContext() {
        ManualClock clock(0);
        int fired = 0;
        auto* owner = new QObject;
        clock.singleShot(10, owner, [&] { ++fired; });
        clock.repeating(10, owner, [&] { ++fired; });
        // Deleting the context cancels both the single-shot and the repeating timer.
        delete owner;
        clock.advance(100);
        QCOMPARE(fired, 0);
    }

    void todayIsTheLocalDate() {
        // 2026-03-01 17:00 UTC is already 2026-03-02 in Shanghai (the tests' time zone).
        ManualClock clock(QDateTime(QDate(2026, 3, 1), QTime(17, 0), Qt::UTC).toMSecsSinceEpoch());
        QCOMPARE(clock.today(), QDate(2026, 3, 2));
    }

    void realClockSingleShotAndStop() {
        RealClock clock;
        int fired = 0;
        // A zero delay still does not fire inside singleShot: the timer is active afterwards and
        // can be stopped. QTRY_COMPARE runs the event loop until the other timer adds 1; a total
        // of 101 would show the stopped one ran.
        const auto stopped = clock.singleShot(0, nullptr, [&] { fired += 100; });
        clock.singleShot(0, nullptr, [&] { ++fired; });
        QVERIFY(clock.isActive(stopped));
        clock.stop(stopped);
        QVERIFY(!clock.isActive(stopped));
        QTRY_COMPARE(fired, 1);
        QVERIFY(qAbs(clock.nowMs() - QDateTime::currentMSecsSinceEpoch()) < 1000);
    }
};

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
