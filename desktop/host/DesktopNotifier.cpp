#include "DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QLoggingCategory>
#include <QVariantMap>

namespace mireva {

Q_LOGGING_CATEGORY(lcNotify, "mireva.host.notify")

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

DesktopNotifier::DesktopNotifier(QString appName)
    : m_appName(std::move(appName)) {}

bool DesktopNotifier::isPermitted() const {
    const auto bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(service).value();
}

bool DesktopNotifier::notify(const QString& title, const QString& body) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Notify"));
    call << m_appName << uint(0) << QString() << title << body << QStringList() << QVariantMap() << int(-1);
    // Asynchronous: a slow notification service must not stall the event loop.
    if (!bus.send(call)) {
        qCWarning(lcNotify) << "notification failed:" << bus.lastError().message();
        return false;
    }
    return true;
}

} // namespace mireva
