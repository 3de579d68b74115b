#pragma once

#include "DesktopNotifier.h"

#include <QIcon>
#include <QPointer>
#include <QSystemTrayIcon>

namespace mireva {

// Notifications as messages of the tray icon: the way on Windows, where the system shows them as
// the program's own notifications.
class TrayMessageNotifier final : public DesktopNotifier {
public:
    explicit TrayMessageNotifier(QIcon icon);

    bool isPermitted() const override;
    bool notify(const QString& title, const QString& body) override;
    void attachTrayIcon(QSystemTrayIcon* icon) override;

private:
    QIcon m_icon;
    QPointer<QSystemTrayIcon> m_tray;
};

} // namespace mireva
