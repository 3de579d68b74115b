#include "HostActions.h"

#include "Host.h"

namespace mireva {

Q_LOGGING_CATEGORY(lcHostEvents, "mireva.events")

void bringWindowForward(Host& host, const QString& label) {
    if (!host.hasWindow(label))
        return;
    host.showWindow(label);
    host.unminimizeWindow(label);
    host.focusWindow(label);
}

void logHostEventDelivery(const QString& windowLabel, const QString& eventName) {
    qCInfo(lcHostEvents).noquote()
        << QStringLiteral("window \"%1\" received \"%2\"").arg(windowLabel, eventName);
}

} // namespace mireva
