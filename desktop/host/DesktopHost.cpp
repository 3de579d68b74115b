/*
 * Implements the Host interface over the configured HostWindow objects and the optional platform
 * services. createWindows builds one window per configured label into a label-keyed table, and
 * most window calls go through onWindow, which looks the label up and reports false when no window
 * has it. Service calls first check for a missing service and answer false, or, for updates, call
 * the callback at once. Sizes and positions that are set are logical. Monitor geometry and outer
 * positions that are read back are scaled by the device pixel ratio into physical pixels.
 */
#include "DesktopHost.h"

#include "Autostart.h"
#include "DesktopLayer.h"
#include "DesktopNotifier.h"
#include "HostWindow.h"
#include "UpdateService.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLoggingCategory>
#include <QProcess>
#include <QScreen>
#include <QWindow>

namespace mireva {

Q_LOGGING_CATEGORY(lcHost, "mireva.host")

namespace {

// Converts the screen's logical geometry to physical pixels: at ratio 1.5, a screen at x=1280 that
// is 1280 wide becomes x=1920 and 1920 wide.
MonitorInfo monitorOf(const QScreen* screen) {
    const double scale = screen->devicePixelRatio();
    const QRect g = screen->geometry();
    return MonitorInfo{QPoint(qRound(g.x() * scale), qRound(g.y() * scale)),
                       QSize(qRound(g.width() * scale), qRound(g.height() * scale)), scale};
}

} // namespace

// The operation runs only when a window exists, and its own outcome is not reported, so true means
// only that the label was found.
template <typename Operation> bool DesktopHost::onWindow(const QString& label, Operation&& operation) {
    HostWindow* w = window(label);
    if (!w)
        return false;
    operation(w);
    return true;
}

// Defaulted here, where the service types are complete, so the unique_ptr members can be moved and
// destroyed.
DesktopHost::Services::Services() = default;
DesktopHost::Services::~Services() = default;
DesktopHost::Services::Services(Services&&) noexcept = default;
DesktopHost::Services& DesktopHost::Services::operator=(Services&&) noexcept = default;

DesktopHost::DesktopHost(AppConfig config, Services services, QObject* parent)
    : Host(parent)
    , m_config(std::move(config))
    , m_services(std::move(services)) {}

// Deletes each window still alive; a QPointer to a window already destroyed yields null, and
// deleting null does nothing.
DesktopHost::~DesktopHost() {
    for (const auto& w : std::as_const(m_windows))
        delete w.data();
}

void DesktopHost::createWindows() {
    for (const WindowConfig& wc : std::as_const(m_config.windows)) {
        auto* w = new HostWindow(wc);
        m_windows.insert(wc.label, w);
        // The label is captured by value so each window's moved signal reports its own label; with
        // this host as context, the connection ends when the host is destroyed.
        connect(w, &HostWindow::moved, this, [this, label = wc.label] { emit windowMoved(label); });
        w->winId(); // a native window from the start, so look-ups and hints work while hidden
        if (wc.visibleAtStart)
            w->show();
    }
}

HostWindow* DesktopHost::window(const QString& label) const {
    return m_windows.value(label);
}

// Lists windows in configuration order rather than the hash's order and skips labels with no live
// window, so the list is empty before createWindows.
QList<HostWindow*> DesktopHost::windows() const {
    QList<HostWindow*> result;
    for (const WindowConfig& wc : m_config.windows) {
        if (auto* w = window(wc.label))
            result << w;
    }
    return result;
}

bool DesktopHost::hasWindow(const QString& label) const {
    return window(label) != nullptr;
}

bool DesktopHost::showWindow(const QString& label) {
    return onWindow(label, [&](HostWindow* w) { w->show(); });
}

bool DesktopHost::hideWindow(const QString& label) {
    return onWindow(label, [&](HostWindow* w) { w->hide(); });
}

bool DesktopHost::closeWindow(const QString& label) {
    return onWindow(label, [&](HostWindow* w) {
        w->close(); // the window turns the request into hiding itself
    });
}

bool DesktopHost::minimizeWindow(const QString& label) {
    return onWindow(label, [&](HostWindow* w) { w->showMinimized(); });
}

bool DesktopHost::unminimizeWindow(const QString& label) {
    return onWindow(label, [&](HostWindow* w) {
        // Clears only the minimized bit, so a window maximized before it was minimized comes back
        // maximized; a window that is not minimized is left alone and still counts as success.
        if (w->isMinimized())
            w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    });
}

bool DesktopHost::maximizeWindow(const QString& label) {
    return onWindow(label, [&](HostWindow* w) { w->showMaximized(); });
}

bool DesktopHost::unmaximizeWindow(const QString& label) {
    return onWindow(label,
                    [&](HostWindow* w) { w->setWindowState(w->windowState() & ~Qt::WindowMaximized); });
}

// Unlike the other window calls, a hidden window is not shown: focusing it fails with false.
bool DesktopHost::focusWindow(const QString& label) {
    auto* w = window(label);
    if (!w || !w->isVisible())
        return false;
    w->raise();
    w->activateWindow();
    return true;
}

bool DesktopHost::isWindowVisible(const QString& label) const {
    auto* w = window(label);
    return w && w->isVisible();
}

bool DesktopHost::isWindowMaximized(const QString& label) const {
    auto* w = window(label);
    return w && w->isMaximized();
}

bool DesktopHost::setWindowSize(const QString& label, QSize logical) {
    return onWindow(label, [&](HostWindow* w) {
        // A resizable window just takes the new size; a fixed one gets it as both minimum and
        // maximum, so it stays pinned at the new size.
        if (w->isResizable())
            w->resize(logical);
        else
            w->setFixedSize(logical);
    });
}

bool DesktopHost::setWindowMinSize(const QString& label, std::optional<QSize> logical) {
    return onWindow(label, [&](HostWindow* w) { w->setMinimumSizeOrNone(logical); });
}

bool DesktopHost::setWindowPosition(const QString& label, QPoint logical) {
    return onWindow(label, [&](HostWindow* w) { w->move(logical); });
}

std::optional<QPoint> DesktopHost::windowOuterPosition(const QString& label) const {
    auto* w = window(label);
    if (!w)
        return std::nullopt;
    // Uses the frame's top-left, decorations included, scaled to physical pixels: (100, 50) at
    // ratio 1.25 gives (125, 63), since qRound rounds 62.5 up.
    const double scale = w->devicePixelRatioF();
    const QPoint p = w->frameGeometry().topLeft();
    return QPoint(qRound(p.x() * scale), qRound(p.y() * scale));
}

bool DesktopHost::setWindowResizable(const QString& label, bool resizable) {
    return onWindow(label, [&](HostWindow* w) { w->setResizable(resizable); });
}

bool DesktopHost::setWindowAlwaysOnTop(const QString& label, bool onTop) {
    return onWindow(label, [&](HostWindow* w) { w->setAlwaysOnTop(onTop); });
}

bool DesktopHost::startWindowDrag(const QString& label) {
    auto* w = window(label);
    // False when the window has no native handle or the platform cannot start a system move.
    return w && w->windowHandle() && w->windowHandle()->startSystemMove();
}

std::optional<MonitorInfo> DesktopHost::currentMonitor(const QString& label) const {
    auto* w = window(label);
    const QScreen* screen = w ? w->screen() : nullptr;
    if (!screen)
        return std::nullopt;
    return monitorOf(screen);
}

std::optional<MonitorInfo> DesktopHost::primaryMonitor() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return monitorOf(screen);
}

void DesktopHost::setDesktopWidget(const QString& label) {
    if (auto* w = window(label); w && m_services.desktopLayer)
        m_services.desktopLayer->setDesktopWidget(w);
}

void DesktopHost::emitEvent(const QString& name, const QJsonValue& payload) {
    qCDebug(lcHost) << "event" << name;
    emit eventReceived(name, payload);
}

bool DesktopHost::isNotificationPermissionGranted() const {
    return m_services.notifier && m_services.notifier->isPermitted();
}

bool DesktopHost::requestNotificationPermission() {
    // Nothing is asked of the user: the request just answers whether notifications can be shown
    // now.
    return isNotificationPermissionGranted();
}

bool DesktopHost::sendNotification(const QString& title, const QString& body) {
    return m_services.notifier && m_services.notifier->notify(title, body);
}

bool DesktopHost::isAutostartEnabled() const {
    return m_services.autostart && m_services.autostart->isEnabled();
}

bool DesktopHost::setAutostartEnabled(bool enabled) {
    return m_services.autostart && m_services.autostart->setEnabled(enabled);
}

void DesktopHost::checkForUpdate(UpdateCheckDone done) {
    // Without an update service the answer is no offer with an empty error, which is not reported
    // as a failure.
    if (!m_services.updates) {
        done(std::nullopt, QString());
        return;
    }
    m_services.updates->check([done = std::move(done)](std::optional<UpdateOffer> offer, QString error) {
        if (!offer) {
            done(std::nullopt, error);
            return;
        }
        // The offer is copied field by field into the Host's UpdateInfo, and the error is empty.
        done(UpdateInfo{offer->currentVersion, offer->version, offer->date, offer->notes}, QString());
    });
}

void DesktopHost::downloadAndInstallUpdate(UpdateProgress progress, UpdateInstallDone done) {
    if (!m_services.updates) {
        done(QStringLiteral("this build cannot install updates"));
        return;
    }
    m_services.updates->downloadAndInstall(std::move(progress), std::move(done));
}

bool DesktopHost::exit(int code) {
    // QCoreApplication::exit only asks the event loop to end, so this returns true before the
    // program has stopped.
    QCoreApplication::exit(code);
    return true;
}

bool DesktopHost::restart() {
    // The hook runs first so the successor can take the single-instance claim that this process
    // gives up.
    if (m_beforeRestart)
        m_beforeRestart();
    // The successor gets the same arguments, without the program path in front.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments))
        return false;
    // This process leaves only once the successor has started; if starting fails it keeps running
    // and returns false.
    QCoreApplication::exit(0);
    return true;
}

bool DesktopHost::openUrl(const QUrl& url) {
    // Only web, mail and phone links leave the program: a file or another scheme could start programs.
    static const QStringList allowed{QStringLiteral("http"), QStringLiteral("https"),
                                     QStringLiteral("mailto"), QStringLiteral("tel")};
    if (!allowed.contains(url.scheme()))
        return false;
    return QDesktopServices::openUrl(url);
}

QString DesktopHost::appVersion() const {
    return m_config.version;
}

} // namespace mireva
