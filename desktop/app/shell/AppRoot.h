#pragma once

#include "ui/Appearance.h"

#include <QWidget>

#include <optional>

namespace mireva {

class LegalDocumentViewer;
class MainPage;
class Session;
class UpdateController;
class UpdateDialog;
class UpdateStore;
class WidgetPage;
class WindowContext;

// The root of every window's page. It shows the page of the route ("/" the main page,
// "/widget" the widget page), applies the preferences to its window (theme, autostart,
// always-on-top), and handles the host's two events for its window.
class AppRoot : public QWidget {
    Q_OBJECT
public:
    AppRoot(WindowContext& context, Session& session, const QString& route,
            Appearance::SystemPreference systemPrefersDark = theme::systemPrefersDark,
            QWidget* parent = nullptr);

    QString route() const { return m_route; }
    Appearance& appearance() { return *m_appearance; }
    QWidget* page() const { return m_page; }
    MainPage* mainPage() const { return m_mainPage; }
    WidgetPage* widgetPage() const { return m_widgetPage; }
    // Built on first use.
    LegalDocumentViewer* legalViewer();
    UpdateStore& updates() { return *m_updates; }
    // The checks and "立即更新" of this window; the preferences panel starts the manual check.
    UpdateController& updateController() { return *m_updateController; }
    // Built on first use; null on a page without its own offer.
    UpdateDialog* updateDialog();

    void handleHostEvent(const QString& name);

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void toggleWidgetFromTray();
    void startFocusFromTray();
    void applyTheme();
    void applySettings();

    WindowContext& m_context;
    Session& m_session;
    QString m_route;
    Appearance* m_appearance;
    QWidget* m_page = nullptr;
    MainPage* m_mainPage = nullptr;
    WidgetPage* m_widgetPage = nullptr;
    LegalDocumentViewer* m_legal = nullptr;
    UpdateStore* m_updates;
    UpdateController* m_updateController;
    UpdateDialog* m_updateDialog = nullptr;
    std::optional<bool> m_appliedAutoStart;
    std::optional<bool> m_appliedOnTop;
};

} // namespace mireva
