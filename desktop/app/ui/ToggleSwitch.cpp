/*
 * Paints a checkable button as a rounded track with a round knob, taking colours from the shared
 * Appearance palette. It repaints when the appearance changes or the pointer enters or leaves. The
 * focus ring is drawn around the whole widget.
 */
#include "ToggleSwitch.h"

#include "Appearance.h"

#include <QPainter>
#include <QPainterPath>

namespace mireva {

namespace {
// The fixed 48×28 size leaves a 42×22 track at (3,3), with a track radius of 11.
constexpr int TrackInset = 3; // room for the focus ring around the track
constexpr int KnobMargin = 2;
} // namespace

ToggleSwitch::ToggleSwitch(Appearance& appearance, QWidget* parent)
    : QAbstractButton(parent)
    , m_appearance(appearance) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(Width, Height);
    // qOverload picks the no-argument update(), since QWidget::update is overloaded.
    connect(&appearance, &Appearance::changed, this, qOverload<>(&QWidget::update));
}

QSize ToggleSwitch::sizeHint() const {
    return {Width, Height};
}

void ToggleSwitch::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ToggleSwitch::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    const Palette& p = m_appearance.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.5);
    const QRectF track = QRectF(rect()).adjusted(TrackInset, TrackInset, -TrackInset, -TrackInset);
    const qreal radius = track.height() / 2;
    // The unchecked track is lightened from cardHover on dark, or is a fixed grey on light. Hover
    // then lightens or darkens whichever fill applies.
    QColor fill = isChecked() ? p.accent : (p.dark ? p.cardHover.lighter(140) : QColor("#cbd5e1"));
    if (m_hovered && isEnabled())
        fill = p.dark ? fill.lighter(115) : fill.darker(108);
    QPainterPath path;
    path.addRoundedRect(track, radius, radius);
    painter.fillPath(path, fill);

    const qreal knob = track.height() - 2 * KnobMargin;
    // The knob is 22 - 4 = 18 across. Unchecked it sits at x = 5. Checked, it sits at 45 - 2 - 18
    // = 25, because QRectF::right() is left plus width.
    const qreal x = isChecked() ? track.right() - KnobMargin - knob : track.left() + KnobMargin;
    const QRectF knobRect(x, track.top() + KnobMargin, knob, knob);
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.8));
    painter.setBrush(Qt::white);
    painter.drawEllipse(knobRect);

    // The ring radius is 11 + 3 = 14, half the 28 px height, so the ring is a pill that follows
    // the track.
    if (hasFocus())
        theme::paintFocusRing(painter, QRectF(rect()), radius + TrackInset, p);
}

} // namespace mireva
