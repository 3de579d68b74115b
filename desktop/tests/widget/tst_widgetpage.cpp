/*
 * Drives the floating widget window against a fake host, which records every host request as text,
 * and a manual clock that the tests advance to fire timed steps. Window wires up a
 * WidgetWindowController on its own, for the fold, snap and pin state machine. Page builds the
 * whole WidgetPage over in-memory storage and a fake session, for views, the sign-in flow,
 * controls and accessibility. Most tests clear the host's request log after setup, so only the
 * requests of the step under test are compared, in the order they were issued. Each recorded
 * request is the call name, its value and the window name.
 */
#include "account/Session.h"
#include "core/HostActions.h"
#include "core/LocalStorage.h"
#include "fakes/FakeHost.h"
#include "fakes/FakeSession.h"
#include "fakes/ManualClock.h"
#include "notes/NoteStore.h"
#include "shell/WindowContext.h"
#include "ui/Appearance.h"
#include "widget/FloatingIcon.h"
#include "widget/WidgetPage.h"
#include "widget/WidgetWindowController.h"

#include <QAccessible>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace mireva;

namespace {

// Name of the widget window; every host request the tests compare ends with it.
const QString widget = QStringLiteral("widget");

// The widget window's state machine over a fake host, with time in the test's hands.
struct Window {
    // The window is marked visible before start() runs, so the controller starts from a shown
    // card.
    Window() {
        host.windows[widget].visible = true;
        controller.start();
    }
    // Declared before controller, which takes their addresses when it is built; members are
    // constructed in declaration order.
    FakeHost host;
    ManualClock clock;
    WidgetWindowController controller{&host, &clock, widget};

    // The user drags the icon to logical x, y: the host reports the move.
    void dragTo(int x, int y) {
        // The position is stored before the signal, so the controller reads the new place when it
        // handles the move.
        host.windows[widget].position = QPoint(x, y);
        emit host.windowMoved(widget);
    }
    // A live reference into the fake host's record, so later reads see every change the controller
    // asked for.
    FakeHost::Window& state() { return host.windows[widget]; }
};

// The page of the widget window with its stores and a session the test signs in and out.
struct Page {
    // The sign-in state is set before start() so the page starts from it; 320x810 is the card size
    // the controller gives a full-HD monitor.
    explicit Page(bool signedIn = true) {
        session.signedIn = signedIn;
        host.windows[widget].visible = true;
        page.resize(320, 810);
        page.start();
    }
    // Waits until the page is really on screen, then drops the requests made while showing, so
    // tests compare only their own.
    void show() {
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        host.clearRequests();
    }
    WidgetWindowController& window() { return page.windowController(); }
    template <typename T> T* find(const QString& name) { return page.findChild<T*>(name); }
    // The widget the stacked view shows now; its object name tells the card, the sign-in card and
    // the icon apart.
    QWidget* current() { return find<QStackedWidget>(QStringLiteral("widgetViews"))->currentWidget(); }

    // Member order matters: context, appearance and page use the members declared above them,
    // which are constructed first.
    ManualClock clock;
    FakeHost host;
    FakeSession session;
    std::unique_ptr<LocalStorage> storage = LocalStorage::inMemory();
    WindowContext context{widget, storage.get(), &clock, &host};
    // The system-dark callback returns false, so a system theme reads as light here.
    Appearance appearance{context.settings(), [] {
                              return false;
                          }};
    // Every store comes from the one window context, so the page and the test see the same data.
    WidgetPage page{WidgetStores{context.todos(), context.notes(), context.focus(), context.team(),
                                 context.auth(), context.app(), context.today()},
                    session,
                    &host,
                    &clock,
                    widget,
                    appearance};
};

} // namespace

class TestWidgetPage : public QObject {
    Q_OBJECT
private slots:
    void startDocksAtTheRightEdge_data() {
        QTest::addColumn<std::optional<MonitorInfo>>("current");
        QTest::addColumn<std::optional<MonitorInfo>>("primary");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<std::optional<QSize>>("saved");
        // Full HD gives x = 1920 - 320 - 24 = 1576 and height 1080 * 0.75 = 810; retina is
        // 1440x900 logically, so x = 1440 - 344 = 1096 and height 900 * 0.75 = 675.
        const MonitorInfo hd{{0, 0}, {1920, 1080}, 1.0};
        const MonitorInfo retina{{0, 0}, {2880, 1800}, 2.0};
        QTest::newRow("own monitor") << std::optional(retina) << std::optional(hd)
                                     << QStringList{"setAlwaysOnTop true widget", "setSize 320x675 widget",
                                                    "setPosition 1096,30 widget"}
                                     << std::optional(QSize(320, 675));
        QTest::newRow("the primary when its own is unknown")
            << std::optional<MonitorInfo>() << std::optional(hd)
            << QStringList{"setAlwaysOnTop true widget", "setSize 320x810 widget",
                           "setPosition 1576,30 widget"}
            << std::optional(QSize(320, 810));
        // With neither monitor known, only the pin level is set and no size is saved.
        QTest::newRow("no monitor: nothing placed")
            << std::optional<MonitorInfo>() << std::optional<MonitorInfo>()
            << QStringList{"setAlwaysOnTop true widget"} << std::optional<QSize>();
    }
    void startDocksAtTheRightEdge() {
        QFETCH(std::optional<MonitorInfo>, current);
        QFETCH(std::optional<MonitorInfo>, primary);
        QFETCH(QStringList, requests);
        QFETCH(std::optional<QSize>, saved);
        // Uses its own host rather than Window, because the monitors must be set before start()
        // runs.
        FakeHost host;
        ManualClock clock;
        host.monitor = current;
        host.primary = primary;
        WidgetWindowController controller(&host, &clock, widget);
        controller.start();
        QCOMPARE(host.requests, requests);
        QCOMPARE(controller.savedSize(), saved);
        // A fresh start is pinned and shows the card, whatever the monitors.
        QVERIFY(controller.isPinned());
        QVERIFY(!controller.isCollapsed());
    }

    void collapseFoldsToTheIconAtTheNearerEdge() {
        Window w;
        w.host.clearRequests();
        QSignalSpy collapsed(&w.controller, &WidgetWindowController::collapsedChanged);
        w.controller.collapse();
        // The icon keeps the card's top, 30, and goes to the right edge, 1920 - 50 = 1870; the
        // minimum size is lifted before the 50x50 size is asked for.
        QCOMPARE(w.host.requests,
                 QStringList({"setMinSize none widget", "setSize 50x50 widget", "setResizable false widget",
                              "setAlwaysOnTop true widget", "setPosition 1870,30 widget"}));
        QVERIFY(w.controller.isCollapsed());
        QCOMPARE(collapsed.count(), 1);
        QCOMPARE(w.state().size, QSize(50, 50));
        QVERIFY(!w.state().resizable);
    }

    void theIconSettlesAfterTheLastMove_data() {
        QTest::addColumn<QPoint>("droppedAt");
        QTest::addColumn<QPoint>("settledAt");
        // The icon goes to the edge of whichever half its x lies in on the 1920-wide monitor, and
        // keeps its y.
        QTest::newRow("middle, left half") << QPoint(700, 400) << QPoint(0, 400);
        QTest::newRow("middle, right half") << QPoint(1000, 620) << QPoint(1870, 620);
    }
    void theIconSettlesAfterTheLastMove() {
        QFETCH(QPoint, droppedAt);
        QFETCH(QPoint, settledAt);
        Window w;
        w.controller.collapse();
        w.host.clearRequests();
        w.dragTo(1500, 300);
        w.clock.advance(300);
        w.dragTo(droppedAt.x(), droppedAt.y()); // each move starts the wait again
        // The wait is 350 ms from the last move: after 349 ms nothing has been asked, and one more
        // ms brings the single setPosition.
        w.clock.advance(349);
        QCOMPARE(w.host.requests, QStringList());
        w.clock.advance(1);
        QCOMPARE(
            w.host.requests,
            QStringList{QStringLiteral("setPosition %1,%2 widget").arg(settledAt.x()).arg(settledAt.y())});
        // Settled at the edge: its own move does not start another snap.
        w.clock.advance(2000);
        QCOMPARE(w.host.requests.size(), 1);
        QCOMPARE(w.state().position, settledAt);
    }

    // Only the folded icon snaps; a moved card gets no request, even well past the delay.
    void movesOfTheCardAreNotSnapped() {
        Window w;
        w.host.clearRequests();
        w.dragTo(700, 400);
        w.clock.advance(1000);
        QCOMPARE(w.host.requests, QStringList());
    }

    void expandKeepsTheCardInsideTheMonitor() {
        Window w;
        w.controller.togglePin(); // not pinned: the expand puts it back at the normal level
        w.controller.collapse();
        w.dragTo(1870, 1030);
        // Waiting out the delay lets the icon settle at 1870,1030 before the log is cleared.
        w.clock.advance(WidgetWindowController::settleDelayMs);
        w.host.clearRequests();
        w.controller.expand();
        // The card's top-left starts at the icon's and is pulled inside: x to 1920 - 24 - 320 =
        // 1576 and y to 1080 - 64 - 810 = 206; an unpinned card drops to the normal level last.
        QCOMPARE(w.host.requests, QStringList({"setResizable true widget", "setPosition 1576,206 widget",
                                               "setMinSize 200x300 widget", "setSize 320x810 widget",
                                               "focus widget", "setAlwaysOnTop false widget"}));
        QVERIFY(!w.controller.isCollapsed());
        // The moves of the expand itself are not snapped.
        w.clock.advance(1000);
        QCOMPARE(w.host.requests.size(), 6);
        QCOMPARE(w.state().position, QPoint(1576, 206));
    }

    void withoutAMonitorAtStartTheIconStaysAnIcon() {
        FakeHost host;
        ManualClock clock;
        host.monitor.reset();
        host.primary.reset();
        WidgetWindowController controller(&host, &clock, widget);
        controller.start();
        controller.collapse();
        host.clearRequests();
        // With no monitor the expand cannot place the card, so only the level is set: the window
        // stays 50x50 and fixed in size, although the controller counts as expanded.
        controller.expand();
        QCOMPARE(host.requests, QStringList{"setAlwaysOnTop true widget"});
        QCOMPARE(host.windows[widget].size, QSize(50, 50));
        QVERIFY(!host.windows[widget].resizable);
        QVERIFY(!controller.isCollapsed());
    }

    void pinSetsTheLevel() {
        Window w;
        w.host.clearRequests();
        QSignalSpy pinned(&w.controller, &WidgetWindowController::pinnedChanged);
        // The window starts pinned, so the first toggle lowers the level and the second raises it
        // again; each toggle emits pinnedChanged once.
        w.controller.togglePin();
        w.controller.togglePin();
        QCOMPARE(w.host.requests, QStringList({"setAlwaysOnTop false widget", "setAlwaysOnTop true widget"}));
        QCOMPARE(pinned.count(), 2);
        QVERIFY(w.controller.isPinned());
    }

    void widgetToggleExpandsOrHides_data() {
        QTest::addColumn<bool>("collapsed");
        QTest::addColumn<int>("events");
        QTest::addColumn<bool>("visibleAfter");
        QTest::addColumn<bool>("collapsedAfter");
        // Repeated toggles at the same instant act as one: a card hides once, and an icon that
        // expands is not hidden again by the second event.
        QTest::newRow("card, once: hidden") << false << 1 << false << false;
        QTest::newRow("card, twice: hidden") << false << 2 << false << false;
        QTest::newRow("icon, once: expanded") << true << 1 << true << false;
        QTest::newRow("icon, twice: expanded, not hidden") << true << 2 << true << false;
    }
    void widgetToggleExpandsOrHides() {
        QFETCH(bool, collapsed);
        QFETCH(int, events);
        QFETCH(bool, visibleAfter);
        QFETCH(bool, collapsedAfter);
        Window w;
        if (collapsed)
            w.controller.collapse();
        w.host.clearRequests();
        for (int i = 0; i < events; ++i)
            w.host.emitEvent(hostevents::widgetToggle); // every window relays the one request
        // Runs whatever the clock has due, so handling that waits on a timer happens before the
        // checks.
        w.clock.runDue();
        QCOMPARE(w.state().visible, visibleAfter);
        QCOMPARE(w.controller.isCollapsed(), collapsedAfter);
        QCOMPARE(w.host.count(QStringLiteral("hide widget")), visibleAfter ? 0 : 1);
        QCOMPARE(w.host.count(QStringLiteral("setSize 320x810 widget")), collapsed ? 1 : 0);
    }

    void aFailedFoldIsReported_data() {
        QTest::addColumn<bool>("collapsedBefore");
        QTest::addColumn<QString>("failing");
        // Each row names the host call that fails partway through a collapse or an expand.
        QTest::newRow("collapse, size") << false << "setSize";
        QTest::newRow("collapse, resizable") << false << "setResizable";
        QTest::newRow("expand, position") << true << "setPosition";
        QTest::newRow("expand, minimum size") << true << "setMinSize";
    }
    void aFailedFoldIsReported() {
        QFETCH(bool, collapsedBefore);
        QFETCH(QString, failing);
        Window w;
        if (collapsedBefore)
            w.controller.collapse();
        QSignalSpy failed(&w.controller, &WidgetWindowController::failed);
        // Putting a call name in this set makes the fake host fail that call.
        w.host.failing.insert(failing);
        if (collapsedBefore)
            w.controller.expand();
        else
            w.controller.collapse();
        QCOMPARE(failed.count(), 1);
        QVERIFY(failed.at(0).at(0).toString().startsWith(QStringLiteral("缩小失败，请尝试重启软件：")));
        // The message is longer than the bare prefix, so it carries the failure's details after
        // it.
        QVERIFY(failed.at(0).at(0).toString().size() > WidgetWindowController::failurePrefix().size());
        QCOMPARE(w.controller.isCollapsed(), collapsedBefore); // keeps its last value
        // A failed expand ends its mark: the icon settles again after a move.
        w.host.failing.clear();
        w.host.clearRequests();
        if (collapsedBefore) {
            // x 400 is left of the middle, so the settled icon goes to x 0 and keeps y 500.
            w.dragTo(400, 500);
            w.clock.advance(WidgetWindowController::settleDelayMs);
            QCOMPARE(w.host.requests, QStringList{"setPosition 0,500 widget"});
        }
    }

    void hiddenWhileFoldedComesBackAsTheIcon() {
        Page p;
        p.show();
        p.window().collapse();
        p.page.hide();
        // The tray docks a hidden widget as a card before it shows it again.
        p.host.setWindowSize(widget, QSize(344, 810));
        p.host.setWindowPosition(widget, QPoint(1564, 18));
        p.host.clearRequests();
        p.page.show();
        // Shown again, the page folds the docked card back to 50x50 at the right edge, x 1870,
        // keeping the tray's y of 18.
        QCOMPARE(p.host.requests, QStringList({"setSize 50x50 widget", "setPosition 1870,18 widget"}));
        QCOMPARE(p.page.view(), WidgetPage::View::Icon);
        QCOMPARE(p.current()->objectName(), QStringLiteral("floatingIcon"));
    }

    // Signing in swaps the sign-in card for the card, and the collapse button folds it to the
    // icon; signing out while folded expands the window to 320x810 for the sign-in card.
    void theViewFollowsTheSignIn() {
        Page p(false);
        QVERIFY(!p.page.isBuilt()); // nothing built before the window first shows
        p.show();
        QVERIFY(p.page.isBuilt());
        QCOMPARE(p.current()->objectName(), QStringLiteral("widgetSignedOutCard"));
        p.session.signIn(QStringLiteral("林"));
        QCOMPARE(p.current()->objectName(), QStringLiteral("widgetCard"));
        p.find<QToolButton>(QStringLiteral("widgetCollapse"))->click();
        QCOMPARE(p.current()->objectName(), QStringLiteral("floatingIcon"));
        p.host.clearRequests();
        p.session.logout();
        // Signed out while folded: the sign-in card gets its room back.
        QCOMPARE(p.current()->objectName(), QStringLiteral("widgetSignedOutCard"));
        QVERIFY(!p.window().isCollapsed());
        QCOMPARE(p.host.windows[widget].size, QSize(320, 810));
    }

    // The sign-in panel shows only while someone is signed in and the login modal is open, and it
    // then covers the whole page.
    void theSignInDialogShowsOverTheCardOnly() {
        Page p(false);
        p.show();
        auto* dialog = p.find<QWidget>(QStringLiteral("widgetSignInPanel"));
        p.session.openLoginModal();
        QVERIFY(!dialog->isVisible()); // the sign-in card sends the user to the main window
        p.session.signIn(QStringLiteral("林"));
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->geometry(), p.page.rect());
        p.session.closeLoginModal();
        QVERIFY(!dialog->isVisible());
    }

    void signInNowGoesToTheMainWindow() {
        Page p(false);
        p.show();
        auto* button = p.find<QPushButton>(QStringLiteral("primary"));
        QCOMPARE(button->accessibleName(), QStringLiteral("立即登录"));
        button->click();
        // The main window is shown, unminimized and focused before the widget hides, and the login
        // modal opens there with the widget's prompt.
        QCOMPARE(p.host.requests, QStringList({"show main", "unminimize main", "focus main", "hide widget"}));
        QCOMPARE(p.session.prompt, Session::widgetPrompt());
        QVERIFY(p.session.modalOpen);
    }

    void theCloseButtonHides() {
        Page p(false);
        p.show();
        p.find<QToolButton>(QStringLiteral("widgetClose"))->click();
        // The close button only hides the window; nothing else is asked of the host.
        QCOMPARE(p.host.requests, QStringList{"hide widget"});
    }

    void theCardsControlsSpeak() {
        Page p;
        p.show();
        auto* pin = p.find<QToolButton>(QStringLiteral("widgetPin"));
        // Pinned at start, the pin button is checked and its tooltip offers to unpin; a click
        // flips the tooltip, the accessible name and the check state, and lowers the level.
        QCOMPARE(pin->toolTip(), QStringLiteral("取消置顶"));
        QVERIFY(pin->isChecked());
        pin->click();
        QCOMPARE(pin->toolTip(), QStringLiteral("置顶"));
        QCOMPARE(pin->accessibleName(), QStringLiteral("置顶"));
        QVERIFY(!pin->isChecked());
        QCOMPARE(p.host.requests, QStringList{"setAlwaysOnTop false widget"});
        QCOMPARE(p.find<QToolButton>(QStringLiteral("widgetCollapse"))->accessibleName(),
                 QStringLiteral("悬浮图标模式"));

        auto* tabs = p.find<QTabBar>(QStringLiteral("widgetTabs"));
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(tabs);
        QStringList names;
        // Only children in the page-tab role are counted, so any other accessible children of the
        // bar are left out.
        for (int i = 0; i < bar->childCount(); ++i) {
            if (bar->child(i)->role() == QAccessible::PageTab)
                names << bar->child(i)->text(QAccessible::Name);
        }
        QCOMPARE(names, QStringList({"待办", "便签", "专注"}));
        QCOMPARE(p.page.currentTab(), QStringLiteral("todo"));
        // The focus tab's content exists only once that tab is chosen.
        QVERIFY(!p.page.tabContent(QStringLiteral("focus"))); // built when first chosen
        p.page.selectTab(QStringLiteral("focus"));
        QVERIFY(p.page.tabContent(QStringLiteral("focus")));
        QVERIFY(p.page.tabContent(QStringLiteral("focus"))->isVisible());
    }

    void theIconDragsOrExpands_data() {
        QTest::addColumn<QList<QPoint>>("moves");
        QTest::addColumn<int>("drags");
        QTest::addColumn<bool>("expanded");
        QTest::newRow("click") << QList<QPoint>{} << 0 << true;
        // Movement is judged per axis: 3 pixels in both x and y is still a click, while 4 along
        // either axis starts a drag.
        QTest::newRow("a wobble of 3 pixels is a click") << QList<QPoint>{{3, -3}, {-3, 2}} << 0 << true;
        QTest::newRow("4 pixels across drags") << QList<QPoint>{{4, 0}} << 1 << false;
        QTest::newRow("4 pixels down drags") << QList<QPoint>{{1, 4}} << 1 << false;
        // A press starts at most one host drag however far it moves, and a drag does not expand
        // the icon.
        QTest::newRow("one drag per press") << QList<QPoint>{{10, 0}, {20, 5}, {40, 9}} << 1 << false;
    }
    void theIconDragsOrExpands() {
        QFETCH(QList<QPoint>, moves);
        QFETCH(int, drags);
        QFETCH(bool, expanded);
        Page p;
        p.show();
        p.window().collapse();
        auto* icon = p.find<FloatingIcon>(QStringLiteral("floatingIcon"));
        QCOMPARE(icon->toolTip(), QStringLiteral("点击展开"));
        p.host.clearRequests();
        const QPoint at(25, 25);
        QTest::mousePress(icon, Qt::LeftButton, {}, at);
        for (const QPoint& d : moves) {
            // The move carries the left button among its held buttons, as a real drag does, with
            // the global position mapped from the icon.
            QMouseEvent move(QEvent::MouseMove, at + d, icon->mapToGlobal(at + d), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(icon, &move);
        }
        // Released where the last move ended, or at the press point for a plain click.
        QTest::mouseRelease(icon, Qt::LeftButton, {}, at + (moves.isEmpty() ? QPoint() : moves.last()));
        QCOMPARE(p.host.count(QStringLiteral("startDrag widget")), drags);
        QCOMPARE(p.window().isCollapsed(), !expanded);
    }

    void theIconOpensFromTheKeyboard() {
        Page p;
        p.show();
        p.window().collapse();
        auto* icon = p.find<FloatingIcon>(QStringLiteral("floatingIcon"));
        QCOMPARE(icon->accessibleName(), QStringLiteral("展开挂件"));
        icon->setFocus();
        // Space on the focused icon expands it, as a click does.
        QTest::keyClick(icon, Qt::Key_Space);
        QVERIFY(!p.window().isCollapsed());
    }

    void aFailureIsAlerted() {
        Page p;
        p.show();
        p.host.failing.insert(QStringLiteral("setSize"));
        p.find<QToolButton>(QStringLiteral("widgetCollapse"))->click();
        // The failed collapse shows a message box under a fixed object name, and the page stays on
        // the card.
        auto* alert = p.page.findChild<QMessageBox*>(QStringLiteral("widgetFailureAlert"));
        QVERIFY(alert);
        QVERIFY(alert->text().startsWith(QStringLiteral("缩小失败，请尝试重启软件：")));
        QCOMPARE(p.page.view(), WidgetPage::View::Card);
    }

    void thereIsAlwaysANote() {
        Page p(false); // also while nobody is signed in
        QTRY_COMPARE(p.context.notes().notes().size(), 1);
        // The main window deletes the last note.
        WindowContext main(QStringLiteral("main"), p.storage.get(), &p.clock);
        QCOMPARE(main.notes().notes().size(), 1);
        main.notes().deleteNote(main.notes().notes().first().id());
        // QTRY retries until the replacement note has reached both contexts.
        QTRY_COMPARE(p.context.notes().notes().size(), 1);
        QTRY_COMPARE(main.notes().notes().size(), 1);
        // The 20 ms wait gives any further note creation time to happen before the last count.
        QTest::qWait(20);
        QCOMPARE(p.context.notes().notes().size(), 1); // one, not one per change
    }
};

// QTEST_MAIN creates the QApplication the widget tests need.
QTEST_MAIN(TestWidgetPage)
#include "tst_widgetpage.moc"
