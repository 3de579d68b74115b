#pragma once

#include <QWidget>

class QToolButton;

namespace mireva {

class Appearance;
class Clock;
class Host;

// The main window's title bar: the whole bar drags the window; minimize,
// maximize/restore and close on the right.
class TitleBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int Height = 36;
    static constexpr int ToolTipDelayMs = 400;

    // host (null: outside the host, the buttons do nothing), clock and appearance outlive
    // the bar; windowLabel is the host's name of its window.
    TitleBar(Host* host, QString windowLabel, Clock* clock, Appearance& appearance,
             QWidget* parent = nullptr);

    QToolButton* minimizeButton() const { return m_minimize; }
    QToolButton* maximizeButton() const { return m_maximize; }
    QToolButton* closeButton() const { return m_close; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void minimize();
    void toggleMaximized();
    void closeWindow();
    void refreshIcons();

    Host* m_host;
    QString m_label;
    Appearance& m_appearance;
    QToolButton* m_minimize;
    QToolButton* m_maximize;
    QToolButton* m_close;
};

} // namespace mireva
