#pragma once

#include <QPointer>
#include <QWidget>

namespace mireva {

class Appearance;

// The visible keyboard focus of the custom-styled controls inside one area: a rounded ring in the
// theme's accent colour, a small gap outside whichever button of the area holds the focus. Text
// fields show their focus by their own border and get no ring. Buttons that should not show it
// after a click take the focus by Tab only (Qt::TabFocus).
class FocusRing : public QWidget {
    Q_OBJECT
public:
    static constexpr int Gap = 2;   // between the control and the ring
    static constexpr int Width = 2; // of the ring

    // Follows the focus inside area (which owns the ring); appearance outlives it.
    FocusRing(QWidget* area, Appearance& appearance);

    // The control the ring is drawn around; none while the focus is elsewhere.
    QWidget* target() const { return m_target; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow(QWidget* now);
    void place();

    QWidget* m_area;
    Appearance& m_appearance;
    QPointer<QWidget> m_target;
};

} // namespace mireva
