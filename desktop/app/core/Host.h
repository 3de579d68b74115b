#pragma once

#include <QJsonValue>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace mireva {

// A monitor as the platform reports it: position and size in physical pixels.
struct MonitorInfo {
    QPoint position;
    QSize size;
    double scaleFactor = 1.0;

    friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

// What the update server offers, when it offers a newer version.
struct UpdateInfo {
    QString currentVersion;
    QString version;
    QString date;
    QString body;
};

// The application's only way to the platform. Windows are addressed by label ("main",
// "widget"). Window operations answer false when the window does not exist or the
// platform refused; callers decide whether that matters (most ignore it).
// A page built without a Host runs "outside the host" and skips every host operation.
class Host : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Host() override = default;

    // Windows
    virtual bool hasWindow(const QString& label) const = 0;
    virtual bool showWindow(const QString& label) = 0;
    virtual bool hideWindow(const QString& label) = 0;
    virtual bool closeWindow(const QString& label) = 0; // a close request: the host hides the window
    virtual bool minimizeWindow(const QString& label) = 0;
    virtual bool unminimizeWindow(const QString& label) = 0;
    virtual bool maximizeWindow(const QString& label) = 0;
    virtual bool unmaximizeWindow(const QString& label) = 0;
    virtual bool focusWindow(const QString& label) = 0;
    virtual bool isWindowVisible(const QString& label) const = 0;
    virtual bool isWindowMaximized(const QString& label) const = 0;
    virtual bool setWindowSize(const QString& label, QSize logical) = 0;
    virtual bool setWindowMinSize(const QString& label, std::optional<QSize> logical) = 0;
    virtual bool setWindowPosition(const QString& label, QPoint logical) = 0;
    virtual std::optional<QPoint> windowOuterPosition(const QString& label) const = 0; // physical pixels
    virtual bool setWindowResizable(const QString& label, bool resizable) = 0;
    virtual bool setWindowAlwaysOnTop(const QString& label, bool onTop) = 0;
    virtual bool startWindowDrag(const QString& label) = 0;
    virtual std::optional<MonitorInfo> currentMonitor(const QString& label) const = 0;
    virtual std::optional<MonitorInfo> primaryMonitor() const = 0;
    // Puts the window on the desktop layer, below every normal window. Always succeeds.
    virtual void setDesktopWidget(const QString& label) = 0;

    // Events to every window of the application (every listener of eventReceived()).
    virtual void emitEvent(const QString& name, const QJsonValue& payload = QJsonValue()) = 0;

    // Desktop notifications, with the application's name and icon. sendNotification() does not
    // ask for permission (showDesktopNotification() does); it answers false when the notification
    // could not be handed to the platform, and a failure the platform reports later is logged by
    // the host as "Notification error:".
    virtual bool isNotificationPermissionGranted() const = 0;
    virtual bool requestNotificationPermission() = 0; // true when granted
    virtual bool sendNotification(const QString& title, const QString& body) = 0;

    // Start with the user's session
    virtual bool isAutostartEnabled() const = 0;
    virtual bool setAutostartEnabled(bool enabled) = 0;

    // Self-update. Both deliver their result to the callbacks on the event-loop thread.
    using UpdateCheckDone = std::function<void(std::optional<UpdateInfo> update, QString error)>;
    using UpdateProgress = std::function<void(qint64 received, std::optional<qint64> total)>;
    using UpdateInstallDone = std::function<void(QString error)>;
    virtual void checkForUpdate(UpdateCheckDone done) = 0;
    virtual void downloadAndInstallUpdate(UpdateProgress progress, UpdateInstallDone done) = 0;

    // Process
    virtual bool exit(int code) = 0;
    virtual bool restart() = 0;
    virtual bool openUrl(const QUrl& url) = 0;
    virtual QString appVersion() const = 0;

signals:
    // An event sent with emitEvent(), delivered to every window.
    void eventReceived(const QString& name, const QJsonValue& payload);
    // A window was moved (by the user or by setWindowPosition()).
    void windowMoved(const QString& label);
    // The computer woke from sleep: timers that should have fired meanwhile fire late.
    void resumed();
    // The computer is online again after it had lost its network.
    void networkReturned();
};

} // namespace mireva
