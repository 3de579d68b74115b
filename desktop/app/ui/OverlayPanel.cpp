/*
 * Paints a dimmed backdrop over its whole size with a 350 px wide drawer along its right edge,
 * holding a heading, wrapped body text, a close button and optionally a footer button. The close
 * button, a click on the backdrop and Escape (through dismiss) call the onClose callback; the
 * panel does not hide itself. resizeEvent keeps the child buttons pinned to the drawer's corners
 * as the panel's size changes, and the Appearance's changed signal recolours the icon, the footer
 * button and the painting.
 */
#include "OverlayPanel.h"

#include "Appearance.h"
#include "DelayedToolTip.h"

#include "Theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace mireva {

namespace {
// The drawer's width in px; the footer button's width is derived from it as well.
constexpr int DrawerWidth = 350;
}

OverlayPanel::OverlayPanel(const QString& heading, const QString& closeTip, const QString& body,
                           Appearance& appearance, Clock* clock, std::function<void()> onClose,
                           QWidget* parent)
    : ModalLayer(parent)
    , m_appearance(appearance)
    , m_heading(heading)
    , m_body(body)
    , m_onClose(std::move(onClose)) {
    m_closeButton = new QToolButton(this);
    m_closeButton->setObjectName(QStringLiteral("closePanel"));
    m_closeButton->setToolTip(closeTip);
    m_closeButton->setAccessibleName(closeTip);
    m_closeButton->setAutoRaise(true);
    m_closeButton->setFixedSize(30, 30);
    m_closeButton->setCursor(Qt::PointingHandCursor);
    DelayedToolTip::attach(m_closeButton, clock, 300, DelayedToolTip::Side::Below);
    connect(m_closeButton, &QToolButton::clicked, this, [this] { m_onClose(); });
    // Run once now and again on each theme change, so the close icon takes the current muted text
    // colour at the widget's device pixel ratio.
    const auto refresh = [this] {
        m_closeButton->setIcon(
            theme::icon(QStringLiteral("close"), m_appearance.palette().textMuted, 16, devicePixelRatioF()));
        update();
    };
    connect(&appearance, &Appearance::changed, this, refresh);
    refresh();
}

QRect OverlayPanel::drawerRect() const {
    // The drawer hugs the right edge; on a panel narrower than 350 px its left edge is negative.
    return QRect(width() - DrawerWidth, 0, DrawerWidth, height());
}

QPushButton* OverlayPanel::addFooterButton(const QString& text, const QString& objectName) {
    // Only the most recently added footer button is tracked, and only it is kept in place by
    // resizeEvent.
    m_footerButton = new QPushButton(text, this);
    m_footerButton->setObjectName(objectName);
    m_footerButton->setCursor(Qt::PointingHandCursor);
    m_footerButton->setFixedSize(DrawerWidth - 48, 36);
    const auto style = [this] {
        const Palette& p = m_appearance.palette();
        m_footerButton->setStyleSheet(
            QStringLiteral("QPushButton { border:1px solid %1; border-radius:8px; background:%2; color:%3; }"
                           "QPushButton:hover { background:%4; }")
                .arg(p.border.name(), p.card.name(), p.danger.name(), p.dangerSoft.name()));
    };
    // The connection's context is the button, so it ends when the button is deleted.
    connect(&m_appearance, &Appearance::changed, m_footerButton, style);
    style();
    // Placed at once rather than at the next resize; the null event is never read.
    resizeEvent(nullptr);
    return m_footerButton;
}

void OverlayPanel::resizeEvent(QResizeEvent*) {
    const QRect d = drawerRect();
    // The close button sits 44 px left of the drawer's right edge and 16 px down from its top.
    m_closeButton->move(d.right() - 44, d.top() + 16);
    if (m_footerButton)
        m_footerButton->move(d.left() + 24, d.bottom() - 24 - m_footerButton->height());
}

void OverlayPanel::mousePressEvent(QMouseEvent* event) {
    if (!drawerRect().contains(event->position().toPoint()))
        m_onClose();
    // Presses inside the drawer are accepted as well, so none reach the widgets behind the panel.
    event->accept();
}

void OverlayPanel::paintEvent(QPaintEvent*) {
    const Palette& p = m_appearance.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), p.backdrop);
    const QRect d = drawerRect();
    painter.fillRect(d, p.card);
    painter.fillRect(QRect(d.left(), d.top(), 1, d.height()), p.border);
    QFont f = font();
    f.setPointSizeF(13);
    f.setWeight(QFont::Bold);
    painter.setFont(f);
    painter.setPen(p.text);
    // The heading's box is 80 px narrower than the drawer, leaving room for the close button at
    // its right.
    painter.drawText(QRect(d.left() + 24, d.top() + 16, d.width() - 80, 30), Qt::AlignVCenter, m_heading);
    f.setPointSizeF(10);
    f.setWeight(QFont::Normal);
    painter.setFont(f);
    painter.setPen(p.textMuted);
    // Body text starts 68 px down, below the heading row, and wraps within the drawer less 24 px
    // on each side.
    painter.drawText(QRect(d.left() + 24, d.top() + 68, d.width() - 48, 200), Qt::AlignTop | Qt::TextWordWrap,
                     m_body);
}

} // namespace mireva
