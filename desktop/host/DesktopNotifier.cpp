/*
 * Supplies the platform's notifier, plus the default tray hook, which ignores the icon for
 * notifiers that do not show messages at it.
 */
#include "DesktopNotifier.h"

#include <QIcon>

#ifdef Q_OS_WIN
#include "TrayMessageNotifier.h"
#else
#include "FreedesktopNotifier.h"
#endif

namespace mireva {

void DesktopNotifier::attachTrayIcon(QSystemTrayIcon*) {}

std::unique_ptr<DesktopNotifier> createPlatformNotifier(const QString& appName, const QIcon& icon) {
#ifdef Q_OS_WIN
    Q_UNUSED(appName); // Windows names the notification after the program itself
    return std::make_unique<TrayMessageNotifier>(icon);
#else
    return std::make_unique<FreedesktopNotifier>(appName, icon);
#endif
}

} // namespace mireva
