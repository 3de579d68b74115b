#pragma once

// Windows only: global shortcuts through RegisterHotKey. Windows reports presses only.
#include "GlobalShortcuts.h"

#include <QAbstractNativeEventFilter>
#include <QHash>

namespace mireva {

class Win32ShortcutBackend final : public ShortcutBackend, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    Win32ShortcutBackend();
    ~Win32ShortcutBackend() override;

    bool registerShortcut(const QString& keys, QString* error) override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QHash<int, QString> m_ids;
    int m_nextId = 1;
};

} // namespace mireva
