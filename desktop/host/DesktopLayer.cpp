/*
 * Chooses and implements the platform's way of sinking a window into the desktop. On Windows the
 * WorkerW search runs over a DesktopWindowSystem; on X11 the window is flagged below others and
 * given EWMH states; elsewhere nothing happens.
 */
#include "DesktopLayer.h"

#include <QWidget>

#ifdef Q_OS_WIN
#include "win32/Win32DesktopWindowSystem.h"
#elif defined(MIREVA_WITH_X11)
#include "x11/X11Window.h"
#endif

namespace mireva {

WorkerWDesktopLayer::WorkerWDesktopLayer(std::unique_ptr<DesktopWindowSystem> system)
    : m_system(std::move(system)) {}

void WorkerWDesktopLayer::setDesktopWidget(QWidget* window) {
    using Handle = DesktopWindowSystem::Handle;
    const Handle self = m_system->nativeHandle(window);
    // A window without a native handle cannot be reparented, so nothing is changed.
    if (!self)
        return;

    const Handle progman = m_system->findTopLevel(QStringLiteral("Progman"));
    m_system->sendMessage(progman, spawnWorkerMessage);

    // Whether the enumeration stopped early or failed is not distinguishable; both are ignored.
    m_system->enumTopLevel([this](Handle candidate) {
        // Only a top-level window that holds SHELLDLL_DefView qualifies, and the WorkerW sought is
        // the next top-level window of that class after it.
        if (!m_system->findChild(candidate, 0, QStringLiteral("SHELLDLL_DefView")))
            return true;
        const Handle workerW = m_system->findChild(0, candidate, QStringLiteral("WorkerW"));
        if (!workerW)
            return true;
        // Kept in the member so that a later call whose search finds nothing still reuses this
        // handle.
        m_workerW = workerW;
        return false;
    });

    m_system->setParent(self, m_workerW ? m_workerW : progman);
}

namespace {

#ifdef MIREVA_WITH_X11
// X11: below normal windows, on every workspace, out of the taskbar and the pager.
class X11DesktopLayer final : public DesktopLayer {
public:
    void setDesktopWidget(QWidget* window) override {
        if (!window)
            return;
        if (!window->windowFlags().testFlag(Qt::WindowStaysOnBottomHint)) {
            // Changing window flags hides a visible widget, so it is shown again; the flag test
            // keeps repeated calls from hiding it a second time.
            const bool wasVisible = window->isVisible();
            window->setWindowFlag(Qt::WindowStaysOnTopHint, false);
            window->setWindowFlag(Qt::WindowStaysOnBottomHint, true);
            if (wasVisible)
                window->show();
        }
        x11::addNetWmStates(window, {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_STICKY",
                                     "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
        x11::setOnAllDesktops(window);
    }
};

#endif

class NoDesktopLayer final : public DesktopLayer {
public:
    void setDesktopWidget(QWidget*) override {}
};

} // namespace

std::unique_ptr<DesktopLayer> createPlatformDesktopLayer() {
#ifdef Q_OS_WIN
    return std::make_unique<WorkerWDesktopLayer>(std::make_unique<Win32DesktopWindowSystem>());
#else
#ifdef MIREVA_WITH_X11
    // A build with X11 support that runs without an available X11 connection gets the layer that
    // does nothing.
    if (x11::isAvailable())
        return std::make_unique<X11DesktopLayer>();
#endif
    return std::make_unique<NoDesktopLayer>();
#endif
}

} // namespace mireva
