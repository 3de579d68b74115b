/*
 * Helpers that drive a Host: they bring a window forward, raise a notification after a permission
 * check, and log event delivery under its own category.
 */
#include "HostActions.h"

#include "Host.h"

namespace mireva {

Q_LOGGING_CATEGORY(lcHostEvents, "mireva.events")
Q_LOGGING_CATEGORY(lcNotifications, "mireva.notify")

void bringWindowForward(Host& host, const QString& label) {
    if (!host.hasWindow(label))
        return;
    host.showWindow(label);
    host.unminimizeWindow(label);
    host.focusWindow(label);
}

void showDesktopNotification(Host* host, const QString& title, const QString& body) {
    if (!host)
        return;
    // Permission is requested only when it is not granted already; a refusal ends here without a
    // log line.
    if (!host->isNotificationPermissionGranted() && !host->requestNotificationPermission())
        return;
    // Only a hand-off that sendNotification() rejects is logged here, once, under lcNotifications.
    if (!host->sendNotification(title, body))
        qCWarning(lcNotifications).noquote() << "Notification error:"
                                             << "the notification service did not take the notification";
}

void logHostEventDelivery(const QString& windowLabel, const QString& eventName) {
    qCInfo(lcHostEvents).noquote()
        << QStringLiteral("window \"%1\" received \"%2\"").arg(windowLabel, eventName);
}

} // namespace mireva
