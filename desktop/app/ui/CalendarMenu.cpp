/*
 * Builds the calendar widget the first time the menu is about to show or calendar() is called, and
 * keeps a selected date until then.
 */
#include "CalendarMenu.h"

#include "DateFields.h"

#include <QCalendarWidget>
#include <QWidgetAction>

namespace mireva {

CalendarMenu::CalendarMenu(std::function<void(QDate)> chosen, QWidget* parent)
    : QMenu(parent)
    , m_chosen(std::move(chosen)) {
    // Before the menu measures itself.
    connect(this, &QMenu::aboutToShow, this, [this] { calendar(); });
}

QCalendarWidget* CalendarMenu::calendar() {
    if (m_calendar)
        return m_calendar;
    m_calendar = new QCalendarWidget(this);
    m_calendar->setGridVisible(false);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    prepareCalendar(m_calendar);
    // A date set through setSelectedDate() before the calendar existed is applied here.
    if (m_selected.isValid())
        m_calendar->setSelectedDate(m_selected);
    auto* action = new QWidgetAction(this);
    action->setDefaultWidget(m_calendar);
    addAction(action);
    const auto choose = [this](QDate date) {
        // A click and an activation both come here: the menu closes first, and only a valid date
        // reaches the callback.
        close();
        if (date.isValid())
            m_chosen(date);
    };
    connect(m_calendar, &QCalendarWidget::clicked, this, choose);
    connect(m_calendar, &QCalendarWidget::activated, this, choose);
    return m_calendar;
}

void CalendarMenu::setSelectedDate(QDate date) {
    m_selected = date;
    if (m_calendar)
        m_calendar->setSelectedDate(date);
}

} // namespace mireva
