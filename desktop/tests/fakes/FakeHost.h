#pragma once

#include "core/Host.h"

#include <QHash>
#include <QJsonValue>
#include <QSet>
#include <QStringList>

namespace mireva {

// A Host for tests: keeps a small model of each window, records every request as one
// line ("show main", "event tray-start-focus", ...) and can be told to fail operations.
class FakeHost final : public Host {
    Q_OBJECT
public:
    struct Window {
        bool visible = false;
        bool minimized = false;
        bool maximized = false;
        bool focused = false;
        bool resizable = true;
        bool alwaysOnTop = false;
        bool onDesktopLayer = false;
        QSize size;
        std::optional<QSize> minSize;
        QPoint position; // logical
    };

    explicit FakeHost(QObject* parent = nullptr);

    // Test controls
    QStringList requests; // every request, in order
    QHash<QString, Window> windows;
    std::optional<MonitorInfo> monitor = MonitorInfo{{0, 0}, {1920, 1080}, 1.0};
    std::optional<MonitorInfo> primary = MonitorInfo{{0, 0}, {1920, 1080}, 1.0};
    QSet<QString> failing; // operation names that fail, e.g. "show", "exit"
    bool notificationsPermitted = true;
    bool grantNotificationPermission = true;
    bool autostart = false;
    std::optional<int> exitCode;
    int restarts = 0;
    std::optional<UpdateInfo> offeredUpdate;
    QString updateError; // the check fails with it
    // What the download reports before it ends, and the error it ends with (empty: installed).
    QList<std::pair<qint64, std::optional<qint64>>> downloadSteps{{50, 100}, {100, 100}};
    QString installError;
    // Checks wait here for the test to answer them, as the real host answers later.
    bool deferUpdateChecks = false;
    UpdateCheckDone pendingUpdateCheck;
    void clearRequests() { requests.clear(); }
    int count(const QString& request) const { return static_cast<int>(requests.count(request)); }

    bool hasWindow(const QString& label) const override;
    bool showWindow(const QString& label) override;
    bool hideWindow(const QString& label) override;
    bool closeWindow(const QString& label) override;
    bool minimizeWindow(const QString& label) override;
    bool unminimizeWindow(const QString& label) override;
    bool maximizeWindow(const QString& label) override;
    bool unmaximizeWindow(const QString& label) override;
    bool focusWindow(const QString& label) override;
    bool isWindowVisible(const QString& label) const override;
    bool isWindowMaximized(const QString& label) const override;
    bool setWindowSize(const QString& label, QSize logical) override;
    bool setWindowMinSize(const QString& label, std::optional<QSize> logical) override;
    bool setWindowPosition(const QString& label, QPoint logical) override;
    std::optional<QPoint> windowOuterPosition(const QString& label) const override;
    bool setWindowResizable(const QString& label, bool resizable) override;
    bool setWindowAlwaysOnTop(const QString& label, bool onTop) override;
    bool startWindowDrag(const QString& label) override;
    std::optional<MonitorInfo> currentMonitor(const QString& label) const override;
    std::optional<MonitorInfo> primaryMonitor() const override;
    void setDesktopWidget(const QString& label) override;

    void emitEvent(const QString& name, const QJsonValue& payload = QJsonValue()) override;

    bool isNotificationPermissionGranted() const override;
    bool requestNotificationPermission() override;
    bool sendNotification(const QString& title, const QString& body) override;

    bool isAutostartEnabled() const override;
    bool setAutostartEnabled(bool enabled) override;

    void checkForUpdate(UpdateCheckDone done) override;
    void downloadAndInstallUpdate(UpdateProgress progress, UpdateInstallDone done) override;

    bool exit(int code) override;
    bool restart() override;
    bool openUrl(const QUrl& url) override;
    QString appVersion() const override;

private:
    // Records the request; false when the window is unknown or the operation is set to fail.
    bool record(const QString& op, const QString& label);
    Window* window(const QString& label);
};

} // namespace mireva
