#include "AudioTonePlayer.h"
#include "PrivatePulseServer.h"

#include <QAudioSink>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace mireva;

class TestAudioTonePlayer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (!PrivatePulseServer::isInstalled())
            QSKIP("pulseaudio is not installed");
        m_server.start();
    }

    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("播放通知铃声失败"))); }

    void playsEverySoundThroughOneOutput() {
        AudioTonePlayer player;
        QSignalSpy failures(&player, &AudioTonePlayer::failed);
        player.play(QStringLiteral("chime"));
        QVERIFY(player.hasOutput());
        QCOMPARE(player.soundsInProgress(), 1);
        // The null sink takes the samples in real time: the chime is handed over in about 0.85 s.
        QTRY_COMPARE_WITH_TIMEOUT(player.soundsInProgress(), 0, 5000);

        // Two sounds at once mix over each other on the same output.
        player.play(QStringLiteral("ding"));
        player.play(QStringLiteral("pop"));
        QCOMPARE(player.soundsInProgress(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(player.soundsInProgress(), 0, 5000);

        // Once the output has gone idle, the next sound wakes it.
        QTest::qWait(300);
        player.play(QStringLiteral("unknown"));
        QTRY_COMPARE_WITH_TIMEOUT(player.soundsInProgress(), 0, 5000);

        QCOMPARE(player.findChildren<QAudioSink*>().size(), 1);
        QCOMPARE(player.findChildren<QAudioSink*>().constFirst()->error(), QAudio::NoError);
        QCOMPARE(failures.count(), 0);
    }

    void noneMakesNoOutput() {
        AudioTonePlayer player;
        player.play(QStringLiteral("none"));
        QVERIFY(!player.hasOutput());
        QVERIFY(player.findChildren<QAudioSink*>().isEmpty());
    }

private:
    PrivatePulseServer m_server;
};

QTEST_GUILESS_MAIN(TestAudioTonePlayer)
#include "tst_audiotoneplayer.moc"
