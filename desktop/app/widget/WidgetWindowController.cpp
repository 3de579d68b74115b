/*
 * Drives the widget window through the Host by its label, with the Clock supplying the settle
 * delay and the deferred toggle. start places the window once, at the start geometry of its
 * current or primary monitor, and then listens for moves and the toggle event. collapse shrinks
 * the window to the icon square and snaps it to an edge; expand restores the size saved in start,
 * placed from the icon's position. While collapsed, each reported move restarts a settle timer
 * whose end snaps the icon again; m_expanding keeps expand's own moves from starting that timer.
 * Collapse and expand report a failed step through failed, with the prefixed alert text.
 */
#include "WidgetWindowController.h"

#include "WidgetLogging.h"
#include "WidgetPlacement.h"
#include "core/Host.h"
#include "core/HostActions.h"

namespace mireva {

namespace wp = widgetplacement;

WidgetWindowController::WidgetWindowController(Host* host, Clock* clock, QString label, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_clock(clock)
    , m_label(std::move(label)) {}

namespace {
// Prefers the monitor the window is on and falls back to the primary one; the result is empty only
// when the host reports neither.
std::optional<MonitorInfo> monitorOf(const Host& host, const QString& label) {
    if (auto monitor = host.currentMonitor(label))
        return monitor;
    return host.primaryMonitor();
}
} // namespace

void WidgetWindowController::start() {
    // Runs at most once per controller, so the connections below are never made twice; without a
    // host nothing is placed and nothing is listened to.
    if (!m_host || m_started)
        return;
    m_started = true;
    // Placement failures are of no consequence: the window stays where the host put it.
    m_host->setWindowAlwaysOnTop(m_label, true);
    if (auto monitor = monitorOf(*m_host, m_label)) {
        const QRect geometry = wp::startGeometry(*monitor);
        m_host->setWindowSize(m_label, geometry.size());
        // This is the only place m_savedSize is set; if no monitor was found it stays empty, and
        // expand then changes only the on-top state and the collapsed flag.
        m_savedSize = geometry.size();
        m_host->setWindowPosition(m_label, geometry.topLeft());
    }
    connect(m_host, &Host::windowMoved, this, &WidgetWindowController::onMoved);
    connect(m_host, &Host::eventReceived, this, [this](const QString& name, const QJsonValue&) {
        if (name == hostevents::widgetToggle)
            handleToggle();
    });
}

void WidgetWindowController::togglePin() {
    // The state flips and the signal fires even without a host or when the host refuses, so the
    // pin reflects the user's choice.
    m_pinned = !m_pinned;
    if (m_host)
        m_host->setWindowAlwaysOnTop(m_label, m_pinned);
    emit pinnedChanged(m_pinned);
}

void WidgetWindowController::fail(const char* operation) {
    const QString error = QStringLiteral("window operation \"%1\" failed").arg(QLatin1String(operation));
    // For example, a failed resize emits failurePrefix() followed by: window operation "set size"
    // failed.
    qCWarning(lcWidget) << "Widget resize error:" << error;
    emit failed(failurePrefix() + error);
}

void WidgetWindowController::setCollapsed(bool collapsed) {
    if (m_collapsed == collapsed)
        return;
    m_collapsed = collapsed;
    emit collapsedChanged(collapsed);
}

// Steps run in order and stop at the first failure, which leaves m_collapsed unchanged. The
// minimum size is cleared first, because expand sets the card's minimum, which would otherwise
// hold the window above the icon size.
void WidgetWindowController::collapse() {
    if (!m_host)
        return;
    if (!m_host->setWindowMinSize(m_label, std::nullopt))
        return fail("set minimum size");
    if (!m_host->setWindowSize(m_label, QSize(wp::iconSize, wp::iconSize)))
        return fail("set size");
    if (!m_host->setWindowResizable(m_label, false))
        return fail("set resizable");
    if (!m_host->setWindowAlwaysOnTop(m_label, true))
        return fail("set always on top");
    setCollapsed(true);
    snapToEdge();
}

void WidgetWindowController::expand() {
    if (!m_host)
        return;
    if (m_savedSize) {
        // The moves of the expand itself must not snap the window back as an icon.
        m_expanding = true;
        // A pending settle from the icon's last move is cancelled so it cannot snap the window
        // while it grows.
        m_clock->stop(m_settle);
        const QSize size = *m_savedSize;
        const char* failedOperation = nullptr;
        if (auto monitor = monitorOf(*m_host, m_label)) {
            const auto outer = m_host->windowOuterPosition(m_label);
            // The outer position is divided by the monitor's scale to get the point in the units
            // the placement helpers use; e.g. (2400, 600) at scale 2 gives (1200, 300).
            const double s = wp::scaleOf(*monitor);
            if (!outer)
                failedOperation = "outer position";
            else if (!m_host->setWindowResizable(m_label, true))
                failedOperation = "set resizable";
            else if (!m_host->setWindowPosition(
                         m_label,
                         wp::expandedPosition(*monitor,
                                              QPoint(qRound(outer->x() / s), qRound(outer->y() / s)), size)))
                failedOperation = "set position";
            else if (!m_host->setWindowMinSize(m_label, wp::minimumCardSize))
                failedOperation = "set minimum size";
            else if (!m_host->setWindowSize(m_label, size))
                failedOperation = "set size";
            else
                m_host->focusWindow(m_label); // a refused focus leaves the card usable
        } else if (!m_host->setWindowResizable(m_label, true)) {
            // Without a monitor the window grows where it is, skipping the position and focus
            // steps.
            failedOperation = "set resizable";
        } else if (!m_host->setWindowMinSize(m_label, wp::minimumCardSize)) {
            failedOperation = "set minimum size";
        } else if (!m_host->setWindowSize(m_label, size)) {
            failedOperation = "set size";
        }
        // Cleared on every path before returning, so later moves of the icon are snapped again.
        m_expanding = false;
        if (failedOperation)
            return fail(failedOperation);
    }
    // Also runs when no size was saved; it puts back the user's pin choice, which collapse forced
    // to on top.
    if (!m_host->setWindowAlwaysOnTop(m_label, m_pinned))
        return fail("set always on top");
    setCollapsed(false);
}

void WidgetWindowController::hideWindow() {
    if (m_host)
        m_host->hideWindow(m_label);
}

void WidgetWindowController::startDrag() {
    if (m_host && !m_host->startWindowDrag(m_label))
        qCDebug(lcWidget) << "the window drag did not start";
}

void WidgetWindowController::handleToggle() {
    if (m_toggleQueued)
        return;
    m_toggleQueued = true;
    // A zero delay runs on a later turn of the event loop, after every toggle of this turn has
    // been seen; the icon then expands and the card hides.
    m_clock->singleShot(0, this, [this] {
        m_toggleQueued = false;
        if (m_collapsed)
            expand();
        else
            hideWindow();
    });
}

void WidgetWindowController::restoreIcon() {
    // Only acts while collapsed; a card that shows again keeps its geometry.
    if (!m_host || !m_collapsed)
        return;
    m_host->setWindowSize(m_label, QSize(wp::iconSize, wp::iconSize));
    snapToEdge();
}

void WidgetWindowController::onMoved(const QString& label) {
    if (label != m_label || !m_collapsed || m_expanding)
        return;
    m_clock->stop(m_settle);
    // Each move restarts the timer, so the icon snaps only 350 ms after the last move, once the
    // drag has stopped.
    m_settle = m_clock->singleShot(settleDelayMs, this, [this] {
        // Reset before anything else, so a later stop never targets a timer that has already
        // fired.
        m_settle = Clock::NoTimer;
        if (m_collapsed)
            snapToEdge();
    });
}

void WidgetWindowController::snapToEdge() {
    if (!m_host)
        return;
    const auto monitor = monitorOf(*m_host, m_label);
    const auto outer = m_host->windowOuterPosition(m_label);
    if (!monitor || !outer)
        return;
    const double s = wp::scaleOf(*monitor);
    const QPoint target = wp::snappedIconPosition(*monitor, *outer);
    // Positions are compared in the same scaled units, so an icon that is already in place is not
    // moved.
    if (target != QPoint(qRound(outer->x() / s), qRound(outer->y() / s)))
        m_host->setWindowPosition(m_label, target); // settled already: no move, no new settle
}

} // namespace mireva
