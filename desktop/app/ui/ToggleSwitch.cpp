#include "ToggleSwitch.h"

#include "Appearance.h"

#include <QPainter>
#include <QPainterPath>

namespace mireva {

namespace {
constexpr int TrackInset = 3; // room for the focus ring around the track
constexpr int KnobMargin = 2;
constexpr int TextGap = 12;
constexpr int RowPadding = 8;
} // namespace

ToggleSwitch::ToggleSwitch(Appearance& appearance, QWidget* parent)
    : QAbstractButton(parent)
    , m_appearance(appearance) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(Width, Height);
    connect(&appearance, &Appearance::changed, this, qOverload<>(&QWidget::update));
}

ToggleSwitch::ToggleSwitch(const QString& text, Appearance& appearance, QWidget* parent)
    : ToggleSwitch(appearance, parent) {
    setText(text);
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const {
    if (text().isEmpty())
        return {Width, Height};
    return {fontMetrics().horizontalAdvance(text()) + TextGap + Width, Height + RowPadding};
}

QSize ToggleSwitch::minimumSizeHint() const {
    return text().isEmpty() ? sizeHint() : QSize(Width, Height + RowPadding);
}

QRect ToggleSwitch::switchRect() const {
    return {width() - Width, (height() - Height) / 2, Width, Height};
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
    const QRect area = switchRect();
    if (!text().isEmpty()) {
        painter.setPen(p.text);
        painter.drawText(QRect(0, 0, area.left() - TextGap, height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text());
    }
    const QRectF track = QRectF(area).adjusted(TrackInset, TrackInset, -TrackInset, -TrackInset);
    const qreal radius = track.height() / 2;
    QColor fill = isChecked() ? p.accent : (p.dark ? p.cardHover.lighter(140) : QColor("#cbd5e1"));
    if (m_hovered && isEnabled())
        fill = p.dark ? fill.lighter(115) : fill.darker(108);
    QPainterPath path;
    path.addRoundedRect(track, radius, radius);
    painter.fillPath(path, fill);

    const qreal knob = track.height() - 2 * KnobMargin;
    const qreal x = isChecked() ? track.right() - KnobMargin - knob : track.left() + KnobMargin;
    const QRectF knobRect(x, track.top() + KnobMargin, knob, knob);
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.8));
    painter.setBrush(Qt::white);
    painter.drawEllipse(knobRect);

    if (hasFocus())
        theme::paintFocusRing(painter, QRectF(area), radius + TrackInset, p);
}

} // namespace mireva
