#pragma once

#include <QObject>
#include <QSystemTrayIcon>

#include <memory>

class QMenu;

namespace mireva {

class Host;

// The notification-area icon and its menu. Menu entries carry their id as object name.
class TrayController : public QObject {
    Q_OBJECT
public:
    // Whether a left-button press opens the menu too: where the tray reports only the
    // press (X11's embedded tray icons), the menu opens beside bringing main forward.
    enum class LeftPress { BringsMainForward, AlsoOpensMenu };
    // The platform's way: AlsoOpensMenu on X11.
    static LeftPress platformLeftPress();

    explicit TrayController(Host& host, LeftPress leftPress = platformLeftPress(), QObject* parent = nullptr);
    ~TrayController() override;

    // Builds the menu and the icon; false (with the reason) when the application has no icon.
    bool setUp(QString* error);

    QSystemTrayIcon* icon() const { return m_icon.get(); }
    QMenu* menu() const { return m_menu.get(); }

    // What choosing an entry and clicking the icon do.
    void handleMenu(const QString& id);
    void handleActivation(QSystemTrayIcon::ActivationReason reason);

private:
    Host& m_host;
    LeftPress m_leftPress;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
};

} // namespace mireva
