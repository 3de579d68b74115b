/*
 * Builds the main window's page: a title bar over a sidebar and a stack of mode pages, with
 * settings, profile and sign-in layers built on first need and shown or hidden from the app
 * store's and the session's state whenever either changes. It also owns the confirmation overlay,
 * the completion card fed by the focus and task-countdown announcements, and a notice for failed
 * storage writes, keeping their geometry and stacking order in step on resize. An application-wide
 * event filter sends this window's key presses to handleKey for Escape and the Ctrl/Command
 * shortcuts, and lets the completion card swallow keys while it is shown. Signing out goes through
 * a confirmation that can sync first and sign out only once nothing is pending.
 */
#include "MainPage.h"

#include "Sidebar.h"
#include "TaskCountdownAnnouncement.h"
#include "TitleBar.h"
#include "WindowContext.h"
#include "account/Session.h"
#include "account/SignInController.h"
#include "account/SignInDialog.h"
#include "account/SignInOverlay.h"
#include "core/AppStore.h"
#include "core/Host.h"
#include "core/HostActions.h"
#include "core/LocalStorage.h"
#include "core/SettingsStore.h"
#include "core/SyncSet.h"
#include "focus/CompletionAnnouncement.h"
#include "focus/FocusStore.h"
#include "focus/FocusTicker.h"
#include "profile/ProfileCentre.h"
#include "profile/ProfileController.h"
#include "settings/SettingsPanel.h"
#include "tasks/TodoStore.h"
#include "ui/Appearance.h"
#include "ui/CompletionOverlay.h"
#include "ui/ConfirmOverlay.h"
#include "ui/ModalLayer.h"
#include "ui/ModePage.h"
#include "ui/OverlayPanel.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace mireva {

// Used by toggleWidget to log why the widget window could not be toggled.
Q_LOGGING_CATEGORY(lcShell, "mireva.shell")

MainPage::MainPage(WindowContext& context, Session& session, Appearance& appearance, UpdateStore& updates,
                   UpdateController& updateController, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_session(session)
    , m_appearance(appearance)
    , m_updates(updates)
    , m_updateController(updateController) {
    setObjectName(QStringLiteral("mainPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1); // inside the outline
    column->setSpacing(0);
    m_titleBar = new TitleBar(context.host(), context.label(), context.clock(), appearance, this);
    column->addWidget(m_titleBar);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    column->addLayout(row, 1);
    // This one list drives the sidebar, the pages builtPage can create and the mode shortcuts in
    // handleKey.
    m_modes = mainWindowModes(context, session, appearance);
    m_sidebar =
        new Sidebar(m_modes, context.app(), session, context.syncs(), context.clock(), appearance, this);
    row->addWidget(m_sidebar);
    m_contentArea = new QWidget(this);
    m_contentArea->setObjectName(QStringLiteral("contentArea"));
    row->addWidget(m_contentArea, 1);
    auto* contentLayout = new QVBoxLayout(m_contentArea);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    m_content = new QStackedWidget(m_contentArea);
    contentLayout->addWidget(m_content);

    // Built eagerly because the sign-in layer is stacked under it and handleKey checks it on every
    // key press.
    m_confirm = new ConfirmOverlay(appearance, this);
    m_confirm->setObjectName(QStringLiteral("confirmation"));

    // The focus countdown runs in this page only; a completion, of a focus session or a task's
    // countdown, is announced until "确 认" on the card above everything.
    m_focusTicker = new FocusTicker(context.focus(), *context.clock(), context.host(), this);
    m_announcement =
        new CompletionAnnouncement(context.focus(), *context.clock(), context.host(), context.sounds(),
                                   context.settings().notificationSound(), this);
    // The sound is read again on every settings change, so a new notification sound applies to the
    // next completion.
    connect(&context.settings(), &SettingsStore::changed, m_announcement,
            [this] { m_announcement->setSoundId(m_context.settings().notificationSound()); });
    // A finished task countdown arms the same announcement, with its desktop notification.
    m_taskCountdowns = new TaskCountdownAnnouncement(context.todos(), *m_announcement, context.host(), this);
    connect(&context.todos(), &TodoStore::changed, this, [this] {
        if (m_announcement->form() == CompletionAnnouncement::Form::TaskCountdown)
            showCompletion(); // the task's text may have changed
    });
    m_completion = new CompletionOverlay(appearance, context.clock(), this);
    connect(m_completion, &CompletionOverlay::acknowledged, m_announcement,
            &CompletionAnnouncement::acknowledge);
    connect(m_announcement, &CompletionAnnouncement::changed, this, &MainPage::showCompletion);
    // Shown while changes stay in memory because the storage refused them; a click
    // dismisses it.
    m_storageNotice = new QLabel(QStringLiteral("本地数据保存失败，修改暂存在内存中"), m_contentArea);
    m_storageNotice->setObjectName(QStringLiteral("notice"));
    m_storageNotice->setAlignment(Qt::AlignCenter);
    // The filter lets a press on the notice hide it (see eventFilter).
    m_storageNotice->installEventFilter(this);
    m_storageNotice->hide();
    // The notice follows the storage: shown when a write fails, hidden again once writes succeed.
    connect(context.storage(), &StorageView::writeFailed, this, [this] { showStorageNotice(true); });
    connect(context.storage(), &StorageView::writesRecovered, this, [this] { showStorageNotice(false); });

    connect(m_sidebar, &Sidebar::syncRequested, this, &MainPage::syncNow);
    connect(m_sidebar, &Sidebar::widgetToggleRequested, this, [this] { toggleWidget(false); });
    // Any change of the store or the session re-runs showMode, which re-syncs the page and all
    // layers at once.
    connect(&context.app(), &AppStore::changed, this, &MainPage::showMode);
    connect(&session, &Session::changed, this, &MainPage::showMode);
    connect(&appearance, &Appearance::changed, this, qOverload<>(&QWidget::update));
    // Key presses go to the focused child widget, not to this page, so the shortcuts need an
    // application-wide filter; the destructor removes it.
    qApp->installEventFilter(this);
    // The first calls bring the page, the notice and the card in line with the state at
    // construction.
    showMode();
    showStorageNotice(context.storage()->isWriteFailing());
    showCompletion();
}

MainPage::~MainPage() {
    qApp->removeEventFilter(this);
}

// Leftover flags are cleared before anything can sync. The profile callback may run after this
// page is gone, hence the QPointer guard, and it syncs only when the session is signed in by then.
void MainPage::start() {
    SyncSet& syncs = m_context.syncs();
    syncs.clearLeftoverFlags();
    QPointer<MainPage> self(this);
    m_session.fetchProfile([self] {
        if (self && self->m_session.isSignedIn())
            self->m_context.syncs().syncNow();
    });
}

QWidget* MainPage::currentView() const {
    return m_content->currentWidget();
}
// These accessors build their page or layer on first call, the same way showMode does.
ModePage* MainPage::modePage(const QString& key) {
    return builtPage(key);
}
QWidget* MainPage::settingsPanel() {
    return builtSettings();
}
QWidget* MainPage::profilePanel() {
    return builtProfile();
}
QWidget* MainPage::signInPanel() {
    return builtSignIn();
}

// Pages are cached by mode key and added to the stack once; a key not in m_modes builds nothing
// and returns null.
ModePage* MainPage::builtPage(const QString& key) {
    if (ModePage* page = m_pages.value(key))
        return page;
    const auto mode =
        std::find_if(m_modes.cbegin(), m_modes.cend(), [&key](const Mode& m) { return m.key == key; });
    if (mode == m_modes.cend())
        return nullptr;
    ModePage* page = mode->createPage(m_content);
    m_content->addWidget(page);
    m_pages.insert(key, page);
    return page;
}

// A child of the content area, so it covers the mode pages but not the sidebar or the title bar;
// its closing callback toggles the store's settings flag. Stacked under the storage notice so the
// notice stays visible over it.
SettingsPanel* MainPage::builtSettings() {
    if (m_settings)
        return m_settings;
    m_settings = new SettingsPanel(
        m_context.settings(), m_updates, m_updateController, m_context.host(), m_context.sounds(),
        m_appearance, m_context.clock(), [this] { m_context.app().toggleSettings(); }, m_contentArea);
    m_settings->setObjectName(QStringLiteral("settingsPanel"));
    m_settings->hide();
    m_settings->setGeometry(m_contentArea->rect());
    m_settings->stackUnder(m_storageNotice);
    return m_settings;
}

ProfileCentre* MainPage::builtProfile() {
    if (m_profile)
        return m_profile;
    m_profile = new ProfileCentre(m_session, m_context.app(), m_context.todos(), m_context.focus(),
                                  m_context.team(), m_context.clock(), m_appearance, m_contentArea);
    m_profile->setObjectName(QStringLiteral("profilePanel"));
    m_profile->hide();
    m_profile->setGeometry(m_contentArea->rect());
    // Stacked under settings when that already exists, else under the notice, so settings opens
    // above the profile.
    m_profile->stackUnder(m_settings ? static_cast<QWidget*>(m_settings) : m_storageNotice);
    new ProfileController(m_profile, &m_context.auth());
    connect(m_profile, &ProfileCentre::signOutRequested, this, &MainPage::confirmSignOut);
    return m_profile;
}

// A child of the whole page, so it also covers the sidebar and title bar; stacked under the
// confirmation so a question stays above it.
SignInOverlay* MainPage::builtSignIn() {
    if (m_signIn)
        return m_signIn;
    m_signIn = new SignInOverlay(m_session, m_context.app(), m_context.clock(), m_appearance, this);
    m_signIn->dialog()->setWebFrames(m_context.webFrames());
    new SignInController(m_signIn->dialog(), &m_context.auth(), m_context.host());
    m_signIn->setObjectName(QStringLiteral("signInPanel"));
    m_signIn->hide();
    m_signIn->setGeometry(rect());
    m_signIn->stackUnder(m_confirm);
    // Closing the sign-in dialog that opened at start leaves the focus nowhere yet.
    connect(m_signIn, &ModalLayer::closed, this, [this] {
        const QWidget* focus = window()->focusWidget();
        if (!focus || !focus->isVisible())
            giveStartFocus();
    });
    return m_signIn;
}

// A layer is built only when it already exists or is about to be shown, so hidden layers cost
// nothing until first use.
void MainPage::showMode() {
    const AppStore& app = m_context.app();
    QString mode = app.currentMode();
    if (mode == QLatin1String("profile")) // no control sets it; it shows the tasks
        mode = QStringLiteral("todo");
    ModePage* page = builtPage(mode);
    // Any mode key without a page falls back to the focus page.
    if (!page)
        page = builtPage(QStringLiteral("focus")); // any other value
    m_content->setCurrentWidget(page);
    if (m_settings || app.showSettings())
        builtSettings()->setVisible(app.showSettings());
    if (m_profile || app.showProfile())
        builtProfile()->setVisible(app.showProfile());
    if (m_signIn || m_session.isLoginModalOpen())
        builtSignIn()->setVisible(m_session.isLoginModalOpen());
    // Geometry is set before raising, so a layer built in this call already has its size.
    layoutOverlays();
    // Raised in this order so settings lands above the profile, sign-in above both and the
    // completion card above everything.
    if (m_profile && m_profile->isVisible())
        m_profile->raise();
    if (m_settings && m_settings->isVisible())
        m_settings->raise();
    if (m_signIn)
        m_signIn->raise();
    m_completion->raise();
}

// None withdraws the card and returns before any geometry work. A task countdown with no pending
// task still shows its heading, with an empty line.
void MainPage::showCompletion() {
    switch (m_announcement->form()) {
    case CompletionAnnouncement::Form::None:
        m_completion->withdraw();
        return;
    case CompletionAnnouncement::Form::Focus:
        m_completion->present(CompletionAnnouncement::focusHeading(),
                              CompletionAnnouncement::focusMessage(m_announcement->focusMinutes()));
        break;
    case CompletionAnnouncement::Form::TaskCountdown: {
        const std::optional<Todo> todo = m_taskCountdowns->pendingTask();
        m_completion->present(TaskCountdownAnnouncement::heading(),
                              todo ? TaskCountdownAnnouncement::taskLine(*todo) : QString(),
                              CompletionOverlay::Wrap::Anywhere);
        break;
    }
    }
    m_completion->setGeometry(rect());
    m_completion->raise();
}

void MainPage::showStorageNotice(bool shown) {
    m_storageNotice->setVisible(shown);
    if (shown) {
        layoutOverlays();
        m_storageNotice->raise();
    }
}

// Settings and profile fill the content area (their parent), the other overlays fill the page. The
// notice is centred 16 px above the content area's bottom: with 800x600 and a 300x32 hint it sits
// at (250, 552).
void MainPage::layoutOverlays() {
    if (m_settings)
        m_settings->setGeometry(m_contentArea->rect());
    if (m_profile)
        m_profile->setGeometry(m_contentArea->rect());
    if (m_signIn)
        m_signIn->setGeometry(rect());
    m_confirm->setGeometry(rect());
    m_completion->setGeometry(rect());
    const QSize notice = m_storageNotice->sizeHint();
    m_storageNotice->setGeometry((m_contentArea->width() - notice.width()) / 2,
                                 m_contentArea->height() - notice.height() - 16, notice.width(),
                                 notice.height());
}

// Looks the page up without building it; if there is no visible page or it takes no focus, the
// sidebar button of the current mode gets the focus.
void MainPage::giveStartFocus() {
    // Where the user types: the page's entry field; else the active mode's sidebar entry.
    ModePage* page = m_pages.value(m_context.app().currentMode());
    if (page && page->isVisible() && page->focusNewItem())
        return;
    if (QWidget* mode = m_sidebar->modeButton(m_context.app().currentMode()))
        mode->setFocus(Qt::OtherFocusReason);
}

void MainPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_startFocusGiven)
        return; // later shows keep the focus where the user left it
    m_startFocusGiven = true;
    // When sign-in or a confirmation is already shown, that layer holds the focus, so none is
    // given to the page.
    if (!(m_signIn && m_signIn->isVisible()) && !m_confirm->isVisible())
        giveStartFocus();
}

void MainPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutOverlays();
}

void MainPage::paintEvent(QPaintEvent*) {
    const Palette& p = m_appearance.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath page;
    // The half-pixel inset puts the 1 px outline on pixel centres so it is drawn sharp; the
    // layout's 1 px margin keeps children inside it.
    page.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(page, p.window);
    painter.setPen(p.outline);
    painter.drawPath(page);
}

// m_alert, when set, replaces the message box. Otherwise a window-modal box is opened without
// blocking and deletes itself when closed.
void MainPage::alert(const QString& text) {
    if (m_alert) {
        m_alert(text);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Mireva"), text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// With nothing pending, a plain question; with unsynced changes, a warning that they will be lost
// plus an alternative that syncs first.
void MainPage::confirmSignOut() {
    if (!m_context.syncs().hasPendingChanges()) {
        m_confirm->ask(QStringLiteral("退出登录"), QStringLiteral("您确实要退出当前的Mireva账号吗？"),
                       QStringLiteral("取消"), QStringLiteral("确定退出"), [this] { signOut(); });
        return;
    }
    m_confirm->ask(QStringLiteral("退出登录"), QStringLiteral("有尚未同步的修改，退出后将丢失。仍要退出吗？"),
                   QStringLiteral("取消"), QStringLiteral("仍要退出"), [this] { signOut(); });
    m_confirm->offerAlternative(QStringLiteral("同步后退出"), [this] { syncThenSignOut(); });
}

void MainPage::signOut() {
    m_session.logout();
    m_context.app().setShowProfile(false);
}

// The watch object is the context of the syncingChanged connection; disconnecting it at once stops
// further calls before deleteLater takes effect. settle runs right after syncNow too, for a sync
// that has already settled. While syncing it waits; on failure or a lost session it stops,
// alerting only if still signed in; with changes still pending it waits for the next change;
// otherwise it signs out.
void MainPage::syncThenSignOut() {
    SyncSet& syncs = m_context.syncs();
    auto* watch = new QObject(this); // lives until the sync has settled
    const auto settle = [this, watch] {
        const SyncSet& syncs = m_context.syncs();
        if (syncs.isSyncing())
            return;
        if (syncs.isFailing() || !m_session.isSignedIn()) {
            watch->deleteLater();
            disconnect(&syncs, nullptr, watch, nullptr);
            if (m_session.isSignedIn())
                alert(QStringLiteral("同步失败，未退出登录。修改仍保留在本机，请稍后重试。"));
            return;
        }
        if (syncs.hasPendingChanges())
            return;
        watch->deleteLater();
        disconnect(&syncs, nullptr, watch, nullptr);
        signOut();
    };
    connect(&syncs, &SyncSet::syncingChanged, watch, settle);
    syncs.syncNow();
    settle();
}

// Does nothing when signed out.
void MainPage::syncNow() {
    if (!m_session.isSignedIn())
        return;
    m_context.syncs().syncNow();
}

// Without a host, a click gets an alert and a shortcut stays silent. A visible widget window is
// asked by a host event to toggle itself; a hidden one is shown and focused. Any error is logged,
// and only a click also alerts the user.
void MainPage::toggleWidget(bool fromKeyboard) {
    Host* host = m_context.host();
    if (!host) {
        if (!fromKeyboard)
            alert(QStringLiteral("请在桌面客户端中使用此功能。"));
        return;
    }
    const QString widget = QStringLiteral("widget");
    QString error;
    if (!host->hasWindow(widget))
        error = QStringLiteral("window \"widget\" not found");
    else if (host->isWindowVisible(widget))
        host->emitEvent(hostevents::widgetToggle);
    else if (!host->showWindow(widget) || !host->focusWindow(widget))
        error = QStringLiteral("the host could not show the window \"widget\"");
    if (error.isEmpty())
        return;
    if (fromKeyboard) {
        qCWarning(lcShell).noquote() << "Toggle widget shortcut error:" << error;
    } else {
        qCWarning(lcShell).noquote() << "Toggle widget error:" << error;
        alert(QStringLiteral("无法启动挂件窗口，错误详情: ") + error);
    }
}

// Only editable text fields in this window count. A line edit inside a spin box is excluded, so
// shortcuts still run while a spin box has focus.
bool MainPage::isTyping() const {
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus->window() != window())
        return false;
    if (auto* line = qobject_cast<QLineEdit*>(focus))
        return !line->isReadOnly() && !qobject_cast<QAbstractSpinBox*>(line->parentWidget());
    if (auto* text = qobject_cast<QTextEdit*>(focus))
        return !text->isReadOnly();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focus))
        return !plain->isReadOnly();
    return false;
}

// A press on the notice is consumed. Only key presses from widgets of this window, while the page
// is visible, reach the key handling.
bool MainPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_storageNotice && event->type() == QEvent::MouseButtonPress) {
        m_storageNotice->hide();
        return true;
    }
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    auto* w = static_cast<QWidget*>(watched);
    if (w->window() != window() || !isVisible())
        return false;
    // The completion card takes every key: its own go to its button, no shortcut runs.
    if (m_completion->isVisible())
        return w != m_completion && !m_completion->isAncestorOf(w);
    // The completion card has returned above, so handleKey only runs while it is hidden.
    return handleKey(static_cast<QKeyEvent*>(event));
}

bool MainPage::handleKey(QKeyEvent* event) {
    AppStore& app = m_context.app();
    // Keypad and Shift are ignored: Ctrl+Shift+N counts as Ctrl+N.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    // An open question takes the keys: Escape cancels it, the rest reach its buttons.
    if (m_confirm->isVisible()) {
        if (event->key() == Qt::Key_Escape)
            m_confirm->cancel();
        // Only Escape is consumed; other keys reach the confirmation's buttons.
        return event->key() == Qt::Key_Escape;
    }
    if (event->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
        // A layer of the window over this page (the legal documents) closes itself.
        QWidget* focus = QApplication::focusWidget();
        if (focus && !isAncestorOf(focus))
            return false;
        // Escape closes the topmost of sign-in, settings and profile; with none open and no
        // self-closing dialog around the focus, it clears the task selection.
        if (m_signIn && m_signIn->isVisible())
            m_signIn->dismiss();
        else if (app.showSettings())
            app.toggleSettings();
        else if (app.showProfile())
            app.setShowProfile(false);
        else if (ModalLayer::closesOnEscapeAround(focus))
            return false; // a dialog or panel of the page closes itself
        else
            m_context.todos().selectTodo(std::nullopt);
        return true;
    }
    // Ctrl, or Command on macOS (which Qt reports as Meta there).
    if (mods != Qt::ControlModifier && mods != Qt::MetaModifier)
        return false;
    // While typing, shortcuts are left to the text field.
    if (isTyping())
        return false;
    // Mode shortcuts are checked before the fixed keys below, so a mode bound to one of them wins.
    for (const Mode& mode : std::as_const(m_modes)) {
        if (event->key() == mode.shortcut) {
            app.setMode(mode.key);
            return true;
        }
    }
    switch (event->key()) {
    case Qt::Key_N:
        // The page of the mode starts a new item: the task entry, a new note.
        if (ModePage* page = m_pages.value(app.currentMode()))
            page->focusNewItem();
        // Consumed even when the mode's page is not built yet.
        return true;
    case Qt::Key_S:
        syncNow();
        return true;
    case Qt::Key_D:
        m_context.settings().setTheme(m_appearance.isDark() ? QStringLiteral("light")
                                                            : QStringLiteral("dark"));
        return true;
    case Qt::Key_Comma:
        app.toggleSettings();
        return true;
    case Qt::Key_P:
        app.toggleProfile();
        return true;
    case Qt::Key_W:
        // Without a host the key is not consumed.
        if (!m_context.host())
            return false;
        toggleWidget(true);
        return true;
    default:
        return false;
    }
}

} // namespace mireva
