#include "AudioTonePlayer.h"

#include <QAudioSink>
#include <QMediaDevices>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace mireva;

class TestAudioTonePlayer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        const QString pulseaudio = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (pulseaudio.isEmpty())
            QSKIP("pulseaudio is not installed");
        QVERIFY(m_dir.isValid());
        const QString socket = m_dir.filePath(QStringLiteral("native"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_dir.path());
        m_server.setProcessEnvironment(env);
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start(pulseaudio,
                       {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                        QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--log-level=error"),
                        QStringLiteral("-L"), QStringLiteral("module-null-sink"), QStringLiteral("-L"),
                        QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket});
        QVERIFY(m_server.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 10000);
        // Before anything asks Qt Multimedia for a device.
        qputenv("PULSE_SERVER", ("unix:" + socket).toLocal8Bit());
        QTRY_VERIFY_WITH_TIMEOUT(!QMediaDevices::defaultAudioOutput().isNull(), 10000);
    }

    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("播放通知铃声失败"))); }

    void cleanupTestCase() {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished();
        }
    }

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
    QTemporaryDir m_dir;
    QProcess m_server;
};

QTEST_GUILESS_MAIN(TestAudioTonePlayer)
#include "tst_audiotoneplayer.moc"
