#pragma once

#include "core/Clock.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <optional>

namespace mireva {

class Host;

// The widget window's own states and geometry: docked at the right edge at start, pinned
// on top or not, expanded to the card or collapsed to the floating icon that settles at
// the nearer side edge after the user lets go of it. Every window operation goes through
// the Host; the settle delay through the Clock.
class WidgetWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int settleDelayMs = 350;
    static QString failurePrefix() { return QStringLiteral("缩小失败，请尝试重启软件："); }

    // host may be null (outside the host: nothing to place); clock outlives this.
    WidgetWindowController(Host* host, Clock* clock, QString label, QObject* parent = nullptr);

    // On top, docked at the right edge of its monitor, listening for moves and "widget-toggle".
    void start();

    bool isPinned() const { return m_pinned; }
    bool isCollapsed() const { return m_collapsed; }
    std::optional<QSize> savedSize() const { return m_savedSize; }

    void togglePin();
    // To the 50 x 50 icon at the nearer side edge.
    void collapse();
    // Back to the start size, kept inside the monitor.
    void expand();
    void hideWindow();
    // The user drags the window (the icon or the card's handle).
    void startDrag();
    // "widget-toggle": expands the icon, hides the card. Several in one turn of the event
    // loop (every window relays one request) count as one.
    void handleToggle();
    // The window shows again while collapsed: someone may have docked it as a card
    // meanwhile; it comes back as the icon.
    void restoreIcon();

signals:
    void pinnedChanged(bool pinned);
    void collapsedChanged(bool collapsed);
    // A collapse or expand failed; text is the alert to show.
    void failed(const QString& text);

private:
    void onMoved(const QString& label);
    void snapToEdge();
    void fail(const char* operation);
    void setCollapsed(bool collapsed);

    QPointer<Host> m_host;
    Clock* m_clock;
    QString m_label;
    bool m_pinned = true;
    bool m_collapsed = false;
    bool m_expanding = false;
    bool m_toggleQueued = false;
    bool m_started = false;
    std::optional<QSize> m_savedSize;
    Clock::TimerId m_settle = Clock::NoTimer;
};

} // namespace mireva
