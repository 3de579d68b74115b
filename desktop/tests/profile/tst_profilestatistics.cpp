// The profile's figures, focus bars and phone masking, as tables.
#include "account/UserProfile.h"
#include "profile/PhoneDisplay.h"
#include "profile/ProfileStatistics.h"

#include <QJsonObject>
#include <QTest>

using namespace mireva;

namespace {

// Sunday 8 March 2026, 15:00 local time; its week began on Monday 2 March.
const QDateTime Now(QDate(2026, 3, 8), QTime(15, 0));

qint64 at(int month, int day, int hour = 12, int minute = 0) {
    return QDateTime(QDate(2026, month, day), QTime(hour, minute)).toMSecsSinceEpoch();
}

// created, completed, completedAt (0: none)
Todo task(qint64 created, bool completed = false, qint64 completedAt = 0) {
    // The id is the creation time written as text, so two tasks created at the same moment share
    // an id.
    QJsonObject record{
        {"id", QString::number(created)}, {"text", "t"}, {"createdAt", created}, {"completed", completed}};
    // A zero completedAt leaves the key out entirely. This is the "completed without a time" case
    // the rows name.
    if (completedAt)
        record.insert("completedAt", completedAt);
    return Todo(record);
}

} // namespace

class TestProfileStatistics : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the expected total, completed count and whole-number percentage for one range
    // key, all measured against the fixed Now.
    void figures_data() {
        QTest::addColumn<QList<Todo>>("todos");
        QTest::addColumn<QString>("range");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("completed");
        QTest::addColumn<int>("rate");

        // In "all", every task counts whatever its times. The two completed ones count even when
        // one has no completedAt: 2 of 5 gives 40.
        const QList<Todo> five{task(at(1, 5)), task(at(2, 1)), task(at(3, 8)), task(at(3, 2), true, at(3, 3)),
                               task(at(1, 1), true)};
        QTest::newRow("all: completed with and without a time") << five << "all" << 5 << 2 << 40;
        QTest::newRow("nothing") << QList<Todo>{} << "all" << 0 << 0 << 0;
        QTest::newRow("today: nothing") << QList<Todo>{} << "today" << 0 << 0 << 0;
        // A task created before today but completed today still enters today's total, so the range
        // takes in completions as well as creations: 1 of 1 gives 100.
        QTest::newRow("today: created last week, completed today")
            << QList<Todo>{task(at(2, 25), true, at(3, 8, 9))} << "today" << 1 << 1 << 100;
        // Midnight at the start of today is inside the range and one minute earlier is outside, so
        // the total is 1.
        QTest::newRow("today: created today and yesterday")
            << QList<Todo>{task(at(3, 8, 0, 0)), task(at(3, 7, 23, 59))} << "today" << 1 << 0 << 0;
        QTest::newRow("today: completed yesterday does not count")
            << QList<Todo>{task(at(3, 1), true, at(3, 7, 23, 59))} << "today" << 0 << 0 << 0;
        // The creation puts this task in today's total. With no completedAt, its completion cannot
        // be placed in today, so completed stays 0.
        QTest::newRow("today: created today, completed without a time")
            << QList<Todo>{task(at(3, 8, 8), true)} << "today" << 1 << 0 << 0;
        // The first task is both created and completed today but is counted once, so the total is
        // 2 and 2 × 50% = 1 is completed.
        QTest::newRow("today: created and completed today counts once")
            << QList<Todo>{task(at(3, 8, 8), true, at(3, 8, 9)), task(at(3, 8, 10))} << "today" << 2 << 1
            << 50;
        // Monday 00:00 is the first moment of the week and the Sunday before at 23:59 falls
        // outside. Midweek and today at 14:00 fall inside, which makes 3.
        QTest::newRow("week on a Sunday starts on the Monday before")
            << QList<Todo>{task(at(3, 2, 0, 0)), task(at(3, 1, 23, 59)), task(at(3, 5)), task(at(3, 8, 14))}
            << "week" << 3 << 0 << 0;
        // The first task is completed at Monday 00:00 and counts. The second is completed a minute
        // earlier and does not. The third is created midweek. That gives total 2 and completed 1.
        QTest::newRow("week: completed this week, created earlier")
            << QList<Todo>{task(at(2, 10), true, at(3, 2, 0, 0)), task(at(2, 10), true, at(3, 1, 23, 59)),
                           task(at(3, 3))}
            << "week" << 2 << 1 << 50;
        // A task created before the week with no completion time has nothing inside the week, so
        // it is not counted at all.
        QTest::newRow("week: completed without a time, created earlier")
            << QList<Todo>{task(at(2, 10), true)} << "week" << 0 << 0 << 0;
    }
    void figures() {
        QFETCH(QList<Todo>, todos);
        QFETCH(QString, range);
        QFETCH(int, total);
        QFETCH(int, completed);
        QFETCH(int, rate);
        // statsRangeFromKey turns the row's key into a range. The fixed Now keeps results
        // independent of the real clock.
        const RangeFigures figures = rangeFigures(todos, statsRangeFromKey(range), Now);
        QCOMPARE(figures.total, total);
        QCOMPARE(figures.completed, completed);
        QCOMPARE(figures.rate, rate);
    }

    // Percentages round to the nearest whole number. 1/8 = 12.5 becomes 13, 2/3 = 66.7 becomes 67,
    // and 0 of 0 gives 0 rather than dividing by zero.
    void rates_data() {
        QTest::addColumn<int>("completed");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("rate");
        QTest::newRow("half rounds up") << 1 << 8 << 13;
        QTest::newRow("a third") << 1 << 3 << 33;
        QTest::newRow("two thirds") << 2 << 3 << 67;
        QTest::newRow("none of none") << 0 << 0 << 0;
        QTest::newRow("all") << 7 << 7 << 100;
    }
    void rates() {
        QFETCH(int, completed);
        QFETCH(int, total);
        QFETCH(int, rate);
        QCOMPARE(completionRate(completed, total), rate);
    }

    // weekStart gives the Monday at 00:00 on or before the day. For a Thursday that opens the
    // year, it steps back into the previous year.
    void weekStarts_data() {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QDate>("monday");
        QTest::newRow("Sunday") << QDate(2026, 3, 8) << QDate(2026, 3, 2);
        QTest::newRow("Monday") << QDate(2026, 3, 2) << QDate(2026, 3, 2);
        QTest::newRow("Saturday") << QDate(2026, 3, 7) << QDate(2026, 3, 2);
        QTest::newRow("across a year") << QDate(2026, 1, 1) << QDate(2025, 12, 29);
    }
    void weekStarts() {
        QFETCH(QDate, day);
        QFETCH(QDate, monday);
        QCOMPARE(weekStart(day), QDateTime(monday, QTime(0, 0)));
    }

    // There are seven bars, oldest first, ending on the day of the given time. Each bar is
    // labelled month/day without leading zeros and takes the first value of its FocusDay. Days
    // absent from the history give 0, and the entry seven days back is left out.
    void focusBars() {
        QMap<QString, FocusDay> history;
        history.insert("2026-03-08", {45, 2}); // today
        history.insert("2026-03-02", {25, 1}); // six days ago
        history.insert("2026-03-01", {90, 3}); // seven days ago: not shown
        history.insert("2026-03-05", {10, 1});
        const QList<FocusDayBar> bars = lastSevenDaysFocus(history, Now.toMSecsSinceEpoch());
        const QList<FocusDayBar> expected{{"3/2", 25}, {"3/3", 0}, {"3/4", 0}, {"3/5", 10},
                                          {"3/6", 0},  {"3/7", 0}, {"3/8", 45}};
        QCOMPARE(bars, expected);
        // Shortly after midnight the rightmost bar is the new day.
        const QList<FocusDayBar> early =
            lastSevenDaysFocus(history, QDateTime(QDate(2026, 3, 9), QTime(0, 1)).toMSecsSinceEpoch());
        QCOMPARE(early.first().label, QStringLiteral("3/3"));
        QCOMPARE(early.last(), (FocusDayBar{"3/9", 0}));
    }

    // The rows show the rule: in the first run of eleven consecutive digits, the first three are
    // kept, the next four become stars and the last four stay. Characters after the run are kept.
    // In "+8613812345678" the run is 86138123456, which gives "+861****3456" followed by "78".
    void masking_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("masked");
        QTest::newRow("mobile number") << "13812345678"
                                       << "138****5678";
        QTest::newRow("with country code") << "+8613812345678"
                                           << "+861****345678";
        QTest::newRow("twelve digits: the first eleven") << "123456789012"
                                                         << "123****89012";
        QTest::newRow("ten digits stay") << "1381234567"
                                         << "1381234567";
        QTest::newRow("separated digits stay") << "138-1234-5678"
                                               << "138-1234-5678";
        QTest::newRow("placeholder stays") << "wx_abcdef"
                                           << "wx_abcdef";
        QTest::newRow("empty") << ""
                               << "";
    }
    void masking() {
        QFETCH(QString, phone);
        QFETCH(QString, masked);
        QCOMPARE(maskPhone(phone), masked);
    }

    // sms_phone is preferred over phone, and an empty or null sms_phone falls back to phone. When
    // neither yields a masked number, a fixed line is shown instead of the placeholder account
    // phone.
    void smsPhoneLine_data() {
        QTest::addColumn<QJsonObject>("user");
        QTest::addColumn<QString>("line");
        QTest::newRow("SMS phone set")
            << QJsonObject{{"phone", "13800000000"}, {"sms_phone", "13912345678"}} << "139****5678";
        QTest::newRow("empty SMS phone: the account phone")
            << QJsonObject{{"phone", "13812345678"}, {"sms_phone", ""}} << "138****5678";
        QTest::newRow("WeChat account without SMS phone")
            << QJsonObject{{"phone", "wx_0123456789abcdef"}, {"sms_phone", QJsonValue::Null}}
            << "未绑定手机号";
        QTest::newRow("WeChat account with SMS phone")
            << QJsonObject{{"phone", "wx_0123456789abcdef"}, {"sms_phone", "15012345678"}} << "150****5678";
    }
    void smsPhoneLine() {
        QFETCH(QJsonObject, user);
        QFETCH(QString, line);
        // UserProfile is built straight from the raw JSON, so the key names in the rows are the
        // ones the profile reads.
        QCOMPARE(maskedSmsPhoneText(UserProfile(user)), line);
    }
};

// No widgets are involved, so the tests run without a GUI application.
QTEST_GUILESS_MAIN(TestProfileStatistics)
#include "tst_profilestatistics.moc"
