#include "calendar/DayAnnotator.h"
#include "calendar/HolidaySchedule.h"
#include "calendar/LunarCalendar.h"
#include "calendar/SolarTermTable.h"

#include <QTest>

using namespace mireva;

class TestLunarCalendar : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_calendar.isAvailable()); }

    // Known Gregorian-to-lunar pairs. Sources: lists of lunar new year days (1945-1996 year spans,
    // 1993-2019 lists); the State Council's holiday notices for 2023-2026, which name the lunar
    // dates of their days (除夕, 腊月二十八, 正月初七) and put the Dragon Boat and Mid-Autumn
    // holidays on their days; published leap months (闰四月 2001 and 2020 from 5月23日, 闰二月
    // 2023, 闰六月 2025, the 闰十一月 of 2033); and dates every Chinese calendar carries (the
    // Wuchang uprising on 八月十九, 1911; 1 October 1949 on 八月初十).
    void conversion_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<bool>("leap");
        QTest::addColumn<int>("day");

        const auto row = [](int y, int m, int d, int lunarYear, int month, bool leap, int day) {
            const QDate date(y, m, d);
            QTest::addRow("%s", qPrintable(date.toString(Qt::ISODate)))
                << date << lunarYear << month << leap << day;
        };
        // Lunar new year days.
        for (const QDate& date :
             {QDate(1900, 1, 31), QDate(1920, 2, 20), QDate(1945, 2, 13), QDate(1946, 2, 2),
              QDate(1949, 1, 29), QDate(1953, 2, 14), QDate(1960, 1, 28), QDate(1966, 1, 21),
              QDate(1971, 1, 27), QDate(1976, 1, 31), QDate(1978, 2, 7),  QDate(1980, 2, 16),
              QDate(1984, 2, 2),  QDate(1985, 2, 20), QDate(1990, 1, 27), QDate(1993, 1, 23),
              QDate(1994, 2, 10), QDate(1996, 2, 19), QDate(1997, 2, 7),  QDate(1998, 1, 28),
              QDate(1999, 2, 16), QDate(2000, 2, 5),  QDate(2001, 1, 24), QDate(2003, 2, 1),
              QDate(2004, 1, 22), QDate(2005, 2, 9),  QDate(2007, 2, 18), QDate(2008, 2, 7),
              QDate(2009, 1, 26), QDate(2011, 2, 3),  QDate(2012, 1, 23), QDate(2013, 2, 10),
              QDate(2014, 1, 31), QDate(2016, 2, 8),  QDate(2017, 1, 28), QDate(2018, 2, 16),
              QDate(2019, 2, 5),  QDate(2020, 1, 25), QDate(2021, 2, 12), QDate(2022, 2, 1),
              QDate(2024, 2, 10), QDate(2025, 1, 29), QDate(2026, 2, 17), QDate(2050, 1, 23),
              QDate(2100, 2, 9)})
            row(date.year(), date.month(), date.day(), date.year(), 1, false, 1);
        // Around the new year, from the holiday notices: the twelfth month of 30 and of 29 days.
        row(2024, 2, 9, 2023, 12, false, 30);
        row(2025, 1, 28, 2024, 12, false, 29);
        row(2025, 2, 4, 2025, 1, false, 7);
        row(2026, 2, 15, 2025, 12, false, 28);
        row(2026, 2, 23, 2026, 1, false, 7);
        // Leap months: their first days, and the months around them.
        row(1995, 9, 25, 1995, 8, true, 1);
        row(2001, 5, 23, 2001, 4, true, 1);
        row(2004, 3, 21, 2004, 2, true, 1);
        row(2006, 8, 24, 2006, 7, true, 1);
        row(2009, 6, 23, 2009, 5, true, 1);
        row(2012, 5, 21, 2012, 4, true, 1);
        row(2014, 10, 24, 2014, 9, true, 1);
        row(2017, 7, 23, 2017, 6, true, 1);
        row(2020, 5, 23, 2020, 4, true, 1);
        row(2020, 6, 21, 2020, 5, false, 1);
        row(2023, 3, 21, 2023, 2, false, 30);
        row(2023, 3, 22, 2023, 2, true, 1);
        row(2023, 4, 20, 2023, 3, false, 1);
        row(2025, 7, 25, 2025, 6, true, 1);
        row(2033, 12, 22, 2033, 11, true, 1);
        // Dragon Boat and Mid-Autumn days.
        row(2023, 6, 22, 2023, 5, false, 5);
        row(2024, 6, 10, 2024, 5, false, 5);
        row(2025, 5, 31, 2025, 5, false, 5);
        row(2026, 6, 19, 2026, 5, false, 5);
        row(2001, 10, 1, 2001, 8, false, 15);
        row(2020, 10, 1, 2020, 8, false, 15);
        row(2023, 9, 29, 2023, 8, false, 15);
        row(2024, 9, 17, 2024, 8, false, 15);
        row(2025, 10, 6, 2025, 8, false, 15);
        row(2026, 9, 25, 2026, 8, false, 15);
        // Historical dates.
        row(1911, 10, 10, 1911, 8, false, 19);
        row(1949, 10, 1, 1949, 8, false, 10);
    }
    void conversion() {
        QFETCH(QDate, date);
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(bool, leap);
        QFETCH(int, day);
        QCOMPARE(m_calendar.lunarDate(date), (LunarDate{year, month, leap, day}));
    }

    // A solar eclipse happens at new moon, which begins a lunar month: the day of each central
    // eclipse (in China Standard Time, none within two hours of midnight) is a 初一.
    void eclipsesFallOnFirstDays_data() {
        QTest::addColumn<QDate>("date");
        for (const QDate& date :
             {QDate(1914, 8, 21), QDate(1919, 5, 29), QDate(1936, 6, 19), QDate(1941, 9, 21),
              QDate(1980, 2, 16), QDate(1987, 9, 23), QDate(1999, 8, 11), QDate(2008, 8, 1),
              QDate(2009, 7, 22), QDate(2012, 5, 21), QDate(2017, 8, 22), QDate(2020, 6, 21),
              QDate(2023, 4, 20), QDate(2024, 4, 9), QDate(2034, 3, 20), QDate(2035, 9, 2),
              QDate(2045, 8, 13), QDate(2063, 8, 24), QDate(2070, 4, 11)})
            QTest::addRow("%s", qPrintable(date.toString(Qt::ISODate))) << date;
    }
    void eclipsesFallOnFirstDays() {
        QFETCH(QDate, date);
        QCOMPARE(m_calendar.lunarDate(date).day, 1);
        QVERIFY(m_calendar.lunarDate(date.addDays(-1)).day >= 29);
    }

    // Runs of days converted together match the days converted one by one, across new years,
    // leap months and both ends of the supported range.
    void runsMatchSingleDays_data() {
        QTest::addColumn<QDate>("first");
        QTest::addColumn<int>("days");
        QTest::newRow("1900") << QDate(1900, 1, 1) << 400;
        QTest::newRow("闰二月 2023") << QDate(2023, 1, 1) << 400;
        QTest::newRow("闰六月 2025") << QDate(2025, 6, 1) << 300;
        QTest::newRow("闰十一月 2033") << QDate(2033, 11, 1) << 120;
        QTest::newRow("2100") << QDate(2100, 1, 1) << 365;
        QTest::newRow("one day") << QDate(2024, 2, 9) << 1;
    }
    void runsMatchSingleDays() {
        QFETCH(QDate, first);
        QFETCH(int, days);
        const QList<LunarDate> run = m_calendar.lunarDates(first, days);
        QCOMPARE(run.size(), days);
        for (int i = 0; i < days; ++i)
            QCOMPARE(run[i], m_calendar.lunarDate(first.addDays(i)));
    }

    void names_data() {
        QTest::addColumn<int>("month");
        QTest::addColumn<bool>("leap");
        QTest::addColumn<int>("day");
        QTest::addColumn<QString>("monthName");
        QTest::addColumn<QString>("dayName");
        QTest::newRow("1") << 1 << false << 1 << "正月"
                           << "初一";
        QTest::newRow("2 leap") << 2 << true << 10 << "闰二月"
                                << "初十";
        QTest::newRow("10") << 10 << false << 11 << "十月"
                            << "十一";
        QTest::newRow("11") << 11 << false << 20 << "冬月"
                            << "二十";
        QTest::newRow("11 leap") << 11 << true << 21 << "闰冬月"
                                 << "廿一";
        QTest::newRow("12") << 12 << false << 29 << "腊月"
                            << "廿九";
        QTest::newRow("6 leap") << 6 << true << 30 << "闰六月"
                                << "三十";
        QTest::newRow("out of range") << 13 << false << 31 << ""
                                      << "";
    }
    void names() {
        QFETCH(int, month);
        QFETCH(bool, leap);
        QFETCH(int, day);
        QFETCH(QString, monthName);
        QFETCH(QString, dayName);
        QCOMPARE(LunarCalendar::monthName(month, leap), monthName);
        QCOMPARE(LunarCalendar::dayName(day), dayName);
    }

    // The text under the day number: a festival, else the solar term, else the lunar day (the
    // month's name on its first day).
    void cellText_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("description");

        QTest::newRow("除夕 on the 30th") << QDate(2024, 2, 9) << "除夕"
                                          << "农历腊月三十，除夕";
        QTest::newRow("除夕 on the 29th") << QDate(2025, 1, 28) << "除夕"
                                          << "农历腊月廿九，除夕";
        QTest::newRow("the 29th of a 30-day month") << QDate(2024, 2, 8) << "廿九"
                                                    << "农历腊月廿九";
        QTest::newRow("春节") << QDate(2025, 1, 29) << "春节"
                              << "农历正月初一，春节";
        QTest::newRow("元宵节") << QDate(2024, 2, 24) << "元宵节"
                                << "农历正月十五，元宵节";
        QTest::newRow("腊八节") << QDate(2024, 1, 18) << "腊八节"
                                << "农历腊月初八，腊八节";
        QTest::newRow("七夕") << QDate(2025, 8, 29) << "七夕"
                              << "农历七月初七，七夕";
        QTest::newRow("no 七夕 in a leap month") << QDate(2025, 7, 31) << "初七"
                                                 << "农历闰六月初七";
        QTest::newRow("no 端午 in a leap month") << QDate(2009, 6, 27) << "初五"
                                                 << "农历闰五月初五";
        QTest::newRow("重阳节") << QDate(2025, 10, 29) << "重阳节"
                                << "农历九月初九，重阳节";
        QTest::newRow("lunar festival before a Gregorian one") << QDate(2020, 10, 1) << "中秋节"
                                                               << "农历八月十五，中秋节，国庆节";
        QTest::newRow("Gregorian festival") << QDate(2025, 1, 1) << "元旦"
                                            << "农历腊月初二，元旦";
        QTest::newRow("month name on the 1st") << QDate(2023, 3, 22) << "闰二月"
                                               << "农历闰二月初一";
        QTest::newRow("solar term") << QDate(2024, 12, 21) << "冬至"
                                    << "农历冬月廿一，冬至";
        QTest::newRow("solar term on a 1st") << QDate(2023, 4, 20) << "谷雨"
                                             << "农历三月初一，谷雨";
    }
    void cellText() {
        QFETCH(QDate, date);
        QFETCH(QString, text);
        QFETCH(QString, description);
        const HolidaySchedule noHolidays;
        const DayAnnotator annotator(SolarTermTable::builtIn(), noHolidays);
        const DayAnnotation day = annotator.annotate(date);
        QCOMPARE(day.cellText(), text);
        QCOMPARE(day.description(), description);
    }

    // A month's 42 cells annotated in one go give what each day gives alone.
    void runMatchesSingleDays() {
        const HolidaySchedule noHolidays;
        const DayAnnotator annotator(SolarTermTable::builtIn(), noHolidays);
        QList<QDate> dates;
        for (QDate d(2025, 1, 20); dates.size() < 42; d = d.addDays(1))
            dates << d;
        dates << QDate(2024, 2, 9); // not following: converted on its own
        const QList<DayAnnotation> run = annotator.annotate(dates);
        QCOMPARE(run.size(), dates.size());
        for (int i = 0; i < dates.size(); ++i)
            QCOMPARE(run[i].description(), annotator.annotate(dates[i]).description());
    }

private:
    LunarCalendar m_calendar;
};

QTEST_GUILESS_MAIN(TestLunarCalendar)
#include "tst_lunarcalendar.moc"
