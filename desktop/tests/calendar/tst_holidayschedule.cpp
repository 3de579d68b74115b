#include "calendar/HolidaySchedule.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace mireva;

using Kind = HolidaySchedule::Mark::Kind;

namespace {

void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

class TestHolidaySchedule : public QObject {
    Q_OBJECT
private slots:
    // Days as the State Council's notices give them.
    void shippedYears_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");

        QTest::newRow("day off across the new year") << QDate(2022, 12, 31) << int(Kind::Off) << "元旦";
        QTest::newRow("2023 make-up Sunday") << QDate(2023, 1, 29) << int(Kind::Work) << "春节";
        QTest::newRow("2024 除夕 is a working day") << QDate(2024, 2, 9) << int(Kind::None) << "";
        QTest::newRow("2024 first day of 春节") << QDate(2024, 2, 10) << int(Kind::Off) << "春节";
        QTest::newRow("2024 weekend before 端午 not listed") << QDate(2024, 6, 8) << int(Kind::None) << "";
        QTest::newRow("2025 除夕 off") << QDate(2025, 1, 28) << int(Kind::Off) << "春节";
        QTest::newRow("2025 last day of 春节") << QDate(2025, 2, 4) << int(Kind::Off) << "春节";
        QTest::newRow("2025 make-up Saturday") << QDate(2025, 2, 8) << int(Kind::Work) << "春节";
        QTest::newRow("2025 National Day and Mid-Autumn")
            << QDate(2025, 10, 8) << int(Kind::Off) << "国庆节、中秋节";
        QTest::newRow("2026 make-up Sunday after 元旦") << QDate(2026, 1, 4) << int(Kind::Work) << "元旦";
        QTest::newRow("2026 春节 from 腊月二十八") << QDate(2026, 2, 15) << int(Kind::Off) << "春节";
        QTest::newRow("2026 make-up Sunday before 国庆") << QDate(2026, 9, 20) << int(Kind::Work) << "国庆节";
        QTest::newRow("an ordinary day") << QDate(2025, 3, 12) << int(Kind::None) << "";
        QTest::newRow("a year without a notice") << QDate(2030, 10, 1) << int(Kind::None) << "";
    }
    void shippedYears() {
        QFETCH(QDate, date);
        QFETCH(int, kind);
        QFETCH(QString, name);
        const HolidaySchedule schedule = HolidaySchedule::load(HolidaySchedule::shippedDir(), QString());
        QCOMPARE(schedule.years(), (QList<int>{2023, 2024, 2025, 2026}));
        const HolidaySchedule::Mark mark = schedule.mark(date);
        QCOMPARE(int(mark.kind), kind);
        QCOMPARE(mark.name, name);
        QCOMPARE(mark.badge(), kind == int(Kind::Off) ? "休" : kind == int(Kind::Work) ? "班" : "");
    }

    void malformedFile_data() {
        QTest::addColumn<QByteArray>("json");
        const auto file = [](const char* holidays) {
            return QByteArray(R"({"year": 2025, "holidays": [)") + holidays + "]}";
        };
        QTest::newRow("not JSON") << QByteArray("{\"year\": 2025, ");
        QTest::newRow("not an object") << QByteArray("[2025]");
        QTest::newRow("year of another file")
            << QByteArray(R"({"year": 2024, "holidays": [{"name": "元旦", "off": ["2024-01-01"]}]})");
        QTest::newRow("year as text")
            << QByteArray(R"({"year": "2025", "holidays": [{"name": "元旦", "off": ["2025-01-01"]}]})");
        QTest::newRow("no holidays") << QByteArray(R"({"year": 2025})");
        QTest::newRow("empty holidays") << file("");
        QTest::newRow("no name") << file(R"({"off": ["2025-01-01"]})");
        QTest::newRow("not an object entry") << file(R"("元旦")");
        QTest::newRow("no days") << file(R"({"name": "元旦"})");
        QTest::newRow("days not a list") << file(R"({"name": "元旦", "off": "2025-01-01"})");
        QTest::newRow("no such day") << file(R"({"name": "春节", "off": ["2025-02-30"]})");
        QTest::newRow("unpadded day") << file(R"({"name": "元旦", "off": ["2025-1-1"]})");
        QTest::newRow("reversed range") << file(R"({"name": "春节", "off": ["2025-02-04/2025-01-28"]})");
        QTest::newRow("range too long") << file(R"({"name": "春节", "off": ["2025-01-01/2025-02-01"]})");
        QTest::newRow("day far from the year") << file(R"({"name": "元旦", "off": ["2027-01-01"]})");
        QTest::newRow("day off and working day")
            << file(R"({"name": "春节", "off": ["2025-01-28/2025-02-04"], "work": ["2025-02-01"]})");
        QTest::newRow("day in two holidays")
            << file(R"({"name": "甲", "off": ["2025-05-01"]}, {"name": "乙", "off": ["2025-05-01"]})");
    }
    void malformedFile() {
        QFETCH(QByteArray, json);
        QString error;
        QVERIFY(!HolidaySchedule::parseYear(json, 2025, &error).has_value());
        QVERIFY(!error.isEmpty());
    }

    void rangesAndNeighbouringYears() {
        QString error;
        const auto year = HolidaySchedule::parseYear(R"({"year": 2025, "source": "test", "holidays": [
            {"name": "元旦", "off": ["2024-12-30/2025-01-01"], "work": ["2024-12-28"]}]})",
                                                     2025, &error);
        QVERIFY2(year.has_value(), qPrintable(error));
        QCOMPARE(year->days.size(), 4);
        QCOMPARE(year->source, QStringLiteral("test"));
        HolidaySchedule schedule;
        schedule.setYear(*year);
        QCOMPARE(schedule.mark(QDate(2024, 12, 28)).kind, Kind::Work);
        QCOMPARE(schedule.mark(QDate(2024, 12, 31)).kind, Kind::Off);
        QCOMPARE(schedule.mark(QDate(2025, 1, 2)).kind, Kind::None);
    }

    // A file in the override folder replaces the shipped year, adds a year, and one that cannot
    // be read leaves the shipped year in place.
    void overrideFolder() {
        QTemporaryDir overrides;
        QVERIFY(overrides.isValid());
        writeFile(overrides.filePath("2025.json"),
                  R"({"year": 2025, "holidays": [{"name": "国庆节", "off": ["2025-10-01/2025-10-03"]}]})");
        writeFile(overrides.filePath("2030.json"),
                  R"({"year": 2030, "holidays": [{"name": "元旦", "off": ["2030-01-01"]}]})");
        writeFile(overrides.filePath("2024.json"), R"({"year": 2024, "holidays": [{"name": "元旦"}]})");
        writeFile(overrides.filePath("2026.json"), R"({"year": 2027, "holidays": [)");
        writeFile(overrides.filePath("notes.json"), R"({"year": 2031})");

        const HolidaySchedule schedule =
            HolidaySchedule::load(HolidaySchedule::shippedDir(), overrides.path());
        QCOMPARE(schedule.years(), (QList<int>{2023, 2024, 2025, 2026, 2030}));
        // 2025 replaced as a whole: its shipped 春节 is gone.
        QCOMPARE(schedule.mark(QDate(2025, 10, 3)).kind, Kind::Off);
        QCOMPARE(schedule.mark(QDate(2025, 10, 4)).kind, Kind::None);
        QCOMPARE(schedule.mark(QDate(2025, 1, 28)).kind, Kind::None);
        QCOMPARE(schedule.mark(QDate(2030, 1, 1)).kind, Kind::Off);
        // The broken overrides of 2024 and 2026 leave the shipped years.
        QCOMPARE(schedule.mark(QDate(2024, 2, 18)).kind, Kind::Work);
        QCOMPARE(schedule.mark(QDate(2026, 10, 10)).kind, Kind::Work);
    }

    // The file of a day's own year decides that day.
    void ownYearWins() {
        HolidaySchedule schedule;
        schedule.setYear(*HolidaySchedule::parseYear(
            R"({"year": 2025, "holidays": [{"name": "元旦", "off": ["2024-12-31/2025-01-01"]}]})", 2025));
        schedule.setYear(*HolidaySchedule::parseYear(
            R"({"year": 2024, "holidays": [{"name": "调整", "work": ["2024-12-31"]}]})", 2024));
        QCOMPARE(schedule.mark(QDate(2024, 12, 31)), (HolidaySchedule::Mark{Kind::Work, "调整"}));
        QCOMPARE(schedule.mark(QDate(2025, 1, 1)), (HolidaySchedule::Mark{Kind::Off, "元旦"}));
    }

    // An operator drops a file for a new year into the data folder; the next load shows it.
    void operatorDropsAFileIntoTheDataFolder() {
        const QString folder = qEnvironmentVariable("MIREVA_DATA_DIR") + "/holidays";
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + "/2031.json";
        QFile::remove(path);
        QCOMPARE(HolidaySchedule::load(HolidaySchedule::shippedDir(), HolidaySchedule::overrideDir())
                     .mark(QDate(2031, 5, 1))
                     .kind,
                 Kind::None);
        writeFile(path,
                  R"({"year": 2031, "holidays": [{"name": "劳动节", "off": ["2031-05-01/2031-05-05"]}]})");
        const HolidaySchedule schedule =
            HolidaySchedule::load(HolidaySchedule::shippedDir(), HolidaySchedule::overrideDir());
        QCOMPARE(schedule.mark(QDate(2031, 5, 5)), (HolidaySchedule::Mark{Kind::Off, "劳动节"}));
        QFile::remove(path);
    }
};

QTEST_GUILESS_MAIN(TestHolidaySchedule)
#include "tst_holidayschedule.moc"
