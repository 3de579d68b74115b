/*
 * Binds the three global shortcuts to host actions. A platform backend grabs the keys, its
 * triggered signal reaches handle, and handle turns a press into either bringing the main window
 * forward or emitting a tray event.
 */
#include "GlobalShortcuts.h"

#include "core/Host.h"
#include "core/HostActions.h"

#include <QLoggingCategory>

#ifdef Q_OS_WIN
#include "win32/Win32ShortcutBackend.h"
#elif defined(MIREVA_WITH_X11)
#include "x11/X11ShortcutBackend.h"
#endif

namespace mireva {

Q_LOGGING_CATEGORY(lcShortcuts, "mireva.host.shortcuts")

GlobalShortcuts::GlobalShortcuts(Host& host, std::unique_ptr<ShortcutBackend> backend, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_backend(std::move(backend)) {
    // Connected in the constructor so that presses are handled as soon as registerAll has grabbed
    // a key.
    connect(m_backend.get(), &ShortcutBackend::triggered, this, &GlobalShortcuts::handle);
}

GlobalShortcuts::~GlobalShortcuts() = default;

QStringList GlobalShortcuts::registerAll() {
    QStringList registered;
    for (const QString& k : keys()) {
        QString error;
        if (m_backend->registerShortcut(k, &error))
            registered << k;
        else
            qCWarning(lcShortcuts).noquote() << "global shortcut" << k << "not registered:" << error;
    }
    return registered;
}

void GlobalShortcuts::handle(const QString& keys, ShortcutState state) {
    // Releases are ignored, and keys other than the three known ones fall through without effect.
    if (state == ShortcutState::Released)
        return;
    qCDebug(lcShortcuts) << "pressed" << keys;
    if (keys == QLatin1String("Alt+T"))
        bringWindowForward(m_host, QStringLiteral("main"));
    else if (keys == QLatin1String("Alt+W"))
        m_host.emitEvent(hostevents::trayToggleWidget);
    else if (keys == QLatin1String("Alt+F"))
        m_host.emitEvent(hostevents::trayStartFocus);
}

namespace {

// Used where no backend exists, so registerAll logs a warning for each shortcut and returns an
// empty list.
class NoShortcutBackend final : public ShortcutBackend {
public:
    bool registerShortcut(const QString&, QString* error) override {
        if (error)
            *error = QStringLiteral("this desktop offers no way to grab keys");
        return false;
    }
};

} // namespace

std::unique_ptr<ShortcutBackend> createPlatformShortcutBackend() {
#ifdef Q_OS_WIN
    return std::make_unique<Win32ShortcutBackend>();
#else
#ifdef MIREVA_WITH_X11
    // create may yield nothing, and the program then falls back to the backend that registers
    // nothing.
    if (auto x11 = X11ShortcutBackend::create())
        return x11;
#endif
    return std::make_unique<NoShortcutBackend>();
#endif
}

} // namespace mireva
