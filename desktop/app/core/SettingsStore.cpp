#include "SettingsStore.h"

#include "core/Json.h"
#include "core/StoreKeys.h"

namespace mireva {

namespace {
constexpr QLatin1String Theme("theme");
constexpr QLatin1String NotificationSound("notificationSound");
constexpr QLatin1String AlwaysOnTop("alwaysOnTop");
constexpr QLatin1String AutoStart("autoStart");
} // namespace

SettingsStore::SettingsStore(StorageView* storage, QObject* parent)
    : PersistedStore(keys::Settings, {Theme, NotificationSound, AlwaysOnTop, AutoStart}, storage, parent) {
    hydrate();
}

QJsonObject SettingsStore::toState() const {
    return QJsonObject{{Theme, m_theme},
                       {NotificationSound, m_notificationSound},
                       {AlwaysOnTop, m_alwaysOnTop},
                       {AutoStart, m_autoStart}};
}

void SettingsStore::applyState(const QJsonObject& f) {
    json::read(f, Theme, m_theme);
    json::read(f, NotificationSound, m_notificationSound);
    json::read(f, AlwaysOnTop, m_alwaysOnTop);
    json::read(f, AutoStart, m_autoStart);
}

void SettingsStore::setTheme(const QString& theme) {
    m_theme = theme;
    commit();
}

void SettingsStore::setNotificationSound(const QString& sound) {
    m_notificationSound = sound;
    commit();
}

void SettingsStore::setAutoStart(bool enabled) {
    m_autoStart = enabled;
    commit();
}

} // namespace mireva
