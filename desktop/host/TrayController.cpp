/*
 * Builds the tray icon and its menu in setUp and turns the user's choices into host actions. Menu
 * entries report their id to handleMenu, which brings main forward, emits a host event or exits;
 * left clicks on the icon reach handleActivation, which brings main forward and, on X11, also
 * opens the menu at the cursor.
 */
#include "TrayController.h"

#include "core/Host.h"
#include "core/HostActions.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMenu>

namespace mireva {

Q_LOGGING_CATEGORY(lcTray, "mireva.host.tray")

TrayController::LeftPress TrayController::platformLeftPress() {
    // Qt names its X11 platform "xcb"; every other platform name gives BringsMainForward.
    return QGuiApplication::platformName() == QLatin1String("xcb") ? LeftPress::AlsoOpensMenu
                                                                   : LeftPress::BringsMainForward;
}

TrayController::TrayController(Host& host, LeftPress leftPress, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_leftPress(leftPress) {}

// m_icon is declared after m_menu, so it is destroyed first and never outlives the context menu it
// points to.
TrayController::~TrayController() = default;

bool TrayController::setUp(QString* error) {
    const QIcon appIcon = QApplication::windowIcon();
    if (appIcon.isNull()) {
        if (error)
            *error = QStringLiteral("the application has no icon for the tray");
        return false;
    }

    m_menu = std::make_unique<QMenu>();
    // An entry with a null id becomes a separator, placed here between focus and quit.
    const struct {
        const char* id;
        QString text;
    } entries[] = {
        {"show", QStringLiteral("显示主界面")}, {"widget", QStringLiteral("开关桌面挂件")},
        {"focus", QStringLiteral("开始专注")},  {nullptr, {}},
        {"quit", QStringLiteral("退出应用")},
    };
    for (const auto& entry : entries) {
        if (!entry.id) {
            m_menu->addSeparator();
            continue;
        }
        // Plain text: an '&' would make a keyboard accelerator, and the entries have none.
        QAction* action =
            m_menu->addAction(QString(entry.text).replace(QLatin1Char('&'), QStringLiteral("&&")));
        const QString id = QString::fromLatin1(entry.id);
        action->setObjectName(id);
        // id is captured by value, since the table is local to setUp and gone once it returns.
        connect(action, &QAction::triggered, this, [this, id] { handleMenu(id); });
    }

    m_icon = std::make_unique<QSystemTrayIcon>(appIcon);
    m_icon->setToolTip(QStringLiteral("Mireva"));
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, &TrayController::handleActivation);
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        qCWarning(lcTray) << "no system tray yet; the icon appears when one starts";
    // Shown regardless, and setUp still returns true when no tray is available.
    m_icon->show();
    return true;
}

void TrayController::handleMenu(const QString& id) {
    // An id that matches no branch does nothing.
    if (id == QLatin1String("show"))
        bringWindowForward(m_host, QStringLiteral("main"));
    else if (id == QLatin1String("widget"))
        m_host.emitEvent(hostevents::trayToggleWidget);
    else if (id == QLatin1String("focus"))
        m_host.emitEvent(hostevents::trayStartFocus);
    else if (id == QLatin1String("quit"))
        m_host.exit(0);
}

void TrayController::handleActivation(QSystemTrayIcon::ActivationReason reason) {
    // Qt reports the left button as Trigger; the right button's menu is opened by the tray
    // itself, and double and middle clicks do nothing. Main comes forward first, so the
    // menu opens over it.
    if (reason != QSystemTrayIcon::Trigger)
        return;
    bringWindowForward(m_host, QStringLiteral("main"));
    if (m_leftPress == LeftPress::AlsoOpensMenu && m_menu)
        m_menu->popup(QCursor::pos());
}

} // namespace mireva
