#include "AudioTonePlayer.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace mireva;

// Runs with PULSE_SERVER pointing nowhere: there is no audio output to be had.
class TestAudioTonePlayerWithoutDevice : public QObject {
    Q_OBJECT
private slots:
    void failureIsLoggedNotRaised() {
        AudioTonePlayer player;
        QSignalSpy failures(&player, &AudioTonePlayer::failed);
        const QRegularExpression logged(QStringLiteral("^播放通知铃声失败: \\S"));

        QTest::ignoreMessage(QtWarningMsg, logged);
        player.play(QStringLiteral("ding"));
        QCOMPARE(failures.count(), 1);
        QVERIFY(!player.hasOutput());
        QCOMPARE(player.soundsInProgress(), 0);

        // Every later sound tries again, and fails as quietly.
        QTest::ignoreMessage(QtWarningMsg, logged);
        player.play(QStringLiteral("chime"));
        QCOMPARE(failures.count(), 2);

        // "none" does not even try.
        player.play(QStringLiteral("none"));
        QCOMPARE(failures.count(), 2);
    }
};

QTEST_GUILESS_MAIN(TestAudioTonePlayerWithoutDevice)
#include "tst_audiotoneplayer_nodevice.moc"
