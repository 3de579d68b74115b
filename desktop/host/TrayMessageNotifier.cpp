/*
 * Shows notifications as balloon messages of an attached tray icon, drawn with the icon given at
 * construction; isPermitted also demands a visible icon and system message support.
 */
#include "TrayMessageNotifier.h"

namespace mireva {

TrayMessageNotifier::TrayMessageNotifier(QIcon icon)
    : m_icon(std::move(icon)) {}

void TrayMessageNotifier::attachTrayIcon(QSystemTrayIcon* icon) {
    m_tray = icon;
}

bool TrayMessageNotifier::isPermitted() const {
    return m_tray && m_tray->isVisible() && QSystemTrayIcon::supportsMessages();
}

bool TrayMessageNotifier::notify(const QString& title, const QString& body) {
    if (!m_tray)
        return false;
    m_tray->showMessage(title, body, m_icon);
    return true;
}

} // namespace mireva
