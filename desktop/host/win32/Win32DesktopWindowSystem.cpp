/*
 * Implements the desktop window-system interface on Win32 by casting each opaque Handle to an HWND
 * and back, then calling the matching user32 function. Top-level enumeration hands the caller's
 * visitor to EnumWindows by address through LPARAM, so the visitor only has to live for that one
 * call.
 */
#include "Win32DesktopWindowSystem.h"

#include <QWidget>

#include <windows.h>

namespace mireva {

namespace {

HWND hwnd(DesktopWindowSystem::Handle h) {
    return reinterpret_cast<HWND>(h);
}

DesktopWindowSystem::Handle handle(HWND h) {
    return reinterpret_cast<DesktopWindowSystem::Handle>(h);
}

// Recovers the std::function that enumTopLevel passed by address; returning FALSE from the visitor
// makes EnumWindows stop early.
BOOL CALLBACK visitWindow(HWND window, LPARAM param) {
    const auto& visit = *reinterpret_cast<const std::function<bool(DesktopWindowSystem::Handle)>*>(param);
    return visit(handle(window)) ? TRUE : FALSE;
}

} // namespace

DesktopWindowSystem::Handle Win32DesktopWindowSystem::nativeHandle(QWidget* window) {
    // A null widget yields handle 0; otherwise winId() supplies the native HWND value, creating it
    // if needed.
    return window ? static_cast<Handle>(window->winId()) : 0;
}

DesktopWindowSystem::Handle Win32DesktopWindowSystem::findTopLevel(const QString& className) {
    // A null window name matches any title, and a 0 handle comes back when no top-level window has
    // that class.
    return handle(FindWindowW(reinterpret_cast<LPCWSTR>(className.utf16()), nullptr));
}

void Win32DesktopWindowSystem::sendMessage(Handle window, unsigned message) {
    SendMessageW(hwnd(window), message, 0, 0);
}

bool Win32DesktopWindowSystem::enumTopLevel(const std::function<bool(Handle)>& visit) {
    const bool ok = EnumWindows(visitWindow, reinterpret_cast<LPARAM>(&visit)) != FALSE;
    if (!ok)
        GetLastError(); // read and dropped: an early stop reports failure too
    return ok;
}

DesktopWindowSystem::Handle Win32DesktopWindowSystem::findChild(Handle parent, Handle childAfter,
                                                                const QString& className) {
    // A null childAfter starts the search at the first child of parent.
    return handle(
        FindWindowExW(hwnd(parent), hwnd(childAfter), reinterpret_cast<LPCWSTR>(className.utf16()), nullptr));
}

void Win32DesktopWindowSystem::setParent(Handle child, Handle newParent) {
    SetParent(hwnd(child), hwnd(newParent));
}

} // namespace mireva
