// The network's return is watched while a token is stored, and only then reported.
#include "SleepWatcher.h"

#include "account/TokenStore.h"

#include <QSignalSpy>
#include <QTest>

using namespace mireva;
using Reachability = QNetworkInformation::Reachability;

class TestSleepWatcher : public QObject {
    Q_OBJECT
private slots:
    void networkIsWatchedWhileATokenIsStored() {
        // An in-memory store that starts without a token.
        MemoryTokenStore tokens;
        SleepWatcher sleep;
        // From here on, the watcher follows the store's token changes.
        sleep.followAccount(tokens);
        QVERIFY(!sleep.isNetworkWatched());
        // Signed out, no reachability back end is loaded at all.
        QCOMPARE(QNetworkInformation::instance(), nullptr);

        tokens.setToken(QStringLiteral("t1"));
        QVERIFY(sleep.isNetworkWatched());
        // The skip comes after the watched check because the watched state does not need a back
        // end, while a loaded instance does.
        if (QNetworkInformation::availableBackends().isEmpty())
            QSKIP("Qt has no reachability back end here");
        QVERIFY(QNetworkInformation::instance() != nullptr);

        // Removing the token stops the watch, and storing a new one starts it again, so the watch
        // follows every change rather than only the first.
        tokens.removeToken();
        QVERIFY(!sleep.isNetworkWatched());
        tokens.setToken(QStringLiteral("t2"));
        QVERIFY(sleep.isNetworkWatched());
    }

    // A token that is already in the store when followAccount is called starts the watch at once.
    void startsWatchingWhenATokenIsStoredAlready() {
        MemoryTokenStore tokens(QStringLiteral("t1"));
        SleepWatcher sleep;
        sleep.followAccount(tokens);
        QVERIFY(sleep.isNetworkWatched());
    }

    // Each row feeds reachability values in order and counts networkReturned. Local counts as not
    // online, so Local followed by Online reports a return. A second Online with no drop between
    // reports nothing more, and two separate drops give two returns.
    void returnIsReportedOnlyWhileWatched_data() {
        QTest::addColumn<bool>("watched");
        QTest::addColumn<QList<Reachability>>("reports");
        QTest::addColumn<int>("returns");
        QTest::newRow("offline, then online")
            << true << QList{Reachability::Disconnected, Reachability::Online} << 1;
        QTest::newRow("local network only, then online")
            << true << QList{Reachability::Local, Reachability::Online} << 1;
        QTest::newRow("online twice")
            << true << QList{Reachability::Disconnected, Reachability::Online, Reachability::Online} << 1;
        QTest::newRow("dropped twice") << true
                                       << QList{Reachability::Disconnected, Reachability::Online,
                                                Reachability::Disconnected, Reachability::Online}
                                       << 2;
        // Without a token, no return is reported, whatever reachability does.
        QTest::newRow("signed out") << false << QList{Reachability::Disconnected, Reachability::Online} << 0;
    }
    void returnIsReportedOnlyWhileWatched() {
        QFETCH(bool, watched);
        QFETCH(QList<Reachability>, reports);
        QFETCH(int, returns);
        // std::nullopt builds an empty store, so the watcher is not watching.
        MemoryTokenStore tokens(watched ? std::optional<QString>(QStringLiteral("t")) : std::nullopt);
        SleepWatcher sleep;
        sleep.followAccount(tokens);
        // The spy is attached after followAccount, so only the loop's reports are counted.
        QSignalSpy back(&sleep, &SleepWatcher::networkReturned);
        for (Reachability reachability : reports)
            sleep.onReachabilityChanged(reachability);
        QCOMPARE(back.count(), returns);
    }
};

QTEST_MAIN(TestSleepWatcher)
#include "tst_sleepwatcher.moc"
