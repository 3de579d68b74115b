/*
 * Tests the host's real windows and services. Most tests build their own DesktopHost from
 * embeddedAppConfig with no services and call createWindows, so no window state carries over
 * between tests. They check the window table for main and widget, the size clipping done by
 * HostWindow::fitted against the primary screen, close requests that hide instead of deleting,
 * label-based window operations, event emission and URL refusal. Expected sizes come from the
 * screen at run time, so the checks hold for any offscreen screen size.
 */
#include "AppConfig.h"
#include "DesktopHost.h"
#include "HostWindow.h"

#include <QApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using namespace mireva;

// The real windows of the host on the offscreen platform.
class TestHostWindows : public QObject {
    Q_OBJECT
private slots:
    // A window asks for its start and minimum sizes; a screen with less room than that
    // (a 1366 x 768 laptop minus its panel) gets them cut to its available area.
    void sizesFitTheScreen_data() {
        // The fitted size is, in each dimension, the smaller of wanted and available; for example
        // 1100x750 on 1366x728 keeps the width and drops the height to 728.
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("fitted");
        QTest::newRow("full HD keeps the start size")
            << QSize(1100, 750) << QSize(1920, 1040) << QSize(1100, 750);
        QTest::newRow("exactly enough") << QSize(1100, 750) << QSize(1100, 750) << QSize(1100, 750);
        QTest::newRow("1366x768 with a panel") << QSize(1100, 750) << QSize(1366, 728) << QSize(1100, 728);
        QTest::newRow("narrow and low") << QSize(1100, 750) << QSize(1024, 600) << QSize(1024, 600);
        // A default QSize is invalid, and the wanted size is then kept unchanged instead of being
        // clipped.
        QTest::newRow("no screen known") << QSize(1100, 750) << QSize() << QSize(1100, 750);
    }
    void sizesFitTheScreen() {
        QFETCH(QSize, wanted);
        QFETCH(QSize, available);
        QFETCH(QSize, fitted);
        QCOMPARE(HostWindow::fitted(wanted, available), fitted);
    }

    void embeddedIdentity() {
        const AppConfig config = buildAppConfigOnLargeStack();
        QCOMPARE(config.productName, QStringLiteral("Mireva"));
        QCOMPARE(config.version, QStringLiteral("0.1.28"));
        QCOMPARE(config.identifier, QStringLiteral("com.halvane.korvix"));
        QCOMPARE(config.autostartArguments, QStringList{QStringLiteral("--minimized")});
        QCOMPARE(config.update.endpoints.size(), 1);
        QVERIFY(config.update.endpoints.first().endsWith(QStringLiteral("/updates/update.json")));
        QVERIFY(config.update.allowInsecureTransport);
    }

    void windowTable_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("shadow");
        QTest::addColumn<bool>("inTaskbar");
        QTest::addColumn<bool>("onEveryDesktop");
        // The main window is shown, shadowed and in the taskbar, with a minimum equal to its start
        // size. The widget starts hidden, without a shadow or taskbar entry, on every desktop,
        // with a minimum of 40x40.
        QTest::newRow("main") << "main"
                              << "/"
                              << "Mireva" << QSize(1100, 750) << QSize(1100, 750) << true << true << true
                              << false;
        QTest::newRow("widget") << "widget"
                                << "/widget" << QStringLiteral("任务挂件") << QSize(344, 750) << QSize(40, 40)
                                << false << false << false << true;
    }

    void windowTable() {
        QFETCH(QString, label);
        // The empty services argument means the host is created without a notifier or other
        // services.
        DesktopHost host(embeddedAppConfig(), {});
        host.createWindows();
        HostWindow* w = host.window(label);
        QVERIFY(w);
        QFETCH(QString, route);
        QFETCH(QString, title);
        QFETCH(QSize, size);
        QFETCH(QSize, minimum);
        QFETCH(bool, visible);
        QFETCH(bool, shadow);
        QFETCH(bool, inTaskbar);
        QCOMPARE(w->config().route, route);
        QCOMPARE(w->windowTitle(), title);
        // What the window asks for; on a screen with less room, as much as the screen has.
        QCOMPARE(w->config().size, size);
        QCOMPARE(w->config().minimumSize, minimum);
        // Expected sizes come from the live screen, so this check follows fitted rather than fixed
        // numbers.
        const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
        QCOMPARE(w->size(), HostWindow::fitted(size, available));
        QCOMPARE(w->minimumSize(), HostWindow::fitted(minimum, available));
        // No maximum is expected, so the windows can grow without limit.
        QCOMPARE(w->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        QCOMPARE(w->isVisible(), visible);
        QCOMPARE(w->config().shadow, shadow);
        QCOMPARE(w->config().inTaskbar, inTaskbar);
        QFETCH(bool, onEveryDesktop);
        QCOMPARE(w->config().onEveryDesktop, onEveryDesktop);
        // Window managers keep splash windows up when they show the desktop.
        QCOMPARE(w->windowType() == Qt::SplashScreen, onEveryDesktop);
        QVERIFY(w->windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(!w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(w->testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(!w->isMaximized() && !w->isFullScreen());

        w->resize(10, 10); // cannot be made smaller than its minimum
        // expandedTo takes the larger value in each dimension, so the widget's 40x40 minimum gives
        // 40x40 after a 10x10 request.
        QCOMPARE(w->size(), w->minimumSize().expandedTo(QSize(10, 10)));
    }

    void mainIsCentred() {
        DesktopHost host(embeddedAppConfig(), {});
        host.createWindows();
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect frame = host.window(QStringLiteral("main"))->geometry();
        // QRect centres use integer arithmetic, so a difference of one pixel from odd sizes is
        // allowed.
        QVERIFY2(qAbs(frame.center().x() - available.center().x()) <= 1, "horizontally centred");
        QVERIFY2(qAbs(frame.center().y() - available.center().y()) <= 1, "vertically centred");
    }

    void closeRequestHidesAndKeepsTheWindow_data() {
        QTest::addColumn<QString>("label");
        QTest::newRow("main") << "main";
        QTest::newRow("widget") << "widget";
    }

    void closeRequestHidesAndKeepsTheWindow() {
        QFETCH(QString, label);
        DesktopHost host(embeddedAppConfig(), {});
        host.createWindows();
        QVERIFY(host.showWindow(label));
        // QPointer becomes null if the window is deleted, which is what the following check relies
        // on.
        QPointer<HostWindow> w = host.window(label);

        // close returns false when the close event is ignored.
        QVERIFY(!w->close());     // the close is refused ...
        QVERIFY(w);               // ... the window survives ...
        QVERIFY(!w->isVisible()); // ... hidden
        QVERIFY(!host.isWindowVisible(label));

        // Closing through the host returns true but also only hides the window, so it can be shown
        // again.
        QVERIFY(host.closeWindow(label)); // through the Host as well
        QVERIFY(w && !w->isVisible());
        QVERIFY(host.showWindow(label));
        QVERIFY(w->isVisible());
    }

    void windowOperationsByLabel() {
        DesktopHost host(embeddedAppConfig(), {});
        host.createWindows();
        const QString widget = QStringLiteral("widget");
        HostWindow* w = host.window(widget);

        // Each operation on an unknown label reports false instead of acting.
        QVERIFY(!host.hasWindow(QStringLiteral("nope")));
        QVERIFY(!host.showWindow(QStringLiteral("nope")));
        QVERIFY(!host.isWindowVisible(QStringLiteral("nope")));

        // The minimum is cleared before the widget is sized.
        QVERIFY(host.setWindowMinSize(widget, std::nullopt));
        QVERIFY(host.setWindowSize(widget, QSize(50, 50)));
        QCOMPARE(w->size(), QSize(50, 50));
        QVERIFY(host.setWindowResizable(widget, false));
        // A resize from outside the host is ignored while the widget is not resizable.
        w->resize(300, 300);
        QCOMPARE(w->size(), QSize(50, 50));
        QVERIFY(host.setWindowSize(widget, QSize(60, 60))); // the program may still size it
        QCOMPARE(w->size(), QSize(60, 60));
        QVERIFY(host.setWindowResizable(widget, true));
        // Once the widget is resizable again, a new minimum takes effect at once.
        QVERIFY(host.setWindowMinSize(widget, QSize(200, 300)));
        QCOMPARE(w->minimumSize(), QSize(200, 300));

        // windowMoved may arrive after setWindowPosition returns, hence the polling; its first
        // argument is the window's label.
        QSignalSpy moved(&host, &Host::windowMoved);
        QVERIFY(host.showWindow(widget));
        QVERIFY(host.setWindowPosition(widget, QPoint(100, 120)));
        QTRY_VERIFY(!moved.isEmpty());
        QCOMPARE(moved.last().first().toString(), widget);
        QCOMPARE(host.windowOuterPosition(widget), std::optional<QPoint>(QPoint(100, 120)));

        // Qt hides a widget whose window flags change, so both the visibility and the position are
        // checked afterwards.
        QVERIFY(host.setWindowAlwaysOnTop(widget, true));
        QVERIFY(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(w->isVisible()); // changing the flag keeps it shown
        QCOMPARE(w->pos(), QPoint(100, 120));

        const auto monitor = host.currentMonitor(widget);
        QVERIFY(monitor);
        QVERIFY(monitor->size.width() > 0);
        // The widget's monitor is expected to be the primary one.
        QCOMPARE(host.primaryMonitor(), monitor);
        QCOMPARE(host.appVersion(), QStringLiteral("0.1.28"));
    }

    void eventsReachEveryListener() {
        DesktopHost host(embeddedAppConfig(), {});
        QSignalSpy spy(&host, &Host::eventReceived);
        host.emitEvent(QStringLiteral("tray-start-focus"));
        // The signal is checked without waiting, so emitEvent must emit synchronously; with no
        // payload given, the second argument is a null QJsonValue.
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.first().first().toString(), QStringLiteral("tray-start-focus"));
        QVERIFY(spy.first().at(1).value<QJsonValue>().isNull());
    }

    void onlyWebMailAndPhoneLinksAreOpened_data() {
        QTest::addColumn<QUrl>("url");
        // Each row is a URL that openUrl must refuse by returning false.
        QTest::newRow("file") << QUrl(QStringLiteral("file:///etc/passwd"));
        QTest::newRow("custom scheme") << QUrl(QStringLiteral("someapp://run"));
        QTest::newRow("relative") << QUrl(QStringLiteral("bin/sh"));
    }

    void onlyWebMailAndPhoneLinksAreOpened() {
        QFETCH(QUrl, url);
        DesktopHost host(embeddedAppConfig(), {});
        QVERIFY(!host.openUrl(url));
    }
};

QTEST_MAIN(TestHostWindows)
#include "tst_hostwindows.moc"
