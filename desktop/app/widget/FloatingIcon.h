#pragma once

#include <QAbstractButton>
#include <QPoint>

namespace mireva {

class Appearance;

// The collapsed widget: a round logo filling its window. Dragging it more than a few pixels
// asks for a window drag (once per press); a click, Enter or Space, or a screen reader's
// press action asks to expand.
class FloatingIcon : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int dragThreshold = 3;

    explicit FloatingIcon(Appearance& appearance, QWidget* parent = nullptr);

    QSize sizeHint() const override;

signals:
    void dragRequested();
    void expandRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    Appearance& m_appearance;
    QPoint m_pressAt;
    bool m_dragged = false;
    bool m_keyboardFocus = false; // the ring shows for focus that came by the keyboard
};

} // namespace mireva
