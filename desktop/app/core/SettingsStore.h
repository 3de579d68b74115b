#pragma once

#include "core/PersistedStore.h"

namespace mireva {

// The user's preferences, shared by both windows through storage.
class SettingsStore final : public PersistedStore {
    Q_OBJECT
public:
    explicit SettingsStore(StorageView* storage, QObject* parent = nullptr);

    QString theme() const { return m_theme; }                         // "light", "dark", "system"
    QString notificationSound() const { return m_notificationSound; } // "ding", "chime", "pop", "none"
    bool alwaysOnTop() const { return m_alwaysOnTop; }
    bool autoStart() const { return m_autoStart; }

    void setTheme(const QString& theme);
    void setNotificationSound(const QString& sound);
    void setAutoStart(bool enabled);

protected:
    QJsonObject toState() const override;
    void applyState(const QJsonObject& fields) override;

private:
    QString m_theme = QStringLiteral("system");
    QString m_notificationSound = QStringLiteral("ding");
    bool m_alwaysOnTop = false;
    bool m_autoStart = true;
};

} // namespace mireva
