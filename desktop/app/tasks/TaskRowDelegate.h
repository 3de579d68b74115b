#pragma once

#include "TaskListModel.h"

#include <QHash>
#include <QStyledItemDelegate>

#include <vector>

namespace mireva {

class Appearance;
class Clock;

// Paints the rows of the task list as cards and tells the view where each control of a
// row is. What the pointer is over and which delete is armed come from the view.
class TaskRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Part { None, Body, Check, Delete, Toggle, Timer };

    struct ViewState {
        QString armedId;  // the task whose delete button was pressed once
        QString markedId; // the task just added, marked for a moment
        QPersistentModelIndex hovered;
        Part hoveredPart = Part::None;
    };

    TaskRowDelegate(Appearance& appearance, const ViewState& state, QObject* parent = nullptr);

    // Keeps the measured row sizes of model in step with its rows. Call before the view
    // connects to model, so a view laying out on a model signal finds the sizes updated.
    void trackRows(const QAbstractItemModel* model);

    // Which control of the row at rect the point is on.
    Part partAt(const QModelIndex& index, const QRect& rect, const QPoint& pos) const;
    QRect checkRect(const QRect& rowRect) const;
    QRect deleteRect(const QModelIndex& index, const QRect& rowRect) const;
    // The countdown chip of an open task's row; empty without a countdown.
    QRect timerRect(const QModelIndex& index, const QRect& rowRect, const QFont& font) const;
    // The clock the countdown chips read; none: they show the stored seconds.
    void setClock(const Clock* clock) { m_clock = clock; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QSize measureRow(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void forgetRowSizes(int first, int last);
    void insertRowSizes(int first, int last);
    void removeRowSizes(int first, int last);
    void moveRowSizes(int first, int last, int destination);
    void resetRowSizes();
    QRect cardRect(const QRect& rowRect) const;
    QRect textRect(TaskListModel::Kind kind, const QRect& rowRect) const;
    bool hasMediumText(TaskListModel::Kind kind, const QModelIndex& index) const;
    QFont textFont(bool medium, const QFont& base) const;
    int textHeight(const QString& text, int width, bool medium, const QFont& base) const;
    void paintOpen(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintCompleted(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintToggle(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintEmpty(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // The x where the countdown chip begins in the details line that starts at x.
    int timerChipX(const QModelIndex& index, int x, const QFont& font) const;
    int paintChip(QPainter* p, int x, int y, const QString& text, const QColor& fg, const QColor& bg,
                  const QString& icon = QString()) const;

    Appearance& m_appearance;
    const ViewState& m_state;
    const Clock* m_clock = nullptr;
    // Wrapped text heights by width, weight and text, for the font m_heightsFont: a long
    // list asks for every row's size on each layout, and most rows have not changed. A text
    // is known by its hash and length, so the cache holds no copy of a long list's texts.
    struct HeightKey {
        size_t textHash;
        qsizetype textLength;
        int width;
        bool medium;
        friend bool operator==(const HeightKey&, const HeightKey&) = default;
        friend size_t qHash(const HeightKey& key, size_t seed = 0) {
            return qHashMulti(seed, key.textHash, key.textLength, key.width, key.medium);
        }
    };
    mutable QFont m_heightsFont;
    mutable QHash<HeightKey, int> m_heights;
    // The size of each row of the tracked model, measured for one width and font; an
    // invalid size where the row is new or changed. A layout of a long list then measures
    // only those rows.
    const QAbstractItemModel* m_tracked = nullptr;
    mutable std::vector<QSize> m_rowSizes;
    mutable int m_rowSizesWidth = -1;
    mutable QFont m_rowSizesFont;
};

} // namespace mireva
