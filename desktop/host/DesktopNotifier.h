#pragma once

#include <QString>

namespace mireva {

// Desktop notifications through the freedesktop.org notification service on the session bus.
class DesktopNotifier {
public:
    explicit DesktopNotifier(QString appName);
    // The desktop asks for no permission; notifications are allowed whenever a service runs.
    bool isPermitted() const;
    bool notify(const QString& title, const QString& body);

private:
    QString m_appName;
};

} // namespace mireva
