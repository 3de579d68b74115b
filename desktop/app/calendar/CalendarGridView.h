#pragma once

#include <QDate>
#include <QHash>
#include <QTableView>

namespace mireva {

class Appearance;
class CalendarCellDelegate;
class CalendarModel;

// The calendar's days as a table under the weekday header ("周一" … "周日", the weekend in red).
// The rows share the height equally. A click on a day, or Enter or Space on the day with the
// keyboard's place, activates it; the arrow keys move the place by a day or a week (into the
// next month or week when it leaves the cells), Page Up and Page Down turn the month or week.
// The wheel over a day whose tasks do not fit scrolls them inside the day.
class CalendarGridView : public QTableView {
    Q_OBJECT
public:
    CalendarGridView(CalendarModel* model, Appearance& appearance, QWidget* parent = nullptr);

    CalendarModel* calendar() const { return m_model; }
    CalendarCellDelegate* cellDelegate() const { return m_delegate; }

    // The day with the keyboard's place.
    QDate currentDate() const;
    // Moves the keyboard's place to a day, turning the month or week first when it is not shown.
    void setCurrentDate(QDate date);

    // A day's cell and a chip of it, in viewport coordinates (tests click and hover there).
    QRect cellRect(QDate date) const;
    QRect chipRect(QDate date, int chip) const;
    // How far a day's tasks are scrolled inside its cell.
    int chipScroll(QDate date) const { return m_chipScroll.value(date, 0); }
    // Scrolls the tasks of a day by pixels, within what they overflow.
    void scrollChips(QDate date, int pixels);

signals:
    void dayActivated(QDate date);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    CalendarModel* m_model;
    QHash<QDate, int> m_chipScroll;
    CalendarCellDelegate* m_delegate;
};

} // namespace mireva
