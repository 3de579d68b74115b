#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>

class QLabel;
class QStackedWidget;
class QTabBar;
class QToolButton;

namespace mireva {

class AppStore;
class Appearance;
class AuthStore;
class Clock;
class FloatingIcon;
class FocusStore;
class Host;
class NoteStore;
class Session;
class SignInOverlay;
class TeamStore;
class Today;
class TodoStore;
class WebFrameLoader;
class WidgetCard;
class WidgetHeader;
class WidgetWindowController;

// The stores the widget page reads and changes: the same persisted stores as the main
// window's, in the widget window's own copies.
struct WidgetStores {
    TodoStore& todos;
    NoteStore& notes;
    FocusStore& focus;
    TeamStore& team;
    AuthStore& auth;
    AppStore& app;
    Today& today;
};

// The page of the desktop widget window: the sign-in card while nobody is signed in,
// otherwise the card with the task, note and focus tabs, or the floating icon it folds into.
// Its views are built when the window first shows, so a widget never opened costs little.
class WidgetPage : public QWidget {
    Q_OBJECT
public:
    enum class View { SignedOut, Card, Icon };

    // host may be null (outside the host); every reference outlives the page.
    WidgetPage(WidgetStores stores, Session& session, Host* host, Clock* clock, QString windowLabel,
               Appearance& appearance, QWidget* parent = nullptr);
    ~WidgetPage() override;

    void setWebFrames(WebFrameLoader* webFrames) { m_webFrames = webFrames; }
    // The page's start: on top, docked at the right edge, listening for the window's moves and
    // "widget-toggle", the members and the never-empty note list looked after.
    void start();

    WidgetWindowController& windowController() const { return *m_window; }
    View view() const;
    bool isBuilt() const { return m_card != nullptr; }
    // The tab shown: "todo", "note" or "focus".
    QString currentTab() const;
    void selectTab(const QString& id);
    QWidget* tabContent(const QString& id) const { return m_tabs.value(id); }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    QWidget* buildSignedOutCard();
    QWidget* buildCard();
    void showView();
    void onSessionChanged();
    void keepOneNote();
    void signIn();
    void showFailure(const QString& text);
    void refreshPin();
    void refreshTabLook();
    void layoutOverlay();

    WidgetStores m_stores;
    Session& m_session;
    Host* m_host;
    Clock* m_clock;
    QString m_label;
    Appearance& m_appearance;
    WebFrameLoader* m_webFrames = nullptr;
    WidgetWindowController* m_window;
    bool m_wasSignedIn = false;
    bool m_addingNote = false;

    QStackedWidget* m_views = nullptr;
    QWidget* m_signedOut = nullptr;
    WidgetCard* m_card = nullptr;
    FloatingIcon* m_icon = nullptr;
    QToolButton* m_pin = nullptr;
    WidgetHeader* m_cardHeader = nullptr;
    QTabBar* m_tabBar = nullptr;
    QStackedWidget* m_tabStack = nullptr;
    QHash<QString, QWidget*> m_tabs;
    SignInOverlay* m_signIn = nullptr;
};

} // namespace mireva
