/*
 * Applies EWMH window-manager hints to a QWidget's X11 window through Qt's xcb connection. Every
 * call interns its atoms with a blocking round trip. When the window is visible it also asks the
 * window manager through a client message to the root. It then writes the window property itself
 * so that an unmapped window carries the hint when it is mapped. Each function does nothing off
 * X11 or when given a null widget.
 */
#include "X11Window.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace mireva::x11 {

namespace {

// Null when there is no QGuiApplication or the platform is not xcb.
xcb_connection_t* connection() {
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        return x11->connection();
    return nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const QByteArray& name) {
    // only_if_exists is 0, so the server creates the atom if it is missing.
    auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.constData());
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t result = reply->atom;
    std::free(reply);
    return result;
}

xcb_window_t rootOf(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// A client message to the root window, as EWMH asks for changes to mapped windows.
void sendToRoot(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type,
                std::initializer_list<uint32_t> data) {
    // Zero-initialised, so data words the caller leaves out are sent as 0; data32 holds five
    // words, and callers pass at most five.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    int i = 0;
    for (uint32_t d : data)
        event.data.data32[i++] = d;
    // EWMH has window managers select these masks on the root, and propagate is 0, so the window
    // manager is the one that receives it.
    xcb_send_event(c, 0, rootOf(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

// The window's X11 id now. Qt's X11 platform makes a new native window behind the same
// QWindow when the stays-on-top hint changes, and QWidget::winId() keeps the old id.
xcb_window_t nativeId(QWidget* window) {
    // windowHandle() is null until the widget has a QWindow; winId() then supplies, and if needed
    // creates, the id.
    if (const QWindow* handle = window->windowHandle())
        return static_cast<xcb_window_t>(handle->winId());
    return static_cast<xcb_window_t>(window->winId());
}

} // namespace

bool isAvailable() {
    return connection() != nullptr;
}

void addNetWmStates(QWidget* window, const QByteArrayList& states) {
    xcb_connection_t* c = connection();
    if (!c || !window)
        return;
    const xcb_window_t wid = nativeId(window);
    const xcb_atom_t netWmState = atom(c, "_NET_WM_STATE");

    std::vector<xcb_atom_t> wanted;
    for (const auto& name : states)
        wanted.push_back(atom(c, name));

    if (window->isVisible()) {
        // The _NET_WM_STATE action 1 means add. The words are: action, the state atom, no second
        // state, source indication 1 for a normal application, and 0.
        constexpr uint32_t add = 1;
        for (xcb_atom_t a : wanted)
            sendToRoot(c, wid, netWmState, {add, a, 0, 1, 0});
    }

    // Keep the property in step too: it is what a window manager reads when it maps the window.
    auto cookie = xcb_get_property(c, 0, wid, netWmState, XCB_ATOM_ATOM, 0, 1024);
    // Reads up to 1024 atoms already set, so states added elsewhere survive the replace below.
    std::vector<xcb_atom_t> current;
    if (auto* reply = xcb_get_property_reply(c, cookie, nullptr)) {
        const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        // The value length is in bytes, so it is divided by the 4-byte atom size.
        current.assign(data, data + xcb_get_property_value_length(reply) / sizeof(xcb_atom_t));
        std::free(reply);
    }
    // Merges without duplicates: current {ABOVE} plus wanted {SKIP_TASKBAR, ABOVE} gives {ABOVE,
    // SKIP_TASKBAR}.
    for (xcb_atom_t a : wanted) {
        if (std::find(current.begin(), current.end(), a) == current.end())
            current.push_back(a);
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, wid, netWmState, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(current.size()), current.data());
    xcb_flush(c);
}

void setOnAllDesktops(QWidget* window) {
    xcb_connection_t* c = connection();
    if (!c || !window)
        return;
    const xcb_window_t wid = nativeId(window);
    const xcb_atom_t netWmDesktop = atom(c, "_NET_WM_DESKTOP");
    // EWMH's desktop value for all desktops.
    constexpr uint32_t allDesktops = 0xFFFFFFFF;
    if (window->isVisible())
        sendToRoot(c, wid, netWmDesktop, {allDesktops, 1});
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, wid, netWmDesktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    xcb_flush(c);
}

} // namespace mireva::x11
