/*
 * Draws a key combination as rounded key caps joined by "+" signs, while the label's text stays
 * the joined string for screen readers. sizeHint() and paintEvent() use the same widths from
 * capWidth(), so the painted caps fit the requested size. Colours are read from the palette at
 * paint time, and an appearance change only triggers a repaint.
 */
#include "KeyCaps.h"

#include "ui/Appearance.h"
#include "ui/Theme.h"

#include <QPainter>

namespace mireva {

namespace {
constexpr int CapHeight = 22;
constexpr int CapPadding = 7;
constexpr int JoinWidth = 14;
} // namespace

KeyCaps::KeyCaps(const QStringList& keys, Appearance& appearance, QWidget* parent)
    : QLabel(keys.join(QStringLiteral(" + ")), parent)
    , m_appearance(appearance)
    , m_keys(keys) {
    // Only a repaint is needed, because paintEvent reads the palette each time.
    connect(&appearance, &Appearance::changed, this, qOverload<>(&QWidget::update));
}

QFont KeyCaps::capFont() const {
    QFont f = font();
    f.setPointSizeF(8.5);
    f.setWeight(QFont::DemiBold);
    return f;
}

int KeyCaps::capWidth(const QString& key) const {
    // Caps are at least square: a key whose text is 6 px wide gets max(22, 6 + 14) = 22 px, and
    // wider text grows the cap.
    return std::max(CapHeight, QFontMetrics(capFont()).horizontalAdvance(key) + 2 * CapPadding);
}

QSize KeyCaps::sizeHint() const {
    int w = 0;
    for (const QString& key : m_keys)
        w += capWidth(key);
    // Example: {"Ctrl", ","} gives two cap widths plus one 14 px join; the extra 2 px is a 1 px
    // margin on each side, and the extra 4 px of height leaves room for the 2 px lower edge.
    w += JoinWidth * std::max<int>(0, int(m_keys.size()) - 1);
    return {w + 2, CapHeight + 4};
}

void KeyCaps::paintEvent(QPaintEvent*) {
    const Palette& p = m_appearance.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centres the cap together with its 2 px lower edge vertically.
    const qreal top = (height() - CapHeight - 2) / 2.0;
    qreal x = 1;
    for (qsizetype i = 0; i < m_keys.size(); ++i) {
        if (i > 0) {
            painter.setPen(p.textFaint);
            painter.setFont(font());
            painter.drawText(QRectF(x, top, JoinWidth, CapHeight), Qt::AlignCenter, QStringLiteral("+"));
            x += JoinWidth;
        }
        const int w = capWidth(m_keys.at(i));
        const QRectF cap(x, top, w, CapHeight);
        // A cap: a darker lower edge under the face.
        painter.setPen(Qt::NoPen);
        painter.setBrush(p.border);
        painter.drawRoundedRect(cap.translated(0, 2), 5, 5);
        painter.setBrush(p.dark ? p.cardHover : p.surface);
        painter.setPen(QPen(p.border, 1));
        painter.drawRoundedRect(cap.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        painter.setPen(p.text);
        painter.setFont(capFont());
        painter.drawText(cap, Qt::AlignCenter, m_keys.at(i));
        x += w;
    }
}

} // namespace mireva
