#include "PlaceholderPage.h"

#include "core/Host.h"
#include "core/HostActions.h"

#include <QPainter>
#include <QPainterPath>

namespace mireva {

PlaceholderPage::PlaceholderPage(Host& host, const QString& windowLabel, const QString& route,
                                 QWidget* parent)
    : QWidget(parent)
    , m_route(route) {
    connect(&host, &Host::eventReceived, this, [windowLabel](const QString& name, const QJsonValue&) {
        logHostEventDelivery(windowLabel, name);
    });
}

void PlaceholderPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    // Inset by half a pixel on every side so the one-pixel border line falls inside the widget
    // instead of being cut at its edge.
    background.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.fillPath(background, QColor(0xFA, 0xFA, 0xFB));
    p.setPen(QColor(0xE5, 0xE7, 0xEB));
    p.drawPath(background);
    p.setPen(QColor(0x6B, 0x72, 0x80));
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 1.4);
    p.setFont(f);
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Mireva  %1").arg(m_route));
}

} // namespace mireva
