#pragma once

#include <QCheckBox>

namespace mireva {

class Appearance;

// A check box drawn as its text with an on/off switch at the right (blue when on). Keyboard
// and screen readers see the check box: its text is its name, checked is on.
class ToggleSwitch : public QCheckBox {
    Q_OBJECT
public:
    ToggleSwitch(const QString& text, Appearance& appearance, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Where the switch is drawn.
    QRect switchRect() const;

protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    Appearance& m_appearance;
};

} // namespace mireva
