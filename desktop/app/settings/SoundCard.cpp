/*
 * Paints one sound choice as a rounded card on top of a QRadioButton. Colours are read from the
 * Appearance palette on every paint, so a theme switch only needs a repaint. The constructor
 * connects Appearance::changed and toggled to update(), so the tint, ring and dot follow the check
 * state. setPulse stores a phase that paintEvent turns into the dot's halo, and hitButton makes
 * the whole card clickable.
 */
#include "SoundCard.h"

#include "ui/Appearance.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace mireva {

namespace {
// The card is inset 3 pixels, leaving 58 pixels of height; the label band (top + 10, 22 tall) and
// the description band (top + 32, 18 tall) end at 50, inside it.
constexpr int CardHeight = 64;
constexpr qreal Radius = 12;
constexpr int Badge = 30;
} // namespace

SoundCard::SoundCard(QString soundId, const QString& label, QString description, QColor colour,
                     QString iconName, Appearance& appearance, QWidget* parent)
    : QRadioButton(label, parent)
    , m_appearance(appearance)
    , m_soundId(std::move(soundId))
    , m_description(std::move(description))
    , m_colour(std::move(colour))
    , m_iconName(std::move(iconName)) {
    setObjectName(QStringLiteral("soundCard-") + m_soundId);
    setAccessibleDescription(m_description);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover); // the play mark follows the pointer
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&appearance, &Appearance::changed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::toggled, this, qOverload<>(&QWidget::update));
}

bool SoundCard::showsPlayMark() const {
    // The "none" card never gets a play mark; paintEvent also lets its description run further
    // right.
    if (m_soundId == QLatin1String("none"))
        return false;
    return isChecked() || underMouse() || hasFocus();
}

void SoundCard::setPulse(qreal phase) {
    // The phase is always stored, but only the checked card repaints, because only it draws the
    // dot.
    m_pulse = phase;
    if (isChecked())
        update();
}

QSize SoundCard::sizeHint() const {
    return {140, CardHeight};
}

bool SoundCard::hitButton(const QPoint& pos) const {
    // A click anywhere on the card checks it, not only on the default radio indicator and text
    // area.
    return rect().contains(pos);
}

void SoundCard::paintEvent(QPaintEvent*) {
    const Palette& p = m_appearance.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 3-pixel inset leaves room for the halo, which is drawn 1.5 pixels outside the card, and
    // for the focus ring, which is drawn on the full rect.
    const QRectF card = QRectF(rect()).adjusted(3, 3, -3, -3);
    const bool chosen = isChecked();
    const bool hover = underMouse();

    QColor fill = p.card;
    if (chosen) {
        fill = m_colour;
        // The chosen card gets a faint wash of the sound's colour, stronger on dark palettes (0.18
        // against 0.10).
        fill.setAlphaF(p.dark ? 0.18 : 0.10);
    } else if (hover) {
        fill = p.cardHover;
    }
    QPen border(chosen ? m_colour : p.border, chosen ? 2 : 1);
    painter.setPen(border);
    painter.setBrush(fill);
    // The half-pixel shrink keeps the stroke inside the card rectangle.
    painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), Radius, Radius);
    if (chosen) {
        // The ring: a soft halo outside the border.
        QColor halo = m_colour;
        halo.setAlphaF(0.30);
        painter.setPen(QPen(halo, 3));
        painter.setBrush(Qt::NoBrush);
        // The halo's radius grows by the same 1.5 pixels as its rectangle, so it stays concentric
        // with the border.
        painter.drawRoundedRect(card.adjusted(-1.5, -1.5, 1.5, 1.5), Radius + 1.5, Radius + 1.5);
    }
    if (hasFocus())
        theme::paintFocusRing(painter, QRectF(rect()), Radius + 3, p);

    // The icon on a round badge in the sound's colour.
    const QRectF badge(card.left() + 8, card.center().y() - Badge / 2.0, Badge, Badge);
    QColor badgeFill = m_colour;
    badgeFill.setAlphaF(chosen ? 0.9 : (p.dark ? 0.22 : 0.14));
    painter.setPen(Qt::NoPen);
    painter.setBrush(badgeFill);
    painter.drawEllipse(badge);
    const QColor iconColour = chosen ? QColor(Qt::white) : m_colour;
    const int iconSize = 18;
    painter.drawPixmap(QPointF(badge.center().x() - iconSize / 2.0, badge.center().y() - iconSize / 2.0),
                       theme::icon(m_iconName, iconColour, iconSize, devicePixelRatioF()));

    // Label and description.
    const qreal textLeft = badge.right() + 8;
    const qreal labelRight = card.right() - 18; // the dot
    // Room for the play mark, which "none" never shows.
    const qreal descriptionRight = card.right() - (m_soundId == QLatin1String("none") ? 6 : 20);
    QFont f = font();
    f.setWeight(QFont::DemiBold);
    f.setPointSizeF(10);
    painter.setFont(f);
    painter.setPen(chosen ? m_colour : p.text);
    painter.drawText(QRectF(textLeft, card.top() + 10, labelRight - textLeft, 22),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
    f.setWeight(QFont::Normal);
    f.setPointSizeF(8);
    painter.setFont(f);
    painter.setPen(p.textMuted);
    const QString description =
        QFontMetrics(f).elidedText(m_description, Qt::ElideRight, int(descriptionRight - textLeft));
    painter.drawText(QRectF(textLeft, card.top() + 32, descriptionRight - textLeft, 18),
                     Qt::AlignLeft | Qt::AlignVCenter, description);

    // The pulsing dot of the chosen card, top right.
    if (chosen) {
        const QPointF centre(card.right() - 10, card.top() + 10);
        // A cosine gives a smooth loop: phase 0 gives wave 0 (halo radius 3, alpha 0.35, hidden
        // under the solid dot), and phase 0.5 gives wave 1 (radius 6, alpha 0). The halo grows and
        // fades, and phase 1 matches phase 0.
        const qreal wave = 0.5 - 0.5 * std::cos(m_pulse * 2 * M_PI);
        QColor glow = m_colour;
        glow.setAlphaF(0.35 * (1 - wave));
        painter.setBrush(glow);
        painter.drawEllipse(centre, 3 + 3 * wave, 3 + 3 * wave);
        painter.setBrush(m_colour);
        painter.drawEllipse(centre, 3, 3);
    }
    // The play mark, bottom right.
    if (showsPlayMark()) {
        const int size = 12;
        painter.drawPixmap(
            QPointF(card.right() - 8 - size, card.bottom() - 8 - size),
            theme::icon(QStringLiteral("play"), chosen ? m_colour : p.textMuted, size, devicePixelRatioF()));
    }
}

} // namespace mireva
