// The member search and the time left on the own code, as tables.
#include "team/MemberSearch.h"
#include "team/TeamStore.h"

#include <QTest>

using namespace mireva;

// The tests are data-driven: each _data slot lists rows, and the slot of the same name fetches
// them one at a time.
class TestTeamStore : public QObject {
    Q_OBJECT
private slots:
    void search_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        // Members come back in their input order.
        QTest::newRow("empty keeps everyone") << "" << QStringList{"张三", "138 小组", "Lee", "无号"};
        // "138" finds 张三 through the phone 138… and 138 小组 through its name. 159… and 177… do not
        // start with it.
        QTest::newRow("digits in a phone or a name") << "138" << QStringList{"张三", "138 小组"};
        QTest::newRow("by name") << "张" << QStringList{"张三"};
        // Lee is not found by lee.
        QTest::newRow("case-sensitive") << "lee" << QStringList{};
        // A member whose phone is nullopt is still matched on the name.
        QTest::newRow("a member without phone by name") << "无" << QStringList{"无号"};
        QTest::newRow("nothing") << "999" << QStringList{};
    }
    void search() {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        // The ids mix JSON numbers and a string to check that search does not depend on their
        // form.
        const QList<TeamMember> members{{1, "张三", QString("13812345678"), {}},
                                        {2, "138 小组", QString("15900000000"), {}},
                                        {QJsonValue("u3"), "Lee", QString("17700000000"), {}},
                                        {4, "无号", std::nullopt, {}}};
        QStringList found;
        for (const TeamMember& m : searchMembers(members, text))
            found << m.name;
        QCOMPARE(found, names);
    }

    void secondsLeft_data() {
        QTest::addColumn<qint64>("expiresIn"); // ms from now; -1: no expiry held
        QTest::addColumn<int>("seconds");
        QTest::newRow("five minutes") << qint64(300'000) << 300;
        // 299 999 ms gives 299 s, so the seconds round down.
        QTest::newRow("rounded down") << qint64(299'999) << 299;
        QTest::newRow("under a second") << qint64(999) << 0;
        QTest::newRow("passed") << qint64(-5'000) << 0;
        QTest::newRow("none held") << qint64(-1) << 0;
    }
    void secondsLeft() {
        QFETCH(qint64, expiresIn);
        QFETCH(int, seconds);
        // Only the difference between expiresAt and now matters. The value of now is arbitrary.
        const qint64 now = 1'767'225'600'000;
        const std::optional<qint64> expiresAt =
            expiresIn == -1 ? std::nullopt : std::optional(now + expiresIn);
        QCOMPARE(TeamStore::secondsLeft(expiresAt, now), seconds);
    }

    void idsMatchTasksWhateverTheirForm() {
        // A number and a string with the same digits give the same text, so member ids and task
        // ids compare equal whatever their form. A null value gives empty text.
        QCOMPARE(memberIdText(QJsonValue(42)), QStringLiteral("42"));
        QCOMPARE(memberIdText(QJsonValue("42")), QStringLiteral("42"));
        QVERIFY(memberIdText(QJsonValue()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTeamStore)
#include "tst_teamstore.moc"
