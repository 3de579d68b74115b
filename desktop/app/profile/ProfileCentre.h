#pragma once

#include "ui/ModalLayer.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace mireva {

class AppStore;
class Appearance;
class Clock;
class FocusStore;
class ProfileHomeTab;
class Session;
class SmsPhoneDialog;
class StatisticsChartPlugin;
class TeamStore;
class TeamTab;
class TodoStore;

// The account panel over the main page: the user's profile and statistics, the
// collaboration tab and the sign-out. Signed out it is a small card that leads to the
// sign-in. Its own state (range, editing, the phone dialog) starts fresh at each opening.
//
// The account changes go out as signals; the owner answers through finishNickname(),
// finishPhoneCode() and finishPhoneChange().
class ProfileCentre : public ModalLayer {
    Q_OBJECT
public:
    static constexpr int PanelWidth = 780;
    static constexpr int PanelHeight = 530;
    static constexpr int ColumnWidth = 160;

    // Everything given outlives the panel. charts: where the statistics charts come from
    // (null: the process's plugin).
    ProfileCentre(Session& session, AppStore& app, TodoStore& todos, FocusStore& focus, TeamStore& team,
                  Clock* clock, Appearance& appearance, QWidget* parent = nullptr,
                  StatisticsChartPlugin* charts = nullptr);

    ProfileHomeTab* homeTab() const { return m_home; }
    TeamTab* teamTab() const { return m_team; }
    SmsPhoneDialog* phoneDialog() const { return m_phoneDialog; }
    QToolButton* closeButton() const { return m_close; }
    QPushButton* tabButton(const QString& tab) const;
    QPushButton* signOutButton() const { return m_signOut; }
    QPushButton* signInButton() const { return m_signIn; }
    bool showsSignedInPanel() const;
    QRect panelRect() const;

    void openPhoneDialog();

    void finishNickname(const QString& error);
    void finishPhoneCode(const QString& error);
    void finishPhoneChange(const QString& error);

signals:
    void signOutRequested();
    void nicknameChangeRequested(const QString& nickname);
    void phoneCodeRequested(const QString& phone);
    void phoneChangeRequested(const QString& middleDigits, const QString& phone, const QString& code);

protected:
    void dismiss() override;
    QWidget* initialFocus() const override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showState();
    void takePendingPhoneRequest();
    void fetchMembersIfEmpty();
    void restyle();

    Session& m_session;
    AppStore& m_app;
    TeamStore& m_teamStore;
    Appearance& m_appearance;

    QWidget* m_signedOutCard;
    QPushButton* m_signIn;
    QToolButton* m_signedOutClose;
    QLabel* m_userIcon;
    QWidget* m_panel;
    QToolButton* m_close;
    QPushButton* m_homeButton;
    QPushButton* m_teamButton;
    QPushButton* m_signOut;
    QStackedWidget* m_tabs;
    ProfileHomeTab* m_home;
    TeamTab* m_team;
    SmsPhoneDialog* m_phoneDialog;
    bool m_wasSignedIn = false;
    bool m_open = false; // shown since it last closed
};

} // namespace mireva
