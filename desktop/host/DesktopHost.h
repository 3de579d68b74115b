/*
 * Declares the desktop Host, which owns its configuration, the platform services and the windows
 * it creates, and answers the Host interface's window, notification, autostart, update and process
 * calls by window label.
 */
#pragma once

#include "AppConfig.h"
#include "core/Host.h"

#include <QHash>
#include <QPointer>

#include <functional>
#include <memory>

namespace mireva {

class Autostart;
class DesktopLayer;
class DesktopNotifier;
class HostWindow;
class UpdateService;

// The Host of the real program: the windows of the configuration and the platform services.
class DesktopHost final : public Host {
    Q_OBJECT
public:
    // Any service may be left empty, and the host then answers the calls that need it with false
    // or an empty result. The special members are defined where the service types are complete,
    // because unique_ptr needs the complete type to delete.
    struct Services {
        Services();
        ~Services();
        Services(Services&&) noexcept;
        Services& operator=(Services&&) noexcept;

        std::unique_ptr<DesktopLayer> desktopLayer;
        std::unique_ptr<Autostart> autostart;
        std::unique_ptr<DesktopNotifier> notifier;
        std::unique_ptr<UpdateService> updates; // none: never an update
    };

    DesktopHost(AppConfig config, Services services, QObject* parent = nullptr);
    ~DesktopHost() override;

    // Creates every window of the configuration: shown or hidden as configured.
    void createWindows();
    // Null for an unknown label, and also once that window has been destroyed.
    HostWindow* window(const QString& label) const;
    QList<HostWindow*> windows() const;
    const AppConfig& config() const { return m_config; }

    // Called before the process starts its successor on restart (it must let go of the
    // single-instance claim).
    void setBeforeRestart(std::function<void()> hook) { m_beforeRestart = std::move(hook); }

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

    // The event goes out as the eventReceived signal; the payload defaults to JSON null.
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
    // Runs the operation on the window with that label; false when there is none.
    template <typename Operation> bool onWindow(const QString& label, Operation&& operation);

    // A copy taken at construction; windows() walks its window list to get the order.
    AppConfig m_config;
    Services m_services;
    // Keyed by window label. A QPointer entry turns null when its window is deleted elsewhere, so
    // look-ups hand out null rather than a dangling pointer.
    QHash<QString, QPointer<HostWindow>> m_windows;
    // May stay empty; restart then starts the successor without running a hook.
    std::function<void()> m_beforeRestart;
};

} // namespace mireva
