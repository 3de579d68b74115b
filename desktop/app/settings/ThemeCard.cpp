/*
 * Paints one theme choice as a rounded card on top of a QRadioButton: a miniature window above a
 * centred label. The card's own colours come from the current Appearance palette. The miniature
 * always uses the fixed theme::light() or theme::dark() palettes, so each card previews its theme
 * whatever the current one is. The constructor connects appearance changes and toggles to
 * update().
 */
#include "ThemeCard.h"

#include "ui/Appearance.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace mireva {

namespace {
constexpr qreal Radius = 12;

// A window drawn small in one palette: title bar, sidebar, a heading and two rows.
void paintWindow(QPainter& painter, const QRectF& r, const Palette& p) {
    // One path serves twice: it clips the interior while the parts are filled, then it is stroked
    // after restore(), so the outline is drawn unclipped on top.
    QPainterPath frame;
    frame.addRoundedRect(r, 5, 5);
    painter.fillPath(frame, p.window);
    painter.save();
    painter.setClipPath(frame);
    // A 7-pixel title bar across the top, and a 14-pixel sidebar down the left below it.
    painter.fillRect(QRectF(r.left(), r.top(), r.width(), 7), p.surface);
    painter.fillRect(QRectF(r.left(), r.top() + 7, 14, r.height() - 7), p.surface);
    painter.setPen(Qt::NoPen);
    painter.setBrush(p.accent);
    painter.drawRoundedRect(QRectF(r.left() + 3, r.top() + 11, 8, 4), 1.5, 1.5);
    painter.setBrush(p.textFaint);
    painter.drawRoundedRect(QRectF(r.left() + 3, r.top() + 18, 8, 3), 1.5, 1.5);
    painter.setBrush(p.text);
    painter.drawRoundedRect(QRectF(r.left() + 19, r.top() + 11, r.width() * 0.4, 4), 2, 2);
    painter.setBrush(p.card);
    painter.setPen(QPen(p.border, 1));
    painter.drawRoundedRect(QRectF(r.left() + 19, r.top() + 19, r.width() - 24, 7), 2, 2);
    painter.drawRoundedRect(QRectF(r.left() + 19, r.top() + 29, r.width() - 24, 7), 2, 2);
    painter.restore();
    painter.setPen(QPen(p.border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(frame);
}
} // namespace

ThemeCard::ThemeCard(QString theme, const QString& label, QColor outline, Appearance& appearance,
                     QWidget* parent)
    : QRadioButton(label, parent)
    , m_appearance(appearance)
    , m_theme(std::move(theme))
    , m_outline(std::move(outline)) {
    setObjectName(QStringLiteral("themeCard-") + m_theme);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&appearance, &Appearance::changed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::toggled, this, qOverload<>(&QWidget::update));
}

QSize ThemeCard::sizeHint() const {
    return {92, 92};
}

QSize ThemeCard::minimumSizeHint() const {
    // The card may narrow to 80 pixels when the row is tight, but its height stays 92.
    return {80, 92};
}

bool ThemeCard::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

void ThemeCard::paintMiniature(QPainter& painter, const QRectF& area) const {
    if (m_theme == QLatin1String("system")) {
        // The same window, its left half light and its right half dark.
        painter.save();
        // The two clips split the area at its centre, and the same window is painted twice, once
        // with each palette.
        painter.setClipRect(QRectF(area.left(), area.top(), area.width() / 2, area.height()));
        paintWindow(painter, area, theme::light());
        // The right clip reaches one pixel past the area's right edge, so the half of the outline
        // stroke that lies outside the frame is kept.
        painter.setClipRect(QRectF(area.center().x(), area.top(), area.width() / 2 + 1, area.height()));
        paintWindow(painter, area, theme::dark());
        painter.restore();
        return;
    }
    // Any theme other than "system" or "dark" is drawn with the light palette.
    paintWindow(painter, area, m_theme == QLatin1String("dark") ? theme::dark() : theme::light());
}

void ThemeCard::paintEvent(QPaintEvent*) {
    const Palette& p = m_appearance.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(3, 3, -3, -3);
    const bool chosen = isChecked();
    painter.setPen(QPen(chosen ? m_outline : p.border, chosen ? 2 : 1));
    // The hover fill applies only to unchosen cards.
    painter.setBrush(underMouse() && !chosen ? p.cardHover : p.card);
    painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), Radius, Radius);
    if (hasFocus())
        theme::paintFocusRing(painter, QRectF(rect()), Radius + 3, p);

    // At 92 pixels tall, the card spans 3 to 89; the miniature spans 12 to 56, and the label gets
    // 27 pixels from 60.
    const QRectF miniature(card.left() + 9, card.top() + 9, card.width() - 18, 44);
    paintMiniature(painter, miniature);

    QFont f = font();
    f.setPointSizeF(9.5);
    f.setWeight(chosen ? QFont::DemiBold : QFont::Normal);
    painter.setFont(f);
    painter.setPen(chosen ? m_outline : p.textMuted);
    painter.drawText(
        QRectF(card.left(), miniature.bottom() + 4, card.width(), card.bottom() - miniature.bottom() - 6),
        Qt::AlignCenter, text());
}

} // namespace mireva
