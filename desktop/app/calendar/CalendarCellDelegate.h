#pragma once

#include <QDate>
#include <QHash>
#include <QStyledItemDelegate>

namespace mireva {

class Appearance;

// Paints a day of the calendar as a card: the day number in its small square (filled for
// today), the festival, solar term or lunar day beside it, the 休/班 mark in the corner, and
// the day's tasks as one-line chips below, scrolled by the offset the view keeps per day.
class CalendarCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int ChipHeight = 20;
    static constexpr int ChipGap = 3;

    // chipScroll (pixels by day) belongs to the view and outlives the delegate.
    CalendarCellDelegate(Appearance& appearance, const QHash<QDate, int>& chipScroll,
                         QObject* parent = nullptr);

    // Where the chips of a cell are shown.
    QRect chipArea(const QRect& cellRect) const;
    // How far the chips of a cell reach below their area; 0 when they fit.
    int overflow(const QRect& cellRect, const QModelIndex& index) const;
    // The chip at a point (its position in the cell's list), -1 when none.
    int chipAt(const QRect& cellRect, const QModelIndex& index, const QPoint& pos) const;
    // A chip's rectangle as shown (scrolled), in the cell's coordinates.
    QRect chipRect(const QRect& cellRect, const QModelIndex& index, int chip) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QRect cardRect(const QRect& cellRect) const;
    int scrollOf(const QModelIndex& index) const;

    Appearance& m_appearance;
    const QHash<QDate, int>& m_chipScroll;
};

} // namespace mireva
