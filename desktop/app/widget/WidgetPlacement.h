#pragma once

#include "core/Host.h"

#include <QPoint>
#include <QRect>
#include <QSize>

namespace mireva::widgetplacement {

// The widget window's geometry rules. Monitors come in physical pixels; results are
// logical pixels (physical divided by the monitor's scale factor), rounded half up.

inline constexpr int cardWidth = 320;
inline constexpr int cardRightGap = 24;
inline constexpr int cardTop = 30;
inline constexpr int iconSize = 50;
inline constexpr int expandSideMargin = 24;
inline constexpr int expandBottomMargin = 64;
inline constexpr QSize minimumCardSize{200, 300};
// A scale factor of 0 or less (a platform that reports none) counts as 1.
double scaleOf(const MonitorInfo& monitor);
// The monitor's area in logical pixels.
QRectF logicalArea(const MonitorInfo& monitor);

// A window docked at the monitor's right edge: width wide, three quarters of the monitor's
// height, rightGap from the right edge (or at its left edge when the monitor is narrower) and
// top below its top.
QRect dockedGeometry(const MonitorInfo& monitor, int width, int rightGap, int top);
// Where the card starts: 320 wide, 24 from the right edge, 30 from the top.
QRect startGeometry(const MonitorInfo& monitor);

// The icon at the nearer side edge of the monitor, at the height it has: outerPosition is the
// window's outer position in physical pixels.
QPoint snappedIconPosition(const MonitorInfo& monitor, QPoint outerPosition);

// The card's position when the icon at position (logical) opens to savedSize: moved inside
// the monitor, 24 from its sides and top and 64 above its bottom.
QPoint expandedPosition(const MonitorInfo& monitor, QPoint position, QSize savedSize);

} // namespace mireva::widgetplacement
