#pragma once

#include <QByteArrayList>

class QWidget;

namespace mireva::x11 {

// True when the program runs on an X11 display (and not, say, offscreen or Wayland).
bool isAvailable();

// Adds EWMH _NET_WM_STATE atoms (e.g. "_NET_WM_STATE_SKIP_TASKBAR") to a window: written
// into the property while the window is unmapped, asked of the window manager once mapped.
void addNetWmStates(QWidget* window, const QByteArrayList& states);

// Puts the window on every workspace (_NET_WM_DESKTOP = all).
void setOnAllDesktops(QWidget* window);

} // namespace mireva::x11
