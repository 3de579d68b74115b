#include "CalendarGridView.h"

#include "CalendarCellDelegate.h"
#include "CalendarModel.h"
#include "ui/Appearance.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QToolTip>

namespace mireva {

namespace {

// "周一" … "周日" over the columns, Saturday and Sunday in red.
class WeekdayHeader final : public QHeaderView {
public:
    WeekdayHeader(Appearance& appearance, QWidget* parent)
        : QHeaderView(Qt::Horizontal, parent)
        , m_appearance(appearance) {
        setSectionsClickable(false);
        setHighlightSections(false);
        setFocusPolicy(Qt::NoFocus);
        setFixedHeight(34);
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
    }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int section) const override {
        const Palette& p = m_appearance.palette();
        QFont f = font();
        f.setPointSizeF(9.5);
        f.setWeight(QFont::DemiBold);
        painter->setFont(f);
        painter->setPen(CalendarGrid::isWeekend(section) ? p.danger : p.textMuted);
        painter->drawText(rect, Qt::AlignCenter, model()->headerData(section, orientation()).toString());
    }

private:
    Appearance& m_appearance;
};

} // namespace

CalendarGridView::CalendarGridView(CalendarModel* model, Appearance& appearance, QWidget* parent)
    : QTableView(parent)
    , m_model(model)
    , m_delegate(new CalendarCellDelegate(appearance, m_chipScroll, this)) {
    setObjectName(QStringLiteral("calendarGrid"));
    setHorizontalHeader(new WeekdayHeader(appearance, this));
    setModel(model);
    setItemDelegate(m_delegate);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(48);
    verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    setShowGrid(false);
    setCornerButtonEnabled(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the grid; the arrows move inside it.
    setTabKeyNavigation(false);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);

    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        const QDate date = m_model->dateAt(index);
        if (date.isValid())
            emit dayActivated(date);
    });
    // After a turn of the month or week the keyboard's place is the reference day.
    connect(model, &CalendarModel::navigated, this, [this] {
        m_chipScroll.clear();
        setCurrentIndex(m_model->indexOf(m_model->reference()));
        viewport()->update();
    });
    // Fewer tasks may scroll less.
    connect(model, &CalendarModel::tasksChanged, this, [this] {
        for (auto it = m_chipScroll.begin(); it != m_chipScroll.end();) {
            const QModelIndex index = m_model->indexOf(it.key());
            it.value() =
                index.isValid() ? qMin(it.value(), m_delegate->overflow(visualRect(index), index)) : 0;
            it = it.value() > 0 ? std::next(it) : m_chipScroll.erase(it);
        }
    });
    connect(&appearance, &Appearance::changed, this, [this] {
        viewport()->update();
        horizontalHeader()->viewport()->update();
    });
}

QDate CalendarGridView::currentDate() const {
    return m_model->dateAt(currentIndex());
}

void CalendarGridView::setCurrentDate(QDate date) {
    if (!date.isValid())
        return;
    const QModelIndex index = m_model->indexOf(date);
    if (index.isValid())
        setCurrentIndex(index);
    else
        m_model->goTo(date); // the keyboard's place follows the reference day
}

QRect CalendarGridView::cellRect(QDate date) const {
    const QModelIndex index = m_model->indexOf(date);
    return index.isValid() ? visualRect(index) : QRect();
}

QRect CalendarGridView::chipRect(QDate date, int chip) const {
    const QModelIndex index = m_model->indexOf(date);
    if (!index.isValid() || chip < 0 || chip >= index.data(CalendarModel::TaskCountRole).toInt())
        return {};
    return m_delegate->chipRect(visualRect(index), index, chip);
}

void CalendarGridView::scrollChips(QDate date, int pixels) {
    const QModelIndex index = m_model->indexOf(date);
    if (!index.isValid())
        return;
    const int most = m_delegate->overflow(visualRect(index), index);
    const int value = qBound(0, chipScroll(date) + pixels, most);
    if (value == chipScroll(date))
        return;
    if (value == 0)
        m_chipScroll.remove(date);
    else
        m_chipScroll.insert(date, value);
    viewport()->update(visualRect(index));
}

void CalendarGridView::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::NoModifier) {
        QTableView::keyPressEvent(event);
        return;
    }
    const QDate current = currentDate().isValid() ? currentDate() : m_model->reference();
    switch (event->key()) {
    case Qt::Key_Left:
        setCurrentDate(current.addDays(-1));
        break;
    case Qt::Key_Right:
        setCurrentDate(current.addDays(1));
        break;
    case Qt::Key_Up:
        setCurrentDate(current.addDays(-7));
        break;
    case Qt::Key_Down:
        setCurrentDate(current.addDays(7));
        break;
    case Qt::Key_PageUp:
        m_model->previous();
        break;
    case Qt::Key_PageDown:
        m_model->next();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        emit dayActivated(current);
        break;
    default:
        QTableView::keyPressEvent(event);
        return;
    }
    event->accept();
}

void CalendarGridView::focusInEvent(QFocusEvent* event) {
    if (!currentIndex().isValid()) {
        const QModelIndex today = m_model->indexOf(m_model->today());
        setCurrentIndex(today.isValid() ? today : m_model->indexOf(m_model->reference()));
    }
    QTableView::focusInEvent(event);
}

void CalendarGridView::wheelEvent(QWheelEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    const QDate date = m_model->dateAt(index);
    if (!date.isValid() || m_delegate->overflow(visualRect(index), index) == 0) {
        event->ignore(); // nothing to scroll: the grid itself never scrolls
        return;
    }
    const int step = CalendarCellDelegate::ChipHeight + CalendarCellDelegate::ChipGap;
    const int pixels =
        !event->pixelDelta().isNull() ? -event->pixelDelta().y() : -event->angleDelta().y() * step / 120;
    scrollChips(date, pixels);
    event->accept();
}

bool CalendarGridView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // A chip's tooltip is its whole text.
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const int chip = index.isValid() ? m_delegate->chipAt(visualRect(index), index, help->pos()) : -1;
        if (chip >= 0) {
            const auto chips = index.data(CalendarModel::ChipsRole).value<QList<CalendarChip>>();
            QToolTip::showText(help->globalPos(), chips.at(chip).text, viewport(),
                               m_delegate->chipRect(visualRect(index), index, chip));
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QTableView::viewportEvent(event);
}

} // namespace mireva
