#pragma once

#include "ModeTable.h"

#include <QHash>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace mireva {

class Appearance;
class CompletionAnnouncement;
class TaskCountdownAnnouncement;
class CompletionOverlay;
class ConfirmOverlay;
class FocusTicker;
class ModePage;
class OverlayPanel;
class ProfileCentre;
class Session;
class SettingsPanel;
class SignInOverlay;
class Sidebar;
class TitleBar;
class UpdateController;
class UpdateStore;
class WindowContext;

// The main window's page: title bar, sidebar, the page of the current mode, the panels
// over the content, the sign-in dialog over everything and the completion card above it all;
// it also owns the window's keyboard shortcuts, runs the focus countdown with its
// announcement, and says so when the local data could not be saved.
class MainPage : public QWidget {
    Q_OBJECT
public:
    MainPage(WindowContext& context, Session& session, Appearance& appearance, UpdateStore& updates,
             UpdateController& updateController, QWidget* parent = nullptr);
    ~MainPage() override;

    // Shows a message to the user; by default a small message box. Tests catch it here.
    using AlertHandler = std::function<void(const QString&)>;
    void setAlertHandler(AlertHandler handler) { m_alert = std::move(handler); }

    // Once per page: clears the syncs' left-over flags, refreshes the profile, then
    // uploads every store when someone is signed in.
    void start();

    TitleBar* titleBar() const { return m_titleBar; }
    Sidebar* sidebar() const { return m_sidebar; }
    // The page of a mode, built now if it has not shown yet; none for an unknown key.
    ModePage* modePage(const QString& key);
    // The page shown for the current mode.
    QWidget* currentView() const;
    // The panels over the page, built now if they have not shown yet.
    QWidget* settingsPanel();
    QWidget* profilePanel();
    QWidget* signInPanel();
    ConfirmOverlay* confirmation() const { return m_confirm; }
    CompletionOverlay* completion() const { return m_completion; }
    FocusTicker& focusTicker() const { return *m_focusTicker; }
    CompletionAnnouncement& announcement() const { return *m_announcement; }
    // The notice that the local data could not be saved.
    QLabel* storageNotice() const { return m_storageNotice; }

    // Shortcut actions, also reached from the sidebar.
    void toggleWidget(bool fromKeyboard);
    void syncNow();
    // The profile drawer's sign-out: asks first (warning of changes the service has not
    // got, with the choice to sync them first), then ends the session and closes the drawer.
    void confirmSignOut();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void giveStartFocus();
    bool handleKey(QKeyEvent* event);
    bool isTyping() const;
    void showMode();
    // A page or panel is built the first time it shows: what the window does not show at
    // start costs neither memory nor start time. The stores behind them live from the start.
    ModePage* builtPage(const QString& key);
    SettingsPanel* builtSettings();
    ProfileCentre* builtProfile();
    SignInOverlay* builtSignIn();
    void layoutOverlays();
    void alert(const QString& text);
    void showStorageNotice(bool shown);
    void signOut();
    // Syncs every store, then signs out once nothing waits; a failed sync keeps the session.
    void syncThenSignOut();
    void showCompletion();

    WindowContext& m_context;
    Session& m_session;
    Appearance& m_appearance;
    AlertHandler m_alert;
    bool m_startFocusGiven = false;
    QList<Mode> m_modes;
    TitleBar* m_titleBar;
    Sidebar* m_sidebar;
    QWidget* m_contentArea;
    QStackedWidget* m_content;
    QHash<QString, ModePage*> m_pages;
    UpdateStore& m_updates;
    UpdateController& m_updateController;
    SettingsPanel* m_settings = nullptr;
    ProfileCentre* m_profile = nullptr;
    ConfirmOverlay* m_confirm;
    SignInOverlay* m_signIn = nullptr;
    FocusTicker* m_focusTicker;
    CompletionAnnouncement* m_announcement;
    TaskCountdownAnnouncement* m_taskCountdowns = nullptr;
    CompletionOverlay* m_completion;
    QLabel* m_storageNotice;
};

} // namespace mireva
