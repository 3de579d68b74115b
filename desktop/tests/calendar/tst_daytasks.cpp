#include "calendar/DayTasks.h"

#include <QTest>

using namespace mireva;

namespace {

CalendarTask task(const QString& dueDate, bool completed = false, int weight = 0, qint64 createdAt = 0) {
    return CalendarTask{parseDayKey(dueDate), completed, weight, createdAt};
}

} // namespace

class TestDayTasks : public QObject {
    Q_OBJECT
private slots:
    // Three open tasks and one completed on a day: the completed one comes last in the cell and
    // in the dialog, and the day counts four.
    void completedTaskComesLast() {
        const QList<CalendarTask> tasks{task("2025-03-12", true, 3, 400), task("2025-03-12", false, 0, 300),
                                        task("2025-03-12", false, 2, 100), task("2025-03-12", false, 2, 200)};
        const DayBuckets buckets(tasks, QDate(2025, 3, 10), 7);
        const QList<int> cell = buckets.tasksOn(QDate(2025, 3, 12));
        QCOMPARE(cell, (QList<int>{1, 2, 3, 0}));
        QCOMPARE(dayDialogOrder(tasks, cell), (QList<int>{3, 2, 1, 0}));
    }

    void dialogOrder_data() {
        QTest::addColumn<QList<CalendarTask>>("tasks");
        QTest::addColumn<QList<int>>("expected");

        QTest::newRow("open before completed, even of higher priority")
            << QList<CalendarTask>{task("d", true, 3, 9), task("d", false, 0, 1)} << QList<int>{1, 0};
        QTest::newRow("priority weight, highest first")
            << QList<CalendarTask>{task("d", false, 1, 5), task("d", false, 3, 1), task("d", false, 2, 9)}
            << QList<int>{1, 2, 0};
        QTest::newRow("then newest first")
            << QList<CalendarTask>{task("d", false, 2, 100), task("d", false, 2, 300),
                                   task("d", false, 2, 200)}
            << QList<int>{1, 2, 0};
        QTest::newRow("completed ones ordered the same way")
            << QList<CalendarTask>{task("d", true, 0, 5), task("d", true, 1, 1), task("d", false, 0, 0)}
            << QList<int>{2, 1, 0};
        QTest::newRow("ties keep the store's order")
            << QList<CalendarTask>{task("d", false, 1, 7), task("d", false, 1, 7), task("d", false, 1, 7)}
            << QList<int>{0, 1, 2};
    }
    void dialogOrder() {
        QFETCH(QList<CalendarTask>, tasks);
        QFETCH(QList<int>, expected);
        // Handed over in reverse, so a tie can only come out in store order if the order restores it.
        QList<int> positions;
        for (int i = static_cast<int>(tasks.size()) - 1; i >= 0; --i)
            positions << i;
        QCOMPARE(dayDialogOrder(tasks, positions), expected);
    }

    // Each task lands in the cell whose key equals its due date, and nowhere else.
    void bucketsByDay() {
        const QList<CalendarTask> tasks{
            task("2024-12-30"),       // 0: first cell
            task(QString()),          // 1: no day
            task("2025-01-05"),       // 2: last cell
            task("2025-01-06"),       // 3: the day after the run
            task("2024-12-29"),       // 4: the day before
            task("2025-1-1"),         // 5: not a key
            task("2025-02-30"),       // 6: no such day
            task("2025-01-01 "),      // 7: not a key
            task("2025-01-01", true), // 8: completed
            task("2025-01-01"),       // 9
        };
        const DayBuckets buckets(tasks, QDate(2024, 12, 30), 7);
        QCOMPARE(buckets.days(), 7);
        QCOMPARE(buckets.tasksOn(0), (QList<int>{0}));
        QCOMPARE(buckets.tasksOn(QDate(2025, 1, 1)), (QList<int>{9, 8}));
        QCOMPARE(buckets.tasksOn(6), (QList<int>{2}));
        int placed = 0;
        for (int cell = 0; cell < buckets.days(); ++cell)
            placed += static_cast<int>(buckets.tasksOn(cell).size());
        QCOMPARE(placed, 4);
        QVERIFY(buckets.tasksOn(-1).isEmpty());
        QVERIFY(buckets.tasksOn(7).isEmpty());
    }

    void parseKey_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("expected");
        QTest::newRow("day") << "2025-03-05" << QDate(2025, 3, 5);
        QTest::newRow("leap day") << "2024-02-29" << QDate(2024, 2, 29);
        QTest::newRow("no leap day in 2100") << "2100-02-29" << QDate();
        QTest::newRow("not padded") << "2025-3-5" << QDate();
        QTest::newRow("month 13") << "2025-13-01" << QDate();
        QTest::newRow("with a time") << "2025-03-05T10:00" << QDate();
        QTest::newRow("signs") << "+025-03-05" << QDate();
        QTest::newRow("empty") << "" << QDate();
    }
    void parseKey() {
        QFETCH(QString, text);
        QFETCH(QDate, expected);
        QCOMPARE(parseDayKey(text), expected);
    }
};

QTEST_GUILESS_MAIN(TestDayTasks)
#include "tst_daytasks.moc"
