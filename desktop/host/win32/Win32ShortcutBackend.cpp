/*
 * Registers global hotkeys with RegisterHotKey on the thread's message queue (no window) and turns
 * WM_HOTKEY messages into triggered signals. Each accepted registration gets an id from m_nextId,
 * kept in m_ids with its key text. The native event filter, installed in the constructor, maps the
 * id back to that text and reports Pressed only. The destructor removes the filter and unregisters
 * every stored id.
 */
#include "Win32ShortcutBackend.h"

#include <QCoreApplication>
#include <QKeySequence>

#include <windows.h>

namespace mireva {

Win32ShortcutBackend::Win32ShortcutBackend() {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

Win32ShortcutBackend::~Win32ShortcutBackend() {
    QCoreApplication::instance()->removeNativeEventFilter(this);
    for (auto it = m_ids.cbegin(); it != m_ids.cend(); ++it)
        UnregisterHotKey(nullptr, it.key());
}

bool Win32ShortcutBackend::registerShortcut(const QString& keys, QString* error) {
    const QKeySequence sequence = QKeySequence::fromString(keys, QKeySequence::PortableText);
    // Rejects empty text and multi-chord sequences such as "Ctrl+A, B".
    if (sequence.count() != 1) {
        *error = QStringLiteral("cannot read the keys");
        return false;
    }
    const QKeyCombination combination = sequence[0];
    // MOD_NOREPEAT stops a held key from sending repeated WM_HOTKEY messages. Only Alt, Control
    // and Shift are carried over into the mask.
    UINT modifiers = MOD_NOREPEAT;
    if (combination.keyboardModifiers() & Qt::AltModifier)
        modifiers |= MOD_ALT;
    if (combination.keyboardModifiers() & Qt::ControlModifier)
        modifiers |= MOD_CONTROL;
    if (combination.keyboardModifiers() & Qt::ShiftModifier)
        modifiers |= MOD_SHIFT;
    const int key = combination.key();
    // Only A–Z and 0–9 pass, so "Ctrl+F1" fails here.
    if (!((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))) {
        *error = QStringLiteral("unsupported key");
        return false;
    }
    // The id is consumed even when registration fails, so ids are never reused.
    const int id = m_nextId++;
    if (!RegisterHotKey(nullptr, id, modifiers,
                        static_cast<UINT>(key))) { // Qt's letter and digit codes are the virtual-key codes
        *error = QStringLiteral("another program holds it (error %1)").arg(GetLastError());
        return false;
    }
    m_ids.insert(id, keys);
    return true;
}

bool Win32ShortcutBackend::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "windows_generic_MSG")
        return false;
    const MSG* msg = static_cast<const MSG*>(message);
    // wParam carries the id given to RegisterHotKey; an unknown id is left for Qt to handle.
    if (msg->message != WM_HOTKEY || !m_ids.contains(static_cast<int>(msg->wParam)))
        return false;
    emit triggered(m_ids.value(static_cast<int>(msg->wParam)), ShortcutState::Pressed);
    return true;
}

} // namespace mireva
