/*
 * Paints a QCheckBox as its wrapped text with a pill-shaped switch at the right, coloured from the
 * Appearance palette. hitButton makes the whole widget toggle on a click. switchRect places the
 * pill for both painting and callers.
 */
#include "ToggleSwitch.h"

#include "ui/Appearance.h"
#include "ui/Theme.h"

#include <QPainter>

namespace mireva {

namespace {
constexpr int SwitchWidth = 44;
constexpr int SwitchHeight = 24;
} // namespace

ToggleSwitch::ToggleSwitch(const QString& text, Appearance& appearance, QWidget* parent)
    : QCheckBox(text, parent)
    , m_appearance(appearance) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&appearance, &Appearance::changed, this, qOverload<>(&QWidget::update));
}

QSize ToggleSwitch::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text()) + SwitchWidth + 24, SwitchHeight + 12};
}

QSize ToggleSwitch::minimumSizeHint() const {
    return {SwitchWidth + 8, SwitchHeight + 12};
}

QRect ToggleSwitch::switchRect() const {
    // The pill sits 4 pixels from the right edge and is centred vertically: at the hinted height
    // of 36, its top is at 6.
    return {width() - SwitchWidth - 4, (height() - SwitchHeight) / 2, SwitchWidth, SwitchHeight};
}

bool ToggleSwitch::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    const Palette& p = m_appearance.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(isEnabled() ? p.text : p.textFaint);
    const QRect s = switchRect();
    // The text is confined to the space left of the switch, minus an 8-pixel gap, and wraps there.
    painter.drawText(QRect(0, 0, s.left() - 8, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                     text());

    const bool on = isChecked();
    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? p.accent : p.border);
    painter.drawRoundedRect(QRectF(s), SwitchHeight / 2.0, SwitchHeight / 2.0);
    const qreal knob = SwitchHeight - 6;
    // The knob is 18 pixels wide with a 3-pixel inset. QRect::right() is left + 43, so "on" puts
    // it at left + 23 and "off" at left + 3.
    const qreal x = on ? s.right() + 1 - 3 - knob : s.left() + 3;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, s.top() + 3, knob, knob));
    if (hasFocus())
        theme::paintFocusRing(painter, QRectF(s).adjusted(-3, -3, 3, 3), SwitchHeight / 2.0 + 3, p);
}

} // namespace mireva
