/*
 * Fakes the application host for tests by keeping an in-memory model of each window and app
 * setting. Every operation first goes through record, which logs one request line and decides
 * whether the call succeeds. Only after that does the operation change the Window entry in windows
 * or a public field. Tests steer the results through public fields: failing, monitor, the
 * notification flags and the update fields. Update checks can also be parked in pendingUpdateCheck
 * so a test answers them later. The signals windowMoved and eventReceived fire only after a
 * request has succeeded.
 */
#include "FakeHost.h"

namespace mireva {

FakeHost::FakeHost(QObject* parent)
    : Host(parent) {
    // Seeds two windows. "main" starts visible and focused at logical size 1100x750, with minimum
    // 1100x750, at position (410,165). "widget" starts hidden at 344x750, with minimum 40x40, at
    // the default position (0,0).
    windows.insert(
        QStringLiteral("main"),
        Window{true, false, false, true, true, false, false, {1100, 750}, QSize{1100, 750}, {410, 165}});
    windows.insert(QStringLiteral("widget"),
                   Window{false, false, false, false, true, false, false, {344, 750}, QSize{40, 40}, {}});
}

// The request is logged even when the call then fails, so tests can still see attempts. Failure is
// matched on the first word of op only. For example, op "setSize 800x600" with label "main" logs
// "setSize 800x600 main", and it fails if failing holds "setSize". An empty label marks an
// app-level operation, which succeeds unless its name is in failing.
bool FakeHost::record(const QString& op, const QString& label) {
    requests << (label.isEmpty() ? op : op + QLatin1Char(' ') + label);
    if (failing.contains(op.section(QLatin1Char(' '), 0, 0)))
        return false;
    return label.isEmpty() || windows.contains(label);
}

FakeHost::Window* FakeHost::window(const QString& label) {
    const auto it = windows.find(label);
    // The pointer refers into the hash and stays valid only until windows is changed.
    return it == windows.end() ? nullptr : &it.value();
}

bool FakeHost::hasWindow(const QString& label) const {
    return windows.contains(label);
}

bool FakeHost::showWindow(const QString& label) {
    if (!record(QStringLiteral("show"), label))
        return false;
    // For a non-empty label, record has already checked that the window exists, so the lookup
    // finds it.
    window(label)->visible = true;
    return true;
}

bool FakeHost::hideWindow(const QString& label) {
    if (!record(QStringLiteral("hide"), label))
        return false;
    window(label)->visible = false;
    return true;
}

bool FakeHost::closeWindow(const QString& label) {
    if (!record(QStringLiteral("close"), label))
        return false;
    window(label)->visible = false; // the host turns a close request into hiding
    return true;
}

bool FakeHost::minimizeWindow(const QString& label) {
    if (!record(QStringLiteral("minimize"), label))
        return false;
    window(label)->minimized = true;
    return true;
}

bool FakeHost::unminimizeWindow(const QString& label) {
    if (!record(QStringLiteral("unminimize"), label))
        return false;
    window(label)->minimized = false;
    return true;
}

bool FakeHost::maximizeWindow(const QString& label) {
    if (!record(QStringLiteral("maximize"), label))
        return false;
    window(label)->maximized = true;
    return true;
}

bool FakeHost::unmaximizeWindow(const QString& label) {
    if (!record(QStringLiteral("unmaximize"), label))
        return false;
    window(label)->maximized = false;
    return true;
}

bool FakeHost::focusWindow(const QString& label) {
    if (!record(QStringLiteral("focus"), label))
        return false;
    // Focus is cleared on every window first, so the requested one ends up the only focused
    // window.
    for (auto& w : windows)
        w.focused = false;
    window(label)->focused = true;
    return true;
}

bool FakeHost::isWindowVisible(const QString& label) const {
    // QHash::value gives a default Window for an unknown label, so an unknown window reads as not
    // visible.
    return windows.value(label).visible;
}

bool FakeHost::isWindowMaximized(const QString& label) const {
    return windows.value(label).maximized;
}

bool FakeHost::setWindowSize(const QString& label, QSize logical) {
    // The size is put into the logged text so tests can assert exact values, while failing still
    // matches on "setSize" alone.
    if (!record(QStringLiteral("setSize %1x%2").arg(logical.width()).arg(logical.height()), label))
        return false;
    window(label)->size = logical;
    return true;
}

bool FakeHost::setWindowMinSize(const QString& label, std::optional<QSize> logical) {
    // Clearing the minimum is logged as "setMinSize none".
    const QString op = logical
                           ? QStringLiteral("setMinSize %1x%2").arg(logical->width()).arg(logical->height())
                           : QStringLiteral("setMinSize none");
    if (!record(op, label))
        return false;
    window(label)->minSize = logical;
    return true;
}

bool FakeHost::setWindowPosition(const QString& label, QPoint logical) {
    if (!record(QStringLiteral("setPosition %1,%2").arg(logical.x()).arg(logical.y()), label))
        return false;
    window(label)->position = logical;
    // windowMoved is emitted after the model holds the new position, so listeners read the updated
    // value.
    emit windowMoved(label);
    return true;
}

std::optional<QPoint> FakeHost::windowOuterPosition(const QString& label) const {
    if (!windows.contains(label))
        return std::nullopt;
    // Converts the stored logical position to physical pixels with the current monitor's scale,
    // using 1.0 when no monitor is set. For example, (410,165) at scale 1.5 becomes (615,248),
    // because qRound turns 247.5 into 248.
    const double scale = monitor ? monitor->scaleFactor : 1.0;
    const QPoint p = windows.value(label).position;
    return QPoint(qRound(p.x() * scale), qRound(p.y() * scale));
}

bool FakeHost::setWindowResizable(const QString& label, bool resizable) {
    if (!record(resizable ? QStringLiteral("setResizable true") : QStringLiteral("setResizable false"),
                label))
        return false;
    window(label)->resizable = resizable;
    return true;
}

bool FakeHost::setWindowAlwaysOnTop(const QString& label, bool onTop) {
    if (!record(onTop ? QStringLiteral("setAlwaysOnTop true") : QStringLiteral("setAlwaysOnTop false"),
                label))
        return false;
    window(label)->alwaysOnTop = onTop;
    return true;
}

bool FakeHost::startWindowDrag(const QString& label) {
    // Only logs the request; the window model has no drag state.
    return record(QStringLiteral("startDrag"), label);
}

std::optional<MonitorInfo> FakeHost::currentMonitor(const QString&) const {
    // The label is ignored, so every window reports the same monitor.
    return monitor;
}

std::optional<MonitorInfo> FakeHost::primaryMonitor() const {
    return primary;
}

void FakeHost::setDesktopWidget(const QString& label) {
    // Failure here is silent because the method returns nothing.
    if (record(QStringLiteral("setDesktopWidget"), label))
        window(label)->onDesktopLayer = true;
}

void FakeHost::emitEvent(const QString& name, const QJsonValue& payload) {
    // The logged line is "event " plus the name, so putting "event" in failing suppresses the
    // signal entirely.
    if (record(QStringLiteral("event ") + name, QString()))
        emit eventReceived(name, payload);
}

bool FakeHost::isNotificationPermissionGranted() const {
    return notificationsPermitted;
}

bool FakeHost::requestNotificationPermission() {
    // A failure of this request is ignored. The outcome comes from grantNotificationPermission,
    // which also becomes the stored permission.
    record(QStringLiteral("requestNotificationPermission"), QString());
    notificationsPermitted = grantNotificationPermission;
    return notificationsPermitted;
}

bool FakeHost::sendNotification(const QString& title, const QString& body) {
    // The log line has the form "notify <title> | <body>".
    return record(QStringLiteral("notify ") + title + QStringLiteral(" | ") + body, QString());
}

bool FakeHost::isAutostartEnabled() const {
    return autostart;
}

bool FakeHost::setAutostartEnabled(bool enabled) {
    if (!record(enabled ? QStringLiteral("autostart on") : QStringLiteral("autostart off"), QString()))
        return false;
    autostart = enabled;
    return true;
}

void FakeHost::checkForUpdate(UpdateCheckDone done) {
    record(QStringLiteral("checkForUpdate"), QString());
    // A deferred check stores the callback instead of calling it, and a second deferred check
    // replaces the first one. Without deferral, the callback runs synchronously with offeredUpdate
    // and updateError.
    if (deferUpdateChecks) {
        pendingUpdateCheck = std::move(done);
        return;
    }
    done(offeredUpdate, updateError);
}

void FakeHost::downloadAndInstallUpdate(UpdateProgress progress, UpdateInstallDone done) {
    // When the request fails, done gets a fixed error and no progress is reported. Otherwise each
    // downloadSteps pair is reported in order before done runs.
    if (!record(QStringLiteral("downloadAndInstallUpdate"), QString())) {
        done(QStringLiteral("download failed"));
        return;
    }
    for (const auto& [received, total] : downloadSteps)
        progress(received, total);
    done(installError);
}

bool FakeHost::exit(int code) {
    if (!record(QStringLiteral("exit %1").arg(code), QString()))
        return false;
    exitCode = code;
    return true;
}

bool FakeHost::restart() {
    if (!record(QStringLiteral("restart"), QString()))
        return false;
    // Counts only restarts that succeeded.
    ++restarts;
    return true;
}

bool FakeHost::openUrl(const QUrl& url) {
    return record(QStringLiteral("openUrl ") + url.toString(), QString());
}

QString FakeHost::appVersion() const {
    // Returns a fixed version string, whatever the test sets up.
    return QStringLiteral("0.1.28");
}

} // namespace mireva
