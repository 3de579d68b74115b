/*
 * Draws a keyboard focus ring around whichever button inside one area holds the focus. The
 * application's focusChanged signal drives follow(), which accepts only a button inside the area
 * as the new target, makes the ring the target's sibling and filters the target's events. place()
 * then fits the ring around the target whenever it moves, resizes, shows or hides. paintEvent
 * strokes a rounded outline in the accent colour, lightened on dark palettes.
 */
#include "FocusRing.h"

#include "Appearance.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace mireva {

FocusRing::FocusRing(QWidget* area, Appearance& appearance)
    : QWidget(area)
    , m_area(area)
    , m_appearance(appearance) {
    setObjectName(QStringLiteral("focusRing"));
    // Clicks pass through the ring to whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    connect(&appearance, &Appearance::changed, this, qOverload<>(&QWidget::update));
}

void FocusRing::follow(QWidget* now) {
    // Focus on a non-button or outside the area clears the target, which hides the ring.
    QWidget* target = qobject_cast<QAbstractButton*>(now) && m_area->isAncestorOf(now) ? now : nullptr;
    if (target == m_target)
        return;
    if (m_target)
        m_target->removeEventFilter(this);
    m_target = target;
    if (!target) {
        setParent(m_area); // back home, so it never goes with a part of the area that is deleted
        hide();
        return;
    }
    target->installEventFilter(this);
    // A sibling of the control, so the ring moves, clips and hides with it.
    setParent(target->parentWidget());
    place();
}

void FocusRing::place() {
    if (!m_target || !m_target->isVisible()) {
        hide();
        return;
    }
    // The ring's rectangle is the target's grown by Gap + Width = 4 px on every side, e.g. a
    // 100x36 button gives a 108x44 ring.
    const int m = Gap + Width;
    setGeometry(m_target->geometry().adjusted(-m, -m, m, m));
    show();
    // Raised so the ring paints over its sibling, the target.
    raise();
    update();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            place();
            break;
        case QEvent::ParentChange:
            // A reparented target takes the ring along, so the two stay siblings.
            setParent(m_target->parentWidget());
            place();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent*) {
    const Palette& p = m_appearance.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ring = p.dark ? p.accent.lighter(135) : p.accent;
    painter.setPen(QPen(ring, Width));
    painter.setBrush(Qt::NoBrush);
    const qreal inset = Width / 2.0;
    // The controls round their corners by about 10 px; the ring follows them at its distance.
    const qreal radius = qMin<qreal>(10 + Gap + inset, height() / 2.0 - inset);
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius, radius);
}

} // namespace mireva
