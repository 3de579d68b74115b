/*
 * Paints the widget's rounded card with a shadow and stacks its parts in a column. The column's
 * margins equal the painted margin, so the parts land inside the rounded shape rather than on the
 * shadow.
 */
#include "WidgetCard.h"

#include "ui/Appearance.h"

#include <QPainter>
#include <QVBoxLayout>

namespace mireva {

WidgetCard::WidgetCard(Appearance& appearance, QWidget* parent)
    : QWidget(parent)
    , m_appearance(appearance) {
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(margin, margin, margin, margin);
    m_column->setSpacing(0);
    connect(&appearance, &Appearance::changed, this, qOverload<>(&QWidget::update));
}

void WidgetCard::addPart(QWidget* part, int stretch) {
    m_column->addWidget(part, stretch);
}

void WidgetCard::paintEvent(QPaintEvent*) {
    const Palette& p = m_appearance.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(margin, margin, -margin, -margin);
    // A soft shadow in the margin, so the card stands off a desktop of the same colour.
    for (int i = 1; i <= 4; ++i) {
        // Four rings grow outward and shift one pixel down, with falling alpha per ring: 27, 20,
        // 13 and 6 in the dark theme, and 17, 12, 7 and 2 in the light one.
        painter.setPen(QPen(QColor(0, 0, 0, p.dark ? 34 - i * 7 : 22 - i * 5), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(card.adjusted(-i, -i + 1, i, i + 1), radius + i, radius + i);
    }
    painter.setPen(QPen(p.dark ? p.outline : p.border, 1));
    painter.setBrush(p.dark ? p.window : p.card);
    // The half-pixel inset puts the one-pixel border on whole pixels.
    painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

} // namespace mireva
