#pragma once

#include <QLoggingCategory>
#include <QString>

namespace mireva {

class Host;

Q_DECLARE_LOGGING_CATEGORY(lcHostEvents)
Q_DECLARE_LOGGING_CATEGORY(lcNotifications)

namespace hostevents {
inline const QString trayToggleWidget = QStringLiteral("tray-toggle-widget");
inline const QString trayStartFocus = QStringLiteral("tray-start-focus");
inline const QString widgetToggle = QStringLiteral("widget-toggle");
} // namespace hostevents

// Shows the window, leaves the minimized state and gives it the keyboard focus. Each
// request is made even when an earlier one failed; failures are dropped.
void bringWindowForward(Host& host, const QString& label);

// Raises a desktop notification once notifications are permitted, asking the host for the
// permission when they are not yet. Nothing is shown when it is refused, or without a host (a
// page outside the host). A failure is logged as "Notification error:" and goes no further.
void showDesktopNotification(Host* host, const QString& title, const QString& body);

// Writes one line per event that reached a window's page, so runs can be checked from the log.
void logHostEventDelivery(const QString& windowLabel, const QString& eventName);

} // namespace mireva
