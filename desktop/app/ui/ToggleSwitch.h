#pragma once

#include <QAbstractButton>

namespace mireva {

class Appearance;

// An on/off switch: a rounded track with a round knob that sits at the right, on the accent
// colour, while checked. A checkable button to the keyboard (Space, and Enter where the
// window presses focused buttons) and to a screen reader, which reads its name and its
// checked state. Given a text, it is a whole row: the text at the left, the switch at the
// right, and a press anywhere on the row toggles it; the text is then its name.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int Width = 48;
    static constexpr int Height = 28;

    explicit ToggleSwitch(Appearance& appearance, QWidget* parent = nullptr);
    ToggleSwitch(const QString& text, Appearance& appearance, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Where the track is drawn (the whole switch when it has no text).
    QRect switchRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Appearance& m_appearance;
    bool m_hovered = false;
};

} // namespace mireva
