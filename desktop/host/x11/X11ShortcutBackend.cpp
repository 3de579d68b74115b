/*
 * Provides global shortcuts on X11. A PortableText key string is parsed into an X modifier mask
 * and a lowercase keysym, mapped to the first keycode that produces it, and grabbed on the root
 * window once for each combination of Caps Lock and Mod2. Grabs that succeed go into m_grabs. The
 * native event filter installed by the constructor matches root key presses and releases against
 * them with the lock bits removed. create() resolves Qt's xcb connection and the first screen's
 * root before construction; the destructor ungrabs all four variants of each grab.
 */
#include "X11ShortcutBackend.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <qguiapplication_platform.h>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace mireva {

namespace {

// Lock modifiers that must not stop a shortcut: Caps Lock and (usually) Num Lock.
constexpr quint16 ignoredModifiers[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                        XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// Stripped from the event state so that Ctrl+C pressed with Caps Lock on still matches the grab
// stored as Control alone.
constexpr quint16 lockMask = XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2;
// X's BadAccess error code, which a key grab returns when another client already grabs the same
// key and modifiers.
constexpr uint8_t badAccess = 10;

struct ParsedKeys {
    quint16 modifiers = 0;
    xcb_keysym_t keysym = 0;
};

// Returns nothing for empty or multi-chord text and for keys other than letters and digits.
// Letters map to lowercase keysyms: Qt::Key_C gives XK_a + 2, that is XK_c. Alt becomes Mod1 and
// Meta becomes Mod4.
std::optional<ParsedKeys> parse(const QString& keys) {
    const QKeySequence sequence = QKeySequence::fromString(keys, QKeySequence::PortableText);
    if (sequence.count() != 1)
        return std::nullopt;
    const QKeyCombination combination = sequence[0];
    ParsedKeys parsed;
    const auto mods = combination.keyboardModifiers();
    if (mods & Qt::AltModifier)
        parsed.modifiers |= XCB_MOD_MASK_1;
    if (mods & Qt::ControlModifier)
        parsed.modifiers |= XCB_MOD_MASK_CONTROL;
    if (mods & Qt::ShiftModifier)
        parsed.modifiers |= XCB_MOD_MASK_SHIFT;
    if (mods & Qt::MetaModifier)
        parsed.modifiers |= XCB_MOD_MASK_4;
    const int key = combination.key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        parsed.keysym = XK_a + (key - Qt::Key_A);
    else if (key >= Qt::Key_0 && key <= Qt::Key_9)
        parsed.keysym = XK_0 + (key - Qt::Key_0);
    else
        return std::nullopt;
    return parsed;
}

} // namespace

std::unique_ptr<X11ShortcutBackend> X11ShortcutBackend::create() {
    // There is no interface when no QGuiApplication exists or the platform is not xcb, so create()
    // returns null.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return nullptr;
    xcb_connection_t* c = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    return std::unique_ptr<X11ShortcutBackend>(new X11ShortcutBackend(c, root));
}

X11ShortcutBackend::X11ShortcutBackend(xcb_connection_t* connection, quint32 root)
    : m_connection(connection)
    , m_root(root)
    , m_symbols(xcb_key_symbols_alloc(connection)) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11ShortcutBackend::~X11ShortcutBackend() {
    // The application object may already be gone when this backend is destroyed.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    for (const Grab& g : std::as_const(m_grabs)) {
        for (quint16 extra : ignoredModifiers)
            xcb_ungrab_key(m_connection, g.keycode, m_root, g.modifiers | extra);
    }
    xcb_flush(m_connection);
    xcb_key_symbols_free(m_symbols);
}

bool X11ShortcutBackend::registerShortcut(const QString& keys, QString* error) {
    const auto parsed = parse(keys);
    if (!parsed) {
        *error = QStringLiteral("cannot read the keys");
        return false;
    }
    // The lookup returns a malloc'd array of keycodes ended by XCB_NO_SYMBOL; only the first
    // keycode is used, and the array is freed on both paths.
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(m_symbols, parsed->keysym);
    if (!codes || codes[0] == XCB_NO_SYMBOL) {
        std::free(codes);
        *error = QStringLiteral("no key on this keyboard produces it");
        return false;
    }
    const xcb_keycode_t keycode = codes[0];
    std::free(codes);

    // Each grab is checked synchronously. A BadAccess marks the combination as taken but the loop
    // goes on, and the whole set is then ungrabbed. Any other error stops at once.
    bool taken = false;
    for (quint16 extra : ignoredModifiers) {
        auto cookie = xcb_grab_key_checked(m_connection, 0, m_root, parsed->modifiers | extra, keycode,
                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* e = xcb_request_check(m_connection, cookie)) {
            taken = taken || e->error_code == badAccess;
            std::free(e);
            if (!taken) {
                *error = QStringLiteral("the X server refused the key grab");
                return false;
            }
        }
    }
    if (taken) {
        for (quint16 extra : ignoredModifiers)
            xcb_ungrab_key(m_connection, keycode, m_root, parsed->modifiers | extra);
        xcb_flush(m_connection);
        *error = QStringLiteral("another program holds it");
        return false;
    }
    m_grabs.append(Grab{keys, keycode, parsed->modifiers});
    return true;
}

bool X11ShortcutBackend::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // Clears the high bit that marks events delivered by SendEvent.
    const uint8_t type = event->response_type & ~0x80;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
    if (key->event != m_root)
        return false;
    // The mask keeps only the eight modifier bits, which drops pointer-button bits. For example,
    // Control plus Caps Lock (0x4 | 0x2) reduces to 0x4.
    const quint16 state = key->state & ~lockMask & 0xFF;
    for (const Grab& g : std::as_const(m_grabs)) {
        // The first matching grab wins, and returning true keeps Qt from delivering the event any
        // further.
        if (g.keycode == key->detail && g.modifiers == state) {
            emit triggered(g.keys, type == XCB_KEY_PRESS ? ShortcutState::Pressed : ShortcutState::Released);
            return true;
        }
    }
    return false;
}

} // namespace mireva
