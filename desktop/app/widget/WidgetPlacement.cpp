/*
 * Turns a monitor given in physical pixels into the widget window's logical geometry: the docked
 * rectangle the card starts in, the side the folded icon snaps to, and the card's position when
 * the icon opens again. Each function divides by scaleOf, so a missing scale factor counts as 1.
 * Each function rounds with roundHalfUp.
 */
#include "WidgetPlacement.h"

#include <algorithm>
#include <cmath>

namespace mireva::widgetplacement {

namespace {
int roundHalfUp(double v) {
    // Halves round toward positive infinity: 2.5 gives 3 and -2.5 gives -2, where std::round would
    // give -3 for the second.
    return static_cast<int>(std::floor(v + 0.5));
}
} // namespace

double scaleOf(const MonitorInfo& monitor) {
    return monitor.scaleFactor > 0 ? monitor.scaleFactor : 1.0;
}

QRectF logicalArea(const MonitorInfo& monitor) {
    const double s = scaleOf(monitor);
    return QRectF(monitor.position.x() / s, monitor.position.y() / s, monitor.size.width() / s,
                  monitor.size.height() / s);
}

QRect dockedGeometry(const MonitorInfo& monitor, int width, int rightGap, int top) {
    const QRectF area = logicalArea(monitor);
    // Example: a monitor 2160 physical pixels tall at scale 2 is 1080 logical pixels tall, so the
    // card is 810 high.
    const int height = roundHalfUp(0.75 * area.height());
    // Example on a 1920-wide logical area: 1920 - 320 - 24 = 1576 from its left; std::max pins the
    // card to the left edge when width plus gap exceed the area.
    const double x = area.x() + std::max(0.0, area.width() - width - rightGap);
    return QRect(QPoint(roundHalfUp(x), roundHalfUp(area.y() + top)), QSize(width, height));
}

QRect startGeometry(const MonitorInfo& monitor) {
    return dockedGeometry(monitor, cardWidth, cardRightGap, cardTop);
}

QPoint snappedIconPosition(const MonitorInfo& monitor, QPoint outerPosition) {
    const double s = scaleOf(monitor);
    const int mx = monitor.position.x();
    const int w = monitor.size.width();
    // The side is chosen in physical pixels. A window left of the monitor's middle goes to its
    // left edge, otherwise the icon's width is scaled to physical size and kept inside the right
    // edge. Example: mx 0, w 3840, scale 2 gives 3840 - 100 = 3740, then 1870 logical.
    const double physicalX = (outerPosition.x() - mx < w / 2.0) ? mx : mx + w - iconSize * s;
    return QPoint(roundHalfUp(physicalX / s), roundHalfUp(outerPosition.y() / s));
}

QPoint expandedPosition(const MonitorInfo& monitor, QPoint position, QSize savedSize) {
    const QRectF area = logicalArea(monitor);
    double x = position.x();
    double y = position.y();
    const double w = savedSize.width();
    const double h = savedSize.height();
    // The order matters on a monitor smaller than the card: the left and top edges win.
    if (x + w > area.right() - expandSideMargin)
        x = area.right() - w - expandSideMargin;
    if (x < area.left() + expandSideMargin)
        x = area.left() + expandSideMargin;
    if (y + h > area.bottom() - expandBottomMargin)
        y = area.bottom() - h - expandBottomMargin;
    if (y < area.top() + expandSideMargin)
        y = area.top() + expandSideMargin;
    return QPoint(roundHalfUp(x), roundHalfUp(y));
}

} // namespace mireva::widgetplacement
