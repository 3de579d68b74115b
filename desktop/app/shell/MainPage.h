#pragma once

#include <QHash>
#include <QWidget>

#include <functional>

class QStackedWidget;

namespace mireva {

class Appearance;
class ComingSoonView;
class ConfirmOverlay;
class OverlayPanel;
class Session;
class SignInOverlay;
class Sidebar;
class TaskListView;
class TitleBar;
class WindowContext;

// The main window's page: title bar, sidebar, the view of the current mode, the panels
// over the content and the sign-in dialog over everything; it also owns the window's
// keyboard shortcuts.
class MainPage : public QWidget {
    Q_OBJECT
public:
    MainPage(WindowContext& context, Session& session, Appearance& appearance, QWidget* parent = nullptr);
    ~MainPage() override;

    // Shows a message to the user; by default a small message box. Tests catch it here.
    using AlertHandler = std::function<void(const QString&)>;
    void setAlertHandler(AlertHandler handler) { m_alert = std::move(handler); }

    // Once per page: refresh the profile, then upload when someone is signed in.
    void start();

    TitleBar* titleBar() const { return m_titleBar; }
    Sidebar* sidebar() const { return m_sidebar; }
    TaskListView* taskList() const { return m_taskList; }
    // The view shown for the current mode.
    QWidget* currentView() const;
    QWidget* settingsPanel() const;
    QWidget* profilePanel() const;
    QWidget* signInPanel() const;
    ConfirmOverlay* confirmation() const { return m_confirm; }

    // Shortcut actions, also reached from the sidebar.
    void toggleWidget(bool fromKeyboard);
    void syncNow();
    // The profile drawer's sign-out: asks first, then ends the session and closes the drawer.
    void confirmSignOut();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool handleKey(QKeyEvent* event);
    bool isTyping() const;
    void focusTaskEntry();
    void showMode();
    void layoutOverlays();
    void alert(const QString& text);

    WindowContext& m_context;
    Session& m_session;
    Appearance& m_appearance;
    AlertHandler m_alert;
    TitleBar* m_titleBar;
    Sidebar* m_sidebar;
    QWidget* m_contentArea;
    QStackedWidget* m_content;
    QWidget* m_todoView;
    TaskListView* m_taskList;
    QHash<QString, QWidget*> m_views;
    OverlayPanel* m_settings;
    OverlayPanel* m_profile;
    ConfirmOverlay* m_confirm;
    SignInOverlay* m_signIn;
};

} // namespace mireva
