/*
 * Exercises the main window end to end: each test builds an AppRoot for a route on top of
 * in-memory or on-disk storage, a manual clock, a fake host, a fake session, a recording sound
 * player and a fake store sync, then drives it with keys, clicks and host events. It checks what
 * the fakes recorded, such as host requests, sync counts, sounds and alerts, along with what the
 * widgets show. The Window helper wires these fakes in one fixed order and clears the host
 * requests recorded during start-up, so each test sees only what its own actions caused.
 * Data-driven tests pair a `_data` slot that builds rows with a slot that fetches one row at a
 * time.
 */
#include "account/SignInDialog.h"
#include "calendar/CalendarGridView.h"
#include "calendar/CalendarView.h"
#include "calendar/DayTasksDialog.h"
#include "core/AppStore.h"
#include "core/HostActions.h"
#include "core/LocalStorage.h"
#include "core/SettingsStore.h"
#include "core/StoreKeys.h"
#include "core/SyncSet.h"
#include "fakes/FakeHost.h"
#include "fakes/FakeSession.h"
#include "fakes/FakeStoreSync.h"
#include "fakes/ManualClock.h"
#include "fakes/RecordingSoundPlayer.h"
#include "focus/FocusStore.h"
#include "focus/FocusView.h"
#include "notes/NoteListModel.h"
#include "notes/NoteListPane.h"
#include "notes/NoteStore.h"
#include "notes/NotesView.h"
#include "settings/SettingsPanel.h"
#include "settings/SoundCard.h"
#include "shell/AppRoot.h"
#include "shell/LegalDocumentViewer.h"
#include "shell/MainPage.h"
#include "shell/Sidebar.h"
#include "shell/TitleBar.h"
#include "shell/WindowContext.h"
#include "tasks/RunOfDaysPanel.h"
#include "tasks/TaskDetailPanel.h"
#include "tasks/TaskListView.h"
#include "tasks/TasksPage.h"
#include "tasks/TodoStore.h"
#include "ui/CompletionOverlay.h"
#include "ui/ConfirmOverlay.h"
#include "ui/DelayedToolTip.h"

#include <QAccessible>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>

#include <cmath>
#include <memory>

using namespace mireva;

namespace {

// One window's page with everything it talks to faked; host may be left out ("outside the host").
struct Window {
    // Builds one window around its fakes; insideHost false passes a null host, which is how the
    // page is run outside the desktop client. `stored` seeds the storage before anything reads it,
    // so a test can start from a saved state such as a finished focus session. Members are
    // initialised in declaration order, so clock, host, session and sounds exist before `context`
    // takes their addresses here.
    explicit Window(bool insideHost = true, const QString& route = QStringLiteral("/"),
                    const QString& label = QStringLiteral("main"),
                    const QList<QPair<QString, QString>>& stored = {})
        : storage(seeded(stored))
        , context(label, storage.get(), &clock, insideHost ? &host : nullptr, &sounds) {
        // Registers the fake store sync beside the window's own, so sync requests and pending or
        // failing states set on it show in the sidebar and in the sign-out question.
        context.syncs().add(&storeSync);
        // The theme callback reads `systemDark` each time it is called, so a test can flip that
        // field later and call `appearance().refresh()` to simulate a change of system theme.
        root = std::make_unique<AppRoot>(context, session, route, [this] { return systemDark; });
        // Only the "/" route has a main page; other routes such as "/widget" return null here, and
        // both the alert hook and the stopTyping call are skipped for them.
        if (MainPage* page = root->mainPage())
            page->setAlertHandler([this](const QString& text) { alerts << text; });
        // A fixed size keeps mapped click positions and the full-page overlay geometry the same
        // from one run to the next.
        root->resize(1100, 750);
        root->show();
        root->activateWindow();
        // Waits for activation because the focus and shortcut tests depend on
        // QApplication::focusWidget(), which is only set in an active window.
        QVERIFY(QTest::qWaitForWindowActive(root.get()));
        // Start-up sends its own host requests (show, autostart and others); clearing them lets
        // tests compare `host.requests` against an exact list of what their actions caused.
        host.clearRequests();
        // The window starts typing in the task entry; the shortcuts under test wait for
        // the user to leave it.
        startFocus = QApplication::focusWidget();
        if (root->mainPage())
            stopTyping();
    }

    // Fills a fresh in-memory storage with the given key and value pairs; duplicate keys end with
    // the last value, since each one goes through setItem in list order.
    static std::unique_ptr<LocalStorage> seeded(const QList<QPair<QString, QString>>& items) {
        auto storage = LocalStorage::inMemory();
        for (const auto& [key, value] : items)
            storage->setItem(key, value);
        return storage;
    }
    // Dereferences without a check, so it may only be used on windows built with the "/" route.
    MainPage& page() { return *root->mainPage(); }
    AppStore& app() { return context.app(); }
    // The modifier defaults to Control because most shortcuts under test are Ctrl combinations;
    // pass Qt::NoModifier for a plain Escape.
    void key(int key, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
        // Keys go to the focused widget when there is one, so shortcut handling sees the same
        // target a real key press would; the root takes them when nothing has focus.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : root.get();
        QTest::keyClick(target, static_cast<Qt::Key>(key), mods);
    }
    // Finds the first TaskListView under the root; it assumes the task view exists, as it does in
    // the main window.
    TaskListView& taskList() { return *root->findChild<TaskListView*>(); }
    // Puts focus in the task entry line edit, which is the "typing" state in which most shortcuts
    // must do nothing.
    void type() { taskList().addField()->setFocus(); }
    // Moves the focus off the task entry, where the window starts, to the sidebar.
    void stopTyping() { page().sidebar()->modeButton(app().currentMode())->setFocus(); }
    // Dereferences the first SignInDialog found, so call it only after something has asked for a
    // sign-in.
    SignInDialog& signInDialog() { return *root->findChild<SignInDialog*>(); }

    ManualClock clock;
    FakeHost host;
    FakeSession session;
    // Takes the clock so every recorded sound is stamped with the manual time, which timesSince
    // later measures from.
    RecordingSoundPlayer sounds{clock};
    // Held by pointer because LocalStorage::inMemory and openFile return owned instances; it must
    // outlive `context`, which keeps the raw pointer.
    std::unique_ptr<LocalStorage> storage;
    WindowContext context;
    bool systemDark = false;
    FakeStoreSync storeSync; // a store's sync beside the window's own: counts the sync requests
    QWidget* startFocus = nullptr;
    QStringList alerts;
    // Declared last so it is destroyed first, before the context, storage and fakes that the
    // window still refers to.
    std::unique_ptr<AppRoot> root;
};

// Runs statements on a second connection to the storage file.
bool onSideConnection(const QString& path, const QStringList& statements) {
    // Stays true only while opening and every statement succeed; once one fails, the `&&` skips
    // the rest unexecuted.
    bool ok = true;
    {
        // A named connection separate from the one LocalStorage holds, so the triggers are created
        // as if by another process on the same file.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "side");
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery q(db);
        for (const QString& statement : statements)
            ok = ok && q.exec(statement);
    }
    // Removing the connection name lets later calls add "side" again without a
    // duplicate-connection warning.
    QSqlDatabase::removeDatabase("side");
    return ok;
}

} // namespace

class TestMainPage : public QObject {
    Q_OBJECT
private slots:
    // The "/" route builds a main page; the widget route builds a different page, recognised by
    // its object name.
    void routesChooseThePage() {
        Window main;
        QVERIFY(main.root->mainPage());
        Window widget(true, QStringLiteral("/widget"), QStringLiteral("widget"));
        QVERIFY(!widget.root->mainPage());
        QCOMPARE(widget.root->page()->objectName(), QStringLiteral("widgetPage"));
    }

    void sidebarListsTheModesInOrder() {
        Window w;
        const QStringList modes{"todo", "calendar", "note", "focus"};
        const QStringList labels{"待办", "日历", "便签", "专注"};
        const QStringList tips{"管理你的待办事项", "按月查看所有事务", "快速记录灵感", "番茄钟专注计时"};
        int lastY = -1;
        for (int i = 0; i < modes.size(); ++i) {
            SidebarButton* b = w.page().sidebar()->modeButton(modes[i]);
            QCOMPARE(b->label(), labels[i]);
            QCOMPARE(b->toolTip(), tips[i]);
            QVERIFY(b->y() > lastY);
            lastY = b->y();
        }
        QCOMPARE(w.page().sidebar()->widgetButton()->toolTip(), QStringLiteral("桌面浮窗挂件"));
        QCOMPARE(w.page().sidebar()->settingsButton()->toolTip(), QStringLiteral("系统个性化设置"));
        // The widget button sits above the settings button.
        QVERIFY(w.page().sidebar()->widgetButton()->y() < w.page().sidebar()->settingsButton()->y());
    }

    // Maps each mode string to the object name of the view shown; "profile" falls back to the task
    // view and an unknown mode to the focus view.
    void contentFollowsTheMode_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("view");
        QTest::newRow("todo") << "todo"
                              << "todoView";
        QTest::newRow("calendar") << "calendar"
                                  << "calendarView";
        QTest::newRow("note") << "note"
                              << "noteView";
        QTest::newRow("focus") << "focus"
                               << "focusView";
        QTest::newRow("profile shows the tasks") << "profile"
                                                 << "todoView";
        QTest::newRow("unknown shows focus") << "elsewhere"
                                             << "focusView";
    }
    void contentFollowsTheMode() {
        QFETCH(QString, mode);
        QFETCH(QString, view);
        Window w;
        w.app().setMode(mode);
        QCOMPARE(w.page().currentView()->objectName(), view);
        // Exactly the button whose name equals the mode is active; for "profile" and "elsewhere"
        // none of the four buttons is lit.
        for (const char* m : {"todo", "calendar", "note", "focus"})
            QCOMPARE(w.page().sidebar()->modeButton(m)->isActive(), m == mode);
    }

    // A left click on a sidebar entry changes the app store's mode and moves the active mark to
    // it.
    void clickingAnEntrySwitchesTheMode() {
        Window w;
        QTest::mouseClick(w.page().sidebar()->modeButton("note"), Qt::LeftButton);
        QCOMPARE(w.app().currentMode(), QStringLiteral("note"));
        QVERIFY(w.page().sidebar()->modeButton("note")->isActive());
        QVERIFY(!w.page().sidebar()->modeButton("todo")->isActive());
    }

    // The start mode always differs from the target in the rows that switch, so a switch can be
    // seen; rows that must not switch expect the start mode back.
    void modeShortcutsOnlyWhenNotTyping_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("mods");
        QTest::addColumn<bool>("typing");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("mode");
        const Qt::KeyboardModifiers ctrl(Qt::ControlModifier);
        QTest::newRow("ctrl+1") << int(Qt::Key_1) << ctrl << false << "focus"
                                << "todo";
        QTest::newRow("ctrl+2") << int(Qt::Key_2) << ctrl << false << "focus"
                                << "calendar";
        QTest::newRow("ctrl+3") << int(Qt::Key_3) << ctrl << false << "focus"
                                << "note";
        QTest::newRow("ctrl+4") << int(Qt::Key_4) << ctrl << false << "todo"
                                << "focus";
        // The Meta modifier row checks that Command+digit works as Ctrl+digit does.
        QTest::newRow("command+3") << int(Qt::Key_3) << Qt::KeyboardModifiers(Qt::MetaModifier) << false
                                   << "focus"
                                   << "note";
        // Typing rows put focus in the task entry, where the same keys must leave the mode
        // unchanged.
        QTest::newRow("ctrl+2 typing") << int(Qt::Key_2) << ctrl << true << "todo"
                                       << "todo";
        QTest::newRow("ctrl+4 typing") << int(Qt::Key_4) << ctrl << true << "todo"
                                       << "todo";
        // Extra modifiers (Ctrl+Alt) and a bare digit are not mode shortcuts.
        QTest::newRow("ctrl+alt+2") << int(Qt::Key_2)
                                    << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier) << false
                                    << "focus"
                                    << "focus";
        QTest::newRow("plain 2") << int(Qt::Key_2) << Qt::KeyboardModifiers() << false << "focus"
                                 << "focus";
    }
    void modeShortcutsOnlyWhenNotTyping() {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, mods);
        QFETCH(bool, typing);
        QFETCH(QString, start);
        QFETCH(QString, mode);
        Window w;
        w.app().setMode(start);
        if (typing) {
            w.type();
            // Confirms the focus really sits in a line edit, so a typing row cannot pass only
            // because the key went elsewhere.
            QVERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
        } else {
            w.stopTyping();
        }
        w.key(key, mods);
        QCOMPARE(w.app().currentMode(), mode);
    }

    // Ctrl+, opens settings and Ctrl+P opens the profile, but neither works while typing in the
    // task entry.
    void panelShortcuts_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("typing");
        QTest::addColumn<bool>("settings");
        QTest::addColumn<bool>("profile");
        QTest::newRow("ctrl+,") << int(Qt::Key_Comma) << false << true << false;
        QTest::newRow("ctrl+p") << int(Qt::Key_P) << false << false << true;
        QTest::newRow("ctrl+, typing") << int(Qt::Key_Comma) << true << false << false;
        QTest::newRow("ctrl+p typing") << int(Qt::Key_P) << true << false << false;
    }
    void panelShortcuts() {
        QFETCH(int, key);
        QFETCH(bool, typing);
        QFETCH(bool, settings);
        QFETCH(bool, profile);
        Window w;
        if (typing)
            w.type();
        else
            w.stopTyping();
        w.key(key);
        QCOMPARE(w.app().showSettings(), settings);
        QCOMPARE(w.app().showProfile(), profile);
        // Both the store flag and the panel's visibility are compared, so a flag set without the
        // panel shown fails.
        QCOMPARE(w.page().settingsPanel()->isVisible(), settings);
        QCOMPARE(w.page().profilePanel()->isVisible(), profile);
    }

    // Runs the same Escape sequence with and without focus in the task entry, since Escape is
    // handled in both states.
    void escapeClosesSettingsThenProfileThenSelection_data() {
        QTest::addColumn<bool>("typing");
        QTest::newRow("not typing") << false;
        QTest::newRow("typing") << true;
    }
    void escapeClosesSettingsThenProfileThenSelection() {
        QFETCH(bool, typing);
        Window w;
        // Sets up all three layers at once: settings open, profile open and a task selected, so
        // each Escape can be seen removing exactly one of them.
        w.app().toggleSettings();
        w.app().setShowProfile(true);
        w.context.todos().selectTodo(QStringLiteral("welcome-2"));
        if (typing)
            w.type();
        // First Escape closes settings only; profile and selection stay.
        w.key(Qt::Key_Escape, Qt::NoModifier);
        QVERIFY(!w.app().showSettings());
        QVERIFY(w.app().showProfile());
        QCOMPARE(w.context.todos().selectedTodoId(), std::optional<QString>("welcome-2"));
        // Second Escape closes the profile; the selection survives.
        w.key(Qt::Key_Escape, Qt::NoModifier);
        QVERIFY(!w.app().showProfile());
        QCOMPARE(w.context.todos().selectedTodoId(), std::optional<QString>("welcome-2"));
        // Third Escape clears the selected task.
        w.key(Qt::Key_Escape, Qt::NoModifier);
        QCOMPARE(w.context.todos().selectedTodoId(), std::nullopt);
    }

    // The shortcut flips the theme that is in effect and stores it as an explicit choice; for
    // example "system" on a dark system is showing dark, so Ctrl+D stores "light".
    void ctrlDSwitchesTheEffectiveTheme_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("systemDark");
        QTest::addColumn<QString>("result");
        QTest::newRow("system on a dark system") << "system" << true << "light";
        QTest::newRow("system on a light system") << "system" << false << "dark";
        QTest::newRow("dark") << "dark" << false << "light";
        QTest::newRow("light on a dark system") << "light" << true << "dark";
    }
    void ctrlDSwitchesTheEffectiveTheme() {
        QFETCH(QString, theme);
        QFETCH(bool, systemDark);
        QFETCH(QString, result);
        Window w;
        w.systemDark = systemDark;
        // The theme and the system flag are both set before refresh, so the appearance starts from
        // the row's effective theme.
        w.context.settings().setTheme(theme);
        w.root->appearance().refresh();
        // The result is an explicit theme name, never "system".
        w.key(Qt::Key_D);
        QCOMPARE(w.context.settings().theme(), result);
        QCOMPARE(w.root->appearance().isDark(), result == QLatin1String("dark"));
        // With focus in the task entry the same key leaves the theme untouched.
        w.type();
        w.key(Qt::Key_D);
        QCOMPARE(w.context.settings().theme(), result); // not while typing
    }

    void ctrlNFocusesTheTaskEntryInTodoModeOnly() {
        Window w;
        w.app().setMode("calendar");
        w.key(Qt::Key_N);
        QVERIFY(!w.taskList().addField()->hasFocus());
        w.app().setMode("todo");
        w.key(Qt::Key_N);
        QVERIFY(w.taskList().addField()->hasFocus());
        QVERIFY(w.taskList().addField()->placeholderText().contains("待办"));
    }

    // Signed out, the key leaves one note in the store and opens the sign-in prompt; after signing
    // in, a second press brings the count to two.
    void ctrlNAddsANoteInNoteModeBehindTheSignInGuard() {
        Window w;
        w.app().setMode("note");
        // Focus moves off the task entry first, since Ctrl+N while typing is ignored.
        w.page().setFocus();
        w.key(Qt::Key_N);
        QCOMPARE(w.context.notes().notes().size(), 1);
        QVERIFY(w.session.modalOpen);
        w.session.closeLoginModal();
        w.session.signIn("mia");
        w.page().setFocus();
        w.key(Qt::Key_N);
        QCOMPARE(w.context.notes().notes().size(), 2);
        // The new note is first in the list and becomes the selected note, with the default title.
        const QString added = w.context.notes().notes().first().id();
        QCOMPARE(w.context.notes().selectedNoteId(), added);
        QCOMPARE(w.context.notes().notes().first().title(), QStringLiteral("新建便签"));
        // The new note's body has the focus; Ctrl+N while typing there adds nothing.
        QVERIFY(QApplication::focusWidget() && QApplication::focusWidget()->objectName() == "noteBodyEditor");
        w.key(Qt::Key_N);
        QCOMPARE(w.context.notes().notes().size(), 2);
    }

    // Ctrl+S is ignored while signed out and while typing; signed in and not typing, it sends
    // exactly one request to the registered store sync.
    void ctrlSSyncsOnlyWhenSignedIn() {
        Window w;
        w.key(Qt::Key_S);
        QCOMPARE(w.storeSync.syncRequests, 0);
        w.session.signIn("mia");
        w.key(Qt::Key_S);
        QCOMPARE(w.storeSync.syncRequests, 1);
        w.type();
        w.key(Qt::Key_S);
        QCOMPARE(w.storeSync.syncRequests, 1);
    }

    // Cancel, Escape and a click beside the card all leave the user signed in; only the confirm
    // button logs out.
    void signOutFromTheProfileAsksFirst_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("signsOut");
        QTest::newRow("cancel") << "cancel" << false;
        QTest::newRow("escape") << "escape" << false;
        QTest::newRow("beside the card") << "beside" << false;
        QTest::newRow("confirm") << "confirm" << true;
    }
    void signOutFromTheProfileAsksFirst() {
        QFETCH(QString, answer);
        QFETCH(bool, signsOut);
        Window w;
        w.session.signIn("mia");
        w.key(Qt::Key_P);
        QVERIFY(w.page().profilePanel()->isVisible());
        // The button is found by object name inside the profile panel; it is visible because the
        // session is signed in.
        w.page().profilePanel()->findChild<QPushButton*>("signOut")->click();
        ConfirmOverlay* box = w.page().confirmation();
        QVERIFY(box->isVisible());
        QCOMPARE(box->heading(), QStringLiteral("退出登录"));
        QCOMPARE(box->text(), QStringLiteral("您确实要退出当前的Mireva账号吗？"));
        QCOMPARE(box->cancelButton()->text(), QStringLiteral("取消"));
        QCOMPARE(box->confirmButton()->text(), QStringLiteral("确定退出"));
        // The focus starts on cancel, so Enter or Space right after the question appears does not
        // sign out.
        QCOMPARE(QApplication::focusWidget(), box->cancelButton());
        if (answer == "cancel")
            box->cancelButton()->click();
        else if (answer == "escape")
            w.key(Qt::Key_Escape, Qt::NoModifier);
        else if (answer == "beside")
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, 5));
        else
            box->confirmButton()->click();
        QVERIFY(!box->isVisible());
        // The logout count tells a real sign-out apart from the dialog merely closing.
        QCOMPARE(w.session.logouts, signsOut ? 1 : 0);
        QCOMPARE(w.session.isSignedIn(), !signsOut);
        // Escape goes to the question first: the profile stays open when it only cancelled.
        QCOMPARE(w.app().showProfile(), !signsOut);
    }

    // With unsynced changes the question gets a third button that syncs first; a failed sync keeps
    // the user signed in and raises one alert.
    void signOutWithUnsyncedChangesOffersToSyncFirst_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("syncFails");
        QTest::addColumn<int>("logouts");
        QTest::newRow("cancel") << "cancel" << false << 0;
        QTest::newRow("sign out anyway") << "confirm" << false << 1;
        QTest::newRow("sync, then sign out") << "sync" << false << 1;
        QTest::newRow("sync fails: stays signed in") << "sync" << true << 0;
    }
    void signOutWithUnsyncedChangesOffersToSyncFirst() {
        QFETCH(QString, answer);
        QFETCH(bool, syncFails);
        QFETCH(int, logouts);
        Window w;
        FakeStoreSync& notes = w.storeSync;
        // Marks the fake sync as holding unsynced changes before the question is asked, so the
        // overlay chooses the warning text and the alternative button.
        notes.pending = true;
        w.session.signIn("mia");
        w.app().setShowProfile(true);
        w.page().profilePanel()->findChild<QPushButton*>("signOut")->click();
        ConfirmOverlay* box = w.page().confirmation();
        QVERIFY(box->isVisible());
        QCOMPARE(box->text(), QStringLiteral("有尚未同步的修改，退出后将丢失。仍要退出吗？"));
        QCOMPARE(box->confirmButton()->text(), QStringLiteral("仍要退出"));
        QVERIFY(box->alternativeButton()->isVisible());
        QCOMPARE(box->alternativeButton()->text(), QStringLiteral("同步后退出"));
        if (answer == "cancel") {
            box->cancelButton()->click();
        } else if (answer == "confirm") {
            box->confirmButton()->click();
        } else {
            // The alternative path asks for one sync, then waits: the logout happens only when an
            // update reports syncing finished.
            box->alternativeButton()->click();
            QCOMPARE(notes.syncRequests, 1);
            // An update still saying "syncing" must not trigger the logout.
            notes.syncing = true;
            notes.update();
            QCOMPARE(w.session.logouts, 0); // not before the sync has ended
            notes.syncing = false;
            // A failed sync leaves pending and failing set, which makes the page keep the session
            // and raise one alert.
            notes.pending = syncFails;
            notes.failing = syncFails;
            notes.update();
        }
        QVERIFY(!box->isVisible());
        QCOMPARE(w.session.logouts, logouts);
        QCOMPARE(w.alerts.size(), syncFails ? 1 : 0);
        // A later question has no third choice unless it offers one again.
        w.page().confirmSignOut();
        QCOMPARE(box->alternativeButton()->isVisible(), w.context.syncs().hasPendingChanges());
    }

    // The profile panel opens while signed out, but its sign-out button is hidden and follows
    // later sign-in and logout changes.
    void signOutIsOfferedOnlyWhenSignedIn() {
        Window w;
        w.app().setShowProfile(true);
        auto* signOut = w.page().profilePanel()->findChild<QPushButton*>("signOut");
        QVERIFY(w.page().profilePanel()->isVisible());
        QVERIFY(!signOut->isVisible());
        w.session.signIn("mia");
        QVERIFY(signOut->isVisible());
        w.session.logout();
        QVERIFY(!signOut->isVisible());
    }

    // The task list's request to add a member opens the profile on its "team" tab.
    void addingAMemberOpensTheTeamTab() {
        Window w;
        emit w.taskList().addMemberRequested();
        QVERIFY(w.app().showProfile());
        QCOMPARE(w.app().profileTab(), QStringLiteral("team"));
    }

    // The dot's phase follows the manual clock only while the window is shown; other modes'
    // buttons stay at phase 0.
    void theActiveModesDotPulsesOnlyWhileShown() {
        Window w;
        auto* sidebar = w.page().findChild<Sidebar*>();
        SidebarButton* todo = sidebar->modeButton("todo");
        // Advances 50 ms first so the start phase is not exactly at the beginning of a cycle.
        w.clock.advance(50);
        const qreal start = todo->pulsePhase();
        w.clock.advance(Sidebar::PulsePeriodMs / 4);
        // A quarter of the period moves the phase by 0.25; adding 1 before fmod keeps the
        // difference in [0, 1) even when the phase wrapped past 1, e.g. 0.9 to 0.15 gives
        // fmod(0.25 + 1, 1) = 0.25.
        QCOMPARE(std::fmod(todo->pulsePhase() - start + 1, 1.0), 0.25);
        QCOMPARE(sidebar->modeButton("note")->pulsePhase(), 0.0);
        // Hidden, the phase stays frozen through the same quarter period; once shown again it
        // moves.
        w.root->hide();
        const qreal hidden = todo->pulsePhase();
        w.clock.advance(Sidebar::PulsePeriodMs / 4);
        QCOMPARE(todo->pulsePhase(), hidden);
        w.root->show();
        w.clock.advance(Sidebar::PulsePeriodMs / 4);
        QVERIFY(todo->pulsePhase() != hidden);
    }

    void startRefreshesTheProfileThenUploads_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed in") << true;
        QTest::newRow("signed out") << false;
    }
    // Start-up fetches the profile once; the upload waits for that answer and then happens only
    // when signed in.
    void startRefreshesTheProfileThenUploads() {
        QFETCH(bool, signedIn);
        Window w;
        QCOMPARE(w.session.profileFetches, 1);
        QCOMPARE(w.storeSync.syncRequests, 0); // not before the profile has answered
        if (signedIn)
            w.session.signIn("mia");
        w.session.finishProfile();
        QCOMPARE(w.storeSync.syncRequests, signedIn ? 1 : 0);
    }

    void trayStartFocus_data() {
        QTest::addColumn<QString>("label");
        QTest::newRow("main") << "main";
        QTest::newRow("widget") << "widget";
    }
    // Both windows react to the tray event by showing focus mode and raising themselves; the host
    // records the echoed event, then show, unminimize and focus for the window's own label.
    void trayStartFocus() {
        QFETCH(QString, label);
        Window w(true, label == "main" ? "/" : "/widget", label);
        w.host.emitEvent(hostevents::trayStartFocus);
        QCOMPARE(w.app().currentMode(), QStringLiteral("focus"));
        QCOMPARE(w.host.requests, QStringList({"event tray-start-focus", "show " + label,
                                               "unminimize " + label, "focus " + label}));
    }

    // The tray's "开始专注" shows the focus mode and leaves the timer as it was.
    void trayStartFocusLeavesAPausedSessionPaused() {
        // Sets 600 seconds left without starting the timer; five seconds later it is still 600 and
        // inactive, so the tray event only switched views.
        Window w;
        FocusStore& focus = w.context.focus();
        focus.setTimeLeft(600);
        w.host.emitEvent(hostevents::trayStartFocus);
        QCOMPARE(w.page().currentView()->objectName(), QStringLiteral("focusView"));
        w.clock.advance(5000);
        QVERIFY(!focus.isActive());
        QCOMPARE(focus.timeLeft(), 600);
    }

    // A session started in the focus mode runs out after 1500 ticks of the main page; the
    // completion card then takes every input, sounds every two seconds, and "确 认" ends it.
    void finishedSessionIsAnnouncedUntilConfirmed() {
        Window w;
        w.session.signIn("mia");
        // Chooses "pop" so every announcement sound can be told apart from the default.
        w.context.settings().setNotificationSound(QStringLiteral("pop"));
        w.app().setMode(QStringLiteral("focus"));
        auto* view = qobject_cast<FocusView*>(w.page().currentView());
        QVERIFY(view);
        // Pressing start runs the timer from its full length of 1500 seconds.
        QTest::mouseClick(view->startButton(), Qt::LeftButton);
        // One second before the end nothing is shown or heard yet.
        w.clock.advance(1499 * 1000);
        CompletionOverlay* overlay = w.page().completion();
        QVERIFY(!overlay->isVisible());
        QVERIFY(w.sounds.played.isEmpty());
        // Cleared so the notify, unminimize and focus requests checked next come only from the
        // finish.
        w.host.clearRequests();
        w.clock.advance(1000);
        // The finish time, which the sound times below are measured from.
        const qint64 done = w.clock.nowMs();
        QVERIFY(overlay->isVisible());
        QCOMPARE(overlay->heading(), QStringLiteral("专注完成！"));
        QVERIFY(overlay->text().startsWith(QStringLiteral("25 分钟的专注时间到了，")));
        // The card covers the whole page rect, which is why clicks behind it cannot land.
        QCOMPARE(overlay->geometry(), w.page().rect());
        QVERIFY(w.host.requests.contains(QStringLiteral("notify 专注结束！ | 25分钟已到，休息一下吧~")));
        QVERIFY(w.host.requests.contains(QStringLiteral("unminimize main")));
        QVERIFY(w.host.requests.contains(QStringLiteral("focus main")));
        QCOMPARE(view->timeLabel()->text(), QStringLiteral("00:00"));
        QCOMPARE(view->progressLabel()->text(), QStringLiteral("100%"));
        QCOMPARE(view->statusLabel()->text(), QStringLiteral("已暂停"));

        // Nothing behind the card is reached: not a click on the sidebar, not a shortcut.
        QWidget* taskMode = w.page().sidebar()->modeButton(QStringLiteral("todo"));
        // Mapped to root coordinates, so the click below goes through the window and hit-testing,
        // reaching whatever lies on top at that point.
        const QPoint onTaskMode = taskMode->mapTo(w.root.get(), taskMode->rect().center());
        QTest::mouseClick(w.root->windowHandle(), Qt::LeftButton, Qt::NoModifier, onTaskMode);
        w.key(Qt::Key_1);
        QCOMPARE(w.app().currentMode(), QStringLiteral("focus"));
        // Tab from the card keeps the focus inside it and lands on the confirm button.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), overlay->confirmButton());

        w.clock.advance(4000);
        // Sounds repeat every 2000 ms from the finish: at 0, 2000 and 4000 in four seconds, all
        // with the chosen "pop".
        QCOMPARE(w.sounds.timesSince(done), (QList<qint64>{0, 2000, 4000}));
        QCOMPARE(w.sounds.ids(), QStringList(3, QStringLiteral("pop")));

        // Return on the focused confirm button ends it: the timer resets to 1500 seconds, inactive
        // and not complete, and the 25 finished minutes are added to the total.
        QTest::keyClick(overlay->confirmButton(), Qt::Key_Return);
        QVERIFY(!overlay->isVisible());
        FocusStore& focus = w.context.focus();
        QCOMPARE(focus.timeLeft(), 1500);
        QVERIFY(!focus.isActive());
        QVERIFY(!focus.timerComplete());
        QCOMPARE(focus.totalAccumulatedMinutes(), 25);
        QCOMPARE(view->statusLabel()->text(), QStringLiteral("准备就绪"));
        // Ten more seconds add no sound, so the repetition stopped with the confirmation.
        w.clock.advance(10000);
        QCOMPARE(w.sounds.played.size(), 3);
        // The page is usable again.
        QTest::mouseClick(w.root->windowHandle(), Qt::LeftButton, Qt::NoModifier, onTaskMode);
        QCOMPARE(w.app().currentMode(), QStringLiteral("todo"));
    }

    // Quitting while the card was shown brings it back at the next start, with its sound and the
    // main window raised.
    void finishedSessionIsAnnouncedAgainAtStart() {
        // A stored focus state with 45 minutes, no time left and timerComplete set, as left by
        // quitting while the card showed.
        const QString finished = QStringLiteral(
            R"({"state":{"totalMinutes":45,"timeLeft":0,"isActive":false,"timerComplete":true},"version":0})");
        // Seeds the focus key before the window starts, so the card appears during construction.
        Window w(true, QStringLiteral("/"), QStringLiteral("main"), {{QString(keys::Focus), finished}});
        CompletionOverlay* overlay = w.page().completion();
        QVERIFY(overlay->isVisible());
        QCOMPARE(overlay->text(), QStringLiteral("45 分钟的专注时间到了，\n起来活动一下吧~"));
        // One "ding" plays at start, the sound chosen when none is set, and another follows after
        // 2000 ms.
        QCOMPARE(w.sounds.ids(), QStringList{QStringLiteral("ding")});
        w.clock.advance(2000);
        QCOMPARE(w.sounds.played.size(), 2);
        QTest::mouseClick(overlay->confirmButton(), Qt::LeftButton);
        QVERIFY(!overlay->isVisible());
        // Confirming resets the time to the stored length: 45 × 60 = 2700 seconds.
        QCOMPARE(w.context.focus().timeLeft(), 45 * 60);
    }

    // Adding a task sounds through the window's player.
    void addingATaskPlaysTheChosenSound() {
        // Signed in, adding a task through the store plays the sound chosen in settings, once.
        Window w;
        w.session.signIn("mia");
        w.context.settings().setNotificationSound(QStringLiteral("chime"));
        w.context.todos().addTodo(QStringLiteral("x"));
        QCOMPARE(w.sounds.ids(), QStringList{QStringLiteral("chime")});
    }

    void trayToggleWidgetSignedOutAsksToSignIn_data() {
        QTest::addColumn<QString>("label");
        QTest::newRow("main") << "main";
        QTest::newRow("widget") << "widget";
    }
    // Signed out, the tray's widget toggle raises the receiving window and asks for a sign-in with
    // its own prompt instead of touching the widget.
    void trayToggleWidgetSignedOutAsksToSignIn() {
        QFETCH(QString, label);
        Window w(true, label == "main" ? "/" : "/widget", label);
        w.host.emitEvent(hostevents::trayToggleWidget);
        QCOMPARE(w.host.requests, QStringList({"event tray-toggle-widget", "show " + label,
                                               "unminimize " + label, "focus " + label}));
        QVERIFY(w.session.modalOpen);
        QCOMPARE(w.session.prompt, QStringLiteral("请先登录后再使用桌面挂件"));
        // Only the main window has a sign-in panel to check.
        if (label == "main")
            QVERIFY(w.page().signInPanel()->isVisible());
    }

    // Placement rows give the monitor under the cursor and the primary one; the expected numbers
    // agree with height = three quarters of the logical monitor height rounded half up, x =
    // logical left + width − 344 − 12 (never left of the monitor), y = logical top + 18.
    void trayToggleWidgetPlacesAHiddenWidget_data() {
        QTest::addColumn<std::optional<MonitorInfo>>("current");
        QTest::addColumn<std::optional<MonitorInfo>>("primary");
        QTest::addColumn<QStringList>("placement");
        const std::optional<MonitorInfo> none;
        QTest::newRow("full hd") << std::optional<MonitorInfo>(MonitorInfo{{0, 0}, {1920, 1080}, 1.0}) << none
                                 << QStringList{"setSize 344x810 widget", "setPosition 1564,18 widget"};
        // At scale 2.0 the monitor is 1920×1080 logical with left edge 3840 / 2 = 1920, so x =
        // 1920 + 1920 − 356 = 3484 and the size matches the full HD row.
        QTest::newRow("scaled second monitor")
            << std::optional<MonitorInfo>(MonitorInfo{{3840, 0}, {3840, 2160}, 2.0}) << none
            << QStringList{"setSize 344x810 widget", "setPosition 3484,18 widget"};
        // 766 × 0.75 = 574.5, which is rounded up to 575.
        QTest::newRow("height rounds halves up")
            << std::optional<MonitorInfo>(MonitorInfo{{0, 0}, {1366, 766}, 1.0}) << none
            << QStringList{"setSize 344x575 widget", "setPosition 1010,18 widget"};
        // 100 + 300 − 356 = 44 falls left of the monitor, so x stays at 100; y is 50 + 18 = 68.
        QTest::newRow("narrow monitor keeps the left edge")
            << std::optional<MonitorInfo>(MonitorInfo{{100, 50}, {300, 400}, 1.0}) << none
            << QStringList{"setSize 344x300 widget", "setPosition 100,68 widget"};
        // Without a current monitor the primary is used: 1280 − 356 = 924, 800 × 0.75 = 600.
        QTest::newRow("primary when the current is unknown")
            << none << std::optional<MonitorInfo>(MonitorInfo{{0, 0}, {1280, 800}, 1.0})
            << QStringList{"setSize 344x600 widget", "setPosition 924,18 widget"};
        // With no monitor at all no size or position is sent, but the widget is still shown and
        // focused.
        QTest::newRow("no monitor at all") << none << none << QStringList{};
    }
    void trayToggleWidgetPlacesAHiddenWidget() {
        QFETCH(std::optional<MonitorInfo>, current);
        QFETCH(std::optional<MonitorInfo>, primary);
        QFETCH(QStringList, placement);
        Window w;
        w.session.signIn("mia");
        w.host.monitor = current;
        w.host.primary = primary;
        w.host.emitEvent(hostevents::trayToggleWidget);
        const QStringList expected =
            QStringList{"event tray-toggle-widget"} + placement + QStringList{"show widget", "focus widget"};
        QCOMPARE(w.host.requests, expected);
        // Signed in, no sign-in prompt is opened.
        QVERIFY(!w.session.modalOpen);
    }

    // A visible widget is not placed again; the page only sends the toggle event to it.
    void trayToggleWidgetTogglesAVisibleWidget() {
        Window w;
        w.session.signIn("mia");
        w.host.windows["widget"].visible = true;
        w.host.emitEvent(hostevents::trayToggleWidget);
        QCOMPARE(w.host.requests, QStringList({"event tray-toggle-widget", "event widget-toggle"}));
    }

    // The badge letter is the nickname's first character, uppercased for Latin ("M"), as it is for
    // Chinese, and "U" for an empty nickname; without a user record the sign-in button shows even
    // though the session is signed in.
    void sidebarShowsSignInOrTheAccount_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<std::optional<QString>>("nickname");
        QTest::addColumn<QString>("letter");
        QTest::newRow("signed out") << false << std::optional<QString>() << "";
        QTest::newRow("nickname") << true << std::optional<QString>("mia") << "M";
        QTest::newRow("chinese nickname") << true << std::optional<QString>("小明") << "小";
        QTest::newRow("empty nickname") << true << std::optional<QString>("") << "U";
        QTest::newRow("signed in without a user record") << true << std::optional<QString>() << "";
    }
    void sidebarShowsSignInOrTheAccount() {
        QFETCH(bool, signedIn);
        QFETCH(std::optional<QString>, nickname);
        QFETCH(QString, letter);
        Window w;
        // Fields of the fake session are set directly and `changed` is emitted by hand, so the
        // sidebar must refresh from the signal alone.
        w.session.signedIn = signedIn;
        w.session.user = nickname;
        emit w.session.changed();
        Sidebar* bar = w.page().sidebar();
        // The sync button follows the signed-in flag, independent of whether a user record exists.
        QCOMPARE(bar->syncButton()->isVisible(), signedIn);
        QCOMPARE(bar->accountButton()->isVisible(), !letter.isEmpty());
        QCOMPARE(bar->signInButton()->isVisible(), letter.isEmpty());
        QCOMPARE(bar->signInButton()->label(), QStringLiteral("登录"));
        QCOMPARE(bar->signInButton()->toolTip(), QStringLiteral("登录账号"));
        if (!letter.isEmpty()) {
            QCOMPARE(bar->accountButton()->badgeLetter(), letter);
            // The tooltip joins the nickname onto a fixed prefix, with a second line pointing to
            // the profile.
            QCOMPARE(bar->accountButton()->toolTip(), "当前账号: " + *nickname + "\n点击进入个人中心");
            QVERIFY(!bar->accountButton()->isRinged());
            QTest::mouseClick(bar->accountButton(), Qt::LeftButton);
            QVERIFY(w.app().showProfile());
            // Opening the profile draws the ring around the account badge.
            QVERIFY(bar->accountButton()->isRinged());
        } else {
            QTest::mouseClick(bar->signInButton(), Qt::LeftButton);
            QVERIFY(w.session.modalOpen);
        }
    }

    // Each row sets the fake sync's state and expects the button's tooltip, accessible description
    // and name, and its warning mark.
    void syncButtonTellsTheSyncState_data() {
        QTest::addColumn<bool>("syncing");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("failing");
        QTest::addColumn<qint64>("lastSuccess"); // -1: none
        QTest::addColumn<QString>("tip");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<QString>("name");
        // One hour before a whole-day timestamp in milliseconds; `earlier` is two days before it,
        // at 2 × 86 400 000 ms, so the tip shows a month and day instead of the word for today.
        const qint64 today = 1'767'225'600'000 - 3'600'000; // 2026-01-01 07:00 in Shanghai
        const qint64 earlier = today - 2 * 86'400'000;
        QTest::newRow("never synced")
            << false << false << false << qint64(-1) << "手动同步数据\n尚未同步" << false << "同步";
        QTest::newRow("in step today")
            << false << false << false << today << "手动同步数据\n上次同步: 今天 07:00" << false << "同步";
        QTest::newRow("in step days ago") << false << false << false << earlier
                                          << "手动同步数据\n上次同步: 12月30日 07:00" << false << "同步";
        // Pending changes add a third tooltip line and the warning mark.
        QTest::newRow("changes waiting")
            << false << true << false << today << "手动同步数据\n上次同步: 今天 07:00\n有修改等待同步" << true
            << "同步，有修改等待同步";
        // Failing changes the third line and the accessible name to a retry message.
        QTest::newRow("failing") << false << true << true << today
                                 << "手动同步数据\n上次同步: 今天 07:00\n同步失败，有修改等待同步，将自动重试"
                                 << true << "同步失败，点击重试";
        // While syncing, the tooltip is replaced by a single progress line and the warning is not
        // shown, even with changes pending.
        QTest::newRow("syncing") << true << true << false << today << "正在同步到云端..." << false
                                 << "同步中";
    }
    void syncButtonTellsTheSyncState() {
        QFETCH(bool, syncing);
        QFETCH(bool, pending);
        QFETCH(bool, failing);
        QFETCH(qint64, lastSuccess);
        QFETCH(QString, tip);
        QFETCH(bool, warning);
        QFETCH(QString, name);
        Window w;
        FakeStoreSync& notes = w.storeSync;
        w.session.signIn("mia");
        SidebarButton* sync = w.page().sidebar()->syncButton();
        notes.syncing = syncing;
        notes.pending = pending;
        notes.failing = failing;
        // -1 leaves lastSuccess at the fake's default, the "never synced" case.
        if (lastSuccess >= 0)
            notes.lastSuccess = lastSuccess;
        notes.update();
        QCOMPARE(sync->toolTip(), tip);
        QCOMPARE(sync->accessibleDescription(), tip);
        QCOMPARE(sync->accessibleName(), name);
        QCOMPARE(sync->hasWarning(), warning);
        QTest::mouseClick(sync, Qt::LeftButton);
        // A click requests one sync in every row, the syncing row included.
        QCOMPARE(notes.syncRequests, 1);
    }

    void widgetControlOutsideTheHost() {
        // Built with no host: the sidebar's widget button raises one alert, and Ctrl+W is silent.
        Window w(false);
        QTest::mouseClick(w.page().sidebar()->widgetButton(), Qt::LeftButton);
        QCOMPARE(w.alerts, QStringList{"请在桌面客户端中使用此功能。"});
        w.key(Qt::Key_W);
        QCOMPARE(w.alerts.size(), 1); // the shortcut does nothing outside
    }

    // Hidden widgets are shown and focused, a visible one is toggled by event; when showing fails
    // only the sidebar click reports the host's error in an alert.
    void widgetControlInsideTheHost_data() {
        QTest::addColumn<bool>("keyboard");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<QStringList>("alerts");
        QTest::newRow("hidden, sidebar")
            << false << false << "" << QStringList{"show widget", "focus widget"} << QStringList{};
        QTest::newRow("hidden, ctrl+w")
            << true << false << "" << QStringList{"show widget", "focus widget"} << QStringList{};
        QTest::newRow("visible, sidebar")
            << false << true << "" << QStringList{"event widget-toggle"} << QStringList{};
        QTest::newRow("show fails, sidebar")
            << false << false << "show" << QStringList{"show widget"}
            << QStringList{"无法启动挂件窗口，错误详情: the host could not show the window \"widget\""};
        QTest::newRow("show fails, ctrl+w")
            << true << false << "show" << QStringList{"show widget"} << QStringList{};
    }
    void widgetControlInsideTheHost() {
        QFETCH(bool, keyboard);
        QFETCH(bool, visible);
        QFETCH(QString, failing);
        QFETCH(QStringList, requests);
        QFETCH(QStringList, alerts);
        Window w;
        w.host.windows["widget"].visible = visible;
        // An empty string leaves the host working; a request name such as "show" makes the host
        // fail that request.
        if (!failing.isEmpty())
            w.host.failing.insert(failing);
        if (keyboard)
            w.key(Qt::Key_W);
        else
            QTest::mouseClick(w.page().sidebar()->widgetButton(), Qt::LeftButton);
        // Requests stop at the failing "show", so "focus widget" is never sent after a failure.
        QCOMPARE(w.host.requests, requests);
        QCOMPARE(w.alerts, alerts);
        QCOMPARE(w.session.modalOpen, false); // no sign-in needed here
    }

    // Maximize becomes unmaximize when the window is already maximized; close asks the host to
    // exit with code 0 and falls back to closing the main window when exit fails.
    void titleBarButtons_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QStringList>("requests");
        QTest::newRow("minimize") << "minimize" << false << "" << QStringList{"minimize main"};
        QTest::newRow("maximize") << "maximize" << false << "" << QStringList{"maximize main"};
        QTest::newRow("restore") << "maximize" << true << "" << QStringList{"unmaximize main"};
        QTest::newRow("close exits") << "close" << false << "" << QStringList{"exit 0"};
        QTest::newRow("close falls back")
            << "close" << false << "exit" << QStringList{"exit 0", "close main"};
    }
    void titleBarButtons() {
        QFETCH(QString, button);
        QFETCH(bool, maximized);
        QFETCH(QString, failing);
        QFETCH(QStringList, requests);
        Window w;
        w.host.windows["main"].maximized = maximized;
        if (!failing.isEmpty())
            w.host.failing.insert(failing);
        // Title-bar buttons are found by object name ("minimize", "maximize", "close").
        auto* b = w.page().titleBar()->findChild<QToolButton*>(button);
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(w.host.requests, requests);
    }

    // The window starts with focus in the task entry, captured before the Window constructor moved
    // it away.
    void startFocusIsWhereTheUserTypes() {
        Window w;
        QCOMPARE(w.startFocus, w.taskList().addField());
    }

    // Every control of the main window and of the sign-in dialog reads a name: none empty,
    // none an internal one such as an object name.
    void everyControlReadsAName_data() {
        // Each row carries a control's accessible name and its object name, collected from several
        // states of the two windows.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("objectName");
        // Roles counted as controls; containers and plain text are walked through but get no row.
        const QList<QAccessible::Role> controls{
            QAccessible::PushButton, QAccessible::CheckBox,     QAccessible::RadioButton,
            QAccessible::ComboBox,   QAccessible::EditableText, QAccessible::SpinBox,
            QAccessible::Link,       QAccessible::ListItem,     QAccessible::List,
            QAccessible::PageTab,    QAccessible::ButtonMenu,   QAccessible::ButtonDropDown};
        int found = 0;
        // Walks the accessibility tree below `root`, skipping invisible nodes together with
        // everything under them.
        const auto collect = [&](const QString& state, QWidget* root) {
            std::function<void(QAccessibleInterface*, const QString&)> walk = [&](QAccessibleInterface* node,
                                                                                  const QString& path) {
                if (!node || node->state().invisible)
                    return;
                QObject* object = node->object();
                // Builds a readable row path from object names, or the role number in hex when a
                // node has none.
                const QString here =
                    path + "/" +
                    (object && !object->objectName().isEmpty() ? object->objectName()
                                                               : QString::number(node->role(), 16));
                if (controls.contains(node->role())) {
                    ++found;
                    // The running count keeps row names unique when two controls share a path.
                    QTest::addRow("%s %s #%d", qPrintable(state), qPrintable(here), found)
                        << node->text(QAccessible::Name) << (object ? object->objectName() : QString());
                }
                for (int i = 0; i < node->childCount(); ++i)
                    walk(node->child(i), here);
            };
            walk(QAccessible::queryAccessibleInterface(root), QString());
        };
        {
            Window w;
            collect("signed out", w.root.get());
            // The sign-in dialog is collected in three modes: login, registration after
            // switchMode, and password reset after switching back and asking for it.
            w.session.requireLogin();
            collect("sign-in dialog", &w.signInDialog());
            w.signInDialog().switchMode();
            collect("registration", &w.signInDialog());
            w.signInDialog().switchMode();
            w.signInDialog().forgotPassword();
            collect("password reset", &w.signInDialog());
        }
        {
            Window w;
            w.session.signIn("mia");
            collect("signed in", w.root.get());
            // Ctrl+P opens the profile, whose panel is then walked on its own.
            w.key(Qt::Key_P);
            collect("profile", w.page().profilePanel());
        }
        // A floor on the count, so a walk that finds almost nothing cannot pass with few rows.
        QVERIFY(found > 40);
    }
    void everyControlReadsAName() {
        QFETCH(QString, name);
        QFETCH(QString, objectName);
        QVERIFY(!name.trimmed().isEmpty());
        // Matches lowercase words joined by hyphens or underscores, the shape of an identifier
        // rather than a spoken name.
        static const QRegularExpression internal(QStringLiteral("^[a-z]+([-_][a-z0-9]+)+$"));
        QVERIFY2(!internal.match(name).hasMatch(), qPrintable(name));
        if (!objectName.isEmpty())
            QVERIFY2(name != objectName, qPrintable(name));
    }

    // A modal layer holds the keyboard: Tab and Shift+Tab stay inside, Escape closes it and
    // the focus goes back to where it was.
    void signInDialogHoldsTheKeyboard_data() {
        QTest::addColumn<Qt::Key>("key");
        QTest::newRow("tab") << Qt::Key_Tab;
        QTest::newRow("shift+tab") << Qt::Key_Backtab;
    }
    // Starting from the task entry, asking for a sign-in moves focus to the phone field; thirty
    // presses of Tab or Shift+Tab all stay inside the panel and reach the submit and close
    // buttons, and Escape closes it.
    void signInDialogHoldsTheKeyboard() {
        QFETCH(Qt::Key, key);
        Window w;
        QLineEdit* entry = w.taskList().addField();
        w.type();
        w.session.requireLogin();
        QWidget* panel = w.page().signInPanel();
        QVERIFY(panel->isVisible());
        QCOMPARE(QApplication::focusWidget(), w.signInDialog().phoneField());
        QSet<QWidget*> visited;
        for (int i = 0; i < 30; ++i) {
            QTest::keyClick(QApplication::focusWidget(), key);
            QWidget* focus = QApplication::focusWidget();
            QVERIFY2(focus && panel->isAncestorOf(focus), qPrintable(focus ? focus->objectName() : "none"));
            visited.insert(focus);
        }
        QVERIFY(visited.contains(w.signInDialog().submitButton()));
        QVERIFY(visited.contains(w.signInDialog().closeButton()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!panel->isVisible());
        QVERIFY(!w.session.modalOpen);
        // Focus returns to the task entry, where it was before the dialog opened.
        QCOMPARE(QApplication::focusWidget(), entry);
    }

    // The documents opened from the dialog's consent line lie over it and keep the keys;
    // Escape closes them first, then the dialog.
    void legalDocumentsOverTheDialogKeepTheKeyboard() {
        // Legal documents open over the sign-in dialog and take the focus on their text.
        Window w;
        w.session.requireLogin();
        w.app().openLegalModal(QStringLiteral("terms"));
        auto* legal = w.root->findChild<LegalDocumentViewer*>();
        QVERIFY(legal && legal->isVisible());
        QCOMPARE(QApplication::focusWidget(), legal->document());
        // The first Escape closes only the document and gives focus back to the dialog; the second
        // closes the dialog.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!legal->isVisible());
        QVERIFY(w.page().signInPanel()->isVisible());
        QVERIFY(w.page().signInPanel()->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!w.page().signInPanel()->isVisible());
    }

    // Focus set on a sidebar button behind the open dialog is pulled back into the sign-in panel.
    void focusThatLandsBehindTheDialogComesBack() {
        Window w;
        w.session.requireLogin();
        w.page().sidebar()->modeButton("calendar")->setFocus();
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus && w.page().signInPanel()->isAncestorOf(focus));
    }

    void theQuestionCardHoldsTheKeyboard() {
        Window w;
        w.session.signIn("mia");
        w.key(Qt::Key_P);
        // The sign-out button gets focus first, so the test can check it gets it back after the
        // question closes.
        w.page().profilePanel()->findChild<QPushButton*>("signOut")->setFocus();
        w.page().profilePanel()->findChild<QPushButton*>("signOut")->click();
        ConfirmOverlay* box = w.page().confirmation();
        QCOMPARE(QApplication::focusWidget(), box->cancelButton());
        // The question has two tab stops: Tab from cancel goes to confirm and from confirm back to
        // cancel.
        QTest::keyClick(box->cancelButton(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), box->confirmButton());
        QTest::keyClick(box->confirmButton(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), box->cancelButton());
        // Return on cancel closes the question without a logout.
        QTest::keyClick(box->cancelButton(), Qt::Key_Return);
        QVERIFY(!box->isVisible());
        QCOMPARE(w.session.logouts, 0);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("signOut"));
    }

    // The calendar's day dialog and the completion card are modal layers over the page of the
    // real window: Tab stays on their controls, Escape closes them (the card's Escape means
    // "确 认"), and the keyboard goes back where it was.
    void pageLayersHoldTheKeyboard_data() {
        QTest::addColumn<QString>("layer");
        QTest::newRow("day tasks") << "day";
        QTest::newRow("completion card") << "completion";
    }
    // Both layers are opened from a known focus; Tab, Shift+Tab and Escape are checked against
    // them.
    void pageLayersHoldTheKeyboard() {
        QFETCH(QString, layer);
        Window w;
        w.session.signIn("mia");
        TodoStore& todos = w.context.todos();
        QWidget* before = nullptr;
        ModalLayer* shown = nullptr;
        if (layer == "day") {
            w.app().setMode(QStringLiteral("calendar"));
            auto* calendar = qobject_cast<CalendarView*>(w.page().currentView());
            QVERIFY(calendar);
            // A task dated today gives the day dialog something to list.
            todos.addTodo(QStringLiteral("买菜"), w.clock.today().toString(QStringLiteral("yyyy-MM-dd")));
            before = calendar->grid();
            before->setFocus();
            calendar->openDay(w.clock.today());
            shown = calendar->dayDialog();
        } else {
            before = w.page().sidebar()->modeButton(w.app().currentMode());
            before->setFocus();
            // Marking the first task as the timer's completed task is what shows the completion
            // card.
            todos.setCompletedTimerTodo(todos.todos().first());
            shown = w.page().completion();
        }
        QVERIFY(shown->isVisible());
        QVERIFY(shown->isAncestorOf(QApplication::focusWidget()));
        // At least one focusable control; pressing Tab one more time than there are controls makes
        // the focus wrap at least once.
        const qsizetype controls = shown->focusableControls().size();
        QVERIFY(controls > 0);
        for (qsizetype i = 0; i < controls + 1; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(shown->isAncestorOf(QApplication::focusWidget()));
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QVERIFY(shown->isAncestorOf(QApplication::focusWidget()));
        // Recorded so the test can see that Escape did not reach the page, which would clear the
        // selection.
        const std::optional<QString> selected = todos.selectedTodoId();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!shown->isVisible());
        QCOMPARE(QApplication::focusWidget(), before);
        QCOMPARE(todos.selectedTodoId(), selected); // the key went no further
        // Escape on the card confirms it and clears the completed task; in the day row it was
        // never set.
        QVERIFY(!todos.completedTimerTodo());
    }

    // Escape in the run-of-days panel closes the panel only (the open task stays open), and
    // the keyboard goes back to the panel's button.
    void escapeClosesTheRunOfDaysPanelFirst() {
        // Escape with focus in the open batch panel closes that panel and puts focus on its toggle
        // button, leaving the selected task alone; a second Escape clears the selection.
        Window w;
        w.session.signIn("mia");
        w.app().setMode(QStringLiteral("todo"));
        TaskListView& list = w.taskList();
        list.setBatchPanelOpen(true);
        w.context.todos().selectTodo(QStringLiteral("welcome-2"));
        list.batchStart()->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!list.batchPanel()->isVisible());
        QCOMPARE(QApplication::focusWidget(), list.batchButton());
        QCOMPARE(w.context.todos().selectedTodoId(), std::optional<QString>("welcome-2"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(w.context.todos().selectedTodoId(), std::nullopt);
    }

    // Enter presses a focused button, as Space does, in every window.
    void enterPressesTheFocusedButton_data() {
        // Each row focuses one button by object name and presses Return, then checks host
        // requests, the settings flag and that any legal document is closed.
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("legalOpen"); // the legal documents over the page
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<bool>("settingsShown");
        QTest::newRow("title bar") << "/" << false << "minimize" << QStringList{"minimize main"} << false;
        QTest::newRow("sidebar") << "/" << false << "settings" << QStringList{} << true;
        // With legal documents open, Return on their close button closes them, in the main and the
        // widget window alike.
        QTest::newRow("legal documents") << "/" << true << "closeLegal" << QStringList{} << false;
        QTest::newRow("widget window") << "/widget" << true << "closeLegal" << QStringList{} << false;
    }
    void enterPressesTheFocusedButton() {
        QFETCH(QString, route);
        QFETCH(bool, legalOpen);
        QFETCH(QString, button);
        QFETCH(QStringList, requests);
        QFETCH(bool, settingsShown);
        Window w(true, route, route == "/" ? QStringLiteral("main") : QStringLiteral("widget"));
        if (legalOpen)
            w.app().openLegalModal(QStringLiteral("terms"));
        auto* b = w.root->findChild<QAbstractButton*>(button);
        QVERIFY(b && b->isVisible());
        b->setFocus();
        // The key goes to the button itself, the same target a real key press would reach.
        QTest::keyClick(b, Qt::Key_Return);
        QCOMPARE(w.host.requests, requests);
        QCOMPARE(w.app().showSettings(), settingsShown);
        // Holds in every row: rows without legal documents never opened one.
        QVERIFY(!w.app().showLegalModal());
    }

    void theSidebarsSignInShowsNoEarlierHint() {
        Window w;
        w.session.requireLogin();
        // Escape closes the sign-in prompt a guard opened.
        w.key(Qt::Key_Escape, Qt::NoModifier);
        // Sets a prompt by hand, as a guard would leave it, to check that the sidebar's own
        // sign-in clears it.
        w.session.prompt = QStringLiteral("请先登录后再使用此功能"); // left by a guard
        QTest::mouseClick(w.page().sidebar()->signInButton(), Qt::LeftButton);
        QVERIFY(w.session.modalOpen);
        QVERIFY(w.session.prompt.isEmpty());
        // No hint bar appears in the dialog opened from the sidebar.
        QVERIFY(!w.signInDialog().promptBar()->isVisible());
    }

    void anErrorLineDoesNotMoveTheDialog() {
        Window w;
        w.session.requireLogin();
        SignInDialog& dialog = w.signInDialog();
        const int top = dialog.y();
        // A two-digit phone number gives an error line after submit.
        dialog.phoneField()->setText("12");
        dialog.passwordField()->setText("x");
        dialog.submit();
        QVERIFY(!dialog.error().isEmpty());
        // Lets the layout settle so the new height is applied before the position is compared.
        QApplication::processEvents(); // the card's new height is laid out
        // The dialog keeps its top edge and grows downward.
        QCOMPARE(dialog.y(), top);
        QVERIFY(dialog.height() > 0);
    }

    void titleBarButtonsReadTheirNames() {
        Window w;
        for (const char* button : {"minimize", "maximize", "close"}) {
            auto* b = w.page().titleBar()->findChild<QToolButton*>(button);
            // Each button's accessible name equals its tooltip text.
            QCOMPARE(QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name), b->toolTip());
        }
    }

    void titleBarDragsTheWindow() {
        Window w;
        // A press on an empty spot of the title bar, away from its buttons, asks the host to start
        // a window drag.
        QTest::mousePress(w.page().titleBar(), Qt::LeftButton, {}, QPoint(200, 18));
        QCOMPARE(w.host.requests, QStringList{"startDrag main"});
    }

    void titleBarTooltipsAfter400ms_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("tip");
        QTest::newRow("minimize") << "minimize"
                                  << "最小化";
        QTest::newRow("maximize") << "maximize"
                                  << "最大化/还原";
        QTest::newRow("close") << "close"
                               << "关闭窗口";
    }
    // Each title-bar button has a DelayedToolTip driven by the manual clock: nothing at 399 ms
    // after the pointer enters, shown at 400 ms, hidden at once on leave.
    void titleBarTooltipsAfter400ms() {
        QFETCH(QString, button);
        QFETCH(QString, tip);
        Window w;
        auto* b = w.page().titleBar()->findChild<QToolButton*>(button);
        QCOMPARE(b->toolTip(), tip);
        DelayedToolTip* t = DelayedToolTip::of(b);
        QVERIFY(t);
        // Gives the enter event its local, window and screen positions, all from the same point
        // (5, 5) of the button.
        QEnterEvent enter(QPointF(5, 5), b->mapTo(b->window(), QPointF(5, 5)), b->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(b, &enter);
        w.clock.advance(399);
        QVERIFY(!t->isShowing());
        w.clock.advance(1);
        QVERIFY(t->isShowing());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(b, &leave);
        QVERIFY(!t->isShowing());
    }

    void preferencesAreAppliedToTheWindow() {
        Window w(true, QStringLiteral("/"), QStringLiteral("main"));
        // Autostart is registered on at start; its request was cleared with the others, so only
        // the later change shows.
        QVERIFY(w.host.autostart); // the default true registered at start
        // Turning it off sends one "autostart off" request; the main window is not kept on top.
        w.context.settings().setAutoStart(false);
        QCOMPARE(w.host.requests, QStringList{"autostart off"});
        QVERIFY(!w.host.autostart);
        QVERIFY(!w.host.windows["main"].alwaysOnTop);
    }

    // A guard's sign-in request leaves its prompt; the panel's close button closes the modal and
    // clears the prompt.
    void signInPanelCloseClearsTheHint() {
        Window w;
        w.session.requireLogin();
        QVERIFY(w.page().signInPanel()->isVisible());
        QCOMPARE(w.session.prompt, QStringLiteral("请先登录后再使用此功能"));
        auto* close = w.page().signInPanel()->findChild<QToolButton*>("closeSignIn");
        QTest::mouseClick(close, Qt::LeftButton);
        QVERIFY(!w.session.modalOpen);
        QVERIFY(w.session.prompt.isEmpty());
        QVERIFY(!w.page().signInPanel()->isVisible());
    }

    // Both windows receive the host's event: one decision per event, not one per window.
    void trayToggleWidgetDecidedOncePerEvent_data() {
        QTest::addColumn<bool>("visible");
        QTest::addColumn<QStringList>("requests");
        QTest::newRow("hidden: placed and shown once")
            << false
            << QStringList{"event tray-toggle-widget", "setSize 344x810 widget", "setPosition 1564,18 widget",
                           "show widget", "focus widget"};
        QTest::newRow("visible: one toggle")
            << true << QStringList{"event tray-toggle-widget", "event widget-toggle"};
    }
    // A second page for the widget route shares the main window's host and storage, so both
    // receive the same tray event.
    void trayToggleWidgetDecidedOncePerEvent() {
        QFETCH(bool, visible);
        QFETCH(QStringList, requests);
        Window main;
        main.session.signIn("mia");
        // The widget window's page, on the same host and storage.
        WindowContext widgetContext(QStringLiteral("widget"), main.storage.get(), &main.clock, &main.host);
        FakeSession widgetSession;
        widgetSession.signIn("mia");
        AppRoot widget(widgetContext, widgetSession, QStringLiteral("/widget"), [] { return false; });
        main.host.windows["widget"].visible = visible;
        // Cleared after the second root is built, so its start-up requests do not count.
        main.host.clearRequests();
        main.host.emitEvent(hostevents::trayToggleWidget);
        // Each request appears once, not once per window: the hidden widget is placed and shown
        // once, a visible one toggled once.
        QCOMPARE(main.host.requests, requests);
        QCOMPARE(main.host.windows["widget"].visible, true);
    }

    void aFailedSaveIsNoticedOnceAndRetried() {
        QTemporaryDir dir;
        const QString path = dir.filePath("localstorage.sqlite");
        // Opens real file storage, since failures are produced with SQLite triggers on the same
        // file.
        std::unique_ptr<LocalStorage> storage = LocalStorage::openFile(path);
        // Every write fails from the start, as on a full disk or a read-only file: to the
        // whole values and to the record lists.
        QStringList refuse;
        QStringList allow;
        // Two triggers per table, one for INSERT and one for UPDATE, each aborting the write;
        // `allow` collects the matching DROP statements to undo them later.
        for (const char* table : {"kv", "kv_list", "kv_record"})
            for (const char* kind : {"INSERT", "UPDATE"}) {
                const QString name =
                    QStringLiteral("no_%1_%2").arg(QLatin1String(kind), QLatin1String(table));
                refuse << QStringLiteral(
                              "CREATE TRIGGER %1 BEFORE %2 ON %3 BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                              .arg(name, QLatin1String(kind), QLatin1String(table));
                allow << QStringLiteral("DROP TRIGGER %1").arg(name);
            }
        QVERIFY(onSideConnection(path, refuse));
        // Silences the storage warnings the failed writes log; the rule is cleared again once
        // writes work.
        QLoggingCategory::setFilterRules(QStringLiteral("mireva.storage.warning=false"));

        ManualClock clock;
        FakeHost host;
        FakeSession session;
        WindowContext context(QStringLiteral("main"), storage.get(), &clock, &host);
        // Counts the storage's writeFailed signals, expected once however many writes fail.
        QSignalSpy failed(context.storage(), &StorageView::writeFailed);
        // The root's start writes to storage and fails, which shows the notice while the window
        // comes up.
        AppRoot root(context, session, QStringLiteral("/"), [] { return false; }); // its start writes
        root.resize(1100, 750);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        QLabel* notice = root.mainPage()->storageNotice();
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->text(), QStringLiteral("本地数据保存失败，修改暂存在内存中"));

        // The program keeps working in memory; the failure is announced once.
        context.app().setMode(QStringLiteral("calendar"));
        context.settings().setTheme(QStringLiteral("dark"));
        QCOMPARE(root.mainPage()->currentView()->objectName(), QStringLiteral("calendarView"));
        QVERIFY(root.appearance().isDark());
        QVERIFY(!context.app().isSaved());
        QVERIFY(!context.settings().isSaved());
        QCOMPARE(failed.size(), 1);
        // The app store's key was never written, so a failed write never shows up as stored.
        QCOMPARE(storage->getItem(QStringLiteral("korvix-app-storage")), std::nullopt); // never claimed saved

        // The disk has room again: the next change writes itself and what was kept in memory.
        QVERIFY(onSideConnection(path, allow));
        context.todos().setFilter(QStringLiteral("today"));
        QLoggingCategory::setFilterRules(QString());
        // The retry also writes the app and settings values held in memory, so both report saved
        // with the calendar mode and dark theme, and the notice hides.
        QVERIFY(context.app().isSaved());
        QVERIFY(context.settings().isSaved());
        QVERIFY(storage->getItem(QStringLiteral("korvix-app-storage"))->contains("calendar"));
        QVERIFY(storage->getItem(QStringLiteral("korvix-settings"))->contains("dark"));
        QVERIFY(!notice->isVisible());
    }

    void storageChangesFromTheOtherWindowReachThisOne() {
        Window w;
        // A second context over the same storage stands for the other window; deliverNotifications
        // passes its writes on to this window's stores.
        WindowContext other(QStringLiteral("widget"), w.storage.get(), &w.clock, &w.host);
        other.app().setMode(QStringLiteral("calendar"));
        w.storage->deliverNotifications();
        QCOMPARE(w.page().currentView()->objectName(), QStringLiteral("calendarView"));
        other.settings().setTheme(QStringLiteral("dark"));
        w.storage->deliverNotifications();
        QVERIFY(w.root->appearance().isDark());
    }

    // A page or panel is built when it first shows; what changed before, in this window or
    // in the other, shows in it all the same.
    void pagesBuiltLateShowEarlierChanges() {
        // Neither the notes view nor the settings panel exists until first shown.
        Window w;
        QVERIFY(!w.root->findChild<NotesView*>());
        QVERIFY(!w.root->findChild<SettingsPanel*>());
        // Changes made before they are built: a note here, a sound choice here, and a note from
        // the other window delivered through storage.
        const QString own = w.context.notes().addNote();
        w.context.settings().setNotificationSound(QStringLiteral("chime"));
        WindowContext other(QStringLiteral("widget"), w.storage.get(), &w.clock, &w.host);
        const QString theirs = other.notes().addNote();
        w.storage->deliverNotifications();

        // Ctrl+3 switches to notes and builds the view, whose list holds both notes.
        w.key(Qt::Key_3);
        auto* notes = w.root->findChild<NotesView*>();
        QVERIFY(notes);
        QCOMPARE(w.page().currentView(), notes);
        QVERIFY(notes->isVisible());
        const NoteListModel* model = notes->listPane()->model();
        QVERIFY(model->rowOf(own) >= 0);
        QVERIFY(model->rowOf(theirs) >= 0);

        // Focus goes back to the sidebar before Ctrl+, because the new notes view may have taken
        // it.
        w.stopTyping();
        w.key(Qt::Key_Comma);
        auto* settings = w.root->findChild<SettingsPanel*>();
        QVERIFY(settings);
        QVERIFY(settings->isVisible());
        // The settings panel, built now, shows the sound chosen earlier.
        QVERIFY(settings->soundCard(QStringLiteral("chime"))->isChecked());
        QVERIFY(!settings->soundCard(QStringLiteral("ding"))->isChecked());
    }

    // The task detail panel is built when a task is first selected, showing the task as it is.
    void detailPanelBuiltAtTheFirstSelection() {
        // The tasks page builds its detail panel only when a task is first selected; edits made
        // before that show in it.
        Window w;
        w.session.signIn("mia");
        auto* tasks = qobject_cast<TasksPage*>(w.page().modePage(QStringLiteral("todo")));
        QVERIFY(tasks);
        QVERIFY(!tasks->detailPanel());
        TodoStore& todos = w.context.todos();
        const QString id = todos.addTodo(QStringLiteral("写周报"));
        todos.updateTodoText(id, QStringLiteral("写周报并发给团队"));
        todos.setTodoPriority(id, QStringLiteral("high"));
        QVERIFY(!tasks->detailPanel());

        todos.selectTodo(id);
        TaskDetailPanel* panel = tasks->detailPanel();
        QVERIFY(panel);
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->taskId(), std::optional<QString>(id));
        QCOMPARE(panel->textField()->toPlainText(), QStringLiteral("写周报并发给团队"));
        QVERIFY(panel->priorityButton(QStringLiteral("high"))->isChecked());
        // After the slide duration the drawer's right edge reaches the page's last column, width −
        // 1.
        w.clock.advance(TaskDetailPanel::SlideMs);
        QCOMPARE(panel->drawerRect().right(), tasks->width() - 1);
        // Clearing the selection hides the panel but keeps the same instance for later use.
        todos.selectTodo(std::nullopt);
        QVERIFY(panel->isHidden());
        QCOMPARE(tasks->detailPanel(), panel);
    }
};

// Creates the application object and runs every private slot of TestMainPage; the moc include is
// needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestMainPage)
#include "tst_mainpage.moc"
