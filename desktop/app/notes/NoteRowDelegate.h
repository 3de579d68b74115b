#pragma once

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

namespace mireva {

class Appearance;

// Paints a row of the note list as a card: the title on one line, two lines of preview, the
// date, and the delete button at the right, faint until the row is hovered. The selected row
// has a tinted background and a bar on its left edge.
class NoteRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit NoteRowDelegate(Appearance& appearance, QObject* parent = nullptr);

    // Where the delete button of the row at rowRect is.
    QRect deleteRect(const QRect& rowRect) const;
    void setHovered(const QPersistentModelIndex& index) { m_hovered = index; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    Appearance& m_appearance;
    QPersistentModelIndex m_hovered;
};

} // namespace mireva
