#include "AppRoot.h"

#include "LegalDocumentViewer.h"
#include "MainPage.h"
#include "WindowContext.h"
#include "account/Session.h"
#include "core/AppStore.h"
#include "core/Host.h"
#include "core/HostActions.h"
#include "core/SettingsStore.h"
#include "ui/ButtonKeys.h"
#include "ui/ComingSoonView.h"
#include "update/UpdateController.h"
#include "update/UpdateDialog.h"
#include "update/UpdateStore.h"
#include "widget/WidgetPage.h"
#include "widget/WidgetPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace mireva {

Q_LOGGING_CATEGORY(lcRoot, "mireva.shell.root")

namespace {
// Where the tray and Alt+W dock a hidden widget: a little wider and closer to the edge than
// the place the widget page picks for itself at start.
constexpr int WidgetWidth = 344;
constexpr int WidgetRightGap = 12;
constexpr int WidgetTop = 18;
} // namespace

AppRoot::AppRoot(WindowContext& context, Session& session, const QString& route,
                 Appearance::SystemPreference systemPrefersDark, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_session(session)
    , m_route(route)
    , m_appearance(new Appearance(context.settings(), std::move(systemPrefersDark), this))
    , m_updates(new UpdateStore(this))
    , m_updateController(new UpdateController(context.host(), *m_updates, this)) {
    setObjectName(QStringLiteral("appRoot"));
    theme::installApplicationFont();
    // The style sheet goes on before the page is made: set afterwards, it would polish every
    // widget of the page again and lay the task list out once more.
    applyTheme();
    // Every window, whatever its page: Enter presses a focused button as Space does.
    pressFocusedButtonsOnEnter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (route == QLatin1String("/")) {
        context.startLive();
        m_mainPage = new MainPage(context, session, *m_appearance, *m_updates, *m_updateController, this);
        m_page = m_mainPage;
    } else if (route == QLatin1String("/widget")) {
        auto* widget =
            new WidgetPage(WidgetStores{context.todos(), context.notes(), context.focus(), context.team(),
                                        context.auth(), context.app(), context.today()},
                           session, context.host(), context.clock(), context.label(), *m_appearance, this);
        widget->setWebFrames(context.webFrames());
        m_widgetPage = widget;
        m_page = widget;
    } else {
        // The operator console is not part of this build.
        auto* placeholder =
            new ComingSoonView(QStringLiteral("info"), QStringLiteral("页面不可用"),
                               QStringLiteral("此版本没有路径 %1 的页面。").arg(route), *m_appearance, this);
        placeholder->setObjectName(QStringLiteral("unknownPage"));
        placeholder->setFillsPage(true);
        m_page = placeholder;
    }
    layout->addWidget(m_page);
    // The documents and the update offer are shown rarely: each is built the first time it
    // has something to show, and follows its store from then on.
    connect(&context.app(), &AppStore::changed, this, [this] {
        if (!m_legal && m_context.app().showLegalModal())
            legalViewer();
    });
    const bool pageOfItsOwn = m_mainPage || route == QLatin1String("/widget");
    if (pageOfItsOwn) {
        connect(m_updates, &UpdateStore::changed, this, [this] {
            if (!m_updateDialog && m_updates->hasUpdate())
                updateDialog();
        });
        connect(m_updateController, &UpdateController::updateFailed, this, [this](const QString& alert) {
            auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("更新失败"), alert,
                                        QMessageBox::Ok, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setObjectName(QStringLiteral("updateFailedAlert"));
            box->button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
            box->open();
        });
    }

    if (Host* host = context.host()) {
        connect(host, &Host::eventReceived, this,
                [this](const QString& name, const QJsonValue&) { handleHostEvent(name); });
    }
    qApp->installEventFilter(this); // the system's theme switches (eventFilter())
    connect(m_appearance, &Appearance::changed, this, &AppRoot::applyTheme);
    connect(&context.settings(), &SettingsStore::changed, this, &AppRoot::applySettings);
    applySettings();
    if (m_mainPage)
        m_mainPage->start();
    if (m_widgetPage)
        m_widgetPage->start();
    // Each window runs its own quiet check and keeps its own offer, so the offer can be open in
    // both; installing from either ends the whole program.
    if (pageOfItsOwn)
        m_updateController->checkAutomatically();
}

LegalDocumentViewer* AppRoot::legalViewer() {
    if (!m_legal) {
        m_legal = new LegalDocumentViewer(m_context.app(), *m_appearance, this);
        m_legal->setGeometry(rect());
    }
    return m_legal;
}

UpdateDialog* AppRoot::updateDialog() {
    if (!m_updateDialog && (m_mainPage || m_widgetPage)) {
        m_updateDialog = new UpdateDialog(*m_updates, *m_updateController, *m_appearance, this);
        m_updateDialog->setGeometry(rect());
    }
    return m_updateDialog;
}

void AppRoot::applyTheme() {
    const Palette& p = m_appearance->palette();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, p.window);
    pal.setColor(QPalette::Base, p.card);
    pal.setColor(QPalette::AlternateBase, p.surface);
    pal.setColor(QPalette::Button, p.card);
    pal.setColor(QPalette::WindowText, p.text);
    pal.setColor(QPalette::Text, p.text);
    pal.setColor(QPalette::ButtonText, p.text);
    pal.setColor(QPalette::PlaceholderText, p.textFaint);
    pal.setColor(QPalette::Highlight, p.accent);
    pal.setColor(QPalette::HighlightedText, p.accentText);
    pal.setColor(QPalette::ToolTipBase, p.card);
    pal.setColor(QPalette::ToolTipText, p.text);
    setPalette(pal);
    setStyleSheet(theme::styleSheet(p));
    update();
}

void AppRoot::applySettings() {
    // Applied at start and again whenever the stored value changes (also from the other window).
    Host* host = m_context.host();
    if (!host)
        return;
    const SettingsStore& settings = m_context.settings();
    if (m_appliedAutoStart != settings.autoStart()) {
        m_appliedAutoStart = settings.autoStart();
        if (!host->setAutostartEnabled(settings.autoStart()))
            qCWarning(lcRoot) << "Autostart setting failed:" << settings.autoStart();
    }
    if (m_appliedOnTop != settings.alwaysOnTop()) {
        m_appliedOnTop = settings.alwaysOnTop();
        host->setWindowAlwaysOnTop(m_context.label(), settings.alwaysOnTop());
    }
}

void AppRoot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_legal)
        m_legal->setGeometry(rect());
    if (m_updateDialog)
        m_updateDialog->setGeometry(rect()); // also while the window is still hidden at start
}

void AppRoot::changeEvent(QEvent* event) {
    // The system switched between light and dark: a "system" theme follows at once.
    if (event->type() == QEvent::ThemeChange || event->type() == QEvent::ApplicationPaletteChange)
        m_appearance->refresh();
    QWidget::changeEvent(event);
}

bool AppRoot::eventFilter(QObject* watched, QEvent* event) {
    // Qt 6.4 has no colour-scheme signal. A platform theme switch resets the application
    // palette, which Qt announces to the application object only, and sends ThemeChange to
    // the native windows; either way a "system" theme follows at once.
    if ((watched == qApp && event->type() == QEvent::ApplicationPaletteChange) ||
        (event->type() == QEvent::ThemeChange && watched->isWindowType()))
        m_appearance->refresh();
    return QWidget::eventFilter(watched, event);
}

void AppRoot::handleHostEvent(const QString& name) {
    logHostEventDelivery(m_context.label(), name);
    if (name == hostevents::trayToggleWidget)
        toggleWidgetFromTray();
    else if (name == hostevents::trayStartFocus)
        startFocusFromTray();
}

void AppRoot::startFocusFromTray() {
    m_context.app().setMode(QStringLiteral("focus"));
    if (Host* host = m_context.host())
        bringWindowForward(*host, m_context.label());
}

void AppRoot::toggleWidgetFromTray() {
    Host* host = m_context.host();
    if (!host)
        return;
    if (!m_session.isSignedIn()) {
        bringWindowForward(*host, m_context.label());
        m_session.setLoginPromptMessage(Session::widgetPrompt());
        m_session.openLoginModal();
        return;
    }
    // Every window receives the event, and a second window deciding after the first would
    // find the widget just shown and hide it again: the main window decides alone.
    const QString main = QStringLiteral("main");
    if (m_context.label() != main && host->hasWindow(main))
        return;
    const QString widget = QStringLiteral("widget");
    if (!host->hasWindow(widget)) {
        qCWarning(lcRoot) << "Toggle widget error:"
                          << "window \"widget\" not found";
        return;
    }
    if (host->isWindowVisible(widget)) {
        host->emitEvent(hostevents::widgetToggle);
        return;
    }
    // Place it at the right edge of this window's monitor, three quarters of its height.
    std::optional<MonitorInfo> monitor = host->currentMonitor(m_context.label());
    if (!monitor)
        monitor = host->primaryMonitor();
    if (monitor) {
        const QRect place = widgetplacement::dockedGeometry(*monitor, WidgetWidth, WidgetRightGap, WidgetTop);
        if (!host->setWindowSize(widget, place.size()) || !host->setWindowPosition(widget, place.topLeft())) {
            qCWarning(lcRoot) << "Toggle widget error:"
                              << "placing the window failed";
            return;
        }
    }
    if (!host->showWindow(widget) || !host->focusWindow(widget))
        qCWarning(lcRoot) << "Toggle widget error:"
                          << "showing the window failed";
}

} // namespace mireva
