#pragma once

#include <QString>

#include <memory>

class QIcon;
class QSystemTrayIcon;

namespace mireva {

// Desktop notifications with the application's name and icon, the platform's way.
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;
    // Whether a notification can be shown now. No platform of ours asks the user, so asking for
    // permission is asking this again.
    virtual bool isPermitted() const = 0;
    // Hands the notification to the platform and returns without waiting for it; false when it
    // could not be handed over. A failure the platform reports later is logged as "Notification
    // error:".
    virtual bool notify(const QString& title, const QString& body) = 0;
    // Notifiers that show their messages at the tray icon get it once it exists.
    virtual void attachTrayIcon(QSystemTrayIcon* icon);
};

// The notification service of the desktop on Linux and the like, the tray icon's message on
// Windows.
std::unique_ptr<DesktopNotifier> createPlatformNotifier(const QString& appName, const QIcon& icon);

} // namespace mireva
