#pragma once

#include "ModalLayer.h"

#include <functional>

class QPushButton;
class QToolButton;

namespace mireva {

class Appearance;
class Clock;

// A drawer along the right edge of the content area over a dimmed backdrop. A click on
// the backdrop or the close button calls onClose. It holds a ComingSoonView-like body
// until the panel it stands for is built.
class OverlayPanel : public ModalLayer {
    Q_OBJECT
public:
    OverlayPanel(const QString& heading, const QString& closeTip, const QString& body, Appearance& appearance,
                 Clock* clock, std::function<void()> onClose, QWidget* parent = nullptr);

    QString heading() const { return m_heading; }
    QToolButton* closeButton() const { return m_closeButton; }
    // A text button at the foot of the drawer.
    QPushButton* addFooterButton(const QString& text, const QString& objectName);
    QRect drawerRect() const;

protected:
    void dismiss() override { m_onClose(); }
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Appearance& m_appearance;
    QString m_heading;
    QString m_body;
    std::function<void()> m_onClose;
    QToolButton* m_closeButton;
    QPushButton* m_footerButton = nullptr;
};

} // namespace mireva
