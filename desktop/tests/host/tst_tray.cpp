/*
 * Tests TrayController's icon, menu entries, menu actions and icon activation, using FakeHost to
 * record requests and hold window state. Entries are identified by objectName, and each action or
 * activation is checked by the requests it leaves in the host's log. Showing the main window
 * always means three requests in a fixed order. Setup needs an application window icon, which init
 * provides before every test.
 */
#include "TrayController.h"
#include "fakes/FakeHost.h"

#include <QApplication>
#include <QMenu>
#include <QTest>

using namespace mireva;

class TestTray : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test and gives the application a 16x16 blue icon. setUp fails without one,
    // and noApplicationIconFailsTheSetup clears it.
    void init() {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::blue);
        QApplication::setWindowIcon(QIcon(pixmap));
    }

    void menuEntries() {
        FakeHost host;
        TrayController tray(host);
        QString error;
        QVERIFY(tray.setUp(&error));
        // The tooltip is fixed, and the icon's context menu is the controller's own menu object.
        QCOMPARE(tray.icon()->toolTip(), QStringLiteral("Mireva"));
        QCOMPARE(tray.icon()->contextMenu(), tray.menu());

        QStringList ids, texts;
        // Walks the actions in menu order, and every one must be enabled.
        for (QAction* a : tray.menu()->actions()) {
            // Separators have no id and are listed as "-". The others use their objectName, which
            // is also the id that handleMenu and findChild take.
            ids << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
            texts << a->text();
            QVERIFY(a->isEnabled());
            // Entries carry no key shortcut and no '&' mnemonic marker in their visible text.
            QVERIFY(a->shortcut().isEmpty());
            QVERIFY(!a->text().contains(QLatin1Char('&')));
        }
        QCOMPARE(ids, (QStringList{"show", "widget", "focus", "-", "quit"}));
        QCOMPARE(texts, (QStringList{QStringLiteral("显示主界面"), QStringLiteral("开关桌面挂件"),
                                     QStringLiteral("开始专注"), QString(), QStringLiteral("退出应用")}));
    }

    void menuActions_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("requests");
        // The show entry asks for show, unminimize and focus of the main window in that order, and
        // quit asks for exit code 0.
        QTest::newRow("show") << "show" << QStringList{"show main", "unminimize main", "focus main"};
        QTest::newRow("widget") << "widget" << QStringList{"event tray-toggle-widget"};
        QTest::newRow("focus") << "focus" << QStringList{"event tray-start-focus"};
        QTest::newRow("quit") << "quit" << QStringList{"exit 0"};
    }

    void menuActions() {
        QFETCH(QString, id);
        QFETCH(QStringList, requests);
        FakeHost host;
        TrayController tray(host);
        QVERIFY(tray.setUp(nullptr));
        // Each action is a child of the menu, so findChild finds it by its id.
        QAction* action = tray.menu()->findChild<QAction*>(id);
        QVERIFY(action);
        action->trigger();
        QCOMPARE(host.requests, requests);
    }

    void showAsksEveryStepEvenWhenOneFails() {
        FakeHost host;
        // The host fails the "show" request, yet unminimize and focus are still asked for
        // afterwards.
        host.failing = {QStringLiteral("show")};
        TrayController tray(host);
        QVERIFY(tray.setUp(nullptr));
        tray.handleMenu(QStringLiteral("show"));
        QCOMPARE(host.requests, (QStringList{"show main", "unminimize main", "focus main"}));
        // An unknown id adds no request, so the count stays at the three from before.
        tray.handleMenu(QStringLiteral("unknown"));
        QCOMPARE(host.requests.size(), 3);
    }

    // LeftPress tells the controller whether a left press on this platform also opens the menu, as
    // on X11. Only Trigger brings the main window forward, which takes three requests. Every other
    // reason takes none.
    void onlyTheLeftButtonBringsMainForward_data() {
        using Press = TrayController::LeftPress;
        QTest::addColumn<int>("reason");
        QTest::addColumn<Press>("leftPress");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("menu");
        QTest::newRow("left button") << int(QSystemTrayIcon::Trigger) << Press::BringsMainForward << 3
                                     << false;
        QTest::newRow("left button where it opens the menu (X11)")
            << int(QSystemTrayIcon::Trigger) << Press::AlsoOpensMenu << 3 << true;
        QTest::newRow("double click")
            << int(QSystemTrayIcon::DoubleClick) << Press::AlsoOpensMenu << 0 << false;
        QTest::newRow("middle click")
            << int(QSystemTrayIcon::MiddleClick) << Press::AlsoOpensMenu << 0 << false;
        QTest::newRow("context menu") << int(QSystemTrayIcon::Context) << Press::AlsoOpensMenu << 0 << false;
        QTest::newRow("unknown") << int(QSystemTrayIcon::Unknown) << Press::AlsoOpensMenu << 0 << false;
    }

    void onlyTheLeftButtonBringsMainForward() {
        QFETCH(int, reason);
        QFETCH(TrayController::LeftPress, leftPress);
        QFETCH(int, requests);
        QFETCH(bool, menu);
        FakeHost host;
        // The main window starts hidden and minimized so that the effect of the requests shows in
        // its state.
        host.windows[QStringLiteral("main")].visible = false; // hidden by a close request
        host.windows[QStringLiteral("main")].minimized = true;
        TrayController tray(host, leftPress);
        QVERIFY(tray.setUp(nullptr));
        // Emits activated directly, as the tray would on a click, with the row's reason.
        emit tray.icon()->activated(QSystemTrayIcon::ActivationReason(reason));
        QCOMPARE(host.requests.size(), requests);
        // Trigger gives 3 requests, so main ends up visible and no longer minimized. Any other
        // reason gives 0, so it stays hidden and minimized.
        QCOMPARE(host.windows[QStringLiteral("main")].visible, requests > 0);
        QCOMPARE(host.windows[QStringLiteral("main")].minimized, requests == 0);
        // The menu is open only for a left press under AlsoOpensMenu.
        QCOMPARE(tray.menu()->isVisible(), menu);
        // Closes the menu so that an open menu does not carry over into the next row.
        tray.menu()->close();
    }

    void noApplicationIconFailsTheSetup() {
        // Clears the icon that init set, so setUp has none.
        QApplication::setWindowIcon(QIcon());
        FakeHost host;
        TrayController tray(host);
        QString error;
        QVERIFY(!tray.setUp(&error));
        // A failed setup also explains itself through the error text.
        QVERIFY(!error.isEmpty());
    }
};

QTEST_MAIN(TestTray)
#include "tst_tray.moc"
