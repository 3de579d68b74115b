/*
 * Checks desktop notifications end to end against notification_recorder running as a child
 * process. init starts the recorder, waits for its "ready" line, then builds a DesktopHost that
 * owns a FreedesktopNotifier, with a raw pointer kept to the notifier. Tests raise notifications
 * through the host or a FocusTicker, and nextCall reads the recorder's stdout one JSON line per
 * Notify call. cleanup destroys the host and then stops the recorder, and two tests replace or
 * stop the recorder themselves. Nothing runs unless MIREVA_PRIVATE_BUS is set, so the recorder
 * takes the name on a bus of its own.
 */
#include "DesktopHost.h"
#include "FreedesktopNotifier.h"
#include "core/HostActions.h"
#include "core/LocalStorage.h"
#include "fakes/ManualClock.h"
#include "focus/FocusStore.h"
#include "focus/FocusTicker.h"

#include <QIcon>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace mireva;

// Registers the compiled "assets" resource, which makes the ":/mireva/icons/mireva.svg" path used
// in init resolvable.
static void registerAssets() {
    Q_INIT_RESOURCE(assets);
}

// Notifications as the program raises them, checked where they arrive: at a notification server of
// the test's own on a private session bus.
class TestDesktopNotifications : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (!qEnvironmentVariableIsSet("MIREVA_PRIVATE_BUS"))
            QSKIP("needs the private session bus that ctest starts for it (dbus-run-session)");
        registerAssets();
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

    void init() {
        // The recorder holds the notification name before the host and its notifier are created.
        startRecorder({});
        AppConfig config;
        config.productName = QStringLiteral("Mireva");
        DesktopHost::Services services;
        auto notifier = std::make_unique<FreedesktopNotifier>(
            config.productName, QIcon(QStringLiteral(":/mireva/icons/mireva.svg")));
        // The pointer is taken before the move; the host owns the notifier, so m_notifier is valid
        // only until m_host.reset in cleanup.
        m_notifier = notifier.get();
        services.notifier = std::move(notifier);
        m_host = std::make_unique<DesktopHost>(config, std::move(services));
    }

    void cleanup() {
        // The host goes first and the recorder second, so each test starts with a fresh pair.
        m_host.reset();
        stopRecorder();
    }

    void notificationReachesTheBus_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        // The rows cover markup and quote characters, a newline and an empty body; each must reach
        // the server exactly as given.
        QTest::newRow("task countdown") << "任务倒计时结束！"
                                        << "写周报 <b>草稿</b> & \"引号\"";
        QTest::newRow("two lines") << "通知测试"
                                   << "第一行\n第二行";
        QTest::newRow("empty body") << "专注结束！"
                                    << "";
    }
    void notificationReachesTheBus() {
        QFETCH(QString, title);
        QFETCH(QString, body);
        QVERIFY(m_host->isNotificationPermissionGranted());
        showDesktopNotification(m_host.get(), title, body);
        const QJsonObject call = nextCall();
        QCOMPARE(call["summary"].toString(), title);
        QCOMPARE(call["body"].toString(), body);
        QCOMPARE(call["app_name"].toString(), QStringLiteral("Mireva"));
        // The host is expected to send new notifications only, with replaces_id 0, and to leave
        // expiry to the server with -1.
        QCOMPARE(call["replaces_id"].toInt(), 0);
        QCOMPARE(call["expire_timeout"].toInt(), -1);
        // The application's icon, drawn into the notification's image.
        const QJsonObject image = call["hints"]["image-data"].toObject();
        // The image must be tightly packed 8-bit RGBA; for a 64-pixel icon that would mean a
        // rowStride of 256 and 16384 bytes.
        QCOMPARE(image["width"].toInt(), FreedesktopNotifier::IconSize);
        QCOMPARE(image["height"].toInt(), FreedesktopNotifier::IconSize);
        QCOMPARE(image["channels"].toInt(), 4);
        QCOMPARE(image["bitsPerSample"].toInt(), 8);
        QVERIFY(image["hasAlpha"].toBool());
        QCOMPARE(image["rowStride"].toInt(), FreedesktopNotifier::IconSize * 4);
        QCOMPARE(image["bytes"].toInt(), FreedesktopNotifier::IconSize * FreedesktopNotifier::IconSize * 4);
        // A nonzero alpha count shows that the icon was actually drawn; an image that failed to
        // load would leave every alpha byte zero.
        QVERIFY(image["opaquePixels"].toInt() > 0);
    }

    // A 25-minute session run out on the manual clock: the server gets the exact text.
    void completedFocusSessionReachesTheBus() {
        ManualClock clock;
        const std::unique_ptr<LocalStorage> storage = LocalStorage::inMemory();
        StorageView view(storage.get());
        FocusStore store(&view, &clock);
        FocusTicker ticker(store, clock, m_host.get());
        store.toggleTimer();
        // 1500 * 1000 ms is 1500 s, the 25 minutes of a default session, so this single step runs
        // the timer out and the ticker raises the notification through the host.
        clock.advance(1500 * 1000);
        QVERIFY(store.timerComplete());
        const QJsonObject call = nextCall();
        QCOMPARE(call["summary"].toString(), QStringLiteral("专注结束！"));
        QCOMPARE(call["body"].toString(), QStringLiteral("25分钟已到，休息一下吧~"));
    }

    void errorFromTheServerIsLogged() {
        // A refusing recorder replaces the one from init while the same host and notifier stay in
        // place.
        stopRecorder();
        startRecorder({QStringLiteral("--refuse")});
        QSignalSpy failed(m_notifier, &FreedesktopNotifier::failed);
        // The warning is logged only when the error reply arrives, so it must be declared ignored
        // before the call; the pattern anchors both the error name and the recorder's message.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "^Notification error: "
                                               "org\\.freedesktop\\.Notifications\\.Error\\.Refused: "
                                               "refused for the test$")));
        showDesktopNotification(m_host.get(), QStringLiteral("专注结束！"),
                                QStringLiteral("1分钟已到，休息一下吧~"));
        // The refusing recorder still logs the call, which proves the request reached the server
        // before it failed.
        QCOMPARE(nextCall()["summary"].toString(), QStringLiteral("专注结束！"));
        // The error comes back through the event loop, so the count is polled rather than read at
        // once.
        QTRY_COMPARE(failed.count(), 1);
    }

    // No notification server on the bus and none to start: notifications are not permitted, so
    // nothing is sent.
    void withoutAServerNothingIsSent() {
        stopRecorder();
        // Polled, because the host may notice only after some delay that the name has been
        // released.
        QTRY_VERIFY(!m_host->isNotificationPermissionGranted());
        QVERIFY(!m_host->requestNotificationPermission());
        QSignalSpy failed(m_notifier, &FreedesktopNotifier::failed);
        showDesktopNotification(m_host.get(), QStringLiteral("专注结束！"),
                                QStringLiteral("25分钟已到，休息一下吧~"));
        // Sent without asking, a second one fails for want of a server. The bus answers in order,
        // so the first one's failure, had it been sent, would come in before this one's.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "^Notification error: "
                                               "org\\.freedesktop\\.DBus\\.Error\\.ServiceUnknown: ")));
        // Calling the notifier directly skips the host's permission check; true means the call was
        // dispatched, and the bus then answers ServiceUnknown.
        QVERIFY(m_notifier->notify(QStringLiteral("sent without asking"), QString()));
        // Waits for the failure carrying this exact title, which is the first argument of failed.
        QTRY_VERIFY(!failed.isEmpty() && failed.last().first() == QStringLiteral("sent without asking"));
        // Exactly one failure means the host's earlier notification never went out.
        QCOMPARE(failed.count(), 1);
    }

private:
    void startRecorder(const QStringList& arguments) {
        // The recorder's stderr goes to the test's own stderr so its error messages stay visible,
        // while stdout is kept for reading data.
        m_recorder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_recorder.start(QStringLiteral(MIREVA_NOTIFICATION_RECORDER), arguments);
        QVERIFY(m_recorder.waitForStarted());
        // "ready" is written only after the name is owned, so passing this wait means the server
        // is reachable.
        QTRY_VERIFY_WITH_TIMEOUT(m_recorder.canReadLine(), 10000);
        QCOMPARE(m_recorder.readLine().trimmed(), QByteArray("ready"));
    }

    void stopRecorder() {
        // cleanup calls this again after tests that have already stopped the recorder; a stopped
        // process is left as it is.
        if (m_recorder.state() == QProcess::NotRunning)
            return;
        // Ending the process releases the notification name, which withoutAServerNothingIsSent
        // depends on.
        m_recorder.terminate();
        QVERIFY(m_recorder.waitForFinished());
    }

    // The next Notify call the server received.
    QJsonObject nextCall() {
        // QTRY_VERIFY_WITH_TIMEOUT returns from its enclosing function on failure, and that
        // function must return void; the lambda provides one. After a timeout readLine yields
        // nothing and the caller gets an empty object, so its checks fail.
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(m_recorder.canReadLine(), 10000);
        }();
        // Parsing one line at a time works because the recorder writes each call as compact JSON
        // on a single line.
        return QJsonDocument::fromJson(m_recorder.readLine()).object();
    }

    QProcess m_recorder;
    std::unique_ptr<DesktopHost> m_host;
    FreedesktopNotifier* m_notifier = nullptr;
};

QTEST_MAIN(TestDesktopNotifications)
#include "tst_desktopnotifications.moc"
