#pragma once

#include <QAbstractButton>

namespace mireva {

class Appearance;

// An on/off switch: a rounded track with a round knob that sits at the right, on the accent
// colour, while checked. A checkable button to the keyboard (Space, and Enter where the
// window presses focused buttons) and to a screen reader, which reads its name and its
// checked state.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int Width = 48;
    static constexpr int Height = 28;

    explicit ToggleSwitch(Appearance& appearance, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Appearance& m_appearance;
    bool m_hovered = false;
};

} // namespace mireva
