/*
 * Paints the collapsed widget's round badge and turns pointer input into either a drag request or
 * a click. A press records the global point. A move beyond dragThreshold on either axis emits
 * dragRequested once, and clears the button's down state so the later release is swallowed.
 * Otherwise the base button class handles press and release, and its clicked signal is forwarded
 * as expandRequested. Focus that arrives by Tab, Backtab or a shortcut turns on a focus ring.
 */
#include "FloatingIcon.h"

#include "ui/Appearance.h"

#include <QFile>
#include <QFocusEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace mireva {

FloatingIcon::FloatingIcon(Appearance& appearance, QWidget* parent)
    : QAbstractButton(parent)
    , m_appearance(appearance) {
    setObjectName(QStringLiteral("floatingIcon"));
    setToolTip(QStringLiteral("点击展开"));
    setAccessibleName(QStringLiteral("展开挂件"));
    setAccessibleDescription(QStringLiteral("点击展开"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, &FloatingIcon::expandRequested);
    // Repaints on theme changes, since every colour is read from the palette at paint time.
    connect(&appearance, &Appearance::changed, this, qOverload<>(&QWidget::update));
}

QSize FloatingIcon::sizeHint() const {
    return QSize(50, 50);
}

void FloatingIcon::mousePressEvent(QMouseEvent* event) {
    m_pressAt = event->globalPosition().toPoint();
    // Each press starts fresh, so a drag is requested at most once per press.
    m_dragged = false;
    QAbstractButton::mousePressEvent(event);
}

void FloatingIcon::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragged && event->buttons().testFlag(Qt::LeftButton)) {
        const QPoint d = event->globalPosition().toPoint() - m_pressAt;
        // Either axis alone counts: a move of 4 pixels right and 0 down passes the threshold of 3.
        if (qAbs(d.x()) > dragThreshold || qAbs(d.y()) > dragThreshold) {
            m_dragged = true;
            setDown(false); // the release of a drag is no click
            emit dragRequested();
            return;
        }
    }
    QAbstractButton::mouseMoveEvent(event);
}

void FloatingIcon::mouseReleaseEvent(QMouseEvent* event) {
    if (m_dragged) {
        m_dragged = false;
        setDown(false);
        // Accepted and kept from the base class, so the release that ends a drag raises no click.
        event->accept();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void FloatingIcon::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason r = event->reason();
    // Mouse clicks and window activation leave this false, so the ring shows only for keyboard
    // focus.
    m_keyboardFocus = r == Qt::TabFocusReason || r == Qt::BacktabFocusReason || r == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
}

void FloatingIcon::paintEvent(QPaintEvent*) {
    const Palette& p = m_appearance.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
    // The product's logo on a round badge; the shipped image where the resources hold one.
    const QString imagePath = QStringLiteral(":/floating_logo.png");
    if (QFile::exists(imagePath)) {
        const QIcon image(imagePath);
        QPainterPath clip;
        clip.addEllipse(circle);
        painter.setClipPath(clip);
        painter.drawPixmap(circle.toRect(), image.pixmap(circle.size().toSize(), devicePixelRatioF()));
        painter.setClipping(false);
    } else if (const QString logoPath = QStringLiteral(":/mireva/icons/mireva.svg");
               QFile::exists(logoPath)) {
        // The application logo's rounded square, grown until it covers the circle.
        QPainterPath clip;
        clip.addEllipse(circle);
        painter.setClipPath(clip);
        // For the 48-pixel circle of a 50 x 50 icon, the logo is drawn about 54.9 pixels wide, so
        // its rounded corners fall outside the clip.
        const qreal grown = circle.width() * 256.0 / 224.0;
        QRectF logoRect(0, 0, grown, grown);
        logoRect.moveCenter(circle.center());
        QIcon(logoPath).paint(&painter, logoRect.toAlignedRect());
        painter.setClipping(false);
    } else {
        // Used when neither resource exists: an accent disc with a bold letter.
        painter.setPen(Qt::NoPen);
        painter.setBrush(p.accent);
        painter.drawEllipse(circle);
        QFont f = font();
        f.setBold(true);
        f.setPixelSize(22);
        painter.setFont(f);
        painter.setPen(p.accentText);
        painter.drawText(circle, Qt::AlignCenter, QStringLiteral("M"));
    }
    if (hasFocus() && m_keyboardFocus) {
        painter.setClipping(false);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(theme::focusRingColor(p), theme::FocusRingWidth));
        // Drawn on the badge's own outline rectangle.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

} // namespace mireva
