/*
 * Paints each note row as a rounded card and sizes rows to fit a title line, two preview lines and
 * a date. The text comes from the model's roles. The selection tint follows SelectedRole, not the
 * view's selection state, and hover follows the index given to setHovered. deleteRect and paint
 * derive the button from the same card geometry, so the pane's hit tests match what is drawn.
 */
#include "notes/NoteRowDelegate.h"

#include "notes/NoteListModel.h"
#include "ui/Appearance.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace mireva {

namespace {
constexpr int Margin = 6; // around the card
constexpr int Pad = 12;   // inside the card
constexpr int Gap = 4;    // between the lines
// The delete button is a square of this many pixels, inset Pad / 2 from the card's top and right
// edges.
constexpr int DeleteSize = 26;

QFont titleFont(const QFont& base) {
    QFont f = base;
    f.setWeight(QFont::DemiBold);
    return f;
}

QFont smallFont(const QFont& base) {
    QFont f = base;
    f.setPointSizeF(base.pointSizeF() * 0.85);
    return f;
}

// At most two lines of text in width, the second cut with an ellipsis when more would follow.
QStringList twoLines(const QString& text, const QFont& font, int width) {
    QString flat = text;
    // Line ends become spaces so the layout breaks lines only by width.
    flat.replace(u'\n', u' ');
    QTextLayout layout(flat, font);
    layout.beginLayout();
    QStringList lines;
    for (int i = 0; i < 2; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The second line takes all the remaining text and is elided to width, so the ellipsis
        // shows only when the rest does not fit.
        if (i == 1)
            lines << QFontMetrics(font).elidedText(flat.mid(line.textStart()), Qt::ElideRight, width);
        else
            lines << flat.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}
} // namespace

NoteRowDelegate::NoteRowDelegate(Appearance& appearance, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_appearance(appearance) {}

QRect NoteRowDelegate::deleteRect(const QRect& rowRect) const {
    // The card is inset Margin at the sides and Margin / 2 at top and bottom. Example: a row at
    // (0,0), 300 wide, gives a card spanning x 6 to 293 and a button at x 261, y 9.
    const QRect card = rowRect.adjusted(Margin, Margin / 2, -Margin, -Margin / 2);
    return QRect(card.right() - Pad / 2 - DeleteSize, card.top() + Pad / 2, DeleteSize, DeleteSize);
}

QSize NoteRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const QFontMetrics title(titleFont(option.font));
    const QFontMetrics small(smallFont(option.font));
    const QFontMetrics body(option.font);
    // Margin counts once because the card keeps half of it above and half below. Example: title
    // 20, body 18 and small 15 pixels high give 6 + 24 + 20 + 4 + 36 + 4 + 15 = 109.
    return QSize(200, Margin + 2 * Pad + title.height() + Gap + 2 * body.height() + Gap + small.height());
}

void NoteRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const Palette& pal = m_appearance.palette();
    const bool selected = index.data(NoteListModel::SelectedRole).toBool();
    const bool hovered = m_hovered == index;
    const bool focused = option.state & QStyle::State_HasFocus;
    const QRect card = option.rect.adjusted(Margin, Margin / 2, -Margin, -Margin / 2);

    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(card, 8, 8);
    p->fillPath(shape, selected ? pal.accentSoft : hovered ? pal.cardHover : pal.card);
    if (selected) {
        // Clipping to the card's shape rounds the 3-pixel bar's corners with the card; clipping is
        // switched off before the focus outline is drawn.
        p->setClipPath(shape);
        p->fillRect(QRect(card.left(), card.top(), 3, card.height()), pal.accent);
        p->setClipping(false);
    }
    if (focused) {
        p->setPen(QPen(pal.accent, 1, Qt::DashLine));
        p->drawPath(shape);
    }

    const QRect del = deleteRect(option.rect);
    const int textLeft = card.left() + Pad;
    // Only the title stops 4 pixels short of the button: in the example row textLeft is 18 and
    // textWidth is 261 - 4 - 18 = 239, while the preview and the date get 263.
    const int textWidth = del.left() - 4 - textLeft;
    int y = card.top() + Pad;

    const QFont tf = titleFont(option.font);
    const QFontMetrics tm(tf);
    p->setFont(tf);
    p->setPen(pal.text);
    p->drawText(QRect(textLeft, y, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                tm.elidedText(index.data(NoteListModel::TitleRole).toString(), Qt::ElideRight, textWidth));
    y += tm.height() + Gap;

    const QFontMetrics bm(option.font);
    p->setFont(option.font);
    p->setPen(pal.textMuted);
    const int previewWidth = card.right() - Pad - textLeft;
    for (const QString& line :
         twoLines(index.data(NoteListModel::PreviewRole).toString(), option.font, previewWidth)) {
        p->drawText(QRect(textLeft, y, previewWidth, bm.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += bm.height();
    }
    // The date is anchored to the card's bottom, its box ending Pad above the card's last pixel,
    // whatever height the preview took.
    y = card.bottom() - Pad - QFontMetrics(smallFont(option.font)).height() + 1;
    p->setFont(smallFont(option.font));
    p->setPen(pal.textFaint);
    p->drawText(QRect(textLeft, y, previewWidth, QFontMetrics(smallFont(option.font)).height()),
                Qt::AlignLeft | Qt::AlignVCenter, index.data(NoteListModel::DateRole).toString());

    // The delete button: faint until its row is hovered.
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    p->setOpacity(hovered ? 1.0 : 0.35);
    const QPixmap trash = theme::icon(QStringLiteral("trash"), hovered ? pal.danger : pal.textFaint, 16, dpr);
    // Offsetting by half of 16 centres the icon in the button; restore() below also undoes the
    // reduced opacity.
    p->drawPixmap(del.center() - QPoint(8, 8), trash);
    p->restore();
}

} // namespace mireva
