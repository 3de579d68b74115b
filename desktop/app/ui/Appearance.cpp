/*
 * Works out once at construction, and again on every settings change, whether the window is dark.
 * It emits changed() only when that answer flips, so views do not redraw when a setting change
 * leaves the theme the same.
 */
#include "Appearance.h"

#include "core/SettingsStore.h"

namespace mireva {

Appearance::Appearance(const SettingsStore& settings, SystemPreference systemPrefersDark, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_systemPrefersDark(std::move(systemPrefersDark)) {
    m_dark = theme::isDark(m_settings.theme(), m_systemPrefersDark());
    connect(&settings, &SettingsStore::changed, this, &Appearance::refresh);
}

void Appearance::refresh() {
    const bool dark = theme::isDark(m_settings.theme(), m_systemPrefersDark());
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit changed();
}

} // namespace mireva
