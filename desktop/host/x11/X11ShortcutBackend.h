#pragma once

#include "GlobalShortcuts.h"

#include <QAbstractNativeEventFilter>
#include <QList>

#include <memory>

struct xcb_connection_t;
struct _XCBKeySymbols;

namespace mireva {

// Global shortcuts on X11: passive key grabs on the root window, reported to the root even
// when one of our windows has the focus (with and without Caps
// Lock and Num Lock), key presses and releases read from Qt's xcb event stream.
class X11ShortcutBackend final : public ShortcutBackend, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // None when the program does not run on X11.
    static std::unique_ptr<X11ShortcutBackend> create();
    ~X11ShortcutBackend() override;

    bool registerShortcut(const QString& keys, QString* error) override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    X11ShortcutBackend(xcb_connection_t* connection, quint32 root);

    struct Grab {
        QString keys;
        quint8 keycode = 0;
        quint16 modifiers = 0;
    };

    xcb_connection_t* m_connection;
    quint32 m_root;
    _XCBKeySymbols* m_symbols;
    QList<Grab> m_grabs;
};

} // namespace mireva
