#pragma once

#include "core/Clock.h"
#include "ui/OverlayPanel.h"

#include <QHash>

class QButtonGroup;
class QLabel;
class QPushButton;
class QScrollArea;

namespace mireva {

class Host;
class KeyCaps;
class Rotation;
class SettingsStore;
class SoundCard;
class SoundPlayer;
class ThemeCard;
class ToggleSwitch;
class UpdateController;
class UpdateStore;

// The preferences drawer of the main window: the notification sound (a click also plays
// it), the theme, starting with the system, the version with the manual update check and
// its outcome, and the list of keyboard shortcuts. It edits the SettingsStore only; the
// window applies the preferences (theme, autostart, always-on-top) from the store.
class SettingsPanel : public OverlayPanel {
    Q_OBJECT
public:
    // How long the outcome of a manual update check shows.
    static constexpr int OutcomeMs = 3000;

    // host may be null (outside the host: the version is unknown, no check runs); sounds too
    // (a silent window). Everything else outlives the panel.
    SettingsPanel(SettingsStore& settings, UpdateStore& updates, UpdateController& updateController,
                  Host* host, SoundPlayer* sounds, Appearance& appearance, Clock* clock,
                  std::function<void()> onClose, QWidget* parent = nullptr);
    ~SettingsPanel() override;

    SoundCard* soundCard(const QString& soundId) const { return m_soundCards.value(soundId); }
    ThemeCard* themeCard(const QString& theme) const { return m_themeCards.value(theme); }
    QLabel* themeIcon() const { return m_themeIcon; }
    ToggleSwitch* autostartSwitch() const { return m_autostart; }
    QLabel* versionLabel() const { return m_version; }
    QPushButton* checkUpdateButton() const { return m_checkUpdate; }
    // The outcome of the last manual check; hidden when there is none.
    QLabel* updateOutcome() const { return m_outcome; }
    QList<KeyCaps*> shortcutKeys() const { return m_shortcutKeys; }
    // The list of shortcuts: the last stop of Tab, so the keyboard scrolls it into view.
    QWidget* shortcutList() const { return m_shortcutList; }
    QScrollArea* scrollArea() const { return m_scroll; }

protected:
    QWidget* initialFocus() const override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildSoundSection();
    QWidget* buildThemeSection();
    QWidget* buildAutostartSection();
    QWidget* buildAboutSection();
    QWidget* buildShortcutSection();
    void chooseSound(const QString& soundId);
    void showSettings();
    void showChecking();
    void showOutcome(bool success, const QString& message);
    void clearOutcome();
    void readVersion();
    void paintCheckIcon(int angle);

    SettingsStore& m_settings;
    UpdateStore& m_updates;
    UpdateController& m_updateController;
    Host* m_host;
    SoundPlayer* m_sounds;
    Appearance& m_appearance;
    Clock* m_clock;

    QScrollArea* m_scroll;
    QButtonGroup* m_soundGroup = nullptr;
    QButtonGroup* m_themeGroup = nullptr;
    QHash<QString, SoundCard*> m_soundCards;
    QHash<QString, ThemeCard*> m_themeCards;
    QLabel* m_themeIcon = nullptr;
    ToggleSwitch* m_autostart = nullptr;
    QLabel* m_version = nullptr;
    QPushButton* m_checkUpdate = nullptr;
    QLabel* m_outcome = nullptr;
    bool m_outcomeSuccess = true;
    QList<KeyCaps*> m_shortcutKeys;
    QWidget* m_shortcutList = nullptr;
    Rotation* m_checkRotation = nullptr;
    Clock::TimerId m_outcomeTimer = Clock::NoTimer;
    Clock::TimerId m_pulseTimer = Clock::NoTimer;
    int m_pulseStep = 0;
};

} // namespace mireva
