/*
 * Tests CalendarGrid, which lays out dates in Monday-first rows: six full weeks (42 cells) around
 * the reference date's month, or the seven days of its week. The data rows trace worked dates
 * across month, year and leap-year boundaries. The checks cover cell counts, first and last cells,
 * which cells count as in the month, stepping with previous and next, switching mode, the weekday
 * labels and year-month title, and the dayKey text of a date.
 */
#include "calendar/CalendarGrid.h"

#include <QTest>

using namespace mireva;

using Mode = CalendarGrid::Mode;

class TestCalendarGrid : public QObject {
    Q_OBJECT
private slots:
    // Each row gives a date in the month, the expected first cell (the Monday on or before the
    // 1st), the number of cells before the 1st, and the last of the 42 cells. For example,
    // February 1 2021 plus 41 days is March 14.
    void monthGrid_data() {
        QTest::addColumn<QDate>("reference");
        QTest::addColumn<QDate>("firstCell");
        QTest::addColumn<int>("leadingDays");
        QTest::addColumn<QDate>("lastCell");

        // 2021-02-01 is a Monday: no leading days, 28 days, then 14 days of March.
        QTest::newRow("1st on Monday, 28-day February")
            << QDate(2021, 2, 17) << QDate(2021, 2, 1) << 0 << QDate(2021, 3, 14);
        // 2023-01-01 is a Sunday: six days of December before it.
        QTest::newRow("1st on Sunday") << QDate(2023, 1, 1) << QDate(2022, 12, 26) << 6 << QDate(2023, 2, 5);
        // 2025-05-01 is a Thursday, April has 30 days: the 28th, 29th and 30th lead.
        QTest::newRow("three leading days of a 30-day month")
            << QDate(2025, 5, 31) << QDate(2025, 4, 28) << 3 << QDate(2025, 6, 8);
        // 2024-02-01 is a Thursday, February has 29 days.
        QTest::newRow("leap year February")
            << QDate(2024, 2, 29) << QDate(2024, 1, 29) << 3 << QDate(2024, 3, 10);
        // 2000 is a leap year (divisible by 400); 2000-02-01 is a Tuesday.
        QTest::newRow("February 2000") << QDate(2000, 2, 1) << QDate(2000, 1, 31) << 1 << QDate(2000, 3, 12);
        // 2100 is not (divisible by 100 only); 2100-02-01 is a Monday.
        QTest::newRow("February 2100") << QDate(2100, 2, 10) << QDate(2100, 2, 1) << 0 << QDate(2100, 3, 14);
        // 2024-12-01 is a Sunday; the grid runs into January of the next year.
        QTest::newRow("December into the next year")
            << QDate(2024, 12, 24) << QDate(2024, 11, 25) << 6 << QDate(2025, 1, 5);
    }
    void monthGrid() {
        QFETCH(QDate, reference);
        QFETCH(QDate, firstCell);
        QFETCH(int, leadingDays);
        QFETCH(QDate, lastCell);

        const CalendarGrid grid(reference, Mode::Month);
        const QList<QDate> cells = grid.cells();
        // Always 42 cells, even for a February that fits in four rows, as in 2021.
        QCOMPARE(cells.size(), 42);
        QCOMPARE(cells.first(), firstCell);
        QCOMPARE(cells.last(), lastCell);
        // Neighbouring cells are exactly one day apart, so the grid has no gaps or repeats.
        for (int i = 1; i < cells.size(); ++i)
            QCOMPARE(cells[i - 1].daysTo(cells[i]), 1);
        // weekdayIndex counts Monday as 0, so the grid starts on a Monday.
        QCOMPARE(CalendarGrid::weekdayIndex(cells.first()), 0);

        const QDate first(reference.year(), reference.month(), 1);
        QCOMPARE(cells[leadingDays], first);
        int inMonth = 0;
        for (int i = 0; i < cells.size(); ++i) {
            // Cells from index leadingDays through the month's last day are in the month. For May
            // 2025 that is cells 3 to 33 (3 + 31 days), and the others are dimmed.
            const bool expected = i >= leadingDays && i < leadingDays + first.daysInMonth();
            QCOMPARE(grid.isInMonth(cells[i]), expected);
            inMonth += expected;
        }
        QCOMPARE(inMonth, first.daysInMonth());
    }

    void weekRow_data() {
        QTest::addColumn<QDate>("reference");
        QTest::addColumn<QDate>("monday");

        // Each row pairs a date with the Monday that starts its week.
        QTest::newRow("Monday") << QDate(2025, 3, 10) << QDate(2025, 3, 10);
        QTest::newRow("Wednesday across the new year") << QDate(2025, 1, 1) << QDate(2024, 12, 30);
        QTest::newRow("Sunday") << QDate(2023, 1, 1) << QDate(2022, 12, 26);
        QTest::newRow("leap day") << QDate(2024, 2, 29) << QDate(2024, 2, 26);
    }
    void weekRow() {
        QFETCH(QDate, reference);
        QFETCH(QDate, monday);

        const CalendarGrid grid(reference, Mode::Week);
        const QList<QDate> cells = grid.cells();
        QCOMPARE(cells.size(), 7);
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(cells[i], monday.addDays(i));
            QVERIFY(grid.isInMonth(cells[i])); // no day is dimmed in a week
        }
        // The row ends on Sunday, index 6.
        QCOMPARE(CalendarGrid::weekdayIndex(cells.last()), 6);
    }

    void navigation_data() {
        QTest::addColumn<QDate>("start");
        // The mode is stored as an int and turned back into Mode in the test.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("steps"); // negative: back
        QTest::addColumn<QDate>("reference");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QDate>("firstCell");

        const int month = int(Mode::Month);
        const int week = int(Mode::Week);
        QTest::newRow("month back across the year")
            << QDate(2025, 1, 15) << month << -1 << QDate(2024, 12, 1) << "2024年12月" << QDate(2024, 11, 25);
        // Month steps set the reference to the 1st of the new month, so January 31 forward gives
        // February 1.
        QTest::newRow("month forward from the 31st")
            << QDate(2024, 1, 31) << month << 1 << QDate(2024, 2, 1) << "2024年2月" << QDate(2024, 1, 29);
        // Twelve steps forward from the leap day reach February 1 2025, whose grid starts on
        // Monday January 27.
        QTest::newRow("month forward twelve times")
            << QDate(2024, 2, 29) << month << 12 << QDate(2025, 2, 1) << "2025年2月" << QDate(2025, 1, 27);
        // From a Wednesday, back one week: the previous Monday-to-Sunday, title of the new date.
        QTest::newRow("week back on a Wednesday")
            << QDate(2025, 3, 12) << week << -1 << QDate(2025, 3, 5) << "2025年3月" << QDate(2025, 3, 3);
        QTest::newRow("week back across months")
            << QDate(2025, 3, 5) << week << -1 << QDate(2025, 2, 26) << "2025年2月" << QDate(2025, 2, 24);
        QTest::newRow("week back across years")
            << QDate(2025, 1, 8) << week << -2 << QDate(2024, 12, 25) << "2024年12月" << QDate(2024, 12, 23);
        // Week steps move the reference by seven days: 2025-12-31 plus 7 is 2026-01-07, whose
        // Monday is January 5.
        QTest::newRow("week forward across years")
            << QDate(2025, 12, 31) << week << 1 << QDate(2026, 1, 7) << "2026年1月" << QDate(2026, 1, 5);
        // The week reaches into February; the title keeps the reference date's month.
        QTest::newRow("week reaching into the next month")
            << QDate(2025, 1, 23) << week << 1 << QDate(2025, 1, 30) << "2025年1月" << QDate(2025, 1, 27);
    }
    void navigation() {
        QFETCH(QDate, start);
        QFETCH(int, mode);
        QFETCH(int, steps);
        QFETCH(QDate, reference);
        QFETCH(QString, title);
        QFETCH(QDate, firstCell);

        CalendarGrid grid(start, Mode(mode));
        // Steps one at a time, previous for a negative count and next otherwise; zero steps leave
        // the grid as built.
        for (int i = 0; i < qAbs(steps); ++i)
            steps < 0 ? grid.previous() : grid.next();
        QCOMPARE(grid.reference(), reference);
        // The title is the reference date's year and unpadded month in the 年/月 form.
        QCOMPARE(grid.title(), title);
        QCOMPARE(grid.cells().first(), firstCell);
    }

    // After month navigation the reference is the 1st, so the week view shows its week; going
    // to today keeps the mode.
    void switchingModeKeepsReference() {
        CalendarGrid grid(QDate(2025, 6, 18), Mode::Month);
        grid.next();
        grid.setMode(Mode::Week);
        // next() in month mode moved the reference to July 1, and the mode switch keeps it.
        QCOMPARE(grid.reference(), QDate(2025, 7, 1));
        // July 1 2025 is a Tuesday, so its week starts Monday June 30.
        QCOMPARE(grid.cells().first(), QDate(2025, 6, 30));
        QCOMPARE(grid.title(), QStringLiteral("2025年7月"));

        // goTo moves the reference but keeps week mode, so the cells start at Monday June 16.
        grid.goTo(QDate(2025, 6, 18));
        QCOMPARE(grid.mode(), Mode::Week);
        QCOMPARE(grid.cells().first(), QDate(2025, 6, 16));
    }

    void weekdayHeader() {
        QStringList labels;
        QList<bool> weekend;
        for (int i = 0; i < 7; ++i) {
            labels << CalendarGrid::weekdayLabel(i);
            weekend << CalendarGrid::isWeekend(i);
        }
        QCOMPARE(labels, (QStringList{"周一", "周二", "周三", "周四", "周五", "周六", "周日"}));
        // Only indexes 5 and 6, Saturday and Sunday, count as weekend.
        QCOMPARE(weekend, (QList<bool>{false, false, false, false, false, true, true}));
    }

    void dayKey() {
        // Month and day are padded to two digits, as in yyyy-MM-dd.
        QCOMPARE(CalendarGrid::dayKey(QDate(2025, 3, 5)), QStringLiteral("2025-03-05"));
        QCOMPARE(CalendarGrid::dayKey(QDate(1999, 12, 31)), QStringLiteral("1999-12-31"));
    }
};

// Runs the tests without a GUI application; the .moc include supplies this class's meta-object
// code.
QTEST_GUILESS_MAIN(TestCalendarGrid)
#include "tst_calendargrid.moc"
