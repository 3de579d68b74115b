#pragma once

#include "core/PersistedStore.h"

namespace mireva {

// The shell's UI state: the main window's mode and which panels are open. Every field is
// persisted, so a restart reopens what was open.
class AppStore final : public PersistedStore {
    Q_OBJECT
public:
    explicit AppStore(StorageView* storage, QObject* parent = nullptr);

    QString currentMode() const { return m_currentMode; } // "todo", "calendar", "note", "focus"
    bool showSettings() const { return m_showSettings; }
    bool showProfile() const { return m_showProfile; }
    QString profileTab() const { return m_profileTab; } // "home", "team"
    bool pendingBindPhone() const { return m_pendingBindPhone; }
    bool showLegalModal() const { return m_showLegalModal; }
    QString legalDocType() const { return m_legalDocType; } // "terms", "privacy"

    void setMode(const QString& mode);
    void toggleSettings();
    void toggleProfile();
    void setShowProfile(bool show);
    void setProfileTab(const QString& tab);
    void openProfileWithTab(const QString& tab);
    void openBindPhone();
    void clearPendingBindPhone();
    void openLegalModal(const QString& type);
    void closeLegalModal();

protected:
    QJsonObject toState() const override;
    void applyState(const QJsonObject& fields) override;

private:
    QString m_currentMode = QStringLiteral("todo");
    bool m_showSettings = false;
    bool m_showProfile = false;
    QString m_profileTab = QStringLiteral("home");
    bool m_pendingBindPhone = false;
    bool m_showLegalModal = false;
    QString m_legalDocType = QStringLiteral("terms");
};

} // namespace mireva
