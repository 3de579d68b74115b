#include "PrivatePulseServer.h"
#include "sound/PluginSoundPlayer.h"

#include <QAudioSink>
#include <QRegularExpression>
#include <QTest>

using namespace mireva;

// The player that loads the audio output as a plugin: through the real plugin it plays; without
// one it stays silent and says so once in the log.
class TestPluginSoundPlayer : public QObject {
    Q_OBJECT
private slots:
    void playsThroughTheRealPlugin() {
        if (!PrivatePulseServer::isInstalled())
            QSKIP("pulseaudio is not installed");
        PrivatePulseServer server;
        server.start();
        QTest::failOnWarning(QRegularExpression(QStringLiteral("播放通知铃声失败")));

        PluginSoundPlayer player(QStringLiteral(MIREVA_SOUND_PLUGIN));
        player.play(QStringLiteral("none"));
        QVERIFY2(!player.output(), "a silent sound loaded the plugin");

        player.play(QStringLiteral("chime"));
        QVERIFY(player.output());
        const QList<QAudioSink*> sinks = player.findChildren<QAudioSink*>();
        QCOMPARE(sinks.size(), 1);
        // The null sink takes the samples in real time.
        QTRY_VERIFY_WITH_TIMEOUT(sinks.constFirst()->processedUSecs() > 0, 5000);
        QCOMPARE(sinks.constFirst()->error(), QAudio::NoError);

        // Later sounds go to the same player and output.
        QObject* const output = player.output();
        player.play(QStringLiteral("pop"));
        QCOMPARE(player.output(), output);
        QCOMPARE(player.findChildren<QAudioSink*>().size(), 1);
    }

    void withoutThePluginSoundsAreSilent_data() {
        QTest::addColumn<QString>("pluginPath");
        QTest::newRow("no such file") << QStringLiteral("/nonexistent/mireva-sound");
        QTest::newRow("not a plugin") << QStringLiteral(MIREVA_NOT_A_PLUGIN);
        QTest::newRow("none in this build") << QString();
    }

    void withoutThePluginSoundsAreSilent() {
        QFETCH(QString, pluginPath);
        PluginSoundPlayer player(pluginPath);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^播放通知铃声失败: \\S")));
        player.play(QStringLiteral("ding"));
        QVERIFY(!player.output());

        // Said once: the next sounds are as silent, without a line each.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        player.play(QStringLiteral("chime"));
        player.play(QStringLiteral("pop"));
        QVERIFY(!player.output());
    }
};

QTEST_GUILESS_MAIN(TestPluginSoundPlayer)
#include "tst_pluginsoundplayer.moc"
