#pragma once

#include "Theme.h"

#include <QObject>

#include <functional>

namespace mireva {

class SettingsStore;

// One window's effective theme: the stored theme setting resolved against the system's
// preference. Views paint from palette() and redraw on changed().
class Appearance : public QObject {
    Q_OBJECT
public:
    using SystemPreference = std::function<bool()>; // true when the system prefers dark

    explicit Appearance(const SettingsStore& settings,
                        SystemPreference systemPrefersDark = theme::systemPrefersDark,
                        QObject* parent = nullptr);

    bool isDark() const { return m_dark; }
    const Palette& palette() const { return theme::palette(m_dark); }
    bool systemPrefersDark() const { return m_systemPrefersDark(); }

    // Re-reads the setting and the system preference (the system may have switched).
    void refresh();

signals:
    void changed();

private:
    const SettingsStore& m_settings;
    SystemPreference m_systemPrefersDark;
    bool m_dark = false;
};

} // namespace mireva
