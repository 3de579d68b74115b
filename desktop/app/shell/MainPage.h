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
class ConfirmOverlay;
class ModePage;
class OverlayPanel;
class Session;
class SignInOverlay;
class Sidebar;
class TitleBar;
class WindowContext;

// The main window's page: title bar, sidebar, the page of the current mode, the panels
// over the content and the sign-in dialog over everything; it also owns the window's
// keyboard shortcuts and says so when the local data could not be saved.
class MainPage : public QWidget {
    Q_OBJECT
public:
    MainPage(WindowContext& context, Session& session, Appearance& appearance, QWidget* parent = nullptr);
    ~MainPage() override;

    // Shows a message to the user; by default a small message box. Tests catch it here.
    using AlertHandler = std::function<void(const QString&)>;
    void setAlertHandler(AlertHandler handler) { m_alert = std::move(handler); }

    // Once per page: clears the syncs' left-over flags, refreshes the profile, then
    // uploads every store when someone is signed in.
    void start();

    TitleBar* titleBar() const { return m_titleBar; }
    Sidebar* sidebar() const { return m_sidebar; }
    // The page of a mode; none for an unknown key.
    ModePage* modePage(const QString& key) const { return m_pages.value(key); }
    // The page shown for the current mode.
    QWidget* currentView() const;
    QWidget* settingsPanel() const;
    QWidget* profilePanel() const;
    QWidget* signInPanel() const;
    ConfirmOverlay* confirmation() const { return m_confirm; }
    // The notice that the local data could not be saved.
    QLabel* storageNotice() const { return m_storageNotice; }

    // Shortcut actions, also reached from the sidebar.
    void toggleWidget(bool fromKeyboard);
    void syncNow();
    // The profile drawer's sign-out: asks first, then ends the session and closes the drawer.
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
    void layoutOverlays();
    void alert(const QString& text);
    void showStorageNotice(bool shown);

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
    OverlayPanel* m_settings;
    OverlayPanel* m_profile;
    QPushButton* m_signOut;
    ConfirmOverlay* m_confirm;
    SignInOverlay* m_signIn;
    QLabel* m_storageNotice;
};

} // namespace mireva
