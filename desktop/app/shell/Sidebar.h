#pragma once

#include "ModeTable.h"
#include "core/Clock.h"

#include <QAbstractButton>
#include <QHash>
#include <QWidget>

namespace mireva {

class AppStore;
class Appearance;
class Rotation;
class Session;
class SyncSet;

// One control of the sidebar, painted: an icon over a short label, or the account badge.
class SidebarButton : public QAbstractButton {
    Q_OBJECT
public:
    SidebarButton(const QString& iconName, const QString& label, Appearance& appearance,
                  QWidget* parent = nullptr);

    QString label() const { return m_label; }
    bool isActive() const { return m_active; }
    void setActive(bool active);
    // The account badge: a round badge with this letter instead of the icon; ringed when set.
    void setBadge(const QString& letter, bool ringed);
    QString badgeLetter() const { return m_badge; }
    bool isRinged() const { return m_ringed; }
    void setSpinAngle(int degrees);
    // A warning mark on the icon (changes that wait for the service).
    void setWarning(bool warning);
    bool hasWarning() const { return m_warning; }
    // Where the active mode's dot is in its pulse, 0 to 1.
    void setPulsePhase(qreal phase);
    qreal pulsePhase() const { return m_pulse; }

    QSize sizeHint() const override { return {56, 56}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Appearance& m_appearance;
    QString m_icon;
    QString m_label;
    QString m_badge;
    bool m_active = false;
    bool m_ringed = false;
    bool m_hovered = false;
    bool m_warning = false;
    int m_angle = 0;
    qreal m_pulse = 0;
};

// The column at the main page's left: the logo, an entry for each mode, then manual sync
// (turning while any store syncs, marked while changes wait for the service, its tooltip
// saying when the last sync succeeded), the account badge or sign-in, the widget toggle
// and settings.
class Sidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int Width = 64;
    static constexpr int ToolTipDelayMs = 300;
    static constexpr int PulsePeriodMs = 1600;

    // Everything given outlives the sidebar.
    Sidebar(const QList<Mode>& modes, AppStore& app, Session& session, SyncSet& syncs, Clock* clock,
            Appearance& appearance, QWidget* parent = nullptr);

    SidebarButton* modeButton(const QString& mode) const { return m_modes.value(mode); }
    SidebarButton* syncButton() const { return m_sync; }
    SidebarButton* accountButton() const { return m_account; }
    SidebarButton* signInButton() const { return m_signIn; }
    SidebarButton* widgetButton() const { return m_widget; }
    SidebarButton* settingsButton() const { return m_settings; }

signals:
    void syncRequested();
    void widgetToggleRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void updateSpinner();
    QString syncToolTip() const;
    QString syncName() const;
    void pulseActiveDot();

    AppStore& m_app;
    Session& m_session;
    SyncSet& m_syncs;
    Clock* m_clock;
    Appearance& m_appearance;
    QHash<QString, SidebarButton*> m_modes;
    SidebarButton* m_sync;
    SidebarButton* m_account;
    SidebarButton* m_signIn;
    SidebarButton* m_widget;
    SidebarButton* m_settings;
    Rotation* m_syncRotation;
    Clock::TimerId m_pulseTimer = Clock::NoTimer; // runs only while the sidebar is shown
};

} // namespace mireva
