/*
 * Reads the desktop portal's colour-scheme setting once at start, without blocking, and follows
 * its SettingChanged signal afterwards. Both paths end in apply, which hands prefersDark's verdict
 * to the theme and sends a ThemeChange to every top-level window. With no session bus the
 * constructor returns before subscribing or asking.
 */
#include "PortalColorScheme.h"

#include "ui/Theme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QWindow>

namespace mireva {

Q_LOGGING_CATEGORY(lcPortalScheme, "mireva.host.colorscheme")

namespace {
const QString Service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString Path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString Interface = QStringLiteral("org.freedesktop.portal.Settings");
const QString Group = QStringLiteral("org.freedesktop.appearance");
const QString Key = QStringLiteral("color-scheme");

// Read answers a variant that holds the value's variant; unwrap every level.
QVariant unwrapped(QVariant value) {
    // Example: a Read reply of variant(variant(uint 1)) loses both wrappers here and leaves the
    // uint 1.
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}
} // namespace

PortalColorScheme::PortalColorScheme(QObject* parent)
    : QObject(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribing before the Read is sent means a change made while the answer is pending still
    // arrives.
    bus.connect(Service, Path, Interface, QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Read"));
    read << Group << Key;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        // On an error, such as no portal on the bus, only a log line is written and the theme
        // keeps its state.
        if (reply.isError()) {
            qCInfo(lcPortalScheme) << "no colour scheme from the desktop portal:" << reply.error().message();
            return;
        }
        apply(reply.value().variant());
    });
}

std::optional<bool> PortalColorScheme::prefersDark(const QVariant& value) {
    bool ok = false;
    // A value that is not a number, such as a string, fails toUInt and gives no preference.
    const uint scheme = unwrapped(value).toUInt(&ok);
    if (!ok)
        return std::nullopt;
    if (scheme == 1)
        return true;
    if (scheme == 2)
        return false;
    return std::nullopt;
}

void PortalColorScheme::onSettingChanged(const QString& group, const QString& key,
                                         const QDBusVariant& value) {
    if (group == Group && key == Key)
        apply(value.variant());
}

void PortalColorScheme::apply(const QVariant& value) {
    theme::setSystemColorScheme(prefersDark(value));
    // Each window's appearance looks again and redraws only if it turned.
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        // sendEvent delivers synchronously, so every window has looked at the new scheme before
        // apply returns.
        QEvent changed(QEvent::ThemeChange);
        QCoreApplication::sendEvent(window, &changed);
    }
}

} // namespace mireva
