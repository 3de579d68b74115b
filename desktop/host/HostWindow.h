#pragma once

#include "AppConfig.h"

#include <QWidget>

namespace mireva {

// A top-level, frameless, translucent window of the host holding one page. A close
// request from the system hides it; it is never destroyed while the program runs.
class HostWindow : public QWidget {
    Q_OBJECT
public:
    explicit HostWindow(const WindowConfig& config, QWidget* parent = nullptr);

    // A size the window asks for, made to fit the screen's available area (without its
    // panels): a laptop of 1366 x 768 has less room than the start size of the main window.
    static QSize fitted(QSize wanted, QSize available);

    const WindowConfig& config() const { return m_config; }
    QString label() const { return m_config.label; }

    // The page of the window's route; the window takes ownership.
    void setPage(QWidget* page);
    QWidget* page() const { return m_page; }

    void setResizable(bool resizable);
    bool isResizable() const { return m_resizable; }
    void setAlwaysOnTop(bool onTop);
    void setMinimumSizeOrNone(std::optional<QSize> size);

signals:
    void moved();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // Out of the taskbar, on every workspace: what the configuration asks of the window manager.
    void applyDesktopStates();
    // Changing window flags hides a window; this keeps it shown where it was.
    void changeFlag(Qt::WindowType flag, bool on);

    WindowConfig m_config;
    QWidget* m_page = nullptr;
    bool m_resizable = true;
    QSize m_minimumSize;
};

} // namespace mireva
