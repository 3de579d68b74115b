/*
 * Paints a centred placeholder card from the current palette: an accent icon in a soft circle, a
 * bold title and a word-wrapped muted description. It repaints whenever the appearance changes. It
 * can also paint a rounded, outlined page background of its own when it fills a window.
 */
#include "ComingSoonView.h"

#include "Appearance.h"

#include <QPainter>
#include <QPainterPath>

namespace mireva {

ComingSoonView::ComingSoonView(const QString& iconName, const QString& title, const QString& description,
                               Appearance& appearance, QWidget* parent)
    : ModePage(parent)
    , m_appearance(appearance)
    , m_icon(iconName)
    , m_title(title)
    , m_description(description) {
    setAccessibleName(title);
    connect(&appearance, &Appearance::changed, this, qOverload<>(&QWidget::update));
}

void ComingSoonView::paintEvent(QPaintEvent*) {
    const Palette& p = m_appearance.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_fillsPage) {
        QPainterPath page;
        // The half-pixel inset keeps the 1-pixel outline stroke inside the widget, so the edges do
        // not cut it.
        page.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        painter.fillPath(page, p.window);
        painter.setPen(p.outline);
        painter.drawPath(page);
    }
    // The card is at most 420 wide and leaves 24 pixels on each side of a narrow page: at width
    // 400 it is 352 wide.
    const int cardWidth = qMin(420, width() - 48);
    // The card is 220 tall and its top is 120 above the middle, so its centre sits 10 pixels above
    // the widget's centre.
    const QRectF card(width() / 2.0 - cardWidth / 2.0, height() / 2.0 - 120, cardWidth, 220);
    const QPointF iconCenter(card.center().x(), card.top() + 52);
    painter.setPen(Qt::NoPen);
    painter.setBrush(p.accentSoft);
    painter.drawEllipse(iconCenter, 30, 30);
    // The 28-pixel icon is moved back by half its size, 14, so that it sits centred in the circle
    // of radius 30.
    painter.drawPixmap(QPointF(iconCenter.x() - 14, iconCenter.y() - 14),
                       theme::icon(m_icon, p.accent, 28, devicePixelRatioF()));
    QFont f = font();
    f.setPointSizeF(14);
    f.setWeight(QFont::DemiBold);
    painter.setFont(f);
    painter.setPen(p.text);
    painter.drawText(QRectF(card.left(), card.top() + 96, card.width(), 30), Qt::AlignCenter, m_title);
    f.setPointSizeF(10);
    f.setWeight(QFont::Normal);
    painter.setFont(f);
    painter.setPen(p.textMuted);
    painter.drawText(QRectF(card.left() + 16, card.top() + 132, card.width() - 32, 80),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_description);
}

} // namespace mireva
