#pragma once

#include "DesktopNotifier.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QObject>

namespace mireva {

// The notification service of the freedesktop.org desktops (org.freedesktop.Notifications on the
// session bus). The application's icon travels as image data, so no icon file has to be installed.
class FreedesktopNotifier final : public QObject, public DesktopNotifier {
    Q_OBJECT
public:
    // The icon is drawn once, here (it needs the GUI application).
    FreedesktopNotifier(QString appName, const QIcon& icon,
                        QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~FreedesktopNotifier() override;

    // A notification service runs on the bus, or the bus can start one.
    bool isPermitted() const override;
    bool notify(const QString& title, const QString& body) override;

    static constexpr int IconSize = 64;

signals:
    // The service answered the notification of that title with an error.
    void failed(const QString& title, const QString& reason);

private:
    QString m_appName;
    QDBusConnection m_bus;
    struct IconImage {
        int width = 0;
        int height = 0;
        int rowStride = 0;
        QByteArray rgba;
    } m_iconImage;
};

} // namespace mireva
