#include "FocusWindows.h"
#include "fakes/FakeHost.h"
#include "fakes/RecordingSoundPlayer.h"
#include "focus/CompletionAnnouncement.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace mireva;

namespace {

using Form = CompletionAnnouncement::Form;

// A session that ran out and was not acknowledged, as the main window finds it at start.
void storeFinishedSession(FocusWindows& w, int minutes) {
    w.quit();
    w.storage->setItem(keys::Focus, json::toText({{"state", QJsonObject{{"totalMinutes", minutes},
                                                                        {"timeLeft", 0},
                                                                        {"isActive", false},
                                                                        {"timerComplete", true}}},
                                                  {"version", 0}}));
    w.start();
}

int raises(const FakeHost& host) {
    return host.count(QStringLiteral("focus main"));
}

} // namespace

class TestCompletionAnnouncement : public QObject {
    Q_OBJECT
private slots:
    // At start with an unacknowledged session: the overlay, the sound at once and every two
    // seconds, the main window restored and focused; after "确 认" the timer is back at its full
    // length and everything stops.
    void repeatsUntilAcknowledged_data() {
        QTest::addColumn<QString>("sound");
        QTest::addColumn<QList<qint64>>("soundTimes");
        QTest::newRow("ding") << "ding" << QList<qint64>{0, 2000, 4000, 6000, 8000};
        QTest::newRow("chime") << "chime" << QList<qint64>{0, 2000, 4000, 6000, 8000};
        QTest::newRow("none is silent") << "none" << QList<qint64>{};
    }
    void repeatsUntilAcknowledged() {
        QFETCH(QString, sound);
        FocusWindows w;
        storeFinishedSession(w, 45);
        FakeHost host;
        RecordingSoundPlayer sounds(w.clock);
        const qint64 start = w.clock.nowMs();
        CompletionAnnouncement announcement(*w.main, w.clock, &host, &sounds, sound);
        QCOMPARE(announcement.form(), Form::Focus);
        QCOMPARE(announcement.focusMinutes(), 45);
        QCOMPARE(host.requests, (QStringList{"unminimize main", "focus main"}));

        w.clock.advance(9000);
        QTEST(sounds.timesSince(start), "soundTimes");
        for (const QString& id : sounds.ids())
            QCOMPARE(id, sound);

        QSignalSpy changed(&announcement, &CompletionAnnouncement::changed);
        announcement.acknowledge();
        QCOMPARE(announcement.form(), Form::None);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(w.main->timeLeft(), 45 * 60);
        QVERIFY(!w.main->isActive());
        QVERIFY(!w.main->timerComplete());
        const qsizetype played = sounds.played.size();
        w.clock.advance(10'000);
        QCOMPARE(sounds.played.size(), played);
        QVERIFY(!announcement.isRepeating());
        QCOMPARE(raises(host), 1);
    }

    void focusFormTexts() {
        QCOMPARE(CompletionAnnouncement::focusHeading(), QStringLiteral("专注完成！"));
        QCOMPARE(CompletionAnnouncement::focusMessage(25),
                 QStringLiteral("25 分钟的专注时间到了，\n起来活动一下吧~"));
    }

    // A change of the sound or of either flag plays at once, brings the window up again and
    // starts the two-second rhythm from there.
    void changesArmAnew() {
        FocusWindows w;
        storeFinishedSession(w, 25);
        FakeHost host;
        RecordingSoundPlayer sounds(w.clock);
        const qint64 start = w.clock.nowMs();
        CompletionAnnouncement announcement(*w.main, w.clock, &host, &sounds, QStringLiteral("ding"));
        QSignalSpy armed(&announcement, &CompletionAnnouncement::armed);
        w.clock.advance(3000);
        announcement.setSoundId(QStringLiteral("pop"));
        w.clock.advance(2500);
        announcement.setTaskCountdownPending(true);
        QCOMPARE(announcement.form(), Form::Focus); // the focus form wins
        w.clock.advance(2000);
        announcement.setSoundId(QStringLiteral("pop")); // no change
        QCOMPARE(sounds.timesSince(start), (QList<qint64>{0, 2000, 3000, 5000, 5500, 7500}));
        QCOMPARE(sounds.ids(), (QStringList{"ding", "ding", "pop", "pop", "pop", "pop"}));
        QCOMPARE(armed.count(), 2);
        QCOMPARE(raises(host), 3);
    }

    // One press acknowledges both; the owner of the task countdown is asked to clear it, and no
    // sound slips in between.
    void oneAcknowledgementClearsFocusAndTask() {
        FocusWindows w;
        storeFinishedSession(w, 25);
        RecordingSoundPlayer sounds(w.clock);
        CompletionAnnouncement announcement(*w.main, w.clock, nullptr, &sounds, QStringLiteral("ding"));
        announcement.setTaskCountdownPending(true);
        connect(&announcement, &CompletionAnnouncement::taskCountdownAcknowledged, this,
                [&] { announcement.setTaskCountdownPending(false); });
        const qsizetype played = sounds.played.size();
        announcement.acknowledge();
        QCOMPARE(announcement.form(), Form::None);
        QVERIFY(!w.main->timerComplete());
        w.clock.advance(10'000);
        QCOMPARE(sounds.played.size(), played);
    }

    void formFollowsWhatIsPending_data() {
        QTest::addColumn<bool>("focus");
        QTest::addColumn<bool>("task");
        QTest::addColumn<Form>("form");
        QTest::newRow("nothing") << false << false << Form::None;
        QTest::newRow("focus") << true << false << Form::Focus;
        QTest::newRow("task") << false << true << Form::TaskCountdown;
        QTest::newRow("both") << true << true << Form::Focus;
    }
    void formFollowsWhatIsPending() {
        QFETCH(bool, focus);
        QFETCH(bool, task);
        FocusWindows w;
        RecordingSoundPlayer sounds(w.clock);
        CompletionAnnouncement announcement(*w.main, w.clock, nullptr, &sounds, QStringLiteral("ding"));
        QCOMPARE(announcement.form(), Form::None);
        // A finished session reached through the other window's write.
        if (focus) {
            w.widget->setState({{"timeLeft", 0}, {"isActive", false}, {"timerComplete", true}});
            w.sync();
        }
        announcement.setTaskCountdownPending(task);
        QTEST(announcement.form(), "form");
        QCOMPARE(announcement.isRepeating(), focus || task);
        QCOMPARE(sounds.played.isEmpty(), !(focus || task));
    }

    // The window that cannot be brought up does not stop the announcement.
    void windowFailureIsLoggedAndIgnored() {
        FocusWindows w;
        storeFinishedSession(w, 25);
        FakeHost host;
        host.failing << QStringLiteral("focus");
        RecordingSoundPlayer sounds(w.clock);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to focus window: ")));
        CompletionAnnouncement announcement(*w.main, w.clock, &host, &sounds, QStringLiteral("ding"));
        QCOMPARE(announcement.form(), Form::Focus);
        w.clock.advance(2000);
        QCOMPARE(sounds.played.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestCompletionAnnouncement)
#include "tst_completionannouncement.moc"
