#include "calendar/SolarTermTable.h"

#include <QTest>

using namespace mireva;

class TestSolarTerms : public QObject {
    Q_OBJECT
private slots:
    void tableCoversTheCentury() {
        const SolarTermTable& table = SolarTermTable::builtIn();
        QCOMPARE(table.firstYear(), 1900);
        QCOMPARE(table.lastYear(), 2100);
        QCOMPARE(table.termOn(QDate(1899, 12, 22)), -1);
        QCOMPARE(table.termOn(QDate(2101, 1, 5)), -1);
    }

    // Published dates (China Standard Time): 2013 from the Hong Kong Observatory's table of the
    // 24 solar terms; 2025 as printed in the Chinese almanacs for the year.
    void publishedDates_data() {
        QTest::addColumn<int>("year");
        QTest::addColumn<QList<int>>("days"); // day of the month of 小寒, 大寒, 立春 … 冬至
        QTest::newRow("2013") << 2013 << QList<int>{5, 20, 4, 18, 5, 20, 4, 20, 5, 21, 5, 21,
                                                    7, 22, 7, 23, 7, 23, 8, 23, 7, 22, 7, 22};
        QTest::newRow("2025") << 2025 << QList<int>{5, 20, 3, 18, 5, 20, 4, 20, 5, 21, 5, 21,
                                                    7, 22, 7, 23, 7, 23, 8, 23, 7, 22, 7, 21};
    }
    void publishedDates() {
        QFETCH(int, year);
        QFETCH(QList<int>, days);
        const SolarTermTable& table = SolarTermTable::builtIn();
        for (int term = 0; term < SolarTermTable::TermCount; ++term) {
            const QDate date(year, term / 2 + 1, days[term]);
            QCOMPARE(table.date(year, term), date);
            QCOMPARE(table.termOn(date), term);
            QCOMPARE(table.termOn(date.addDays(1)), -1);
        }
    }

    void names() {
        QCOMPARE(SolarTermTable::name(0), QStringLiteral("小寒"));
        QCOMPARE(SolarTermTable::name(2), QStringLiteral("立春"));
        QCOMPARE(SolarTermTable::name(6), QStringLiteral("清明"));
        QCOMPARE(SolarTermTable::name(23), QStringLiteral("冬至"));
        QCOMPARE(SolarTermTable::name(24), QString());
    }

    void malformedTable_data() {
        QTest::addColumn<QByteArray>("text");
        const QByteArray days = " 05 20 04 18 05 20 04 20 05 21 05 21 07 22 07 23 07 23 08 23 07 22 07 22";
        QTest::newRow("empty") << QByteArray("# only a comment\n");
        QTest::newRow("23 days") << QByteArray("2013" + days.left(days.size() - 3));
        QTest::newRow("no such day") << QByteArray("2013" + QByteArray(days).replace(" 18 ", " 30 "));
        QTest::newRow("gap between years") << QByteArray("2013" + days + "\n2015" + days);
        QTest::newRow("not a number") << QByteArray("2013" + QByteArray(days).replace(" 21 ", " xx "));
    }
    void malformedTable() {
        QFETCH(QByteArray, text);
        QVERIFY(!SolarTermTable::parse(text).has_value());
    }

    void wellFormedTable() {
        const auto table = SolarTermTable::parse("# comment\n2013 05 20 04 18 05 20 04 20 05 21 05 21 "
                                                 "07 22 07 23 07 23 08 23 07 22 07 22\n");
        QVERIFY(table.has_value());
        QCOMPARE(table->termOn(QDate(2013, 12, 22)), 23);
        QVERIFY(!table->covers(2014));
    }
};

QTEST_GUILESS_MAIN(TestSolarTerms)
#include "tst_solarterms.moc"
