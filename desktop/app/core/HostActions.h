#pragma once

#include <QLoggingCategory>
#include <QString>

namespace mireva {

class Host;

Q_DECLARE_LOGGING_CATEGORY(lcHostEvents)

namespace hostevents {
inline const QString trayToggleWidget = QStringLiteral("tray-toggle-widget");
inline const QString trayStartFocus = QStringLiteral("tray-start-focus");
inline const QString widgetToggle = QStringLiteral("widget-toggle");
} // namespace hostevents

// Shows the window, leaves the minimized state and gives it the keyboard focus. Each
// request is made even when an earlier one failed; failures are dropped.
void bringWindowForward(Host& host, const QString& label);

// Writes one line per event that reached a window's page, so runs can be checked from the log.
void logHostEventDelivery(const QString& windowLabel, const QString& eventName);

} // namespace mireva
