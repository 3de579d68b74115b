/*
 * Drives the settings drawer through real widgets, keys and clicks. It checks what lands in the
 * SettingsStore, the RecordingSoundPlayer, the host, the accessibility interfaces and the update
 * store. Panel builds in-memory storage, a SettingsStore viewed through it, an Appearance, an
 * update store and controller, and then lays the drawer over a page whose line edit already holds
 * the focus. MainWindow instead builds a full AppRoot on a WindowContext and opens the drawer
 * through the app store, so several windows can share one storage. Timers run on ManualClock, so
 * advancing it by hand is what hides outcome messages. Some tests swap the fake host for a real
 * DesktopHost: its update service talks to a local FakeService, or its XdgAutostart writes into
 * the temporary XDG_CONFIG_HOME set in initTestCase.
 */
#include "AppConfig.h"
#include "Autostart.h"
#include "DesktopHost.h"
#include "PackageInstaller.h"
#include "UpdateService.h"
#include "core/AppStore.h"
#include "core/LocalStorage.h"
#include "core/SettingsStore.h"
#include "fakes/FakeHost.h"
#include "fakes/FakeService.h"
#include "fakes/FakeSession.h"
#include "fakes/ManualClock.h"
#include "fakes/RecordingSoundPlayer.h"
#include "settings/KeyCaps.h"
#include "settings/SettingsPanel.h"
#include "settings/SoundCard.h"
#include "settings/ThemeCard.h"
#include "shell/AppRoot.h"
#include "shell/MainPage.h"
#include "shell/WindowContext.h"
#include "ui/Appearance.h"
#include "ui/DelayedToolTip.h"
#include "ui/ToggleSwitch.h"
#include "update/UpdateController.h"
#include "update/UpdateDialog.h"
#include "update/UpdateStore.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace mireva;

namespace {

// The drawer over a page, with the stores it edits; host is the fake one unless the test
// passes another (or none: outside the host).
struct Panel {
    // With no host given, the fake member host is used. insideHost false passes null to both the
    // controller and the drawer, as when the program runs outside its host. The initializers must
    // follow the declaration order because view needs storage and settings needs view. Appearance
    // is told the system never prefers dark, so "system" resolves to light here.
    explicit Panel(Host* withHost = nullptr, bool insideHost = true)
        : storage(LocalStorage::inMemory())
        , view(storage.get())
        , settings(&view)
        , appearance(settings, [] { return false; })
        , controller(insideHost ? (withHost ? withHost : &host) : nullptr, updates) {
        // The page must be shown and active before behind takes the focus. Otherwise the focus
        // would not really land there, and the Escape check at the end of the keyboard test would
        // have nothing to return to.
        page.resize(1000, 700);
        behind = new QLineEdit(&page); // where the focus was before the drawer opened
        page.show();
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        behind->setFocus();
        // The close callback only hides the drawer, so Escape leaves it alive for later checks.
        panel = new SettingsPanel(
            settings, updates, controller, insideHost ? (withHost ? withHost : &host) : nullptr, &sounds,
            appearance, &clock, [this] { panel->hide(); }, &page);
        // The drawer widget covers the whole page. Its visible panel is the narrower drawerRect.
        panel->setGeometry(page.rect());
        panel->show();
    }

    // Declaration order matters: sounds takes clock, and controller and the drawer take host. page
    // is destroyed before the stores, and it deletes the drawer and behind as its children while
    // the stores they use still exist.
    ManualClock clock;
    FakeHost host;
    RecordingSoundPlayer sounds{clock};
    std::unique_ptr<LocalStorage> storage;
    StorageView view;
    SettingsStore settings;
    Appearance appearance;
    UpdateStore updates;
    UpdateController controller;
    QWidget page;
    QLineEdit* behind = nullptr;
    SettingsPanel* panel = nullptr;
};

// A main window's root on a host; the settings drawer open.
struct MainWindow {
    // Members are built in the order session, context, root, so the AppRoot gets a finished
    // context and session. System dark is again reported as false.
    MainWindow(Host* host, LocalStorage* storage, ManualClock& clock,
               const QString& label = QStringLiteral("main"), const QString& route = QStringLiteral("/"))
        : context(label, storage, &clock, host) {
        root = std::make_unique<AppRoot>(context, session, route, [] { return false; });
        root->resize(1100, 750);
        root->show();
        // The drawer is opened only when the route gives a main page. For other routes, panel()
        // would have nothing to return.
        if (root->mainPage())
            context.app().toggleSettings();
    }
    // qobject_cast yields null if the main page's settings panel is not a SettingsPanel.
    SettingsPanel* panel() const { return qobject_cast<SettingsPanel*>(root->mainPage()->settingsPanel()); }

    // root is destroyed first, before the context and session it was built on.
    FakeSession session;
    WindowContext context;
    std::unique_ptr<AppRoot> root;
};

// True when any character lies in the CJK Unified Ideographs block. The accessibility test uses it
// to require Chinese accessible names rather than empty or object names.
bool hasChinese(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff)
            return true;
    return false;
}

// Collects non-empty label texts in the order findChildren returns them. The section test compares
// that order with the expected reading order.
QStringList labelTexts(const QWidget* area) {
    QStringList texts;
    for (const QLabel* l : area->findChildren<QLabel*>())
        if (!l->text().isEmpty())
            texts << l->text();
    return texts;
}

// Builds a compact update manifest with one platform entry, keyed by the current update target's
// name so the real service finds its own entry. A null notes leaves the key out; the "newer, no
// notes" row relies on this to get the default text.
QByteArray manifest(const QString& version, const QString& notes) {
    QJsonObject m{
        {"version", version},
        {"pub_date", "2026-12-01T00:00:00Z"},
        {"platforms", QJsonObject{{UpdateTarget::current().name(),
                                   QJsonObject{{"url", "mireva.deb"}, {"signature", "c2lnbmF0dXJl"}}}}}};
    if (!notes.isNull())
        m.insert("notes", notes);
    return QJsonDocument(m).toJson(QJsonDocument::Compact);
}

} // namespace

class TestSettingsPanel : public QObject {
    Q_OBJECT
private:
    // Kept for the whole test case so the directory the environment variable points at outlives
    // every test.
    QTemporaryDir m_config; // XDG_CONFIG_HOME of the process: autostart entries go here

private slots:
    // Set before any test builds XdgAutostart, so autostart entries land in the temporary
    // directory and not in the real user configuration.
    void initTestCase() {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    }

    void showsEverySectionInOrder() {
        Panel p;
        const QStringList expected{"通知提示音",
                                   "点击试听并选择",
                                   "外观显示模式",
                                   "点击卡片切换",
                                   "开机自启动",
                                   "关于Mireva",
                                   "当前版本: v0.1.28",
                                   "快捷键",
                                   "🌐 全局快捷键（任何地方可用）",
                                   "显示 / 聚焦主窗口",
                                   "Alt + T",
                                   "开关桌面挂件",
                                   "Alt + W",
                                   "开始专注",
                                   "Alt + F",
                                   "⌨️ 应用内快捷键",
                                   "待办事项",
                                   "Ctrl + 1",
                                   "日历视图",
                                   "Ctrl + 2",
                                   "便签",
                                   "Ctrl + 3",
                                   "专注计时",
                                   "Ctrl + 4",
                                   "新建待办 / 便签",
                                   "Ctrl + N",
                                   "手动同步",
                                   "Ctrl + S",
                                   "切换亮暗主题",
                                   "Ctrl + D",
                                   "开关挂件",
                                   "Ctrl + W",
                                   "打开设置",
                                   "Ctrl + ,",
                                   "个人中心",
                                   "Ctrl + P",
                                   "关闭面板 / 取消",
                                   "Esc"};
        // The list fixes the order of every visible text, from the sound section through the last
        // shortcut row.
        QCOMPARE(labelTexts(p.panel), expected);
        QCOMPARE(p.panel->heading(), QStringLiteral("系统个性化设置"));
        QCOMPARE(p.panel->closeButton()->toolTip(), QStringLiteral("关闭设置面板"));
        QCOMPARE(p.panel->drawerRect().width(), 350);
        // The keys count from the global shortcuts: Alt+T, Alt+W, Alt+F, Ctrl+1 and Ctrl+2 take
        // indexes 0–4, so index 5 is Ctrl+3, split into its two caps.
        QCOMPARE(p.panel->shortcutKeys().at(5)->keys(), (QStringList{"Ctrl", "3"}));

        // The three lists are parallel by index with the card ids.
        const QStringList sounds{"ding", "chime", "pop", "none"};
        const QStringList labels{"清脆音", "响铃音", "泡泡音", "静音"};
        const QStringList descriptions{"短促双音叠加", "三连音阶上行", "快速频率下滑", "不播放任何声音"};
        for (int i = 0; i < sounds.size(); ++i) {
            SoundCard* card = p.panel->soundCard(sounds[i]);
            QCOMPARE(card->text(), labels[i]);
            QCOMPARE(card->accessibleDescription(), descriptions[i]);
            QCOMPARE(card->toolTip(), QStringLiteral("点击试听「%1」").arg(labels[i]));
            QCOMPARE(DelayedToolTip::of(card)->delayMs(), 500);
        }
        // Two rows of two.
        QCOMPARE(p.panel->soundCard("chime")->y(), p.panel->soundCard("ding")->y());
        QVERIFY(p.panel->soundCard("pop")->y() > p.panel->soundCard("ding")->y());
        QCOMPARE(p.panel->soundCard("none")->y(), p.panel->soundCard("pop")->y());
        QCOMPARE(p.panel->themeCard("light")->text(), QStringLiteral("浅色"));
        QCOMPARE(p.panel->themeCard("dark")->text(), QStringLiteral("深色"));
        QCOMPARE(p.panel->themeCard("system")->text(), QStringLiteral("跟随系统"));
        QCOMPARE(p.panel->autostartSwitch()->text(), QStringLiteral("每次开机后自动在后台运行"));
        QCOMPARE(p.panel->checkUpdateButton()->text(), QStringLiteral("检查更新"));
        // The outcome line stays hidden until a check has finished.
        QVERIFY(!p.panel->updateOutcome()->isVisible());
    }

    void showsTheStoredPreferences() {
        Panel p;
        // The first start: "system", "ding", autostart on.
        QVERIFY(p.panel->soundCard("ding")->isChecked());
        QVERIFY(p.panel->themeCard("system")->isChecked());
        QCOMPARE(p.panel->themeIcon()->accessibleName(), QStringLiteral("当前：跟随系统"));
        QVERIFY(p.panel->autostartSwitch()->isChecked());
        QVERIFY(p.panel->soundCard("ding")->showsPlayMark());
        QVERIFY(!p.panel->soundCard("chime")->showsPlayMark());

        // A change of the store, here or reloaded from the other window's writing.
        p.settings.setState({{"theme", "dark"}, {"notificationSound", "pop"}, {"autoStart", false}});
        QVERIFY(p.panel->soundCard("pop")->isChecked());
        QVERIFY(!p.panel->soundCard("ding")->isChecked());
        QVERIFY(p.panel->themeCard("dark")->isChecked());
        QCOMPARE(p.panel->themeIcon()->accessibleName(), QStringLiteral("当前：深色"));
        QVERIFY(!p.panel->autostartSwitch()->isChecked());
        // An id this program does not know chooses no card.
        p.settings.setState({{"notificationSound", "gong"}});
        for (const char* id : {"ding", "chime", "pop", "none"})
            QVERIFY(!p.panel->soundCard(id)->isChecked());
    }

    void soundCardChoosesAndPlays_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<QStringList>("played");
        // Each row starts from "ding". Clicking the already chosen card plays it again. "none" is
        // chosen but plays nothing and shows no play mark.
        QTest::newRow("chime") << "ding"
                               << "chime" << QStringList{"chime"};
        QTest::newRow("pop") << "ding"
                             << "pop" << QStringList{"pop"};
        QTest::newRow("none plays nothing") << "ding"
                                            << "none" << QStringList{};
        QTest::newRow("the chosen card again") << "ding"
                                               << "ding" << QStringList{"ding"};
    }
    void soundCardChoosesAndPlays() {
        QFETCH(QString, before);
        QFETCH(QString, clicked);
        QFETCH(QStringList, played);
        Panel p;
        p.settings.setNotificationSound(before);
        QTest::mouseClick(p.panel->soundCard(clicked), Qt::LeftButton);
        QCOMPARE(p.settings.notificationSound(), clicked);
        QCOMPARE(p.sounds.ids(), played);
        QVERIFY(p.panel->soundCard(clicked)->isChecked());
        QCOMPARE(p.panel->soundCard(clicked)->showsPlayMark(), clicked != QLatin1String("none"));
    }

    void themeCardSetsTheTheme_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << "light" << false;
        QTest::newRow("dark") << "dark" << true;
        QTest::newRow("system (light here)") << "system" << false;
    }
    void themeCardSetsTheTheme() {
        QFETCH(QString, theme);
        QFETCH(bool, dark);
        Panel p;
        // The theme is first set to one that differs from the clicked card, so the click is a real
        // change. "light" starts from dark, the others from light.
        p.settings.setTheme(theme == QLatin1String("light") ? QStringLiteral("dark")
                                                            : QStringLiteral("light"));
        QTest::mouseClick(p.panel->themeCard(theme), Qt::LeftButton);
        QCOMPARE(p.settings.theme(), theme);
        QCOMPARE(p.appearance.isDark(), dark);
        QVERIFY(p.panel->themeCard(theme)->isChecked());
    }

    void keyboardWorksTheWholeDrawer() {
        // The six stops run from the theme group round to the sound group again, so the Tab cycle
        // has seven widgets counting the start.
        Panel p;
        // It opens on the chosen sound; Tab runs through every control and comes round. A group
        // of choices is one stop, at its chosen card.
        QCOMPARE(QApplication::focusWidget(), p.panel->soundCard("ding"));
        const QList<QWidget*> order{p.panel->themeCard("system"), p.panel->autostartSwitch(),
                                    p.panel->checkUpdateButton(), p.panel->shortcutList(),
                                    p.panel->closeButton(),       p.panel->soundCard("ding")};
        for (QWidget* next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        // Arrows move through a group of choices and choose; the group's stop moves along.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), p.panel->soundCard("chime"));
        QCOMPARE(p.settings.notificationSound(), QStringLiteral("chime"));
        QCOMPARE(p.sounds.ids(), QStringList{"chime"});
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), p.panel->themeCard("system"));
        // Left from "system" chooses "dark", so dark stands before system in the theme group.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        QCOMPARE(p.settings.theme(), QStringLiteral("dark"));
        // Back-tab returns to the sound group at its new stop, chime, not at ding.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), p.panel->soundCard("chime"));
        // Space flips the switch.
        p.panel->autostartSwitch()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(p.panel->autostartSwitch(), Qt::Key_Space);
        QVERIFY(!p.settings.autoStart());
        // Tab to the shortcut list brings it into view; the page keys scroll on.
        QScrollBar* bar = p.panel->scrollArea()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        const int before = bar->value();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), p.panel->shortcutList());
        const int shown = bar->value();
        QVERIFY(shown > before);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp);
        QVERIFY(bar->value() < shown);
        // Escape closes it, and the focus goes back where it was.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!p.panel->isVisible());
        QCOMPARE(QApplication::focusWidget(), p.behind);
    }

    void screenReadersReadEveryControl() {
        Panel p;
        const QList<QWidget*> controls = p.panel->focusableControls();
        // Each group of cards counts as one control, because it is one Tab stop.
        QCOMPARE(controls.size(), 6); // close, one stop per group of cards, switch, button, shortcut list
        for (QWidget* control : controls) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(control);
            QVERIFY(a);
            const QString name = a->text(QAccessible::Name);
            QVERIFY2(hasChinese(name), qPrintable(control->objectName() + ": " + name));
        }
        // Cards read as radio buttons and the switch as a check box. Each one's checked state
        // tracks the store, so the click on the switch below flips it to false.
        const auto check = [](QWidget* w, QAccessible::Role role, bool checked) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            QCOMPARE(a->role(), role);
            QCOMPARE(bool(a->state().checked), checked);
        };
        check(p.panel->soundCard("ding"), QAccessible::RadioButton, true);
        check(p.panel->soundCard("pop"), QAccessible::RadioButton, false);
        check(p.panel->themeCard("system"), QAccessible::RadioButton, true);
        check(p.panel->autostartSwitch(), QAccessible::CheckBox, true);
        QTest::mouseClick(p.panel->autostartSwitch(), Qt::LeftButton);
        check(p.panel->autostartSwitch(), QAccessible::CheckBox, false);
        // Each shortcut's keys are separate caps, yet screen readers get them joined as "Alt + T".
        QCOMPARE(
            QAccessible::queryAccessibleInterface(p.panel->shortcutKeys().first())->text(QAccessible::Name),
            QStringLiteral("Alt + T"));
    }

    void versionRow_data() {
        QTest::addColumn<bool>("insideHost");
        QTest::addColumn<QString>("text");
        QTest::newRow("from the host") << true << "当前版本: v0.1.28";
        // Outside the host there is no version to read, so a fixed unknown-version text follows
        // the "v".
        QTest::newRow("outside the host") << false << "当前版本: v未知";
    }
    void versionRow() {
        QFETCH(bool, insideHost);
        QFETCH(QString, text);
        Panel p(nullptr, insideHost);
        QCOMPARE(p.panel->versionLabel()->text(), text);
    }

    // The manual check through the real update service, reading a manifest from a local server.
    void manualCheckAgainstAManifest_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message"); // empty: none
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("offered"); // empty: no offer
        QTest::addColumn<QString>("notes");
        // The same version and an older one both give the up-to-date message and no offer. A newer
        // one gives no outcome line, only the offer with its notes or the default body. A 500
        // status and a body that is not JSON both fail.
        QTest::newRow("same version") << 200 << manifest("0.1.28", "x") << "当前已是最新版本 🎉" << true << ""
                                      << "";
        QTest::newRow("older version") << 200 << manifest("0.1.9", "x") << "当前已是最新版本 🎉" << true << ""
                                       << "";
        QTest::newRow("newer, with notes")
            << 200 << manifest("0.2.0", "新增日历视图") << "" << true << "0.2.0"
            << "新增日历视图";
        QTest::newRow("newer, no notes") << 200 << manifest("0.1.29", QString()) << "" << true << "0.1.29"
                                         << "发现新版本，请更新以体验最新功能。";
        QTest::newRow("server error") << 500 << QByteArray("{}") << "检查更新失败，请稍后重试" << false << ""
                                      << "";
        QTest::newRow("not a manifest")
            << 200 << QByteArray("<html>") << "检查更新失败，请稍后重试" << false << ""
            << "";
    }
    void manualCheckAgainstAManifest() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(bool, success);
        QFETCH(QString, offered);
        QFETCH(QString, notes);
        FakeService server;
        // A single route answers every request for the manifest with the row's status and body.
        server.route("GET", "/updates/update.json", FakeService::Response{status, body});
        QTemporaryDir downloads;
        UpdateSettings settings;
        settings.endpoints = {server.baseUrl() + "/updates/update.json"};
        settings.publicKey = "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3";
        settings.currentVersion = "0.1.28";
        settings.downloadDir = downloads.path();
        DesktopHost::Services services;
        services.updates = std::make_unique<UpdateService>(
            settings, std::make_unique<CommandPackageInstaller>("false", QStringList{}));
        AppConfig config;
        config.version = "0.1.28";
        // A real DesktopHost is built with only its update service filled in, so the check goes
        // over HTTP to the local server.
        DesktopHost host(config, std::move(services));

        Panel p(&host);
        QPushButton* button = p.panel->checkUpdateButton();
        // A failed check logs a warning. The expectation must be in place before the click, and
        // QTest fails the row if the warning never arrives.
        if (!success)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^检查更新失败: "));
        QTest::mouseClick(button, Qt::LeftButton);
        // Right after the click, the button shows a busy text and is disabled. QTRY_VERIFY then
        // spins the event loop until the check has ended.
        QCOMPARE(button->text(), QStringLiteral("检查中..."));
        QVERIFY(!button->isEnabled());
        QTRY_VERIFY(!p.updates.isChecking());
        // One click makes exactly one request.
        QCOMPARE(server.requests("GET", "/updates/update.json").size(), 1);
        QCOMPARE(button->text(), QStringLiteral("检查更新"));
        QVERIFY(button->isEnabled());
        QCOMPARE(p.updates.hasUpdate(), !offered.isEmpty());
        if (!offered.isEmpty()) {
            QCOMPARE(p.updates.updateVersion(), std::optional<QString>(offered));
            QCOMPARE(p.updates.updateBody(), std::optional<QString>(notes));
        }
        QLabel* outcome = p.panel->updateOutcome();
        QCOMPARE(outcome->isVisible(), !message.isEmpty());
        if (message.isEmpty())
            return;
        QCOMPARE(outcome->text(), message);
        const Palette& palette = p.appearance.palette();
        // The outcome colour comes from the current palette: the success colour for the up-to-date
        // message and the danger colour for failures.
        QVERIFY(outcome->styleSheet().contains((success ? palette.success : palette.danger).name()));
        // The message lasts exactly OutcomeMs. One millisecond short of it, the message is still
        // shown; the next millisecond hides it.
        p.clock.advance(SettingsPanel::OutcomeMs - 1);
        QVERIFY(outcome->isVisible());
        p.clock.advance(1);
        QVERIFY(!outcome->isVisible());
    }

    void aNewCheckClearsTheLastOutcome() {
        Panel p;
        // Deferred checks wait until pendingUpdateCheck answers them, here with no update, which
        // shows the up-to-date message.
        p.host.deferUpdateChecks = true;
        QTest::mouseClick(p.panel->checkUpdateButton(), Qt::LeftButton);
        p.host.pendingUpdateCheck(std::nullopt, QString());
        QVERIFY(p.panel->updateOutcome()->isVisible());
        p.clock.advance(2000);
        QTest::mouseClick(p.panel->checkUpdateButton(), Qt::LeftButton);
        // While the second check runs, the old message is gone and the button carries an icon,
        // since a non-null icon has a non-zero cache key.
        QVERIFY(!p.panel->updateOutcome()->isVisible()); // cleared while the check runs
        QVERIFY(p.panel->checkUpdateButton()->icon().cacheKey() != 0);
        p.host.pendingUpdateCheck(std::nullopt, QString());
        // The second message appears 2000 ms after the first. At 4000 ms the first timer would
        // have hidden the message, yet it stays; 1000 ms later the second one's own time runs out.
        p.clock.advance(2000); // the first message's timer does not hide the second one
        QVERIFY(p.panel->updateOutcome()->isVisible());
        p.clock.advance(1000);
        QVERIFY(!p.panel->updateOutcome()->isVisible());
    }

    // The switch through the window's root and the real host's XDG autostart entry.
    void autostartSwitchWritesAndRemovesTheEntry() {
        DesktopHost::Services services;
        services.autostart = std::make_unique<XdgAutostart>(
            "com.halvane.korvix", "Mireva", "/opt/mireva/bin/mireva", QStringList{"--minimized"});
        // Any leftover entry is removed first, so the existence check below proves the first start
        // wrote it.
        const QString entry = m_config.path() + "/autostart/com.halvane.korvix.desktop";
        QFile::remove(entry);
        AppConfig config;
        config.version = "0.1.28";
        DesktopHost host(config, std::move(services));
        ManualClock clock;
        auto storage = LocalStorage::inMemory();
        MainWindow w(&host, storage.get(), clock);
        // The entry's Exec line is the program path followed by its arguments, separated by a
        // space.
        QVERIFY(QFile::exists(entry)); // the default "on" registers the program at the first start
        ToggleSwitch* toggle = w.panel()->autostartSwitch();
        QVERIFY(toggle->isVisible());
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(!w.context.settings().autoStart());
        QVERIFY(!QFile::exists(entry));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(w.context.settings().autoStart());
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("\nExec=/opt/mireva/bin/mireva --minimized\n"));
    }

    void autostartFailureKeepsTheChoice() {
        ManualClock clock;
        FakeHost host;
        auto storage = LocalStorage::inMemory();
        MainWindow w(&host, storage.get(), clock);
        // The start-up requests are dropped, so the list below holds only what the click asked
        // for.
        host.clearRequests();
        host.failing.insert("autostart");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Autostart setting failed:"));
        QTest::mouseClick(w.panel()->autostartSwitch(), Qt::LeftButton);
        // The host refused, so it stays on, while the store and the switch keep the user's "off".
        QCOMPARE(host.requests, QStringList{"autostart off"});
        QVERIFY(host.autostart); // the host did not change
        QVERIFY(!w.context.settings().autoStart());
        QVERIFY(!w.panel()->autostartSwitch()->isChecked());
    }

    // Both windows apply what either writes: always-on-top (no control sets it) and the theme.
    void everyWindowAppliesTheStoredPreferences() {
        ManualClock clock;
        FakeHost host;
        auto storage = LocalStorage::inMemory();
        MainWindow main(&host, storage.get(), clock);
        MainWindow widget(&host, storage.get(), clock, "widget", "/widget");
        QVERIFY(!host.windows["main"].alwaysOnTop);
        // A second view and store on the same storage write as another window would.
        // deliverNotifications passes the change on to the windows' own views; the checks below
        // depend on that call.
        StorageView elsewhere(storage.get());
        SettingsStore settings(&elsewhere);
        settings.setState({{"alwaysOnTop", true}});
        storage->deliverNotifications();
        QVERIFY(host.windows["main"].alwaysOnTop);
        QVERIFY(host.windows["widget"].alwaysOnTop);

        // The click writes through the main window's store, and the widget window sees it only
        // after the notifications are delivered.
        QTest::mouseClick(main.panel()->themeCard("dark"), Qt::LeftButton);
        storage->deliverNotifications();
        QVERIFY(main.root->appearance().isDark());
        QVERIFY(widget.root->appearance().isDark());
    }

    // Each window runs its own quiet update check at start and shows the offer itself.
    void eachWindowChecksForUpdatesAtStart() {
        ManualClock clock;
        FakeHost host;
        host.offeredUpdate =
            UpdateInfo{QStringLiteral("0.1.0"), QStringLiteral("0.2.0"), QString(), QString()};
        auto storage = LocalStorage::inMemory();
        MainWindow main(&host, storage.get(), clock);
        MainWindow widget(&host, storage.get(), clock, "widget", "/widget");
        // One quiet check per window. Each root then holds the offer in its own update store and
        // shows its own dialog.
        QCOMPARE(host.count(QStringLiteral("checkForUpdate")), 2);
        for (AppRoot* root : {main.root.get(), widget.root.get()}) {
            QVERIFY(root->updates().hasUpdate());
            QVERIFY(root->updateDialog());
            QVERIFY(root->updateDialog()->isVisible());
        }
    }

    // "跟随系统": a change of the system's palette turns every window at once.
    void systemThemeIsFollowedLive() {
        ManualClock clock;
        FakeHost host;
        auto storage = LocalStorage::inMemory();
        FakeSession session;
        WindowContext mainContext("main", storage.get(), &clock, &host);
        WindowContext widgetContext("widget", storage.get(), &clock, &host);
        QWidget mainWindow;
        QWidget widgetWindow;
        // The roots read the real system preference, unlike the other tests. They are owned by the
        // plain windows, which are declared after the contexts and so are destroyed before them.
        auto* main = new AppRoot(mainContext, session, "/", theme::systemPrefersDark, &mainWindow);
        auto* widget =
            new AppRoot(widgetContext, session, "/widget", theme::systemPrefersDark, &widgetWindow);
        mainWindow.show();
        widgetWindow.show();
        const QPalette original = QApplication::palette();
        // A dark system palette: every role changes, as when the platform switches its theme.
        const QPalette dark(QColor("#303030"), QColor("#101010"));
        QVERIFY(!main->appearance().isDark());
        QApplication::setPalette(dark);
        QVERIFY(main->appearance().isDark());
        QVERIFY(widget->appearance().isDark());
        // The original palette is restored before the chosen-theme part and again at the end, so
        // no later state inherits the dark palette.
        QApplication::setPalette(original);
        QVERIFY(!main->appearance().isDark());
        // A chosen theme does not follow.
        mainContext.settings().setTheme("light");
        QApplication::setPalette(dark);
        QVERIFY(!main->appearance().isDark());
        QApplication::setPalette(original);
    }
};

// Widgets are shown and focused here, so the tests need a full QApplication.
QTEST_MAIN(TestSettingsPanel)
#include "tst_settingspanel.moc"
