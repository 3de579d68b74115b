#pragma once

#include "CalendarGrid.h"
#include "DayAnnotator.h"
#include "HolidaySchedule.h"
#include "ui/ModePage.h"

class QLabel;
class QToolButton;

namespace mireva {

class Appearance;
class CalendarGridView;
class CalendarModel;
class Clock;
class DayTasksDialog;
class Session;
class Today;
class TodoStore;

// The main window's page of the mode "calendar": the tasks laid out by their day on a month
// grid or a week row, Monday first. The header turns the month or week, goes back to today and
// switches between "周" and "月"; a day opens the dialog of its tasks. Coming back to the page
// starts again at the present month, month view, no dialog.
class CalendarView : public ModePage {
    Q_OBJECT
public:
    // Everything given outlives the view. holidays are the statutory days off and make-up
    // working days it marks.
    CalendarView(TodoStore& todos, Session& session, Today& today, Clock* clock, Appearance& appearance,
                 HolidaySchedule holidays, QWidget* parent = nullptr);
    ~CalendarView() override;

    CalendarModel* model() const { return m_model; }
    CalendarGridView* grid() const { return m_grid; }
    DayTasksDialog* dayDialog() const { return m_dialog; }
    QLabel* titleLabel() const { return m_title; }
    QToolButton* previousButton() const { return m_previous; }
    QToolButton* nextButton() const { return m_next; }
    QToolButton* todayButton() const { return m_todayButton; }
    QToolButton* weekButton() const { return m_week; }
    QToolButton* monthButton() const { return m_month; }

    // What the header's buttons do.
    void showPrevious();
    void showNext();
    void showToday();
    void setMode(CalendarGrid::Mode mode);
    // Opens the dialog of a day's tasks over the calendar.
    void openDay(QDate day);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshHeader();
    void restyle();
    void startOver();
    void onDialogClosed();

    Today& m_today;
    Appearance& m_appearance;
    HolidaySchedule m_holidays;
    DayAnnotator m_annotator;
    CalendarModel* m_model;
    QWidget* m_content;
    QLabel* m_title;
    QToolButton* m_previous;
    QToolButton* m_next;
    QToolButton* m_todayButton;
    QToolButton* m_week;
    QToolButton* m_month;
    CalendarGridView* m_grid;
    DayTasksDialog* m_dialog;
    // The page was left (hidden by the window's mode switch): the next show starts again.
    bool m_startOver = true;
};

} // namespace mireva
