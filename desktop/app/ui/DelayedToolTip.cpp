/*
 * Attaches at most one delayed, side-placed tooltip helper to a widget: attach() reuses the one
 * found among the widget's direct children, and the helper filters the widget's events. Entering a
 * widget that has tooltip text starts a single-shot Clock timer whose firing runs show(), placing
 * the text beside the widget. Leaving, a press or hiding stops the timer and hides any shown text.
 * Qt's own ToolTip events are swallowed, so only the clock-driven tooltip appears.
 */
#include "DelayedToolTip.h"

#include <QEvent>
#include <QToolTip>
#include <QWidget>

namespace mireva {

DelayedToolTip* DelayedToolTip::attach(QWidget* widget, Clock* clock, int delayMs, Side side) {
    // A second attach on the same widget returns the first helper unchanged, keeping its first
    // delay and side.
    if (auto* existing = of(widget))
        return existing;
    return new DelayedToolTip(widget, clock, delayMs, side);
}

DelayedToolTip* DelayedToolTip::of(const QWidget* widget) {
    return widget->findChild<DelayedToolTip*>(QString(), Qt::FindDirectChildrenOnly);
}

DelayedToolTip::DelayedToolTip(QWidget* widget, Clock* clock, int delayMs, Side side)
    : QObject(widget)
    , m_widget(widget)
    , m_clock(clock)
    , m_delayMs(delayMs)
    , m_side(side) {
    widget->installEventFilter(this);
}

bool DelayedToolTip::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::ToolTip:
        return true; // ours come from the clock
    case QEvent::Enter:
        if (m_clock && !m_widget->toolTip().isEmpty()) {
            // Stopping the pending timer first keeps a single timer when Enter repeats before it
            // fires.
            m_clock->stop(m_timer);
            m_timer = m_clock->singleShot(m_delayMs, this, [this] { show(); });
        }
        break;
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::Hide:
        hide();
        break;
    default:
        break;
    }
    return false;
}

void DelayedToolTip::show() {
    // The timer has just fired, so its id is cleared; a later hide() then has nothing to stop.
    m_timer = Clock::NoTimer;
    const QString text = m_widget->toolTip();
    if (text.isEmpty() || !m_widget->isVisible())
        return;
    QPoint at;
    switch (m_side) {
    case Side::Below:
        at = m_widget->mapToGlobal(QPoint(0, m_widget->height() + 4));
        break;
    case Side::Right:
        // Right: 6 px past the right edge and 12 px above the middle, e.g. y = 15 - 12 = 3 for a
        // 30 px tall widget.
        at = m_widget->mapToGlobal(QPoint(m_widget->width() + 6, m_widget->height() / 2 - 12));
        break;
    case Side::Above:
        at = m_widget->mapToGlobal(QPoint(0, -34));
        break;
    }
    QToolTip::showText(at, text, m_widget);
    m_showing = true;
    emit shown(text);
}

void DelayedToolTip::hide() {
    if (m_clock)
        m_clock->stop(m_timer);
    m_timer = Clock::NoTimer;
    if (m_showing)
        QToolTip::hideText();
    m_showing = false;
}

} // namespace mireva
